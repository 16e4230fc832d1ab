// Command lookup, flag parsing, failure reports and help screens, seen from
// outside: both streams and the exit status, exactly.
#include <gtest/gtest.h>

#include "e2e/kiv.h"
#include "e2e/screens.h"

namespace e2e {
namespace {

using namespace screens;

// Each row pairs one command line with the standard output, standard error and exit status it must
// produce, in that order. The suites below all feed the single parameterized test PrintsExactly,
// so covering another command line takes a new row and no new test body.
struct Case {
    std::vector<std::string> args;
    Expected want;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as Case. Without it a failing row would be shown as raw bytes instead of a command
// line.
void PrintTo(const Case& c, std::ostream* os) {
    *os << "kiv";
    // The quotes keep empty arguments visible: the row {"", "add"} prints as kiv '' 'add'.
    for (const auto& a : c.args) *os << " '" << a << "'";
}

class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, PrintsExactly) {
    // Each row gets its own empty home, so no configuration file can add a notice line or change
    // the greeting. The directory has to outlive the run, because the environment refers to its
    // path.
    TempDir home;
    expectRun(run(GetParam().args, {.env = baseEnv(home.path())}), GetParam().want);
}

// The same message is expected on both streams: bare on standard output, and after "Error: " on
// standard error. The word must be given as the program prints it, already escaped, which is why
// the row for a"b passes a\"b with the backslash included.
Expected lookupFailure(const std::string& word, const std::string& suggestion = "") {
    std::string message = "unknown command \"" + word + "\" for \"kiv\"";
    // This newline belongs to the message itself, and one more is added after it on each stream.
    // An empty line therefore follows the suggestion, on standard error just before the "Run 'kiv
    // --help'" line.
    if (!suggestion.empty()) message += "\n\nDid you mean this?\n\t" + suggestion + "\n";
    return {message + "\n", "Error: " + message + "\nRun 'kiv --help' for usage.\n", 1};
}

const Expected kHello{"Hello World\n", "", 0};
const Expected kRoot{kRootHelp, "", 0};
const Expected kAdd{kAddHelp, "", 0};
const Expected kHelp{kHelpHelp, "", 0};

// An unknown topic is reported entirely on standard error, yet the status stays 0. The caller
// passes the list with its brackets and quoting already in place.
Expected unknownTopic(const std::string& list) {
    return {"", "Unknown help topic " + list + "\n" + kRootUsageNoHelpFlag, 0};
}

const std::string kBoolError = "parseBool: parsing ";

// Position decides which screen appears: "add -h" shows the screen of add, while "-h add" and even
// "-h foo" show the root's. The unknown-topic rows fix the quoting: a word stands in back quotes,
// even with a tab in it, unless it holds a back quote, a newline or an invalid byte, which switch
// it to double quotes with escapes.
INSTANTIATE_TEST_SUITE_P(RootAndHelp, CommandLine, testing::Values(
    Case{{}, kRoot},
    Case{{"-h"}, kRoot},
    Case{{"--help"}, kRoot},
    Case{{"-t"}, kRoot},
    Case{{"--toggle"}, kRoot},
    Case{{"--toggle=false"}, kRoot},
    Case{{"-t=false"}, kRoot},
    Case{{"--config", "f"}, kRoot},
    Case{{"-th"}, kRoot},
    Case{{"-ht"}, kRoot},
    Case{{"--", "add"}, kRoot},
    Case{{"--help", "add"}, kRoot},
    Case{{"-h", "add"}, kRoot},
    Case{{"-h", "foo"}, kRoot},
    Case{{"help"}, kRoot},
    Case{{"add", "-h"}, kAdd},
    Case{{"add", "--help"}, kAdd},
    Case{{"add", "--help", "false"}, kAdd},
    Case{{"help", "add"}, kAdd},
    Case{{"help", "add", "extra", "words"}, kAdd},
    Case{{"help", "help"}, kHelp},
    Case{{"help", "-h"}, kHelp},
    Case{{"help", "add", "-h"}, kHelp},
    Case{{"help", "help", "add"}, kHelp},
    Case{{"help", "ad"}, unknownTopic("[`ad`]")},
    Case{{"help", "ad", "x"}, unknownTopic("[`ad` `x`]")},
    Case{{"help", "a`b", "c"}, unknownTopic("[\"a`b\" `c`]")},
    Case{{"help", "a\nb"}, unknownTopic("[\"a\\nb\"]")},
    Case{{"help", "a\tb"}, unknownTopic("[`a\tb`]")},
    Case{{"help", "\xff"}, unknownTopic("[\"\\xff\"]")},
    Case{{"help", "__complete"}, unknownTopic("[`__complete`]")}));

// The words that draw a suggestion are at most two edits away from "add", ignoring case: "bad" and
// "a" need two, "ADD" none. "hel" and "hlep" get none although help exists. Flag values are
// skipped when the command word is sought, so in "--config add -t add" the second add is the
// command, and an empty word is skipped too.
INSTANTIATE_TEST_SUITE_P(Lookup, CommandLine, testing::Values(
    Case{{"add"}, kHello},
    Case{{"add", "extra", "words"}, kHello},
    Case{{"foo"}, lookupFailure("foo")},
    Case{{"extra"}, lookupFailure("extra")},
    Case{{"xyz"}, lookupFailure("xyz")},
    Case{{"hel"}, lookupFailure("hel")},
    Case{{"hlep"}, lookupFailure("hlep")},
    Case{{"ad"}, lookupFailure("ad", "add")},
    Case{{"a"}, lookupFailure("a", "add")},
    Case{{"adds"}, lookupFailure("adds", "add")},
    Case{{"bad"}, lookupFailure("bad", "add")},
    Case{{"ADD"}, lookupFailure("ADD", "add")},
    Case{{"foo", "-h"}, lookupFailure("foo")},
    Case{{"-t", "foo"}, lookupFailure("foo")},
    Case{{"--config", "__complete", "x"}, lookupFailure("x")},
    Case{{"a\"b"}, lookupFailure("a\\\"b", "add")},
    Case{{"\xc3"}, lookupFailure("\\xc3")},
    Case{{"", "add"}, kHello},
    Case{{"--config", "add", "-t", "add"}, kHello}));

// The usage text shows which command parsed the flags: "-t add" fails with the usage of add,
// because -t belongs to the root alone. Parsing goes through all flags before help is shown, so
// "add -ht" fails on t. Shorthands are taken one byte at a time: "-help" accepts h and then
// reports 'e' in -elp, and the first byte of a two-byte character is reported as a character of
// its own. After --config, even "--" or "--help" is just its value.
INSTANTIATE_TEST_SUITE_P(Flags, CommandLine, testing::Values(
    Case{{"add", "-t"}, failure("unknown shorthand flag: 't' in -t", kAddUsage)},
    Case{{"-t", "add"}, failure("unknown shorthand flag: 't' in -t", kAddUsage)},
    Case{{"add", "--toggle"}, failure("unknown flag: --toggle", kAddUsage)},
    Case{{"add", "--bogus"}, failure("unknown flag: --bogus", kAddUsage)},
    Case{{"add", "--name=Bob"}, failure("unknown flag: --name", kAddUsage)},
    Case{{"add", "--config"}, failure("flag needs an argument: --config", kAddUsage)},
    Case{{"--config"}, failure("flag needs an argument: --config", kRootUsage)},
    Case{{"add", "--config="}, kHello},
    Case{{"--config=x", "add"}, kHello},
    Case{{"add", "--config", "x", "y"}, kHello},
    Case{{"add", "--config", "--help"}, kHello},
    Case{{"add", "--config", "--", "x"}, kHello},
    Case{{"add", "--", "--config", "x"}, kHello},
    Case{{"add", "-"}, kHello},
    Case{{"add", "-ht"}, failure("unknown shorthand flag: 't' in -t", kAddUsage)},
    Case{{"add", "-help"}, failure("unknown shorthand flag: 'e' in -elp", kAddUsage)},
    Case{{"add", "--help", "--bogus"}, failure("unknown flag: --bogus", kAddUsage)},
    Case{{"add", "--help=false"}, kHello},
    Case{{"add", "--help=maybe"},
         failure("invalid argument \"maybe\" for \"-h, --help\" flag: " + kBoolError + "\"maybe\": invalid syntax",
                 kAddUsage)},
    Case{{"--toggle=maybe"},
         failure("invalid argument \"maybe\" for \"-t, --toggle\" flag: " + kBoolError + "\"maybe\": invalid syntax",
                 kRootUsage)},
    Case{{"--toggle="},
         failure("invalid argument \"\" for \"-t, --toggle\" flag: " + kBoolError + "\"\": invalid syntax", kRootUsage)},
    Case{{"--toggle= true"},
         failure("invalid argument \" true\" for \"-t, --toggle\" flag: " + kBoolError + "\" true\": invalid syntax",
                 kRootUsage)},
    Case{{"-t="}, failure("unknown shorthand flag: '=' in -=", kRootUsage)},
    Case{{"-tfalse"}, failure("unknown shorthand flag: 'f' in -false", kRootUsage)},
    Case{{"-tx"}, failure("unknown shorthand flag: 'x' in -x", kRootUsage)},
    Case{{"---x"}, failure("bad flag syntax: ---x", kRootUsage)},
    Case{{"--=x"}, failure("bad flag syntax: --=x", kRootUsage)},
    Case{{"add", "--Config", "x"}, failure("unknown flag: --Config", kAddUsage)},
    Case{{"add", "-\xc3\xa9"}, failure("unknown shorthand flag: '\xc3\x83' in -\xc3\xa9", kAddUsage)},
    Case{{"add", "-\x01"}, failure("unknown shorthand flag: '\\x01' in -\x01", kAddUsage)},
    Case{{"add", "-'"}, failure("unknown shorthand flag: '\\'' in -'", kAddUsage)},
    Case{{"add", "-\x85"}, failure("unknown shorthand flag: '\\u0085' in -\x85", kAddUsage)},
    Case{{"add", "--toggle", "--bogus"}, failure("unknown flag: --toggle", kAddUsage)}));

// The report's standard-error lines come before its standard-output line
// when both streams reach one terminal.
TEST(FailureReport, StandardErrorComesFirst) {
    TempDir home;
    // Separate captures could not show which stream was written first; with the streams merged,
    // r.out holds both in the order of writing.
    const Result r = run({"foo"}, {.env = baseEnv(home.path()), .mergeStreams = true});
    EXPECT_EQ(r.out,
              "Error: unknown command \"foo\" for \"kiv\"\nRun 'kiv --help' for usage.\n"
              "unknown command \"foo\" for \"kiv\"\n");
    EXPECT_EQ(r.status, 1);
}

TEST(HelpScreen, WrittenToAFullDevice) {
    TempDir home;
    // Every write to /dev/full fails with "no space left on device". The expected note
    // nevertheless speaks of /dev/stdout, not of the path that was opened.
    const Result r = run({"--help"}, {.env = baseEnv(home.path()), .stdoutPath = "/dev/full"});
    EXPECT_EQ(r.err, "write /dev/stdout: no space left on device\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Greeting, WriteFailureLeavesStatusZero) {
    TempDir home;
    const Result r = run({"add"}, {.env = baseEnv(home.path()), .stdoutPath = "/dev/full"});
    // Unlike the help screen, a greeting that cannot be written leaves no note at all.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Arguments no user types by hand still get the specified outcome.
TEST(BadInput, ManyAndLongWords) {
    TempDir home;
    std::vector<std::string> args{"add"};
    // Even positions hold "word" and odd ones are empty, 10000 of each; add must ignore them all
    // and greet as usual.
    for (int i = 0; i < 20000; ++i) args.push_back(i % 2 ? "" : "word");
    expectRun(run(args, {.env = baseEnv(home.path())}), kHello);

    // Linux limits a single argument to 128 KiB where pages are 4 KiB, so a much longer word could
    // not be passed to a program at all. This one must come back uncut on both streams.
    const std::string longWord(100000, 'x');
    expectRun(run({longWord}, {.env = baseEnv(home.path())}), lookupFailure(longWord));
}

}  // namespace
}  // namespace e2e
