// Finding the home directory without --config, seen from outside: HOME,
// then getent, then the shell, each found through a PATH of fakes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/kiv.h"

namespace e2e {
namespace {

// "@" in a text stands for the scratch directory.
std::string at(const std::string& text, const std::string& root) {
    // Replaces every "@", so a text that goes through here cannot hold a literal one. With root
    // /tmp/t, "echo @/h" becomes "echo /tmp/t/h".
    std::string out;
    for (char c : text) {
        if (c == '@') {
            out += root;
        } else {
            out += c;
        }
    }
    return out;
}

// Still holds "@", so it has to pass through at() before it is compared. The file it names is
// empty, which is why the built-in greeting follows.
const std::string kNotice = "Using config file: @/h/.kiv.toml\nHello World\n";
const std::string kShNotFound = "exec: \"sh\": executable file not found in $PATH\n";
const std::string kBlank = "blank output when reading home directory\n";

// The texts home, getent, sh and out may hold "@". Lookup errors are expected in out, since these
// runs leave standard error empty.
struct HomeCase {
    const char* name;
    // An empty string is not the same as nullopt: it puts "HOME=" into the environment.
    std::optional<std::string> home;    // nullopt: HOME unset
    std::optional<std::string> getent;  // script body; nullopt: none
    std::optional<std::string> sh;      // script body; nullopt: none
    std::string out;
    int status;
};

TEST(HomeLookup, WorkedCases) {
    // A home that would show if the shell ran when it must not.
    const std::string wrongShell = "echo @/other";
    const HomeCase cases[] = {
        {"HOME set: no command runs", "@/h", "exit 3", "exit 4", kNotice, 0},
        {"HOME with a trailing slash", "@/h/", std::nullopt, std::nullopt, kNotice, 0},
        {"getent line", std::nullopt, "echo u:x:1000:1000:U:@/h:/bin/sh", wrongShell, kNotice, 0},
        {"empty HOME counts as unset", "", "echo u:x:1000:1000:U:@/h:/bin/sh", wrongShell, kNotice, 0},
        // The working directory holds a .kiv.toml: an empty search directory
        // would find it.
        {"empty home field: nothing searched", std::nullopt, "echo u:x:1000:1000:U::/bin/sh", wrongShell,
         "Hello World\n", 0},
        {"getent missing: the shell answers", std::nullopt, std::nullopt, "echo @/h", kNotice, 0},
        {"neither found", std::nullopt, std::nullopt, std::nullopt, kShNotFound, 1},
        {"getent exit status", std::nullopt, "exit 2", "echo @/h", "exit status 2\n", 1},
        {"getent killed", std::nullopt, "kill -KILL $$", "echo @/h", "signal: killed\n", 1},
        {"white space only, shell blank", std::nullopt, "printf ' \\n\\t\\n'", "true", kBlank, 1},
        {"short line, shell blank", std::nullopt, "echo u:x:1000", "printf '\\n  \\n'", kBlank, 1},
        {"relative HOME against the working directory", "rel", std::nullopt, std::nullopt,
         "Using config file: @/w/rel/.kiv.toml\nHello World\n", 0},
    };
    for (const HomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        // The relative HOME case expects a path under the working directory, and no PWD is passed,
        // so root must be free of links to match what the system reports.
        const std::string root = std::filesystem::canonical(t.path()).string();
        // Three empty files give the same greeting, so only the path in the notice tells which one
        // was found: the right home, the working directory, or the relative home.
        t.write("h/.kiv.toml", "");
        t.write("w/.kiv.toml", "");
        t.write("w/rel/.kiv.toml", "");
        // This is the only directory in PATH, so the system's own getent and sh cannot be found by
        // name. A case without a script leaves that program missing.
        const std::string bin = t.mkdir("bin");
        if (c.getent) t.script("bin/getent", at(*c.getent, root));
        if (c.sh) t.script("bin/sh", at(*c.sh, root));
        std::vector<std::string> env{"PATH=" + bin};
        if (c.home) env.push_back("HOME=" + at(*c.home, root));
        expectRun(run({"add"}, {.env = env, .cwd = root + "/w"}), {at(c.out, root), "", c.status});
    }
}

// No file name holds a NUL, so a home directory with one in it names no
// file: the text before the NUL is not searched in its place.
TEST(HomeLookup, ANulInTheHomeFindsNoFile) {
    const struct {
        const char* name;
        std::optional<std::string> getent;
        // The doubled backslash reaches the script as \000, which printf turns into the NUL byte.
        std::string sh;
    } cases[] = {
        {"from getent", "printf 'u:x:1:1:U:@/h/.kiv.json\\000/junk:/bin/sh\\n'", "echo @/other"},
        {"from the shell", std::nullopt, "printf '@/h/.kiv.json\\000/junk\\n'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string root = std::filesystem::canonical(t.path()).string();
        // This file sits exactly at the text before the NUL. A path cut off there would open it
        // and greet Sam, so the plain "Hello World" shows that it was not used.
        t.write("h/.kiv.json", R"({"name": "Sam"})");
        const std::string bin = t.mkdir("bin");
        if (c.getent) t.script("bin/getent", at(*c.getent, root));
        t.script("bin/sh", at(c.sh, root));
        expectRun(run({"add"}, {.env = {"PATH=" + bin}}), {"Hello World\n", "", 0});
    }
}

// The first two entries hold a getent that cannot run: one lacks the execute permission, the other
// is a directory. The search must go on to the third. Had the first run, it would have named
// /wrong as the home.
TEST(HomeLookup, PathSkipsWhatCannotRun) {
    TempDir t;
    t.write("h/.kiv.toml", "");
    t.write("a/getent", "#!/bin/sh\necho u:x:1:1:U:/wrong:/bin/sh\n", 0644);
    t.mkdir("b/getent");
    t.script("c/getent", "echo u:x:1:1:U:" + t.path() + "/h:/bin/sh");
    const std::vector<std::string> env{"PATH=" + t.path() + "/a:" + t.path() + "/b:" + t.path() + "/c"};
    expectRun(run({"add"}, {.env = env}), {"Using config file: " + t.path() + "/h/.kiv.toml\nHello World\n", "", 0});
}

// getent is looked for first and its absence is passed over, so the message names sh, the last
// resort. An empty PATH behaves like a missing one.
TEST(HomeLookup, NoPathFindsNothing) {
    for (const std::vector<std::string>& env : {std::vector<std::string>{}, std::vector<std::string>{"PATH="}}) {
        SCOPED_TRACE(env.empty() ? "PATH unset" : "PATH empty");
        expectRun(run({"add"}, {.env = env}), {kShNotFound, "", 1});
    }
}

TEST(HomeLookup, StartFailureNamesTheProgram) {
    TempDir t;
    // Executable, but neither a binary nor a script with a "#!" line, so it is found and then
    // fails to start. Unlike a missing getent, this ends the run: the working sh beside it is not
    // asked.
    const std::string getent = t.write("bin/getent", "no format here\n", 0755);
    t.script("bin/sh", "echo /h");
    expectRun(run({"add"}, {.env = {"PATH=" + t.path() + "/bin"}}),
              {"fork/exec " + getent + ": exec format error\n", "", 1});
}

TEST(HomeLookup, RelativeHomeJoinsThePwdLinkPath) {
    TempDir t;
    t.write("real/rel/.kiv.toml", "");
    const std::string link = t.symlink(t.path() + "/real", "link");
    // PWD and the working directory are the same place, and the notice must keep the spelling with
    // the link, not the path under real.
    expectRun(run({"add"}, {.env = {"HOME=rel", "PWD=" + link}, .cwd = link}),
              {"Using config file: " + link + "/rel/.kiv.toml\nHello World\n", "", 0});
}

// With an empty environment the home lookup would end the run with status 1, as in
// NoPathFindsNothing. Success shows that a named file does not depend on it.
TEST(HomeLookup, ConfigFlagNeedsNoHome) {
    TempDir t;
    const std::string file = t.write("c.toml", "");
    expectRun(run({"add", "--config", file}, {.env = {}}), {"Using config file: " + file + "\nHello World\n", "", 0});
}

}  // namespace
}  // namespace e2e
