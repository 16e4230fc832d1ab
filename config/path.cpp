/*
 * Expands a search directory's leading variable before testing whether it is absolute, and cuts
 * extensions from path text.
 */
#include "config/path.h"

#include "os/path.h"
#include "os/workdir.h"

namespace config::path {

std::string_view fileExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // Dots in directory names must not count: "conf.d/app" has no extension.
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos) return {};
    return base.substr(dot + 1);
}

std::expected<std::string, os::Error> resolveSearchDir(std::string_view p, const os::Environment& env) {
    std::string s(p);
    // "$HOMEDIR" is left to the next block, which also expands a HOME value that itself starts
    // with "$".
    if (s == "$HOME" || s.starts_with("$HOME/")) s = std::string(env.get("HOME").value_or("")) + s.substr(5);
    if (s.starts_with("$")) {
        // The name runs to the first "/", taken literally; the value is not
        // expanded again.
        const std::size_t slash = s.find('/');
        const std::size_t nameEnd = slash == std::string::npos ? s.size() : slash;
        const std::string_view name = std::string_view(s).substr(1, nameEnd - 1);
        // An unset variable counts as empty: "$X/conf" becomes the absolute "/conf", while "$X"
        // alone goes on as relative.
        s = std::string(env.get(name).value_or("")) + s.substr(nameEnd);
    }
    if (s.starts_with("/")) return os::path::clean(s);
    // Asked for only here, so an absolute directory cannot fail.
    auto wd = os::workingDirectory(env);
    if (!wd) return std::unexpected(std::move(wd.error()));
    return os::path::join(*wd, s);
}

}  // namespace config::path
