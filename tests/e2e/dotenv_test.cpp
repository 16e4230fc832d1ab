// dotenv configuration files, seen from outside: what reaches the
// greeting, and files that are rejected in silence.
#include <gtest/gtest.h>

#include "e2e/kiv.h"

namespace e2e {
namespace {

TEST(DotenvFile, Greeting) {
    const struct {
        const char* what;
        std::string content;
        std::vector<std::string> env;
        std::string greeting;  // empty: the file is rejected
    } files[] = {
        {"both keys", "export NAME=Sam\nGREETING=\"Hi\"\n", {}, "Hi Sam"},
        {"a comment after the value", "NAME = Sam # who\n", {}, "Hello Sam"},
        {"single quotes keep a reference", "NAME='$USER'\n", {"USER=bob"}, "Hello $USER"},
        {"double quotes replace it", "NAME=\"$USER\"\n", {"USER=bob"}, "Hello bob"},
        {"the environment comes first", "NAME=Sam\n", {"NAME=Ann"}, "Hello Ann"},
        {"no blank after the colon", "NAME:Sam\n", {}, ""},
        {"export and a name alone", "export NAME\n", {}, ""},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        const bool read = !f.greeting.empty();
        expectGreetingFrom("app.env", f.content, read, read ? f.greeting : "Hello World", f.env);
    }
}

TEST(DotenvFile, FoundInHomeUnderEachExtension) {
    for (const char* ext : {"dotenv", "env"}) {
        SCOPED_TRACE(ext);
        TempDir home;
        const std::string path = home.write(std::string(".kiv.") + ext, "NAME: Sam\n");
        expectRun(run({"add"}, {.env = baseEnv(home.path())}), {"Using config file: " + path + "\nHello Sam\n", "", 0});
    }
}

}  // namespace
}  // namespace e2e
