#include "config/store.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "config/formats/formats.h"
#include "config/log.h"
#include "config/path.h"
#include "os/error.h"
#include "os/file.h"
#include "os/path.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace config {

namespace {

// No configuration file comes near this size; a larger file, or a device
// that never ends, is a read error. Reading stops as soon as it passes.
constexpr std::size_t kMaxConfigFileSize = std::size_t{128} << 20;

}  // namespace

Store& Store::global() {
    // Never destroyed: the end of the process frees its memory at once,
    // where destroying the file layer would walk every value of the file.
    static Store& store = *new Store(os::Environment::process());
    return store;
}

void Store::setConfigFile(std::string_view path) {
    if (!path.empty()) configFile_ = path;
}

void Store::addConfigPath(std::string_view dir) {
    if (dir.empty()) return;
    auto resolved = path::resolveSearchDir(dir, env_);
    if (!resolved) {
        log::error("Couldn't discover absolute path");
        log::error(resolved.error().message);
    }
    // A directory that cannot be made absolute still takes its place, as
    // the empty text: a search then tries the bare file names, which the
    // system resolves against the working directory.
    std::string abs = resolved ? std::move(*resolved) : std::string();
    if (std::find(searchDirs_.begin(), searchDirs_.end(), abs) == searchDirs_.end())
        searchDirs_.push_back(std::move(abs));
}

void Store::setConfigName(std::string_view name) {
    if (name.empty()) return;
    configName_ = name;
    configFile_.clear();
}

std::expected<std::string, ReadError> Store::findConfigFile() const {
    for (const std::string& dir : searchDirs_) {
        for (const formats::Format& format : formats::kFormats) {
            std::string candidate = os::path::join(dir, configName_ + "." + std::string(format.extension));
            // A failed query (nothing there, a dangling link, a NUL in the
            // path) means the candidate does not count.
            if (auto st = os::probe(candidate); st && !st->isDirectory()) return candidate;
        }
    }
    return std::unexpected(ReadError{ReadError::Kind::NotFound, "Config File " + text::quote(configName_) +
                                                                    " Not Found in " +
                                                                    text::quote(text::bracketList(searchDirs_))});
}

std::expected<void, ReadError> Store::readInConfig() {
    if (configFile_.empty()) {
        auto found = findConfigFile();
        if (!found) return std::unexpected(found.error());
        configFile_ = std::move(*found);
    }
    const std::string_view ext = path::fileExtension(configFile_);
    const formats::Reader reader = formats::readerFor(ext);
    if (!reader)
        return std::unexpected(
            ReadError{ReadError::Kind::UnsupportedType, "Unsupported Config Type " + text::quote(ext)});
    auto content = os::readFile(configFile_, kMaxConfigFileSize);
    if (!content) return std::unexpected(ReadError{ReadError::Kind::FileSystem, std::move(content.error().message)});
    // Running out of memory while reading a file is one more way in which
    // the file cannot be read.
    try {
        auto fresh = reader(*content, env_);
        if (!fresh)
            return std::unexpected(ReadError{ReadError::Kind::Parse, "While parsing config: " + fresh.error().message});
        lowerCaseKeys(*fresh);
        file_ = std::move(*fresh);
        return {};
    } catch (const std::bad_alloc&) {
        return std::unexpected(
            ReadError{ReadError::Kind::FileSystem, os::pathError("read", configFile_, ENOMEM).message});
    }
}

std::string Store::getString(std::string_view key) const {
    const std::string lower = text::toLower(key);
    if (automaticEnv_) {
        if (auto v = env_.getNonEmpty(text::toUpper(lower))) return std::string(*v);
    }
    // Walk the file layer one segment at a time.
    const Table* table = &file_;
    std::string_view rest = lower;
    for (;;) {
        const std::size_t dot = rest.find('.');
        const std::string_view segment = rest.substr(0, dot);
        const Value* value = table->lookup(segment);
        if (!value) return {};
        if (dot == std::string_view::npos) return toText(*value);
        table = std::get_if<Table>(&value->data);
        if (!table) return {};
        rest.remove_prefix(dot + 1);
    }
}

}  // namespace config
