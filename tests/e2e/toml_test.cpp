// TOML configuration files, seen from outside: what `kiv add` greets with,
// and that a rejected file passes in silence.
#include <gtest/gtest.h>

#include "e2e/kiv.h"

namespace e2e {
namespace {

// a.a.a... with the given number of segments.
std::string dottedKey(int segments) {
    // The first segment is already there, so the loop adds segments - 1 more: dottedKey(3) gives
    // "a.a.a". A count below 2 gives "a".
    std::string key = "a";
    for (int i = 1; i < segments; ++i) key += ".a";
    return key;
}

// Rejected files that set a greeting of "Hi" still print "Hello World", so nothing read before the
// error is kept. The integer out of range is 2^63, one more than a signed 64-bit number holds.
// Among the dates, a zero offset prints as "+0000 UTC", while -07:00 has no zone name and shows
// its number twice. A local time is filled up to nine decimals.
TEST(TomlFile, Greeting) {
    const struct {
        const char* what;
        // A std::string because one row is computed: its key of 300000 segments is 599999
        // characters long.
        std::string content;
        bool read;
        std::string line;
    } files[] = {
        {"the greeting example", "name = \"Sam\"\ngreeting = \"Hi\"\n", true, "Hi Sam"},
        {"keys in any letter case", "NAME = \"Sam\"\nGreeting = \"Hi\"\n", true, "Hi Sam"},
        {"name after a header is no top-level key", "greeting = \"Hi\"\n[section]\nname = \"Sam\"\n", true,
         "Hi World"},
        {"a quoted key with a point is no path", "\"x.name\" = \"Sam\"\n", true, "Hello World"},
        {"an empty file", "", true, "Hello World"},
        {"a UTF-16 byte-order mark ahead of the text", "\xFF\xFEname = \"Sam\"\n", true, "Hello Sam"},
        {"an integer", "name = -17\n", true, "Hello -17"},
        {"a local date", "name = 1979-05-27\n", true, "Hello 1979-05-27"},
        {"an offset date-time at offset zero", "name = 2021-03-04T05:06:07Z\n", true,
         "Hello 2021-03-04 05:06:07 +0000 UTC"},
        {"an offset date-time with a fraction", "name = 2021-03-04 05:06:07.25-07:00\n", true,
         "Hello 2021-03-04 05:06:07.25 -0700 -0700"},
        {"a local date-time", "name = 2021-03-04T05:06:07\n", true, "Hello 2021-03-04T05:06:07"},
        {"a local time", "name = 05:06:07.25\n", true, "Hello 05:06:07.250000000"},
        {"a list", "name = [\"Sam\", \"Ann\"]\n", true, "Hello World"},
        {"an unquoted word", "greeting = \"Hi\"\nname = Sam\n", false, "Hello World"},
        {"name defined twice", "name = \"Sam\"\nname = \"Ann\"\n", false, "Hello World"},
        {"an integer out of range", "greeting = \"Hi\"\nn = 9223372036854775808\n", false, "Hello World"},
        {"a key nested far too deep", "greeting = \"Hi\"\n" + dottedKey(300000) + " = 1\n", false, "Hello World"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        expectGreetingFrom("app.toml", f.content, f.read, f.line);
    }
}

// The name comes from the file and the greeting from the environment, so one line shows that both
// sources are combined.
TEST(TomlFile, FoundInHome) {
    TempDir home;
    const std::string path = home.write(".kiv.toml", "name = \"Sam\"\n");
    expectRun(run({"add"}, {.env = baseEnv(home.path(), {"GREETING=Hi"})}),
              {"Using config file: " + path + "\nHi Sam\n", "", 0});
}

}  // namespace
}  // namespace e2e
