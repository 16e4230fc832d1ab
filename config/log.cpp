#include "config/log.h"

#include <cstdio>

#include "os/output.h"

namespace config::log {

namespace {

bool reachesUser(Level level) { return level >= Level::Error; }

}  // namespace

std::string_view levelName(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warn: return "WARN";
        case Level::Error: return "ERROR";
        case Level::Critical: return "CRITICAL";
        case Level::Fatal: return "FATAL";
    }
    return "";
}

std::string formatLine(Level level, std::string_view message, const std::tm& t) {
    char stamp[96];  // room for six ints of any size
    const int n = std::snprintf(stamp, sizeof stamp, " %04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900,
                                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string line(levelName(level));
    if (n > 0) line.append(stamp, static_cast<std::size_t>(n));
    line += message;
    if (!line.ends_with('\n')) line += '\n';
    return line;
}

void write(Level level, std::string_view message) {
    // Lines that never reach the user are not even formed.
    if (!reachesUser(level)) return;
    ::tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&now, &local)) return;
    // One write keeps the line whole; a line that cannot be written is
    // dropped without a word.
    (void)os::writeOut(formatLine(level, message, local));
}

}  // namespace config::log
