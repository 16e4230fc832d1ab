#pragma once
// Files: an owned descriptor, the status query, one read, reading to the
// end, and reading a whole file under a size limit.
//
// A path that holds a NUL byte names no file. Every call here that takes a
// path refuses one with EINVAL, rather than let the system cut it short at
// the NUL and name another file.
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <limits>
#include <optional>
#include <string>

#include "os/error.h"

namespace os {

// Owns a descriptor and closes it when it goes; -1 holds none.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }

    // Closes the descriptor now, if there is one.
    void reset();

private:
    int fd_ = -1;
};

// What the status query tells of a file.
struct FileStatus {
    mode_t mode = 0;
    dev_t device = 0;
    ino_t inode = 0;

    bool isDirectory() const;
    // At least one of the owner's, the group's and the others' execute bits.
    bool anyExecuteBit() const;
    // The same device and file number: one file, whatever the paths.
    bool sameFile(const FileStatus& other) const { return device == other.device && inode == other.inode; }
};

// The status of the file that `path` names, symbolic links followed.
// Error: "stat PATH: description".
std::expected<FileStatus, Error> status(const std::string& path);

// The same query for a search that passes over whatever fails it: nullopt
// for any failure, and no message made, as none would be read.
std::optional<FileStatus> probe(const std::string& path);

// One read of at most `size` bytes into `buffer`, repeated when a signal
// interrupts it. 0 is the end. Error: "read: description".
std::expected<std::size_t, Error> readSome(int fd, char* buffer, std::size_t size);

inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// Everything `fd` gives until its end. Past `limit` bytes the read stops at
// once and fails with EFBIG; running out of memory fails with ENOMEM.
// `expectedSize`, when known, sizes the buffer so that one read takes it
// all. Error: "read: description".
std::expected<std::string, Error> readToEnd(int fd, std::size_t limit = kNoLimit, std::size_t expectedSize = 0);

// The whole content of the file at `path`, which may hold at most `limit`
// bytes. A regular file larger than that is refused unread; anything else (a
// pipe, a device that never ends) is read until it passes the limit.
// Errors: "open PATH: description" and "read PATH: description" (EFBIG
// past the limit, ENOMEM when memory runs out).
std::expected<std::string, Error> readFile(const std::string& path, std::size_t limit);

}  // namespace os
