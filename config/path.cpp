#include "config/path.h"

namespace config::path {
std::string clean(std::string_view p) { return std::string(p); }
std::string join(std::string_view dir, std::string_view name) {
    return dir.empty() ? std::string(name) : std::string(dir) + "/" + std::string(name);
}
std::expected<std::string, std::string> workingDirectory(const Environment&) { return std::unexpected("todo"); }
std::string resolveSearchDir(std::string_view p, const Environment&) { return std::string(p); }
}  // namespace config::path
