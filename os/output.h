#pragma once
// The program's two streams. Every write goes out at once, unbuffered, so
// that what reaches one terminal keeps the order of the writes.
#include <string_view>

namespace os {

// Writes all of `s` to the descriptor; returns 0 or the errno of the
// failed write.
int writeAll(int fd, std::string_view s);

inline int writeOut(std::string_view s) { return writeAll(1, s); }
inline int writeErr(std::string_view s) { return writeAll(2, s); }

// Somewhere text can be written: a stream of the process, or a buffer that
// a test reads back. write sends all of `s` and returns 0, or the errno of
// the write that failed.
class Writer {
public:
    virtual int write(std::string_view s) = 0;

protected:
    ~Writer() = default;
};

// A writer onto a file descriptor, through writeAll.
class DescriptorWriter final : public Writer {
public:
    constexpr explicit DescriptorWriter(int fd) : fd_(fd) {}
    int write(std::string_view s) override { return writeAll(fd_, s); }

private:
    int fd_;
};

// The process's standard output and standard error. Constant-initialised:
// no work at start-up.
Writer& standardOutput();
Writer& standardError();

}  // namespace os
