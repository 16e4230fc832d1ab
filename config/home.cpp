#include "config/home.h"

#include <unistd.h>

#include <optional>
#include <string_view>

#include "os/process.h"
#include "text/unicode.h"

namespace config {

namespace {

std::unexpected<HomeError> failure(os::Error error) { return std::unexpected(HomeError{std::move(error.message)}); }

// In a function, so that nothing is built before the first lookup.
std::string& cachedHome() {
    static std::string home;
    return home;
}

// The sixth ":"-separated field, when the text has at least six.
std::optional<std::string_view> sixthField(std::string_view line) {
    std::size_t start = 0;
    for (int colons = 0; colons < 5; ++colons) {
        const std::size_t c = line.find(':', start);
        if (c == std::string_view::npos) return std::nullopt;
        start = c + 1;
    }
    const std::size_t end = line.find(':', start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::expected<std::string, HomeError> lookUpHome(const os::Environment& env) {
    if (auto home = env.getNonEmpty("HOME")) return std::string(*home);

    // A getent that is not there is no failure: the shell is asked instead.
    if (auto getent = os::findExecutable("getent", env)) {
        auto entry = os::runCaptured(*getent, {"getent", "passwd", std::to_string(::getuid())});
        if (!entry) return failure(std::move(entry.error()));
        const std::string_view line = text::trimSpace(*entry);
        if (!line.empty()) {
            if (auto field = sixthField(line)) return std::string(*field);
        }
    }

    auto sh = os::findExecutable("sh", env);
    if (!sh) return failure(std::move(sh.error()));
    auto shell = os::runCaptured(*sh, {"sh", "-c", "cd && pwd"});
    if (!shell) return failure(std::move(shell.error()));
    const std::string_view dir = text::trimSpace(*shell);
    if (dir.empty()) return std::unexpected(HomeError{"blank output when reading home directory"});
    return std::string(dir);
}

}  // namespace

std::expected<std::string, HomeError> homeDirectory(const os::Environment& env) {
    if (!cachedHome().empty()) return cachedHome();
    auto home = lookUpHome(env);
    if (home && !home->empty()) cachedHome() = *home;
    return home;
}

namespace detail {
void resetHomeCache() { cachedHome().clear(); }
}  // namespace detail

}  // namespace config
