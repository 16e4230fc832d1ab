#include "config/log.h"

namespace config::log {
std::string formatLine(Level, std::string_view message, const std::tm&) { return std::string(message); }
void write(Level, std::string_view) {}
}  // namespace config::log
