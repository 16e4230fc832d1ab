// Flags alone: definitions, the parser, the boolean words, the getters and
// the flag lines of help sections.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/flags.h"
#include "cli/help.h"

namespace {

// Every accepted word goes through the long and the short form, each on a new set. The variable
// and the flag's default both start at the opposite of the expected value, so a parse that stored
// nothing cannot pass: for "1" both begin as false and v must end as true.
TEST(BooleanWords, EveryWordAndItsValue) {
    const struct {
        const char* word;
        bool value;
    } accepted[] = {
        {"1", true},  {"t", true},  {"T", true},  {"TRUE", true},  {"true", true},  {"True", true},
        {"0", false}, {"f", false}, {"F", false}, {"FALSE", false}, {"false", false}, {"False", false},
    };
    for (const auto& c : accepted) {
        for (const std::string form : {"--bool=", "-b="}) {
            SCOPED_TRACE(form + c.word);
            cli::FlagSet set;
            bool v = !c.value;
            cli::Flag& flag = set.defineBool(&v, "bool", 'b', !c.value, "");
            ASSERT_TRUE(set.parse({form + c.word}).has_value());
            EXPECT_EQ(v, c.value);
            EXPECT_TRUE(flag.changed());
        }
    }
    // Words are matched whole and only in the listed spellings, so mixed case such as "tRUE" and a
    // blank at either end are refused. Only the long form is used here, because an empty word
    // after "-b=" fails differently: the parser table below expects '=' to be taken as an unknown
    // shorthand.
    for (const std::string word : {"", "yes", "on", "2", "tRUE", "fALSE", " true", "true ", "\xc3\xa9"}) {
        SCOPED_TRACE(word);
        cli::FlagSet set;
        bool v = false;
        cli::Flag& flag = set.defineBool(&v, "bool", 'b', false, "");
        auto r = set.parse({"--bool=" + word});
        ASSERT_FALSE(r.has_value());
        EXPECT_FALSE(r.error().isHelpRequest());
        // The message names the flag by both its forms although only --bool was given, and repeats
        // the word as it was typed, blanks included.
        EXPECT_EQ(r.error().message, "invalid argument \"" + word + "\" for \"-b, --bool\" flag: parseBool: parsing \"" +
                                         word + "\": invalid syntax");
        // A refused word must leave the variable at its default and the flag unmarked, so
        // changed() tells a stored value from a failed attempt.
        EXPECT_FALSE(v);
        EXPECT_FALSE(flag.changed());
    }
}

// A set with a text flag -s/--text and a boolean -b/--bool.
struct ParseCase {
    std::vector<std::string> words;
    // Compared only when the parse succeeds; a failed parse gives back an error in place of the
    // words.
    std::vector<std::string> positional;
    // This and the boolean are compared after a failure too, so they record what was stored before
    // the parser stopped.
    std::string text;
    bool boolean;
    std::string error;  // empty: the parse succeeds
};

// A text flag takes the next word whatever it looks like, so "--text" followed by "--" stores
// "--". A boolean takes a value only after "=": "--bool" "false" stores true and leaves "false" as
// a positional word. In a group of shorthands the text flag takes the rest: "-bsv" sets the
// boolean and stores "v".
TEST(FlagParser, WordsToValuesAndPositionals) {
    const ParseCase cases[] = {
        {{"a", "-", "", "b"}, {"a", "-", "", "b"}, "", false, ""},
        {{"--", "--text", "x", "-b"}, {"--text", "x", "-b"}, "", false, ""},
        {{"--text", "--"}, {}, "--", false, ""},
        {{"--text", "-b"}, {}, "-b", false, ""},
        {{"--text=a=b", "--text="}, {}, "", false, ""},
        {{"--text=a=b"}, {}, "a=b", false, ""},
        {{"--bool", "false"}, {"false"}, "", true, ""},
        {{"-bs", "v"}, {}, "v", true, ""},
        {{"-bsv"}, {}, "v", true, ""},
        {{"-s=v"}, {}, "v", false, ""},
        {{"-b=false", "-s", "a", "-s", "b"}, {}, "b", false, ""},
        {{"---x"}, {}, "", false, "bad flag syntax: ---x"},
        {{"--=x"}, {}, "", false, "bad flag syntax: --=x"},
        {{"--text"}, {}, "", false, "flag needs an argument: --text"},
        {{"-bs"}, {}, "", true, "flag needs an argument: 's' in -s"},
        {{"--x=1"}, {}, "", false, "unknown flag: --x"},
        {{"-bx"}, {}, "", true, "unknown shorthand flag: 'x' in -x"},
        {{"-b=", "x"}, {}, "", true, "unknown shorthand flag: '=' in -="},
        {{"--Text", "x"}, {}, "", false, "unknown flag: --Text"},
    };
    for (const ParseCase& c : cases) {
        std::string line;
        for (const auto& w : c.words) line += " '" + w + "'";
        SCOPED_TRACE(line);
        cli::FlagSet set;
        std::string text;
        bool boolean = false;
        set.defineText(&text, "text", 's', "", "");
        set.defineBool(&boolean, "bool", 'b', false, "");
        auto r = set.parse(c.words);
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << r.error().message;
            EXPECT_EQ(*r, c.positional);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message, c.error);
        }
        // Flags take effect one by one and are not rolled back: "-bs" fails because s has no
        // argument, yet the boolean is already true.
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(boolean, c.boolean);
    }
}

