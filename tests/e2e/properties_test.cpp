// Properties configuration files, seen from outside: what reaches the
// greeting, and files that are rejected in silence.
#include <gtest/gtest.h>

#include "e2e/greeting_files.h"
#include "e2e/kiv.h"

namespace e2e {
namespace {

// Keys differing only in letter case are one key, so the line written last wins: "Name = A" then
// "name = B" greets B, and the reverse order greets A. The two rejected files each hold a good
// name line, which must not reach the output.
TEST(PropertiesFile, Greeting) {
    const GreetingFile files[] = {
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
    expectGreetings("app.properties", files);
}

// The colon form of the separator is used here, with no greeting in the file, so "Hello" is the
// built-in word.
TEST(PropertiesFile, FoundInHomeUnderEachExtension) {
    expectFoundUnderEachExtension({"properties", "props", "prop"}, "name: Sam\n", "Hello Sam");
}

}  // namespace
}  // namespace e2e
