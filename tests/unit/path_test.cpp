/*
 * Checks the path functions that work on text alone with tables, then the ones that depend on the
 * environment and the working directory. The latter run in a scratch directory, since the working
 * directory belongs to the whole process and has to be put back after each test. They pass their
 * own environment through Env, so that PWD and HOME are what the case says. resolved turns an
 * answer or an error into one string, which lets a single comparison cover both outcomes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/path.h"
#include "os/path.h"
#include "os/workdir.h"
#include "unit/support.h"

namespace {

namespace fs = std::filesystem;
using support::Env;
using support::StdoutCapture;

// The resolution's answer, or its error marked as one.
std::string resolved(std::string_view in, const os::Environment& env) {
    auto r = config::path::resolveSearchDir(in, env);
    return r ? *r : "error: " + r.error().message;
}

// Only a dot in the last element counts, so conf.d/app has no extension, and neither has
// dir.json/, whose last element is empty. A leading dot counts like the others: .kiv gives kiv.
// The case of the letters is kept.
TEST(FileExtension, IsTheTextAfterTheLastDotOfTheLastElement) {
    const struct {
        const char *path, *ext;
    } cases[] = {
        {"/h/.kiv.yaml", "yaml"}, {"app.YAML", "YAML"}, {"app", ""},          {"app.", ""},
        {".kiv", "kiv"},          {"conf.d/app", ""},   {"a.tar.gz", "gz"}, {"dir.json/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(config::path::fileExtension(c.path), c.ext) << c.path;
}

// The expected results follow from the text alone: /a/link/.. gives /a, even where link might be a
// symbolic link to another place. A parent step cancels the element before it, is dropped at the
// root, and stays where a relative path has nothing left to cancel. So in a/../../b the first step
// removes a and the second remains, giving ../b.
TEST(PathClean, Table) {
    struct Case {
        const char* in;
        const char* want;
    } const cases[] = {
        {"", "."},
        {".", "."},
        {"/", "/"},
        {"///", "/"},
        {"/a//b/./c/..", "/a/b"},
        {"a/../b", "b"},
        {"a/..", "."},
        {"./", "."},
        {"a/", "a"},
        {"/a/b/", "/a/b"},
        {"/..", "/"},
        {"/../../a", "/a"},
        {"..", ".."},
        {"../a", "../a"},
        {"a/../../b", "../b"},
        {"..//../x/..", "../.."},
        {"a/b/../../..", ".."},
        {"/a/link/..", "/a"},
        {"...", "..."},
        {"a/.b/..c", "a/.b/..c"},
        {"$HOME/x/./y", "$HOME/x/y"},
    };
    for (const Case& c : cases) EXPECT_EQ(os::path::clean(c.in), c.want) << "clean(\"" << c.in << "\")";
}

// The joined path is cleaned as well: /w with ../.. climbs past the root and stays at /. An empty
// directory adds no leading slash, and an empty name no trailing one.
TEST(PathJoin, Table) {
    struct Case {
        const char* dir;
        const char* name;
        const char* want;
    } const cases[] = {
        {"/users/u", ".kiv.json", "/users/u/.kiv.json"},
        {"/", ".kiv.json", "/.kiv.json"},
        {"", ".kiv.json", ".kiv.json"},
        {"/h/", "x", "/h/x"},
        {"/w", "", "/w"},
        {"/w", "a/../b", "/w/b"},
        {".", "sh", "sh"},
        {"/w", "../..", "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::path::join(c.dir, c.name), c.want) << "join(\"" << c.dir << "\", \"" << c.name << "\")";
}

// Runs each test in a fresh directory and puts the old one back.
class InScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        // Read before the first chdir, as TearDown has no other way to know where to return.
        ASSERT_TRUE(::getcwd(saved_, sizeof saved_));
        std::string tmpl = (fs::temp_directory_path() / "kiv-path-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(tmpl.data()));
        // The temporary directory may itself be reached through a link. getcwd reports the path
        // with links resolved, so root has to be in that form to compare equal.
        root = fs::canonical(tmpl).string();
        ASSERT_EQ(::chdir(root.c_str()), 0);
    }
    void TearDown() override {
        // Leaves the scratch directory before removing it, so that the next test does not start in
        // a place that is gone.
        ASSERT_EQ(::chdir(saved_), 0);
        // With an error code, a failed removal does not throw.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::string root;

private:
    char saved_[4096];
};

using SearchDir = InScratchDir;

// Only a variable at the very start is expanded, and its name runs up to the next slash, so $HOMES
// is not $HOME followed by an S. An unset one gives empty text: $CFG/x becomes /x, while $CFG
// alone becomes the working directory. Braces are no syntax here, so ${CFG}/x gives /x even with
// CFG set. A leading blank is part of a relative name.
TEST_F(SearchDir, ResolvesAndExpands) {
    // With HOME=$HOME/x, the input $HOME/x is expanded twice, first to $HOME/x/x and then to
    // $HOME/x/x/x; what is left counts as a relative path. With CFG=$OTHER there is just one
    // replacement, and $OTHER stays as text.
    struct Case {
        const char* in;
        std::vector<std::string> env;  // PWD is added
        std::string want;              // "@" stands for the working directory
    } const cases[] = {
        {"/a//b/./c/..", {}, "/a/b"},
        {"a/../b", {}, "@/b"},
        {"rel", {}, "@/rel"},
        {"/h/", {}, "/h"},
        {" /h", {}, "@/ /h"},
        {"$HOME", {"HOME=/h/"}, "/h"},
        {"$HOME/x", {"HOME=/h"}, "/h/x"},
        {"$HOME/x", {}, "/x"},
        {"$HOME/x", {"HOME=$HOME/x"}, "@/$HOME/x/x/x"},
        {"$HOMES/y", {"HOME=/h", "HOMES=/s"}, "/s/y"},
        {"$CFG/x", {"CFG=/etc"}, "/etc/x"},
        {"$CFG/x", {}, "/x"},
        {"${CFG}/x", {"CFG=/etc"}, "/x"},
        {"$CFG", {"CFG=/etc"}, "/etc"},
        {"$CFG", {}, "@"},
        {"$CFG/x", {"CFG=rel"}, "@/rel/x"},
        {"$CFG/x", {"CFG=$OTHER", "OTHER=/o"}, "@/$OTHER/x"},
        {"a$CFG/x", {"CFG=/etc"}, "@/a$CFG/x"},
        {"/a/$CFG", {"CFG=/etc"}, "/a/$CFG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<std::string> entries = c.env;
        // PWD names the real working directory, so the expected path can be built from root.
        entries.push_back("PWD=" + root);
        const Env env(entries);
        std::string want = c.want;
        if (want.starts_with("@")) want = root + want.substr(1);
        StdoutCapture out;
        EXPECT_EQ(resolved(c.in, env.view()), want);
        EXPECT_EQ(out.finish(), "");
    }
}

TEST_F(SearchDir, PwdWinsOnlyWhenItNamesTheWorkingDirectory) {
    fs::create_directory(root + "/real");
    fs::create_directory(root + "/other");
    fs::create_directory_symlink(root + "/real", root + "/link");
    // Entered through the link, the directory has two valid names; the system reports the one
    // under real.
    ASSERT_EQ(::chdir((root + "/link").c_str()), 0);
    const std::string reported = root + "/real";
    struct Case {
        const char* name;
        std::optional<std::string> pwd;
        std::string want;
    } const cases[] = {
        {"link path kept", root + "/link", root + "/link"},
        {"link path text unchanged", root + "//link/", root + "//link/"},
        {"another directory", root + "/other", reported},
        {"relative", "link", reported},
        {"missing", root + "/gone", reported},
        {"empty", "", reported},
        {"unset", std::nullopt, reported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> entries;
        if (c.pwd) entries.push_back("PWD=" + *c.pwd);
        const Env env(entries);
        auto wd = os::workingDirectory(env.view());
        ASSERT_TRUE(wd.has_value()) << wd.error().message;
        EXPECT_EQ(*wd, c.want);
    }
    const Env env({"PWD=" + root + "/link"});
    // Cleaning comes after the join, and the link's name survives it: sub/.. cancels out and conf
    // is left below link.
    EXPECT_EQ(resolved("sub/..//conf", env.view()), root + "/link/conf");
}

// The store logs the failure (its test says how); the resolution itself
// writes nothing.
TEST_F(SearchDir, LostWorkingDirectoryIsTheError) {
    fs::create_directory(root + "/doomed");
    ASSERT_EQ(::chdir((root + "/doomed").c_str()), 0);
    // Linux lets a process remove the directory it stands in. The process stays there, but the
    // place no longer has a path, so getcwd fails with ENOENT.
    ASSERT_EQ(::rmdir((root + "/doomed").c_str()), 0);

    // Even a PWD naming the old place cannot help: it is gone.
    for (const std::vector<std::string>& entries :
         {std::vector<std::string>{}, std::vector<std::string>{"PWD=" + root + "/doomed"}}) {
        SCOPED_TRACE(entries.empty() ? "PWD unset" : "PWD stale");
        const Env env(entries);
        auto wd = os::workingDirectory(env.view());
        ASSERT_FALSE(wd.has_value()) << *wd;
        EXPECT_EQ(wd.error().message, "getwd: no such file or directory");
        EXPECT_EQ(wd.error().code, ENOENT);

        StdoutCapture out;
        EXPECT_EQ(resolved("rel", env.view()), "error: getwd: no such file or directory");
        EXPECT_EQ(out.finish(), "");
    }

    // An absolute directory needs no working directory.
    const Env env({});
    // The working directory is still the removed one here, so a needless lookup would turn this
    // into an error.
    StdoutCapture out;
    EXPECT_EQ(resolved("/etc/./x", env.view()), "/etc/x");
    EXPECT_EQ(out.finish(), "");
}

}  // namespace
