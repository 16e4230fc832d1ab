/*
 * Exercises the config layer from single functions up to whole files on disk. The first tests work
 * purely in memory, checking the extension-to-reader table and the in-place folding of keys to
 * lower case. The StoreFiles tests then write real files into a fresh temporary directory, point a
 * Store at them by search path or by explicit name, call readInConfig, and check either the
 * error's kind and text or the values getString returns. Environment variables come from a block
 * each test builds itself. Switching them on with automaticEnv changes later answers of an already
 * loaded store.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/formats/formats.h"
#include "config/store.h"
#include "unit/support.h"

namespace config {
namespace {

using support::Env;

TEST(Formats, TheElevenExtensionsInSearchOrderAndTheirReaders) {
    using namespace formats;
    // Position matters here as well as content, because the loop compares by index. Several
    // extensions may share a reader: yaml and yml both map to readYaml.
    const Format want[] = {
        {"json", readJson},
        {"toml", readToml},
        {"yaml", readYaml},
        {"yml", readYaml},
        {"properties", readProperties},
        {"props", readProperties},
        {"prop", readProperties},
        {"hcl", readHcl},
        {"dotenv", readDotenv},
        {"env", readDotenv},
        {"ini", readIni},
    };
    // A fatal check, because the loop below indexes kFormats up to the size of want.
    ASSERT_EQ(std::size(kFormats), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(kFormats[i].extension, want[i].extension) << i;
        EXPECT_EQ(readerFor(want[i].extension), want[i].reader) << want[i].extension;
    }
    // The lookup is exact, so "yaml" has a reader while "YAML" and "Yaml" yield a null pointer, as
    // do the empty extension and unknown ones.
    for (std::string_view ext : {"", "JSON", "YAML", "Yaml", "conf", "kiv", "jsonc"})
        EXPECT_EQ(readerFor(ext), nullptr) << ext;
}

TEST(LowerCaseKeys, AtEveryDepthButNotInsideLists) {
    Table t{{"Name", "Sam"},
            {"Section", Table{{"Greeting", "Hi"}, {"Deeper", Table{{"KEY", 1}}}}},
            {"List", List{Table{{"Inner", true}}}}};
    // Works in place and descends through nested tables, but a table inside a list keeps "Inner"
    // as it was.
    lowerCaseKeys(t);
    const Table want{{"name", "Sam"},
                     {"section", Table{{"greeting", "Hi"}, {"deeper", Table{{"key", 1}}}}},
                     {"list", List{Table{{"Inner", true}}}}};
    EXPECT_EQ(t, want);
}

// Keys are looked at several bytes at a time: a capital or a letter beyond
// ASCII is found wherever it stands, and the bytes around 'A' and 'Z' are
// no capitals.
TEST(LowerCaseKeys, FindsEveryLetterThatChanges) {
    // The lengths matter: "abcdefgH" has its capital in the eighth byte and "abcdefghI" in the
    // ninth. In the accented key the bytes c3 89 become c3 a9, so only the second byte of the
    // letter differs.
    const struct {
        std::string key, lower;
    } cases[] = {
        {"already_lower_case_key", "already_lower_case_key"},
        {"@[`{ 0123456789_-./", "@[`{ 0123456789_-./"},
        {"Abcdefgh", "abcdefgh"},
        {"abcdefgH", "abcdefgh"},
        {"abcdefghI", "abcdefghi"},
        {"abcdefghijklmnopqrstuvwxyZ", "abcdefghijklmnopqrstuvwxyz"},
        {"abcdefghij\xc3\x89t\xc3\xa9", "abcdefghij\xc3\xa9t\xc3\xa9"},
        {"abcdefghij\xc3\xa9t\xc3\xa9", "abcdefghij\xc3\xa9t\xc3\xa9"},
    };
    for (const auto& c : cases) {
        Table t{{c.key, 1}};
        lowerCaseKeys(t);
        EXPECT_EQ(t, (Table{{c.lower, 1}})) << c.key;
    }
}

TEST(LowerCaseKeys, AKeyInAnotherCaseWinsOverTheLowerCaseOne) {
    // The same two keys in both orders, so the winner cannot depend on which one was put in first.
    for (Table t : {Table{{"Name", "upper"}, {"name", "lower"}}, Table{{"name", "lower"}, {"Name", "upper"}}}) {
        lowerCaseKeys(t);
        EXPECT_EQ(t, (Table{{"name", "upper"}}));
    }
    // Most keys changing or few, the changed ones win.
    Table most{{"name", "lower"}, {"NAME", "upper"}, {"Other", "o"}, {"MORE", "m"}};
    // "NAME" turns into "name" and collides with the unchanged key, whose value "lower" is
    // dropped. Four entries become three.
    lowerCaseKeys(most);
    EXPECT_EQ(most, (Table{{"more", "m"}, {"name", "upper"}, {"other", "o"}}));
    // Asks by key as well, so the table must still find entries by name after its keys were
    // rewritten and one was removed.
    EXPECT_EQ(most.at("name"), Value("upper"));
    // Of several spellings not in lower case the one appended last wins.
    Table spellings;
    // Three of the four keys fold to "name". The one already in lower case loses even though it
    // was appended after "NAME", and "NaMe" beats "Name" by coming later.
    spellings.append("NAME", "first");
    spellings.append("name", "lower");
    spellings.append("Name", "last");
    spellings.append("NaMe", "later still");
    lowerCaseKeys(spellings);
    EXPECT_EQ(spellings, (Table{{"name", "later still"}}));
    // Of keys appended twice the last counts before letter case is looked at.
    Table appended;
    // The second "name" first replaces the value "first" by "lower". After that "Name" wins with
    // "upper", although "lower" was appended last of all.
    appended.append("name", "first");
    appended.append("Name", "upper");
    appended.append("name", "lower");
    lowerCaseKeys(appended);
    EXPECT_EQ(appended, (Table{{"name", "upper"}}));
    Table unicode{{"\xc3\x89T\xc3\x89", "summer"}};
    lowerCaseKeys(unicode);
    EXPECT_EQ(unicode, (Table{{"\xc3\xa9t\xc3\xa9", "summer"}}));
}

class StoreFiles : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kiv-store-XXXXXX";
        // mkdtemp replaces the X characters in tmpl with a unique suffix, so the array has to be
        // writable and dir_ is copied from it only after the call succeeded.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& content) {
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // disk before the path is returned. An existing file of that name is overwritten.
        std::ofstream(dir_ + "/" + name) << content;
        return dir_ + "/" + name;
    }
    std::string dir_;
};

TEST_F(StoreFiles, ReadErrorsCarryTheirKindAndMessage) {
    Env env({});
    // The view is built over pointers that env holds, so env is declared first and outlives each
    // store that uses the view.
    const os::Environment view = env.view();
    {
        Store store(view);
        store.addConfigPath(dir_);
        store.addConfigPath("/nonexistent/b");
        store.addConfigPath(dir_);  // already listed
        store.setConfigName(".kiv");
        const auto r = store.readInConfig();
        // Stops the test on success, since error() may only be asked of a failed result.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ReadError::Kind::NotFound);
        EXPECT_EQ(r.error().message, "Config File \".kiv\" Not Found in \"[" + dir_ + " /nonexistent/b]\"");
    }
    {
        Store store(view);
        store.setConfigName(".kiv");
        // Without a search path the list in the message is an empty pair of brackets.
        EXPECT_EQ(store.readInConfig().error().message, "Config File \".kiv\" Not Found in \"[]\"");
    }
    {
        Store store(view);
        store.setConfigFile(dir_ + "/missing.conf");  // the type is checked before the file is opened
        const auto r = store.readInConfig();
        EXPECT_EQ(r.error().kind, ReadError::Kind::UnsupportedType);
        EXPECT_EQ(r.error().message, "Unsupported Config Type \"conf\"");
    }
    {
        Store store(view);
        store.setConfigFile(dir_ + "/missing.json");
        const auto r = store.readInConfig();
        EXPECT_EQ(r.error().kind, ReadError::Kind::FileSystem);
        EXPECT_EQ(r.error().message, "open " + dir_ + "/missing.json: no such file or directory");
    }
    {
        Store store(view);
        store.setConfigFile(write("bad.json", "{"));
        const auto r = store.readInConfig();
        EXPECT_EQ(r.error().kind, ReadError::Kind::Parse);
        EXPECT_TRUE(r.error().message.starts_with("While parsing config: ")) << r.error().message;
        // A failed parse leaves no partial values behind in the file layer.
        EXPECT_TRUE(store.fileLayer().empty());
    }
}

TEST_F(StoreFiles, SearchTakesTheFirstCandidateThatIsNoDirectory) {
    Env env({});
    const os::Environment view = env.view();
    // json comes first in the search order, so a directory with that name would be picked if mere
    // existence were enough. toml comes before yaml, whatever order the files are written in.
    std::filesystem::create_directory(dir_ + "/.kiv.json");
    write(".kiv.yaml", "name: second\n");
    write(".kiv.toml", "name = \"first\"\n");
    Store store(view);
    store.addConfigPath(dir_);
    store.setConfigName(".kiv");
    ASSERT_TRUE(store.readInConfig());
    EXPECT_EQ(store.configFileUsed(), dir_ + "/.kiv.toml");
}

TEST_F(StoreFiles, LookupAsksTheEnvironmentFirst) {
    // Variable names are in upper case and keep the point of a dotted key. NAME is present but
    // empty, which is a different case from a variable that is missing.
    Env env({"NAME=", "GREETING=Hey", "SECTION.NAME=env", "NUMBER=5"});
    const os::Environment view = env.view();
    Store store(view);
    store.setConfigFile(write("c.json", R"({"Name": "Sam", "greeting": "Hi", "section": {"name": "nested"},
                                          "number": 2.5, "list": [1], "null": null})"));
    ASSERT_TRUE(store.readInConfig());
    // Before the environment is switched on, only the file answers.
    EXPECT_EQ(store.getString("greeting"), "Hi");
    // The file is not read again: the same store answered "Hi" for greeting before this call and
    // answers "Hey" after it.
    store.automaticEnv();
    EXPECT_EQ(store.getString("name"), "Sam");  // an empty variable counts as unset
    EXPECT_EQ(store.getString("NAME"), "Sam");
    EXPECT_EQ(store.getString("greeting"), "Hey");
    EXPECT_EQ(store.getString("number"), "5");
    // Tables, lists, nulls and missing keys all give the empty text, so a caller cannot tell them
    // apart by getString. SECTION.NAME being set does not give "section" a text either.
    EXPECT_EQ(store.getString("section"), "");
    EXPECT_EQ(store.getString("list"), "");
    EXPECT_EQ(store.getString("null"), "");
    EXPECT_EQ(store.getString("missing"), "");
}

TEST_F(StoreFiles, DottedKeysWalkNestedTables) {
    Env env({"DEEP.A.B=env"});
    const os::Environment view = env.view();
    Store store(view);
    store.setConfigFile(write("c.json", R"({"section": {"name": "nested", "deeper": {"key": 7}}, "name": "top",
                                          "deep": {"a": {"b": "file"}}})"));
    ASSERT_TRUE(store.readInConfig());
    const struct {
        const char* key;
        const char* want;
    } cases[] = {
        {"section.name", "nested"},
        {"Section.Deeper.Key", "7"},
        {"section.missing", ""},
        {"name.x", ""},  // a text has no keys below it
        {"section.name.x", ""},
        {"section", ""},  // a table has no text
        {"deep.a.b", "file"},
    };
    // Runs before automaticEnv, so "deep.a.b" still answers "file" although the variable is
    // already in the block. "Section.Deeper.Key" finds the lower-case path, and the number 7 comes
    // back as text.
    for (const auto& c : cases) EXPECT_EQ(store.getString(c.key), c.want) << c.key;
    store.automaticEnv();
    EXPECT_EQ(store.getString("deep.a.b"), "env");
}

// A search directory that cannot be made absolute is logged and listed as
// the empty text, once, in its place among the others; a search then tries
// the bare file names in the working directory.
TEST_F(StoreFiles, UnresolvableDirectoryIsListedEmpty) {
    char saved[4096];
    // The working directory belongs to the whole process, so it is remembered here and put back
    // before the results are checked.
    ASSERT_TRUE(::getcwd(saved, sizeof saved));
    const std::string doomed = dir_ + "/doomed";
    ASSERT_EQ(::mkdir(doomed.c_str(), 0755), 0);
    ASSERT_EQ(::chdir(doomed.c_str()), 0);
    // Removing the directory the process stands in makes getcwd fail, which is what keeps a
    // relative path from being made absolute.
    ASSERT_EQ(::rmdir(doomed.c_str()), 0);

    Env env({});
    Store store(env.view());
    support::StdoutCapture out;
    // "rel" and "other" need the working directory and fail; "/abs" is absolute already and needs
    // no lookup.
    store.addConfigPath("rel");
    store.addConfigPath("/abs");
    store.addConfigPath("other");
    // Ends the capture before the search, so the text holds just what the three calls above
    // logged.
    const std::string logged = out.finish();
    store.setConfigName(".kiv");
    // Moves to a directory that exists, so that bare file names can be found again.
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    const auto notFound = store.readInConfig();
    write(".kiv.toml", "name = \"here\"\n");
    const auto found = store.readInConfig();
    ASSERT_EQ(::chdir(saved), 0);

    const std::string failed = "ERROR #/#/# #:#:# Couldn't discover absolute path\n"
                               "ERROR #/#/# #:#:# getwd: no such file or directory\n";
    // Both failures are logged, although the list of directories holds the empty text once.
    EXPECT_EQ(support::maskDigits(logged), failed + failed);
    ASSERT_FALSE(notFound);
    // The blank after the bracket separates the empty first entry from "/abs".
    EXPECT_EQ(notFound.error().message, "Config File \".kiv\" Not Found in \"[ /abs]\"");
    ASSERT_TRUE(found) << found.error().message;
    // The path has no directory part and no leading slash, because the entry it was found under is
    // empty.
    EXPECT_EQ(store.configFileUsed(), ".kiv.toml");
    EXPECT_EQ(store.getString("name"), "here");
}

}  // namespace
}  // namespace config
