#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/store.h"
#include "unit/support.h"

namespace config {
namespace {

using support::Env;

TEST(FileExtension, IsTheTextAfterTheLastDotOfTheLastElement) {
    const struct {
        const char *path, *ext;
    } cases[] = {
        {"/h/.kiv.yaml", "yaml"}, {"app.YAML", "YAML"}, {"app", ""},          {"app.", ""},
        {".kiv", "kiv"},          {"conf.d/app", ""},   {"a.tar.gz", "gz"}, {"dir.json/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fileExtension(c.path), c.ext) << c.path;
}

TEST(ReaderFor, KnowsTheElevenExtensionsExactly) {
    for (std::string_view ext : kSupportedExtensions) EXPECT_NE(readerFor(ext), nullptr) << ext;
    for (std::string_view ext : {"", "JSON", "Yaml", "conf", "kiv", "jsonc"}) EXPECT_EQ(readerFor(ext), nullptr) << ext;
}

TEST(LowerCaseKeys, AtEveryDepthButNotInsideLists) {
    Table t{{"Name", "Sam"},
            {"Section", Table{{"Greeting", "Hi"}, {"Deeper", Table{{"KEY", 1}}}}},
            {"List", List{Table{{"Inner", true}}}}};
    lowerCaseKeys(t);
    const Table want{{"name", "Sam"},
                     {"section", Table{{"greeting", "Hi"}, {"deeper", Table{{"key", 1}}}}},
                     {"list", List{Table{{"Inner", true}}}}};
    EXPECT_EQ(t, want);
}

TEST(LowerCaseKeys, AKeyInAnotherCaseWinsOverTheLowerCaseOne) {
    for (Table t : {Table{{"Name", "upper"}, {"name", "lower"}}, Table{{"name", "lower"}, {"Name", "upper"}}}) {
        lowerCaseKeys(t);
        EXPECT_EQ(t, (Table{{"name", "upper"}}));
    }
    // Of keys appended twice the last counts before letter case is looked at.
    Table appended;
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
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ + "/" + name) << content;
        return dir_ + "/" + name;
    }
    std::string dir_;
};

TEST_F(StoreFiles, ReadErrorsCarryTheirKindAndMessage) {
    Env env({});
    const os::Environment view = env.view();
    {
        Store store(view);
        store.addConfigPath(dir_);
        store.addConfigPath("/nonexistent/b");
        store.addConfigPath(dir_);  // already listed
        store.setConfigName(".kiv");
        const auto r = store.readInConfig();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ReadError::Kind::NotFound);
        EXPECT_EQ(r.error().message, "Config File \".kiv\" Not Found in \"[" + dir_ + " /nonexistent/b]\"");
    }
    {
        Store store(view);
        store.setConfigName(".kiv");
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
        EXPECT_TRUE(store.fileLayer().empty());
    }
}

TEST_F(StoreFiles, SearchTakesTheFirstCandidateThatIsNoDirectory) {
    Env env({});
    const os::Environment view = env.view();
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
    Env env({"NAME=", "GREETING=Hey", "SECTION.NAME=env", "NUMBER=5"});
    const os::Environment view = env.view();
    Store store(view);
    store.setConfigFile(write("c.json", R"({"Name": "Sam", "greeting": "Hi", "section": {"name": "nested"},
                                          "number": 2.5, "list": [1], "null": null})"));
    ASSERT_TRUE(store.readInConfig());
    // Before the environment is switched on, only the file answers.
    EXPECT_EQ(store.getString("greeting"), "Hi");
    store.automaticEnv();
    EXPECT_EQ(store.getString("name"), "Sam");  // an empty variable counts as unset
    EXPECT_EQ(store.getString("NAME"), "Sam");
    EXPECT_EQ(store.getString("greeting"), "Hey");
    EXPECT_EQ(store.getString("number"), "5");
    EXPECT_EQ(store.getString("section"), "");
    EXPECT_EQ(store.getString("list"), "");
    EXPECT_EQ(store.getString("null"), "");
    EXPECT_EQ(store.getString("missing"), "");
}

}  // namespace
}  // namespace config
