#include "config/home.h"

namespace config {
std::expected<std::string, std::string> homeDirectory(const Environment& env) {
    if (auto h = env.getNonEmpty("HOME")) return std::string(*h);
    return std::unexpected("todo");
}
std::expected<std::string, CommandFailure> runCaptured(std::string_view, const std::vector<std::string>&,
                                                       const Environment&) {
    return std::unexpected(CommandFailure{true, "todo"});
}
}  // namespace config
