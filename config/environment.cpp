/*
 * Finds variables by scanning the environment block in order, returning views into its strings
 * rather than copies.
 */
#include "config/environment.h"

#include <unistd.h>

namespace config {

const Environment& Environment::process() {
    static const Environment env(environ);
    return env;
}

std::optional<std::string_view> Environment::get(std::string_view name) const {
    if (!entries_) return std::nullopt;
    for (const char* const* e = entries_; *e; ++e) {
        const std::string_view entry(*e);
        // The first "=" splits the entry: "A=b=c" gives "b=c" for "A".
        const std::size_t eq = entry.find('=');
        if (eq != std::string_view::npos && entry.substr(0, eq) == name) return entry.substr(eq + 1);
    }
    return std::nullopt;
}

}  // namespace config
