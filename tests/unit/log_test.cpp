#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "config/log.h"
#include "unit/support.h"

namespace {

using config::log::Level;

std::tm at(int year, int month, int day, int hour, int min, int sec) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

TEST(LogLine, Format) {
    struct Case {
        Level level;
        std::tm time;
        const char* message;
        const char* want;
    } const cases[] = {
        {Level::Error, at(2021, 12, 31, 23, 59, 59), "last second", "ERROR 2021/12/31 23:59:59 last second\n"},
        {Level::Error, at(2021, 3, 4, 5, 6, 7), "Couldn't discover absolute path",
         "ERROR 2021/03/04 05:06:07 Couldn't discover absolute path\n"},
        {Level::Critical, at(2000, 1, 1, 0, 0, 0), "m", "CRITICAL 2000/01/01 00:00:00 m\n"},
        {Level::Fatal, at(999, 10, 10, 12, 0, 9), "m", "FATAL 0999/10/10 12:00:09 m\n"},
        {Level::Error, at(2021, 3, 4, 5, 6, 7), "ends in a line feed\n", "ERROR 2021/03/04 05:06:07 ends in a line feed\n"},
        {Level::Error, at(2021, 3, 4, 5, 6, 7), "", "ERROR 2021/03/04 05:06:07 \n"},
        {Level::Warn, at(2021, 3, 4, 5, 6, 7), "two\nlines", "WARN 2021/03/04 05:06:07 two\nlines\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(config::log::formatLine(c.level, c.message, c.time), c.want);
}

std::string localStamp(std::time_t when) {
    std::tm t{};
    ::localtime_r(&when, &t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &t);
    return buf;
}

TEST(LogWrite, OnlyErrorAndAboveReachStandardOutputInLocalTime) {
    // Far from UTC, so a line stamped in UTC would show.
    ::setenv("TZ", "XYZ-14", 1);
    ::tzset();
    support::StdoutCapture capture;
    const std::time_t before = std::time(nullptr);
    config::log::trace("t");
    config::log::debug("d");
    config::log::info("i");
    config::log::warn("w");
    config::log::error("e");
    config::log::critical("c");
    config::log::fatal("f");
    const std::time_t after = std::time(nullptr);
    const std::string got = capture.finish();

    bool matched = false;
    for (std::time_t when = before; when <= after && !matched; ++when) {
        const std::string s = localStamp(when);
        matched = got == "ERROR " + s + " e\nCRITICAL " + s + " c\nFATAL " + s + " f\n";
    }
    EXPECT_TRUE(matched) << got << "(local time about " << localStamp(before) << ")";
    ::unsetenv("TZ");
    ::tzset();
}

TEST(LogWrite, UnwritableLineIsDroppedQuietly) {
    std::fflush(stdout);
    const int saved = ::dup(1);
    ::close(1);
    config::log::error("nowhere to go");
    ::dup2(saved, 1);
    ::close(saved);
    SUCCEED();
}

}  // namespace
