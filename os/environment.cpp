/*
 * Looks names up by a linear scan that copies nothing, so a result points into the block's own
 * strings.
 */
#include "os/environment.h"

#include <unistd.h>

namespace os {

const char* const* Environment::entries() const { return process_ ? environ : entries_; }

std::optional<std::string_view> Environment::get(std::string_view name) const {
    const char* const* block = entries();
    if (!block) return std::nullopt;
    for (const char* const* e = block; *e; ++e) {
        const std::string_view entry(*e);
        const std::size_t eq = entry.find('=');
        // Name "A" does not match "AB=1", and "A=x=y" gives "x=y".
        if (eq != std::string_view::npos && entry.substr(0, eq) == name) return entry.substr(eq + 1);
    }
    return std::nullopt;
}

}  // namespace os
