// dotenv configuration files, seen from outside: what reaches the
// greeting, and files that are rejected in silence.
#include <gtest/gtest.h>

#include "e2e/greeting_files.h"
#include "e2e/kiv.h"

namespace e2e {
namespace {

TEST(DotenvFile, Greeting) {
    const GreetingFile files[] = {
        {"both keys", "export NAME=Sam\nGREETING=\"Hi\"\n", {}, "Hi Sam"},
        {"a comment after the value", "NAME = Sam # who\n", {}, "Hello Sam"},
        {"single quotes keep a reference", "NAME='$USER'\n", {"USER=bob"}, "Hello $USER"},
        {"double quotes replace it", "NAME=\"$USER\"\n", {"USER=bob"}, "Hello bob"},
        {"the environment comes first", "NAME=Sam\n", {"NAME=Ann"}, "Hello Ann"},
        {"no blank after the colon", "NAME:Sam\n", {}, ""},
        {"export and a name alone", "export NAME\n", {}, ""},
    };
    expectGreetings("app.env", files);
}

TEST(DotenvFile, FoundInHomeUnderEachExtension) {
    expectFoundUnderEachExtension({"dotenv", "env"}, "NAME: Sam\n", "Hello Sam");
}

}  // namespace
}  // namespace e2e
