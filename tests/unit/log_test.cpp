/*
 * Checks the text of a log line against fixed times, then what the log calls really write to
 * descriptor 1. The format test passes its own time and changes nothing outside itself. The two
 * writing tests change state that the whole process shares: one sets the time zone and unsets it
 * at its end, the other swaps descriptors 1 and 2 for the length of a block. In the second, fill
 * stuffs a pipe before the log call and drain counts its bytes afterwards, so equal counts show
 * that the dropped line left no part behind.
 */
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

// Takes the date as people write it. std::tm counts years from 1900 and months from 0, so at(2021,
// 12, 31, ...) stores 121 and 11. The weekday and the day of the year stay 0, so the result suits
// only formats that do without them.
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
        // A message that ends in a line feed gets no second one, an empty message keeps the blank
        // after the time, and the year 999 is padded to 0999.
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
    // The stamp takes 19 characters for a four-digit year, plus the closing NUL.
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &t);
    return buf;
}

TEST(LogWrite, OnlyErrorAndAboveReachStandardOutputInLocalTime) {
    // Far from UTC, so a line stamped in UTC would show.
    ::setenv("TZ", "XYZ-14", 1);
    ::tzset();
    // Started after the time zone is set and finished before the checks, so that it holds just the
    // log's output.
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
    // The second of the stamp is known only to lie between the two clock readings, so these are
    // tried in turn until one gives the captured text.
    for (std::time_t when = before; when <= after && !matched; ++when) {
        const std::string s = localStamp(when);
        // The whole capture is compared, so a line from one of the four lower levels would spoil
        // the match too.
        matched = got == "ERROR " + s + " e\nCRITICAL " + s + " c\nFATAL " + s + " f\n";
    }
    EXPECT_TRUE(matched) << got << "(local time about " << localStamp(before) << ")";
    ::unsetenv("TZ");
    ::tzset();
}

// Points descriptor `fd` at `target` (closes it for -1) while it lives.
class Redirect {
public:
    // The duplicate has to be taken before the descriptor is replaced or closed, or there would be
    // nothing to put back.
    Redirect(int fd, int target) : fd_(fd), saved_(::dup(fd)) {
        if (target >= 0) {
            ::dup2(target, fd);
        } else {
            ::close(fd);
        }
    }
    ~Redirect() {
        ::dup2(saved_, fd_);
        ::close(saved_);
    }
    // A copy would restore the descriptor and close the duplicate a second time.
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    int fd_;
    int saved_;
};

// Fills a non-blocking pipe; returns how much it took.
std::size_t fill(int fd) {
    const std::string chunk(4096, 'x');
    std::size_t total = 0;
    // On a full non-blocking pipe write returns -1, which ends the loop; on a blocking one the
    // call would hang.
    for (ssize_t n; (n = ::write(fd, chunk.data(), chunk.size())) > 0;) total += static_cast<std::size_t>(n);
    return total;
}

std::size_t drain(int fd) {
    char buf[4096];
    std::size_t total = 0;
    // The write end is still open when this runs, so an empty pipe gives -1 and not end of file.
    // That too needs the non-blocking mode.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) total += static_cast<std::size_t>(n);
    return total;
}

TEST(LogWrite, UnwritableLineIsDroppedQuietly) {
    int full[2];
    ASSERT_EQ(::pipe2(full, O_NONBLOCK | O_CLOEXEC), 0);
    const std::size_t filled = fill(full[1]);
    // Opening this device works, but each write to it fails with ENOSPC.
    const int devFull = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(devFull, 0);
    const struct {
        const char* name;
        int target;
    } cases[] = {{"descriptor 1 closed", -1}, {"no space left", devFull}, {"a full pipe", full[1]}};

    char tmpl[] = "/tmp/kiv-err-XXXXXX";
    const int errFile = ::mkstemp(tmpl);
    ASSERT_GE(errFile, 0);
    ::unlink(tmpl);
    // Text still held in the stdio buffers could otherwise be flushed while the descriptors point
    // elsewhere, and land in errFile or be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Both redirections end with this block, so the check after it can report on the real
            // descriptors.
            const Redirect err(2, errFile);
            const Redirect out(1, c.target);
            // A writer that waited or retried for ever would end the test.
            ::alarm(10);
            config::log::error("nowhere to go");
            ::alarm(0);
        }
        EXPECT_EQ(::lseek(errFile, 0, SEEK_END), 0) << "a dropped line leaves no word on standard error";
    }
    EXPECT_EQ(drain(full[0]), filled) << "nothing of the line reached the pipe";
    ::close(errFile);
    ::close(devFull);
    ::close(full[0]);
    ::close(full[1]);
}

}  // namespace
