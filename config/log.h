#pragma once
// The configuration store's diagnostic log. Levels below ERROR are dropped;
// ERROR and above go to standard output as
// "LEVEL yyyy/mm/dd hh:mm:ss message".
#include <ctime>
#include <string>
#include <string_view>

namespace config::log {

enum class Level { Trace, Debug, Info, Warn, Error, Critical, Fatal };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL" or "FATAL".
std::string_view levelName(Level level);

// The whole line, ending in exactly one added line feed unless the message
// already ends with one.
std::string formatLine(Level level, std::string_view message, const std::tm& localTime);

// Forms the line with the local time now and writes it, in one write, when
// the level is ERROR or above; a line that cannot be written is dropped.
void write(Level level, std::string_view message);

inline void trace(std::string_view message) { write(Level::Trace, message); }
inline void debug(std::string_view message) { write(Level::Debug, message); }
inline void info(std::string_view message) { write(Level::Info, message); }
inline void warn(std::string_view message) { write(Level::Warn, message); }
inline void error(std::string_view message) { write(Level::Error, message); }
inline void critical(std::string_view message) { write(Level::Critical, message); }
inline void fatal(std::string_view message) { write(Level::Fatal, message); }

}  // namespace config::log