TEST(FlagGetters, ReportUnknownNamesAndOtherKinds) {
    cli::FlagSet set;
    std::string config;
    set.defineText(&config, "config", 0, "", "config file");
    // With no variable given, the flag's own record holds the value, and getBool reads it from
    // there.
    set.defineBool(nullptr, "help", 'h', false, "help");

    EXPECT_EQ(set.getText("name").error().message, "flag accessed but not defined: name");
    EXPECT_EQ(set.getText("help").error().message, "trying to get string value of flag of type bool");
    EXPECT_EQ(set.getBool("config").error().message, "trying to get bool value of flag of type string");
    // Before any parse the getter gives the default.
    EXPECT_EQ(set.getText("config").value(), "");

    // The later of two values wins, in either spelling. Since this set defines help with the
    // shorthand h, "-h" is an ordinary boolean and the parse succeeds instead of ending in a help
    // request.
    ASSERT_TRUE(set.parse({"--config", "a", "--config=b", "-h"}).has_value());
    EXPECT_EQ(set.getText("config").value(), "b");
    EXPECT_EQ(config, "b");
    EXPECT_TRUE(set.getBool("help").value());
}

TEST(FlagParser, HelpRequestIsAKindNotAText) {
    cli::FlagSet set;
    // Nothing is defined in this set, so the word is not stored anywhere; it comes back as an
    // error of the help kind, which a caller must tell from a real failure.
    auto r = set.parse({"--help"});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().isHelpRequest());
    // The group is read from the left, so the unknown x ends the parse before h is reached.
    r = set.parse({"-xh"});
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().isHelpRequest());
}

TEST(FlagUsages, AlignEachSectionAndShowDefaults) {
    cli::FlagSet set;
    std::string a, b;
    bool c = false;
    set.defineText(&a, "alpha", 'a', "x\"y", "first line\nsecond line");
    set.defineText(&b, "beta", 0, "", "plain");
    set.defineBool(&c, "gamma", 'g', true, "on");
    // The widest entry, "  -a, --alpha string", is 20 characters, and three blanks put the
    // descriptions at column 23, where the second line of a description starts too. An empty text
    // default is not shown, a text default is quoted with its inner quote escaped, and a boolean
    // default stands bare.
    EXPECT_EQ(cli::flagUsages(set.sorted()),
              "  -a, --alpha string   first line\n"
              "                       second line (default \"x\\\"y\")\n"
              "      --beta string    plain\n"
              "  -g, --gamma          on (default true)");
}

TEST(FlagDefinition, StoresTheDefault) {
    cli::FlagSet set;
    std::string text = "old";
    bool boolean = false;
    // Defining a flag writes the default into the variable at once, so "old" is gone before
    // anything is parsed.
    EXPECT_EQ(set.defineText(&text, "text", 0, "new", "").defaultText(), "new");
    EXPECT_EQ(text, "new");
    EXPECT_EQ(set.defineBool(&boolean, "bool", 'b', true, "").defaultText(), "true");
    EXPECT_TRUE(boolean);
    // Without a variable the record keeps the value.
    const cli::Flag& own = set.defineBool(nullptr, "own", 'o', true, "");
    EXPECT_EQ(own.defaultText(), "true");
    EXPECT_TRUE(own.boolValue());
    EXPECT_TRUE(set.getBool("own").value());
}

// A name or shorthand may repeat in another set; sets meet only when a run
// merges them, where the nearer definition wins.
TEST(FlagDefinition, RulesHoldWithinOneSet) {
    cli::FlagSet one, other;
    std::string a, b;
    one.defineText(&a, "name", 'n', "", "");
    other.defineText(&b, "name", 'n', "", "");
    EXPECT_NE(one.lookup("name"), other.lookup("name"));
}

TEST(FlagDefinitionDeathTest, BrokenRulesAbort) {
    // In this style the child process starts the test binary again and runs only this test up to
    // the checked statement, instead of going on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string text;
    bool boolean = false;
    // Called inside each checked statement, so the set is built in the child that is to die, and
    // no case sees the flags of another.
    const auto withFlags = [&] {
        auto set = std::make_unique<cli::FlagSet>();
        set->defineText(&text, "text", 's', "", "");
        set->defineBool(&boolean, "bool", 'b', false, "");
        return set;
    };
    // Names are unique across kinds: a boolean may not reuse the name of a text flag, nor the
    // other way round in the next case.
    EXPECT_DEATH(withFlags()->defineBool(nullptr, "text", 0, false, ""), "--text defined twice in one set");
    EXPECT_DEATH(withFlags()->defineText(&text, "bool", 0, "", ""), "--bool defined twice in one set");
    EXPECT_DEATH(withFlags()->defineBool(nullptr, "", 0, false, ""), "a flag without a long name");
    EXPECT_DEATH(withFlags()->defineBool(nullptr, "other", 's', false, ""),
                 "--other takes the shorthand -s of --text");
    EXPECT_DEATH(withFlags()->defineBool(nullptr, "other", '\xc3', false, ""),
                 "--other has a shorthand that is not one ASCII character");
    // Only text flags need a variable; a boolean without one is allowed, as the cases above rely
    // on.
    EXPECT_DEATH(withFlags()->defineText(nullptr, "other", 0, "", ""), "text flag --other without a variable");
}

}  // namespace
