// Properties configuration files, seen from outside: what reaches the
// greeting, and files that are rejected in silence.
#include <gtest/gtest.h>

#include "e2e/kiv.h"

namespace e2e {
namespace {

TEST(PropertiesFile, Greeting) {
    const struct {
        const char* what;
        std::string content;
        std::vector<std::string> env;
        std::string greeting;  // empty: the file is rejected
    } files[] = {
        {"both keys", "name = Sam\ngreeting: Hi\n", {}, "Hi Sam"},
        {"quotes stay", "name = \"Sam\"\n", {}, "Hello \"Sam\""},
        {"a later spelling of the key wins", "Name = A\nname = B\n", {}, "Hello B"},
        {"the other way round", "name = B\nName = A\n", {}, "Hello A"},
        {"a dotted key is no top-level name", "app.name = Sam\n", {}, "Hello World"},
        {"a reference to the environment", "greeting = Hi ${USER}\nname = Sam\n", {"USER=bob"}, "Hi bob Sam"},
        {"the environment comes first", "name = Sam\n", {"NAME=Ann"}, "Hello Ann"},
        {"a reference to itself", "greeting = ${greeting}\nname = Sam\n", {}, ""},
        {"a line without a key", "name = Sam\n= Sam\n", {}, ""},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        const bool read = !f.greeting.empty();
        expectGreetingFrom("app.properties", f.content, read, read ? f.greeting : "Hello World", f.env);
    }
}

TEST(PropertiesFile, FoundInHomeUnderEachExtension) {
    for (const char* ext : {"properties", "props", "prop"}) {
        SCOPED_TRACE(ext);
        TempDir home;
        const std::string path = home.write(std::string(".kiv.") + ext, "name: Sam\n");
        expectRun(run({"add"}, {.env = baseEnv(home.path())}), {"Using config file: " + path + "\nHello Sam\n", "", 0});
    }
}

}  // namespace
}  // namespace e2e
