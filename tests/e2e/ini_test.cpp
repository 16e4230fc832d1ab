// INI configuration files, seen from outside: a file that reads prints the
// notice but never supplies the greeting; a malformed one passes in silence.
#include <gtest/gtest.h>

#include "e2e/greeting_files.h"
#include "e2e/kiv.h"

namespace e2e {
namespace {

TEST(IniFile, ReadOrRejected) {
    // A file that is read still greets with the built-in words.
    const std::string read = "Hello World";
    const GreetingFile files[] = {
        {"keys before and inside sections", "name = Sam\ngreeting = Hi\n[main]\nname = Sam\n", {}, read},
        {"empty file", "", {}, read},
        {"UTF-16 with its byte-order mark", std::string("\xFF\xFEk\0=\0v\0\n\0", 10), {}, read},
        {"references and quoted values", "b = /x\n[s]\np = %(b)s/y\nq = \"\"\"a\nb\"\"\"\n", {}, read},
        {"header without its bracket", "[main\nname = Sam\n", {}, ""},
        {"line without a delimiter", "name\n", {}, ""},
        {"unclosed multi-line value", "name = `Sam\n", {}, ""},
    };
    expectGreetings("app.ini", files);
}

TEST(IniFile, EnvironmentStillCounts) {
    TempDir home;
    const std::string path = home.write(".kiv.ini", "[DEFAULT]\nname = Sam\n");
    expectRun(run({"add"}, {.env = baseEnv(home.path(), {"NAME=Ann", "GREETING=Hi"})}),
              {"Using config file: " + path + "\nHi Ann\n", "", 0});
}

}  // namespace
}  // namespace e2e
