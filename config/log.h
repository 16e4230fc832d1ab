#pragma once
// The configuration store's diagnostic log. Levels below ERROR are dropped;
// ERROR and above go to standard output as
// "LEVEL yyyy/mm/dd hh:mm:ss message".
#include <ctime>
#include <string>
#include <string_view>

namespace config::log {

enum class Level { Trace, Debug, Info, Warn, Error, Critical, Fatal };

std::string formatLine(Level level, std::string_view message, const std::tm& localTime);

// Forms the line with the local time now and writes it, in one write, when
// the level is ERROR or above.
void write(Level level, std::string_view message);

inline void error(std::string_view message) { write(Level::Error, message); }

}  // namespace config::log
