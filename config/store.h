#pragma once
// The configuration store: keys looked up in the environment first, then in
// the one configuration file that was read. Knows nothing of commands.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "config/value.h"
#include "os/environment.h"

namespace config {

struct ReadError {
    enum class Kind { NotFound, UnsupportedType, FileSystem, Parse };
    Kind kind;
    std::string message;
};

class Store {
public:
    explicit Store(os::Environment env) : env_(env) {}

    // The process-wide store, over the process environment.
    static Store& global();

    void setConfigFile(std::string_view path);
    // Empty text is ignored. Otherwise the directory, made absolute, joins
    // the search directories unless it is listed already; one that cannot be
    // made absolute logs two ERROR lines and is listed as the empty text.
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
