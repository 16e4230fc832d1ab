// HCL configuration files read by kiv, seen from outside.
#include <gtest/gtest.h>

#include "e2e/kiv.h"

namespace e2e {
namespace {

// The file is found through HOME, without --config. A rejected file leaves standard error empty
// and the status 0, and none of its values count: "text then bool" sets a greeting of "Hi", yet
// the run prints "Hello World".
TEST(HclFile, GreetingFromTheFile) {
    const struct {
        const char* name;
        const char* content;
        bool read;          // the notice is printed
        // Given without the closing line feed, which the loop adds. The heredoc value brings a
        // line feed of its own, so that run's output ends in two.
        const char* line;   // what kiv add prints after it
    } cases[] = {
        {"assignments", "name = \"Sam\"\ngreeting = \"Hi\"\n", true, "Hi Sam"},
        {"letter case of keys", "Name = \"Sam\"\nGREETING = \"Hi\"\n", true, "Hi Sam"},
        {"heredoc keeps its line feed", "name = <<EOF\nSam\nEOF\n", true, "Hello Sam\n"},
        {"octal", "name = 010\n", true, "Hello 8"},
        {"float", "name = 2.50\n", true, "Hello 2.5"},
        {"illegal octal", "name = 08\n", false, "Hello World"},
        {"block is a list", "name { first = \"Sam\" }\ngreeting = \"Hi\"\n", true, "Hi World"},
        {"text then number", "name = \"a\"\nname = 5\n", true, "Hello 5"},
        {"text then bool", "name = \"a\"\nname = true\ngreeting = \"Hi\"\n", false, "Hello World"},
        {"json form", "{\"name\": null, \"greeting\": \"Hi\"}", true, "Hi World"},
        {"byte-order mark", "\xEF\xBB\xBFname = \"Sam\"\n", false, "Hello World"},
        {"comments only", "# nothing\n", true, "Hello World"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        // A new home for each case, so no file of an earlier case can be found.
        const std::string path = home.write(".kiv.hcl", c.content);
        const std::string notice = c.read ? "Using config file: " + path + "\n" : "";
        expectRun(run({"add"}, {.env = baseEnv(home.path())}), {notice + c.line + "\n", "", 0});
    }
}

}  // namespace
}  // namespace e2e
