#pragma once
// The configuration store: keys looked up in the environment first, then in
// the one configuration file that was read. Knows nothing of commands.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "os/environment.h"
#include "config/formats/reader.h"
#include "config/value.h"

namespace config {

struct ReadError {
    enum class Kind { NotFound, UnsupportedType, FileSystem, Parse };
    Kind kind;
    std::string message;
};

// The extensions a configuration file may have, in search order.
inline constexpr std::string_view kSupportedExtensions[] = {
    "json", "toml", "yaml", "yml", "properties", "props", "prop", "hcl", "dotenv", "env", "ini"};

// The reader for an extension (compared exactly), or null.
formats::Reader readerFor(std::string_view extension);

// The text after the last "." of the path's last element; empty when that
// element has no "." or ends with one.
std::string_view fileExtension(std::string_view path);

// Lower-cases the keys of a table at every depth (lists are not entered).
// Of keys that differ only in letter case, one not in lower case wins.
void lowerCaseKeys(Table& table);

class Store {
public:
    explicit Store(os::Environment env) : env_(env) {}

    // The process-wide store, over the process environment.
    static Store& global();

    void setConfigFile(std::string_view path);
    void addConfigPath(std::string_view dir);
    void setConfigName(std::string_view name);
    void automaticEnv() { automaticEnv_ = true; }

    // Reads the file (given, or found by the search) into the file layer.
    std::expected<void, ReadError> readInConfig();
    const std::string& configFileUsed() const { return configFile_; }

    // The text of a key: the environment, then the file layer; empty when
    // neither has a value.
    std::string getString(std::string_view key) const;

    const Table& fileLayer() const { return file_; }
    const std::vector<std::string>& searchDirs() const { return searchDirs_; }

private:
    std::expected<std::string, ReadError> findConfigFile() const;

    os::Environment env_;  // a view: the entries outlive the store
    std::string configFile_;
    std::vector<std::string> searchDirs_;
    std::string configName_ = "config";
    bool automaticEnv_ = false;
    Table file_;
};

}  // namespace config
