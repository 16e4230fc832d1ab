// INI configuration files, seen from outside: a file that reads prints the
// notice but never supplies the greeting; a malformed one passes in silence.
#include <gtest/gtest.h>

#include "e2e/kiv.h"

namespace e2e {
namespace {

TEST(IniFile, ReadOrRejected) {
    const struct {
        const char* name;
        std::string content;
        bool read;
    } files[] = {
        {"keys before and inside sections", "name = Sam\ngreeting = Hi\n[main]\nname = Sam\n", true},
        {"empty file", "", true},
        {"UTF-16 with its byte-order mark", std::string("\xFF\xFEk\0=\0v\0\n\0", 10), true},
        {"references and quoted values", "b = /x\n[s]\np = %(b)s/y\nq = \"\"\"a\nb\"\"\"\n", true},
        {"header without its bracket", "[main\nname = Sam\n", false},
        {"line without a delimiter", "name\n", false},
        {"unclosed multi-line value", "name = `Sam\n", false},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        expectGreetingFrom("app.ini", f.content, f.read, "Hello World");
    }
}

TEST(IniFile, EnvironmentStillCounts) {
    TempDir home;
    const std::string path = home.write(".kiv.ini", "[DEFAULT]\nname = Sam\n");
    expectRun(run({"add"}, {.env = baseEnv(home.path(), {"NAME=Ann", "GREETING=Hi"})}),
              {"Using config file: " + path + "\nHi Ann\n", "", 0});
}

}  // namespace
}  // namespace e2e
