#include <gtest/gtest.h>

#include "cli/flags.h"
#include "cli/help.h"
#include "cli/lookup.h"

namespace {

TEST(EditDistance, CountsSingleByteEdits) {
    const struct {
        const char *a, *b;
        std::size_t d;
    } cases[] = {
        {"", "", 0},   {"add", "add", 0}, {"ad", "add", 1},   {"adds", "add", 1}, {"bad", "add", 2},
        {"xyz", "add", 3}, {"extra", "add", 5}, {"hel", "add", 3}, {"", "add", 3}, {"\xc3\xa9", "e", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::editDistance(c.a, c.b), c.d) << c.a << " / " << c.b;
        EXPECT_EQ(cli::editDistance(c.b, c.a), c.d) << c.b << " / " << c.a;
    }
}

TEST(FlagGetters, ReportUnknownNamesAndOtherKinds) {
    cli::FlagSet set;
    std::string config;
    set.defineText(&config, "config", 0, "", "config file");
    set.defineBool(nullptr, "help", 'h', false, "help");

    EXPECT_EQ(set.getText("name").error().message, "flag accessed but not defined: name");
    EXPECT_EQ(set.getText("help").error().message, "trying to get string value of flag of type bool");
    EXPECT_EQ(set.getBool("config").error().message, "trying to get bool value of flag of type string");
    EXPECT_EQ(set.getText("config").value(), "");

    ASSERT_TRUE(set.parse({"--config", "a", "--config=b", "-h"}).has_value());
    EXPECT_EQ(set.getText("config").value(), "b");
    EXPECT_EQ(config, "b");
    EXPECT_TRUE(set.getBool("help").value());
}

TEST(FlagParser, HelpRequestIsAKindNotAText) {
    cli::FlagSet set;
    auto r = set.parse({"--help"});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().isHelpRequest());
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
    EXPECT_EQ(cli::flagUsages(set.sorted()),
              "  -a, --alpha string   first line\n"
              "                       second line (default \"x\\\"y\")\n"
              "      --beta string    plain\n"
              "  -g, --gamma          on (default true)");
}

}  // namespace
