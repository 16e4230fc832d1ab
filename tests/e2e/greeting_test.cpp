// The greeting from the environment, with no configuration file.
#include <gtest/gtest.h>

#include "e2e/kiv.h"

namespace e2e {
namespace {

// Rows that leave out args run plain "add"; only the row with an extra word sets them.
struct Case {
    std::vector<std::string> env;
    std::string out;
    std::vector<std::string> args{"add"};
};

TEST(Greeting, FromTheEnvironment) {
    // When a variable occurs twice, the first entry counts even if it is empty: "NAME=" before
    // "NAME=second" gives "World". Blanks are a value and are kept, and lower-case names are not
    // looked at.
    const Case cases[] = {
        {{}, "Hello World\n"},
        {{"GREETING=Hi"}, "Hi World\n"},
        {{"NAME=Bob"}, "Hello Bob\n"},
        {{"NAME=Bob", "GREETING=Hi"}, "Hi Bob\n"},
        {{"NAME="}, "Hello World\n"},
        {{"NAME=   "}, "Hello    \n"},
        {{"GREETING=   "}, "    World\n"},
        {{"NAME=a\nb"}, "Hello a\nb\n"},
        {{"name=Bob", "Name=Bob"}, "Hello World\n"},
        {{"NAME=Bob"}, "Hello Bob\n", {"add", "Alice"}},
        {{"NAME=first", "NAME=second"}, "Hello first\n"},
        {{"NAME=", "NAME=second"}, "Hello World\n"},
        {{"NAME=a=b"}, "Hello a=b\n"},
        {{"NAME=\xff\xfe"}, "Hello \xff\xfe\n"},
    };
    for (const Case& c : cases) {
        TempDir home;
        const Result r = run(c.args, {.env = baseEnv(home.path(), c.env)});
        // The rows have no names, so the environment is printed to identify the one that failed.
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.env);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

}  // namespace
}  // namespace e2e
