#include "config/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "config/formats/formats.h"
#include "config/path.h"
#include "text/quote.h"
#include "os/error.h"
#include "text/unicode.h"

namespace config {

Store& Store::global() {
    static Store store(os::Environment::process());
    return store;
}

void Store::setConfigFile(std::string_view path) {
    if (!path.empty()) configFile_ = path;
}

void Store::addConfigPath(std::string_view dir) {
    if (dir.empty()) return;
    std::string abs = path::resolveSearchDir(dir, env_);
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
            std::string candidate = path::join(dir, configName_ + "." + std::string(format.extension));
            // No file name holds a NUL, so a home directory that does names
            // no file at all.
            if (candidate.find('\0') != std::string::npos) continue;
            struct stat st;
            if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return candidate;
        }
    }
    return std::unexpected(ReadError{ReadError::Kind::NotFound, "Config File " + text::quote(configName_) +
                                                                    " Not Found in " +
                                                                    text::quote(text::bracketList(searchDirs_))});
}

namespace {

// No configuration file comes near this size; a larger file, or a device
// that never ends, is a read error. Reading stops as soon as it passes.
constexpr std::size_t kMaxConfigFileSize = std::size_t{128} << 20;

std::expected<std::string, ReadError> readWholeFile(const std::string& path) {
    const auto fail = [&](const char* op, int err) {
        return std::unexpected(
            ReadError{ReadError::Kind::FileSystem, std::string(op) + " " + path + ": " + os::errorDescription(err)});
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("open", errno);
    // A regular file is read in one go; anything else (a pipe, a device
    // such as /dev/zero) grows the buffer as it comes, up to the limit.
    struct stat st;
    std::size_t expected = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) expected = static_cast<std::size_t>(st.st_size);
    if (expected > kMaxConfigFileSize) {
        ::close(fd);
        return fail("read", EFBIG);
    }
    // One byte more than expected, so that the end is seen without growing.
    std::string content(expected > 0 ? expected + 1 : std::size_t{65536}, '\0');
    std::size_t size = 0;
    for (;;) {
        if (size == content.size()) {
            if (size > kMaxConfigFileSize) {
                ::close(fd);
                return fail("read", EFBIG);
            }
            content.resize(std::min(2 * size, kMaxConfigFileSize + 1));
        }
        const ssize_t n = ::read(fd, content.data() + size, content.size() - size);
        if (n > 0) {
            size += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int err = errno;
            ::close(fd);
            return fail("read", err);
        }
    }
    ::close(fd);
    content.resize(size);
    return content;
}

}  // namespace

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
    // Running out of memory while reading a file is one more way in which
    // the file cannot be read.
    try {
        auto content = readWholeFile(configFile_);
        if (!content) return std::unexpected(content.error());
        Table fresh;
        if (auto message = reader(*content, fresh, env_))
            return std::unexpected(ReadError{ReadError::Kind::Parse, "While parsing config: " + *message});
        lowerCaseKeys(fresh);
        file_ = std::move(fresh);
        return {};
    } catch (const std::bad_alloc&) {
        return std::unexpected(ReadError{ReadError::Kind::FileSystem, "read " + configFile_ + ": " +
                                                                          os::errorDescription(ENOMEM)});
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
        const auto it = table->find(segment);
        if (it == table->end()) return {};
        if (dot == std::string_view::npos) return toText(it->second);
        table = std::get_if<Table>(&it->second.data);
        if (!table) return {};
        rest.remove_prefix(dot + 1);
    }
}

}  // namespace config
