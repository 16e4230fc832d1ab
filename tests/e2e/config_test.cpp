// Choosing, reading and using the configuration file, seen from outside.
#include <gtest/gtest.h>

#include <unistd.h>

#include "e2e/kiv.h"
#include "e2e/screens.h"

namespace e2e {
namespace {

// With a file, a notice line is expected before the greeting; without one, the greeting alone. The
// two forms of "Hello World" therefore mean different things: with a file, it was read but gave no
// usable words; without one, nothing was read. Standard error must be empty and the status 0 in
// both.
Expected greeting(const std::string& line, const std::string& file = "") {
    return {(file.empty() ? "" : "Using config file: " + file + "\n") + line + "\n", "", 0};
}

TEST(ConfigSearch, NoFileInTheHome) {
    TempDir home;
    home.write(".kiv", "name: Sam\n");  // a name without an extension is never read
    // Its content would be valid in several formats, but .conf is not among the extensions
    // searched for.
    home.write(".kiv.conf", "name: Sam\n");
    expectRun(run({"add"}, {.env = baseEnv(home.path())}), greeting("Hello World"));
}

TEST(ConfigSearch, EachExtensionInTheHome) {
    // All rows hold the same two values, so one expected greeting serves every format. The dotenv
    // rows write the keys in upper case, which shows that the case of a key does not matter.
    const struct {
        const char* name;
        const char* content;
    } files[] = {
        {".kiv.json", R"({"name": "Sam", "greeting": "Hi"})"},
        {".kiv.toml", "name = \"Sam\"\ngreeting = \"Hi\"\n"},
        {".kiv.yaml", "name: Sam\ngreeting: Hi\n"},
        {".kiv.yml", "name: Sam\ngreeting: Hi\n"},
        {".kiv.properties", "name = Sam\ngreeting: Hi\n"},
        {".kiv.props", "name = Sam\ngreeting: Hi\n"},
        {".kiv.prop", "name = Sam\ngreeting: Hi\n"},
        {".kiv.hcl", "name = \"Sam\"\ngreeting = \"Hi\"\n"},
        {".kiv.dotenv", "export NAME=Sam\nGREETING=\"Hi\"\n"},
        {".kiv.env", "export NAME=Sam\nGREETING=\"Hi\"\n"},
    };
    for (const auto& f : files) {
        // A fresh home for each row: a file left over from an earlier extension could win the
        // search and hide the one under test.
        TempDir home;
        const std::string path = home.write(f.name, f.content);
        expectRun(run({"add"}, {.env = baseEnv(home.path())}), greeting("Hi Sam", path));
    }
    TempDir home;
    // The file counts as read, so the notice appears, but neither the key before any section nor
    // the one under [DEFAULT] reaches the greeting.
    const std::string ini = home.write(".kiv.ini", "name = Sam\n[DEFAULT]\ngreeting = Hi\n");
    expectRun(run({"add"}, {.env = baseEnv(home.path())}), greeting("Hello World", ini));
}

TEST(ConfigSearch, FirstCandidateWinsEvenWhenItFails) {
    TempDir home;
    // JSON is tried before YAML. Once this file is chosen, its syntax error ends the search: the
    // valid YAML file is not used, and no notice is printed.
    home.write(".kiv.json", "{not json");
    home.write(".kiv.yaml", "name: Sam\n");
    expectRun(run({"add"}, {.env = baseEnv(home.path())}), greeting("Hello World"));
}

TEST(ConfigSearch, DirectoriesAndDanglingLinksArePassedOver) {
    TempDir home;
    // Neither of these two counts as a candidate, so unlike a broken file they do not end the
    // search.
    home.mkdir(".kiv.json");
    home.symlink(home / "missing", ".kiv.toml");
    const std::string yaml = home.write(".kiv.yaml", "name: Sam\n");
    expectRun(run({"add"}, {.env = baseEnv(home.path())}), greeting("Hello Sam", yaml));
}

TEST(ConfigSearch, ALinkCountsAndTheNoticeShowsTheLink) {
    TempDir home;
    // The target ends in .txt, so the format can only come from the name of the link.
    const std::string target = home.write("real/config.txt", "name: Sam\n");
    const std::string link = home.symlink(target, ".kiv.yaml");
    expectRun(run({"add"}, {.env = baseEnv(home.path())}), greeting("Hello Sam", link));
}

TEST(ConfigSearch, UnreadableFirstCandidateEndsTheSearch) {
    TempDir home;
    // Permission bits do not stop root, so root needs a file whose reading fails by itself.
    // Reading /proc/self/mem starts at address 0, which is not mapped, and gives an error.
    if (geteuid() == 0) {
        // Root may open every file; reading this one fails all the same.
        home.symlink("/proc/self/mem", ".kiv.json");
    } else {
        home.write(".kiv.json", R"({"name": "Sam"})", 0);
    }
    // Readable and valid: "Hello Ann" would mean that the search went on after the failed read.
    home.write(".kiv.yaml", "name: Ann\n");
    expectRun(run({"add"}, {.env = baseEnv(home.path())}), greeting("Hello World"));
}

TEST(ConfigSearch, HomeWithTrailingSlashIsCleaned) {
    TempDir home;
    home.write(".kiv.yaml", "name: Sam\n");
    // The home is given with two slashes at its end, and the notice must show just one before the
    // file name. A path given with --config is not tidied in this way, as the next test shows.
    expectRun(run({"add"}, {.env = {"HOME=" + home.path() + "//", "PATH=/usr/bin:/bin"}}),
              greeting("Hello Sam", home.path() + "/.kiv.yaml"));
}

TEST(ConfigFlag, NamesTheFileAsTyped) {
    TempDir home;
    // A decoy: if the home were searched in spite of the flag, the greeting would be "Hello Home".
    home.write(".kiv.yaml", "name: Home\n");
    home.write("conf/app.yaml", "name: Sam\n");
    const auto env = baseEnv(home.path());
    expectRun(run({"add", "--config", "conf/app.yaml"}, {.env = env, .cwd = home.path()}),
              greeting("Hello Sam", "conf/app.yaml"));
    // The doubled slash must appear in the notice exactly as it was typed.
    expectRun(run({"--config=conf//app.yaml", "add"}, {.env = env, .cwd = home.path()}),
              greeting("Hello Sam", "conf//app.yaml"));
    // Nothing in the value is expanded.
    expectRun(run({"add", "--config", "~/conf/app.yaml"}, {.env = env, .cwd = home.path()}), greeting("Hello World"));
    expectRun(run({"add", "--config", "$HOME/conf/app.yaml"}, {.env = env, .cwd = home.path()}),
              greeting("Hello World"));
}

TEST(ConfigFlag, ProblemsAreSilentAndTheHomeIsNotSearchedInstead) {
    TempDir home;
    home.write(".kiv.yaml", "name: Home\n");
    // This file and the next four have valid content, so only their names can be the reason for
    // passing them over: an upper-case extension, an unknown one, none at all, an empty one, and a
    // leading dot with nothing after the name.
    home.write("app.YAML", "name: Sam\n");
    home.write("app.conf", "name: Sam\n");
    home.write("app", "name: Sam\n");
    home.write("app.", "name: Sam\n");
    home.write(".kiv", "name: Sam\n");
    home.mkdir("dir.json");
    home.mkdir("dir");
    // missing.yaml is deliberately not created. The directories are named once with a known
    // extension and once without, so that both are covered.
    for (const char* name : {"missing.yaml", "app.YAML", "app.conf", "app", "app.", ".kiv", "dir.json", "dir"}) {
        expectRun(run({"add", "--config", name}, {.env = baseEnv(home.path()), .cwd = home.path()}),
                  greeting("Hello World"));
    }
}

TEST(ConfigFlag, EmptyValueSearchesTheHome) {
    TempDir home;
    const std::string yaml = home.write(".kiv.yaml", "name: Sam\n");
    // An empty value counts as if the flag were absent, whether it is joined with = or given as a
    // word of its own.
    expectRun(run({"add", "--config="}, {.env = baseEnv(home.path())}), greeting("Hello Sam", yaml));
    expectRun(run({"add", "--config", ""}, {.env = baseEnv(home.path())}), greeting("Hello Sam", yaml));
}

TEST(ConfigFlag, TheHomeIsNeverLookedUp) {
    TempDir dir;
    const std::string file = dir.write("c.yaml", "name: Sam\n");
    // The environment is completely empty, without even HOME, so a run that needed the home could
    // not find it. The file is named by its full path.
    expectRun(run({"add", "--config", file}, {.env = {}}), greeting("Hello Sam", file));
}

TEST(ConfigFile, EnvironmentComesFirst) {
    TempDir home;
    // The keys are written in mixed and upper case on purpose: they must still be found as name
    // and greeting.
    const std::string yaml = home.write(".kiv.yaml", "Name: Alice\nGREETING: Hey\n");
    expectRun(run({"add"}, {.env = baseEnv(home.path())}), greeting("Hey Alice", yaml));
    // The environment replaces one key at a time: the name comes from NAME, while "Hey" still
    // comes from the file.
    expectRun(run({"add"}, {.env = baseEnv(home.path(), {"NAME=Bob"})}), greeting("Hey Bob", yaml));
    // An empty variable counts as not set, so the file's value shows again.
    expectRun(run({"add"}, {.env = baseEnv(home.path(), {"NAME="})}), greeting("Hey Alice", yaml));
}

TEST(ConfigFile, ValuesOfEveryKindAsText) {
    // Numbers are printed in plain decimal without an exponent or needless zeros: 2.50 becomes
    // 2.5, and 1e21 a 1 with 21 zeros. Lists, objects, null and the empty string fall back to
    // "World", and so does a name that exists only inside a section. A TOML date with an offset
    // gets its zone written out, while a local time is padded to nine decimals.
    // 18446744073709551615 is 2^64 - 1, which no signed 64-bit integer can hold.
    const struct {
        const char* name;
        std::string content;
        std::string line;
    } cases[] = {
        {"c.json", R"({"name": 42})", "Hello 42"},
        {"c.json", R"({"name": 2.50})", "Hello 2.5"},
        {"c.json", R"({"name": 3.0})", "Hello 3"},
        {"c.json", R"({"name": 1e21})", "Hello 1" + std::string(21, '0')},
        {"c.json", R"({"name": 1e23})", "Hello 1" + std::string(23, '0')},
        {"c.json", R"({"name": -0.0})", "Hello -0"},
        {"c.json", R"({"name": true})", "Hello true"},
        {"c.json", R"({"name": ["a", "b"]})", "Hello World"},
        {"c.json", R"({"name": {"first": "Sam"}})", "Hello World"},
        {"c.json", R"({"name": null})", "Hello World"},
        {"c.json", R"({"name": ""})", "Hello World"},
        {"c.json", R"({"name": "Alice\n"})", "Hello Alice\n"},
        {"c.json", R"({"NAME": "Alice", "section": {"name": "nested"}})", "Hello Alice"},
        {"c.json", R"({"section": {"name": "nested"}, "section.name": "dotted"})", "Hello World"},
        {"c.toml", "name = -17\n", "Hello -17"},
        {"c.toml", "name = nan\n", "Hello NaN"},
        {"c.toml", "name = inf\n", "Hello +Inf"},
        {"c.toml", "name = -inf\n", "Hello -Inf"},
        {"c.toml", "name = 2021-03-04T05:06:07Z\n", "Hello 2021-03-04 05:06:07 +0000 UTC"},
        {"c.toml", "name = 2021-03-04 05:06:07.25-07:00\n", "Hello 2021-03-04 05:06:07.25 -0700 -0700"},
        {"c.toml", "name = 2021-03-04\n", "Hello 2021-03-04"},
        {"c.toml", "name = 05:06:07.25\n", "Hello 05:06:07.250000000"},
        {"c.toml", "name = 2021-03-04T05:06:07\n", "Hello 2021-03-04T05:06:07"},
        {"c.yaml", "name: 18446744073709551615\n", "Hello 18446744073709551615"},
        {"c.yaml", "name: .inf\n", "Hello +Inf"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string file = dir.write(c.name, c.content);
        // The notice is expected for every row, so "Hello World" here means that the value was
        // unusable, not that the file was rejected.
        expectRun(run({"add", "--config", file}, {.env = baseEnv(dir.path())}), greeting(c.line, file));
    }
}

TEST(ConfigFile, AFileWithoutKeysCountsAsRead) {
    for (const char* name : {".kiv.yaml", ".kiv.toml", ".kiv.properties", ".kiv.hcl", ".kiv.env", ".kiv.ini"}) {
        TempDir home;
        const std::string file = home.write(name, "");
        expectRun(run({"add"}, {.env = baseEnv(home.path())}), greeting("Hello World", file));
    }
    TempDir home;
    // Empty text is not a valid JSON document, so this format is the exception: the read fails and
    // no notice appears.
    home.write(".kiv.json", "");
    expectRun(run({"add"}, {.env = baseEnv(home.path())}), greeting("Hello World"));
}

TEST(ConfigFile, TheNoticeComesFirstForEveryCommandThatRunsTheHook) {
    TempDir home;
    // Writing the file returns its path, so the expected notice is put together in the same step
    // that creates the file.
    const std::string notice = "Using config file: " + home.write(".kiv.yaml", "name: Sam\n") + "\n";
    const auto env = baseEnv(home.path());
    expectRun(run({"help", "add"}, {.env = env}), {notice + screens::kAddHelp, "", 0});
    expectRun(run({"__complete", "a"}, {.env = env}),
              {notice + "add\tA brief description of your command\n:4\n",
               "Completion ended with directive: ShellCompDirectiveNoFileComp\n", 0});
    const Expected fail = failure("requires at least 1 arg(s), only received 0", screens::kCompleteUsage);
    // The notice is put before the failure's own standard output, while standard error and the
    // status stay the same. So the configuration is read before the number of arguments is
    // checked.
    expectRun(run({"__complete"}, {.env = env}), {notice + fail.out, fail.err, 1});
    // The completed line's --config is never parsed: the home is searched.
    expectRun(run({"__complete", "--config", "other.json", "a"}, {.env = env}),
              {notice + "add\tA brief description of your command\n:4\n",
               "Completion ended with directive: ShellCompDirectiveNoFileComp\n", 0});
    // No hook runs for a help request or the root.
    expectRun(run({"add", "--help"}, {.env = env}), {screens::kAddHelp, "", 0});
    expectRun(run({}, {.env = env}), {screens::kRootHelp, "", 0});
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The deepest files a reader accepts go through the whole run: reading,
// lower-casing the keys and freeing them, within the stack.
TEST(ConfigFile, DeepestNestingIsRead) {
    TempDir dir;
    const int depth = 10000;
    // arrays copies the opening part here, before the loop below extends objects.
    std::string objects = "{\"name\": \"Sam\", \"a\": ", arrays = objects;
    for (int i = 1; i < depth - 1; ++i) objects += "{\"A\": ";
    // The nesting adds up to exactly 10000: the outer object, 9998 from the loop and the innermost
    // {}. The closing braces mirror this, so a change to one count must be made in the others. The
    // inner key is an upper-case "A", which gives the lower-casing work at each of the loop's
    // levels.
    objects += "{}" + std::string(depth - 2, '}') + "}";
    // Here 9999 brackets inside the outer object give the same depth of 10000.
    arrays += std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    for (const std::string& content : {objects, arrays}) {
        const std::string file = dir.write("deep.json", content);
        expectRun(run({"add", "--config", file}, {.env = baseEnv(dir.path())}), greeting("Hello Sam", file));
    }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Lines `before` N `after`, N counting from 0.
std::string numbered(int count, const std::string& before, const std::string& after) {
    // For example, numbered(2, "k", "=x\n") gives "k0=x\nk1=x\n".
    std::string out;
    for (int i = 0; i < count; ++i) out += before + std::to_string(i) + after;
    return out;
}

// Without a counter the same key is assigned again on every line, unlike with numbered.
std::string repeated(int count, const std::string& line) {
    std::string out;
    for (int i = 0; i < count; ++i) out += line;
    return out;
}

// Ordinary files that repeat a long value many times, or grow one line by
// line, copy megabytes of text; they are read in full.
TEST(ConfigFile, FilesThatCopyMuchTextAreRead) {
    const std::string k1000(1000, 'k'), k200(200, 'k');
    // The text copied is much larger than the files: 1500 references to 1000 bytes make 1.5 MB,
    // 8000 to 200 bytes make 1.6 MB, and the INI row reaches 20 MB. The growing path adds about 25
    // bytes per line, some 4.5 MB over 600 lines. Where the name stands last, "Hello Sam" also
    // shows that the reader got to the end. The INI row has keys only inside a section, hence
    // "Hello World" with a notice.
    const struct {
        const char* what;
        const char* name;
        std::string content;
        std::string line;
    } files[] = {
        {"properties references", "c.properties",
         "base=" + k1000 + "\n" + numbered(1500, "k", "=${base}\n") + "name=Sam\n", "Hello Sam"},
        {"dotenv references", "c.env", "BASE=" + k200 + "\n" + numbered(8000, "V", "=$BASE\n") + "NAME=Sam\n",
         "Hello Sam"},
        {"a dotenv path grown line by line", "c.env",
         "NAME=Sam\nP=/usr/bin\n" + numbered(600, "P=$P:/opt/some/longer/dir/", "\n"), "Hello Sam"},
        {"dotenv values that split into lines", "c.env", repeated(2500, "A=\"B=1\\nC=2\\nD=3\"\n") + "NAME=Sam\n",
         "Hello Sam"},
        {"INI interpolation", "c.ini", "[s]\nbase = " + k1000 + "\n" + numbered(20000, "k", " = %(base)s\n"),
         "Hello World"},
    };
    for (const auto& f : files) {
        // Several rows use the same file name, so only this description tells which one failed.
        SCOPED_TRACE(f.what);
        TempDir dir;
        const std::string file = dir.write(f.name, f.content);
        expectRun(run({"add", "--config", file}, {.env = baseEnv(dir.path())}), greeting(f.line, file));
    }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A file that never ends, or one far larger than any configuration, is a
// read error: passed over at once.
TEST(ConfigFile, EndlessAndOversizedFilesArePassedOver) {
    TempDir home;
    // /dev/zero opens and reads without error but has no end, so a reader that waits for the end
    // of file would never finish. One link is found by the search, the other is named with the
    // flag.
    home.symlink("/dev/zero", ".kiv.json");
    home.symlink("/dev/zero", "zero.yaml");
    // Sparse: the size is there without the disk space. Below the limit it
    // would be read: a properties key of NUL bytes.
    const std::string big = home.write("big.properties", "name=Sam\n");
    // One byte more than 128 MiB. The first line stays valid, so a greeting with "Sam" would mean
    // that the start of the file was used after all. If the file could not be extended, it would
    // be an ordinary one, hence the assertion.
    ASSERT_EQ(::truncate(big.c_str(), (off_t{128} << 20) + 1), 0);
    const auto env = baseEnv(home.path());
    expectRun(run({"add"}, {.env = env}), greeting("Hello World"));
    expectRun(run({"add", "--config", home / "zero.yaml"}, {.env = env}), greeting("Hello World"));
    expectRun(run({"add", "--config", big}, {.env = env}), greeting("Hello World"));
}

#if !defined(__SANITIZE_ADDRESS__)
// Running out of memory while reading is a read error too. (The address
// sanitizer cannot run under a limit on the address space.)
TEST(ConfigFile, RunningOutOfMemoryIsAReadError) {
    TempDir dir;
    std::string numbers = "{\"name\": \"Sam\", \"a\": [1";
    // This makes 2000001 elements in about 4 MB of text. The 64 MiB allowed below leave less than
    // 34 bytes for each, even before the program itself is counted; if parsed values became much
    // smaller, the list would have to grow.
    for (int i = 0; i < 2'000'000; ++i) numbers += ",1";
    const std::string file = dir.write("c.json", numbers + "]}");
    const auto env = baseEnv(dir.path());
    // This run without a limit shows that the file is valid, so the failure of the next one can
    // only come from the limit.
    expectRun(run({"add", "--config", file}, {.env = env}), greeting("Hello Sam", file));
    expectRun(run({"add", "--config", file}, {.env = env, .addressSpace = std::size_t{64} << 20}),
              greeting("Hello World"));
}
#endif

}  // namespace
}  // namespace e2e
