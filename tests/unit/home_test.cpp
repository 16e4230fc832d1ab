/*
 * Checks how config::homeDirectory finds the home directory, and the program search and output
 * capture in os that it builds on. Nothing real is asked: a test writes small scripts named getent
 * or sh into a scratch directory, makes that directory the PATH of a made-up environment, and
 * compares the answer or the error message. A non-empty answer is cached across calls, so the
 * HomeLookup tests clear the cache around themselves and between independent cases. The PathSearch
 * tests restore the working directory, which one of them changes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/home.h"
#include "os/process.h"
#include "unit/support.h"

namespace {

namespace fs = std::filesystem;
using support::Env;

// A scratch directory for fake commands, removed afterwards.
class Scratch {
public:
    // mkdtemp writes the chosen name over the X characters, so it needs a writable string.
    // Throwing matters: with an empty root_, path() would give names directly under "/".
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "kiv-home-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        root_ = tmpl;
    }
    // The error_code overload is used because an exception leaving a destructor would end the
    // whole test program.
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The object owns its directory; a copy would delete it while the other one is still in use.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // Joins the text as it is, so a test can pass on an unclean path such as "good/../good/.".
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    // Creates missing parent directories, writes the content and then sets the exact mode, since a
    // newly created file has no execute bit and is subject to the umask.
    std::string file(const std::string& rel, const std::string& content, unsigned mode) const {
        const std::string p = path(rel);
        fs::create_directories(fs::path(p).parent_path());
        // The temporary stream closes the file at the end of this statement. Linux refuses to
        // execute a file that is still open for writing.
        std::ofstream(p, std::ios::binary) << content;
        ::chmod(p.c_str(), mode);
        return p;
    }
    // The fake PATH holds no shell, so scripts name theirs in full.
    std::string script(const std::string& rel, const std::string& body) const {
        return file(rel, "#!/bin/sh\n" + body + "\n", 0755);
    }
    // May be called for a directory that already exists, for instance after script() has made it.
    std::string dir(const std::string& rel) const {
        fs::create_directories(path(rel));
        return path(rel);
    }

private:
    std::string root_;
};

// As text, because it is compared with an argument inside a script.
const std::string kUid = std::to_string(::getuid());

class HomeLookup : public ::testing::Test {
protected:
    // Clearing before the test drops an answer left by other code in this process; clearing
    // afterwards keeps a made-up path from reaching later tests.
    void SetUp() override { config::detail::resetHomeCache(); }
    void TearDown() override { config::detail::resetHomeCache(); }

    Scratch tmp;
};

struct LookupCase {
    const char* name;
    // An empty string is not the same as nullopt: it gives an entry "HOME=" with no value, which
    // must count as unset.
    std::optional<std::string> home;    // nullopt: HOME unset
    std::optional<std::string> getent;  // script body; nullopt: no getent
    std::optional<std::string> sh;      // script body; nullopt: no sh
    std::string want;                   // the answer, or the message
    bool wantError;
};

TEST_F(HomeLookup, FollowsTheOrderOfSources) {
    // A shell that must not be reached prints something that would show.
    const std::string unreached = "echo /from/sh";
    // The order is HOME, then getent, then sh. A getent that is missing, prints only blanks or
    // prints too few fields passes the question on to the shell, but one that fails or is killed
    // ends the lookup with its status. The output is trimmed as a whole before it is split at
    // colons, so blanks inside the sixth field survive: "  u:x:1:1:U: /h u :/bin/sh  " answers "
    // /h u ". An empty sixth field is an answer too, not a reason to go on.
    const LookupCase cases[] = {
        {"home set: nothing runs", "/h", "exit 3", "exit 4", "/h", false},
        {"home kept unchanged", "/h/", std::nullopt, std::nullopt, "/h/", false},
        {"home with a leading blank", " /h", std::nullopt, std::nullopt, " /h", false},
        {"getent line", std::nullopt, "echo u:x:1000:1000:U:/h/u:/bin/sh", unreached, "/h/u", false},
        {"empty home counts as unset", "", "echo u:x:1000:1000:U:/h/u:/bin/sh", unreached, "/h/u", false},
        {"empty sixth field answers empty", std::nullopt, "echo u:x:1000:1000:U::/bin/sh", unreached, "", false},
        {"exactly six fields", std::nullopt, "echo u:x:1:1:U:/h/six", unreached, "/h/six", false},
        {"seventh field keeps its colons", std::nullopt, "echo u:x:1:1:U:/h/u:/bin/sh:more:x", unreached, "/h/u",
         false},
        {"whole output trimmed, field blanks kept", std::nullopt,
         "printf '\\n\\n  u:x:1:1:U: /h u :/bin/sh  \\n\\n'", unreached, " /h u ", false},
        {"unicode white space trimmed", std::nullopt, "printf '\\343\\200\\200u:x:1:1:U:/h/u\\342\\200\\203\\n'",
         unreached, "/h/u", false},
        {"getent missing: shell", std::nullopt, std::nullopt, "echo /h/u", "/h/u", false},
        {"shell output trimmed", std::nullopt, std::nullopt, "printf '  /h/s \\n\\n'", "/h/s", false},
        {"blank getent: shell", std::nullopt, "printf '  \\n\\t\\n'", "echo /h/s", "/h/s", false},
        {"short line: shell's output alone", std::nullopt, "echo a:b:c", "echo /h/s", "/h/s", false},
        {"getent exit status: shell not tried", std::nullopt, "exit 2", unreached, "exit status 2", true},
        {"getent killed", std::nullopt, "kill -KILL $$", unreached, "signal: killed", true},
        {"getent terminated", std::nullopt, "kill -TERM $$", unreached, "signal: terminated", true},
        {"nothing found", std::nullopt, std::nullopt, std::nullopt,
         "exec: \"sh\": executable file not found in $PATH", true},
        {"blank shell output", std::nullopt, "echo a:b:c", "printf ' \\n'", "blank output when reading home directory",
         true},
        {"shell exit status", std::nullopt, std::nullopt, "echo /h/s; exit 1", "exit status 1", true},
        {"output before a failure is not used", std::nullopt, "echo u:x:1:1:U:/h/u:/bin/sh; exit 9", unreached,
         "exit status 9", true},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the first case that succeeds would answer for all the later ones.
        config::detail::resetHomeCache();
        // The position in the array names the directory, so each case has its own and a command
        // left out is really absent. It is created even when neither script is wanted.
        const std::string bin = tmp.dir(std::string("bins/") + std::to_string(&c - cases));
        if (c.getent) tmp.script("bins/" + std::to_string(&c - cases) + "/getent", *c.getent);
        if (c.sh) tmp.script("bins/" + std::to_string(&c - cases) + "/sh", *c.sh);
        std::vector<std::string> entries{"PATH=" + bin};
        if (c.home) entries.push_back("HOME=" + *c.home);
        const Env env(entries);
        auto got = config::homeDirectory(env.view());
        if (c.wantError) {
            // A wrong success is printed, which shows which source answered, for example /from/sh.
            ASSERT_FALSE(got.has_value()) << *got;
            EXPECT_EQ(got.error().message, c.want);
        } else {
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_EQ(*got, c.want);
        }
    }
}

TEST_F(HomeLookup, GetentGetsTheRealUserIdAndNullDevices) {
    // Standard input and error must be the null device, and the arguments
    // "passwd" and the real uid; anything else fails the run visibly.
    const std::string bin = tmp.dir("bin");
    // Each check has its own exit code, so the error message tells which one failed. Within
    // `$(...)`, $$ is still the script's own process, so its descriptors are examined and not
    // those of the substitution. The noise on standard error must not turn up in the answer.
    tmp.script("bin/getent",
               "[ \"$1\" = passwd ] && [ \"$2\" = " + kUid + " ] && [ $# -eq 2 ] || exit 5\n"
               "[ \"$(/usr/bin/readlink /proc/$$/fd/0)\" = /dev/null ] || exit 6\n"
               "[ \"$(/usr/bin/readlink /proc/$$/fd/2)\" = /dev/null ] || exit 7\n"
               "echo noise >&2\n"
               "echo u:x:1:1:U:/h/u:/bin/sh");
    const Env env({"PATH=" + bin});
    auto got = config::homeDirectory(env.view());
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, "/h/u");
}

TEST_F(HomeLookup, ShellGetsCdAndPwd) {
    const std::string bin = tmp.dir("bin");
    // There is no getent here, so the lookup reaches the shell. The script insists on exactly two
    // arguments, with 'cd && pwd' as a single one, and prints a fixed path instead of running it.
    tmp.script("bin/sh", "[ \"$1\" = -c ] && [ \"$2\" = 'cd && pwd' ] && [ $# -eq 2 ] || exit 5\necho /h/s");
    const Env env({"PATH=" + bin});
    auto got = config::homeDirectory(env.view());
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, "/h/s");
}

TEST_F(HomeLookup, StartFailuresNameThePathFound) {
    // An interpreter without execute bits makes exec refuse even for root.
    const std::string interp = tmp.file("interp", "", 0644);
    struct Case {
        const char* dir;
        std::string content;
        std::string reason;
    } const cases[] = {
        {"no-format", "garbage\n", "exec format error"},
        {"bad-interpreter", "#!" + interp + "\n", "permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        const std::string bin = tmp.dir(c.dir);
        const std::string getent = tmp.file(std::string(c.dir) + "/getent", c.content, 0755);
        // A working shell stands by, so a lookup that went on after the failed start would succeed
        // and be noticed.
        tmp.script(std::string(c.dir) + "/sh", "echo /from/sh");
        const Env env({"PATH=" + bin});
        auto got = config::homeDirectory(env.view());
        ASSERT_FALSE(got.has_value()) << *got;
        // Names the full path of the getent that was found, not the bare command name.
        EXPECT_EQ(got.error().message, "fork/exec " + getent + ": " + c.reason);
    }
}

TEST_F(HomeLookup, WithoutPathNothingIsFound) {
    // The cast gives both elements the same type, which the braced list needs. Unset and empty
    // PATH must end alike, with the shell as the last command looked for.
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(path ? "PATH empty" : "PATH unset");
        std::vector<std::string> entries;
        if (path) entries.push_back(std::string("PATH=") + path);
        const Env env(entries);
        auto got = config::homeDirectory(env.view());
        ASSERT_FALSE(got.has_value()) << *got;
        EXPECT_EQ(got.error().message, "exec: \"sh\": executable file not found in $PATH");
    }
}

TEST_F(HomeLookup, CachesOnlyNonEmptySuccess) {
    const std::string bin = tmp.dir("bin");
    // Has neither HOME nor, so far, any command in its PATH.
    const Env failing({"PATH=" + bin});
    const Env first({"HOME=/first", "PATH=" + bin});
    const Env second({"HOME=/second", "PATH=" + bin});

    ASSERT_FALSE(config::homeDirectory(failing.view()).has_value());
    EXPECT_EQ(config::homeDirectory(first.view()).value_or("?"), "/first");  // the failure left nothing
    // The cache does not depend on the environment: once /first is known, another HOME does not
    // replace it, and the environment that failed before now succeeds.
    EXPECT_EQ(config::homeDirectory(second.view()).value_or("?"), "/first");
    EXPECT_EQ(config::homeDirectory(failing.view()).value_or("?"), "/first");

    config::detail::resetHomeCache();
    tmp.script("bin/getent", "echo u:x:1:1:U::/bin/sh");
    // The new getent gives an empty sixth field, so this environment now succeeds with an empty
    // answer. The "?" would appear only for an error, which keeps the two apart.
    EXPECT_EQ(config::homeDirectory(failing.view()).value_or("?"), "");
    EXPECT_EQ(config::homeDirectory(second.view()).value_or("?"), "/second");  // empty was not kept
}

// Where the PATH of `env` finds `name`; nullopt when it does not.
std::optional<std::string> found(std::string_view name, const os::Environment& env) {
    auto program = os::findExecutable(name, env);
    if (!program) return std::nullopt;
    return *program;
}

// Runs `name` found through the PATH of `env`, as the home lookup does.
std::expected<std::string, os::Error> runFound(std::string_view name, std::vector<std::string> args,
                                               const os::Environment& env) {
    auto program = os::findExecutable(name, env);
    if (!program) return std::unexpected(std::move(program.error()));
    // The program receives the name as it was asked for as its argument zero, while the path that
    // was found is passed separately.
    args.insert(args.begin(), std::string(name));
    return os::runCaptured(*program, args);
}

class PathSearch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(::getcwd(saved, sizeof saved)); }
    // Runs before the fixture's members are destroyed, so the process has left the scratch
    // directory by the time it is deleted.
    void TearDown() override { ASSERT_EQ(::chdir(saved), 0); }

    Scratch tmp;
    char saved[4096];
};

TEST_F(PathSearch, PassesOverWhatCannotRun) {
    tmp.file("noexec/tool", "#!/bin/sh\n", 0644);
    tmp.dir("isdir/tool");
    tmp.dir("empty");
    const std::string good = tmp.script("good/tool", "echo good");
    tmp.script("later/tool", "echo later");
    // The target is never created, so the link leads nowhere.
    fs::create_symlink(tmp.path("missing"), tmp.dir("dangling") + "/tool");
    fs::create_symlink(good, tmp.dir("linked") + "/tool");
    // Mode 0610 gives the execute bit to the group alone, not to the owner.
    tmp.file("groupx/tool", "#!/bin/sh\n", 0610);

    struct Case {
        const char* name;
        std::vector<std::string> dirs;
        std::optional<std::string> want;
    } const cases[] = {
        {"skips no x bit, directory, dangling link", {"noexec", "isdir", "dangling", "empty", "good", "later"},
         tmp.path("good/tool")},
        {"a link to a program counts, by the link's path", {"linked", "good"}, tmp.path("linked/tool")},
        {"any execute bit counts", {"groupx", "good"}, tmp.path("groupx/tool")},
        {"none qualifies", {"noexec", "isdir", "empty"}, std::nullopt},
        {"candidate cleaned", {"good/../good/."}, tmp.path("good/tool")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string list;
        for (const std::string& d : c.dirs) {
            // The colon goes only between entries, since a leading or trailing one would add an
            // empty entry, which means the working directory.
            if (!list.empty()) list += ':';
            list += tmp.path(d);
        }
        const Env env({"PATH=" + list});
        EXPECT_EQ(found("tool", env.view()), c.want);
    }
}

TEST_F(PathSearch, EmptyEntryIsTheWorkingDirectory) {
    tmp.script("here/tool", "echo from-here");
    tmp.script("there/tool", "echo from-there");
    ASSERT_EQ(::chdir(tmp.path("here").c_str()), 0);
    // An empty entry at the start, in the middle and at the end of the list. The directory "empty"
    // is not created in this test, so the search must also pass over one that does not exist.
    for (const std::string& list : {std::string(":") + tmp.path("there"), tmp.path("empty") + "::" + tmp.path("there"),
                                    tmp.path("empty") + ":"}) {
        SCOPED_TRACE(list);
        const Env env({"PATH=" + list});
        // The result is the bare name without a directory. Running it must still start the file in
        // the working directory, which the output "from-here" proves.
        EXPECT_EQ(found("tool", env.view()), "tool");
        auto out = runFound("tool", {}, env.view());
        ASSERT_TRUE(out.has_value()) << out.error().message;
        EXPECT_EQ(*out, "from-here\n");
    }
}

TEST_F(PathSearch, CapturesWholeOutputAndNotFoundIsMarked) {
    // More than one pipe buffer, so the reading loop is exercised.
    tmp.script("bin/big", "i=0; while [ $i -lt 20000 ]; do echo 0123456789; i=$((i+1)); done");
    const Env env({"PATH=" + tmp.dir("bin")});
    auto out = runFound("big", {}, env.view());
    ASSERT_TRUE(out.has_value()) << out.error().message;
    // 20000 lines of ten digits and a line feed, 220000 bytes in all.
    EXPECT_EQ(out->size(), 20000u * 11);

    auto missing = os::findExecutable("nosuch", env.view());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "exec: \"nosuch\": executable file not found in $PATH");
}

TEST_F(PathSearch, LeaksNoDescriptorIntoTheChild) {
    // The child may hold 0, 1, 2, whatever this process itself passes on
    // to every child, and the descriptor that ls opens to list them.
    std::set<int> want{0, 1, 2};
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        // A descriptor without the close-on-exec flag is inherited by every child, so it is no
        // leak of the code under test. fcntl gives -1 for one that has been closed since it was
        // listed.
        if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC)) want.insert(fd);
    }
    // Opening a file takes the lowest free number, so ls lists the directory through the first one
    // not inherited: 3 as a rule, 4 if 3 is passed on.
    int own = 3;
    while (want.count(own)) ++own;
    want.insert(own);

    const std::string bin = tmp.dir("bin");
    fs::create_symlink("/bin/ls", bin + "/fds");
    const Env env({"PATH=" + bin});
    auto out = runFound("fds", {"/proc/self/fd"}, env.view());
    ASSERT_TRUE(out.has_value()) << out.error().message;
    std::set<int> got;
    std::istringstream lines(*out);
    // ls writes one name per line when its output is not a terminal, and each name here is a
    // descriptor number.
    for (std::string line; std::getline(lines, line);) got.insert(std::stoi(line));
    if (got != want) {
        // Say what the extra descriptors are.
        auto detail = runFound("fds", {"-l", "/proc/self/fd"}, env.view());
        ADD_FAILURE() << (detail ? *detail : detail.error().message);
    }
    EXPECT_EQ(got, want);
}

}  // namespace
