/*
 * Wraps the descriptor, stat and read calls so that a failed call comes back as an Error or an
 * empty result. status and probe share query and differ only in what they make of its errno.
 * readFile opens the path, lets fstat suggest a size and hands the descriptor to readToEnd, which
 * fills and grows one buffer through repeated readSome calls; the FileDescriptor closes the file
 * on each way out.
 */
#include "os/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace os {

namespace {

bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// What a read of unknown length asks for first.
constexpr std::size_t kFirstChunk = 65536;

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and leave -1 behind.
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void FileDescriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool FileStatus::isDirectory() const { return S_ISDIR(mode); }

bool FileStatus::anyExecuteBit() const { return (mode & 0111) != 0; }

namespace {

// The status, or the errno of the failed query.
std::expected<FileStatus, int> query(const std::string& path) {
    if (holdsNul(path)) return std::unexpected(EINVAL);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
    return FileStatus{st.st_mode, st.st_dev, st.st_ino};
}

}  // namespace

std::expected<FileStatus, Error> status(const std::string& path) {
    auto st = query(path);
    if (!st) return std::unexpected(pathError("stat", path, st.error()));
    return *st;
}

std::optional<FileStatus> probe(const std::string& path) {
    auto st = query(path);
    if (!st) return std::nullopt;
    return *st;
}

std::expected<std::size_t, Error> readSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(callError("read", errno));
    }
}

std::expected<std::string, Error> readToEnd(int fd, std::size_t limit, std::size_t expectedSize) {
    // One byte more than the limit shows that the limit was passed, and one
    // byte more than expected shows the end without growing the buffer.
    const std::size_t most = limit == kNoLimit ? limit : limit + 1;
    // For 100 expected bytes and a limit of 100, most is 101 and so is the buffer: one read can
    // take the content and the next finds the end. Comparing with most first also keeps the
    // addition from overflowing.
    const std::size_t first = expectedSize > 0 && expectedSize < most ? expectedSize + 1 : kFirstChunk;
    try {
        std::string content(std::min(first, most), '\0');
        std::size_t size = 0;
        for (;;) {
            if (size == content.size()) {
                // True only for a full buffer of limit + 1 bytes. Below that the resize leaves
                // room, so readSome is never asked for zero bytes, whose answer would look like
                // the end.
                if (size > limit) return std::unexpected(callError("read", EFBIG));
                content.resize(std::min(2 * size, most));
            }
            auto n = readSome(fd, content.data() + size, content.size() - size);
            if (!n) return std::unexpected(std::move(n.error()));
            if (*n == 0) break;
            size += *n;
        }
        content.resize(size);
        return content;
    } catch (const std::bad_alloc&) {
        return std::unexpected(callError("read", ENOMEM));
    }
}

std::expected<std::string, Error> readFile(const std::string& path, std::size_t limit) {
    if (holdsNul(path)) return std::unexpected(pathError("open", path, EINVAL));
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(pathError("open", path, errno));
    // A regular file is read in one go; anything else grows the buffer as
    // it comes.
    struct stat st;
    std::size_t expected = 0;
    // The size is only a hint: where fstat fails or the file is not a regular one, expected stays
    // 0 and readToEnd picks its own first size.
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) expected = static_cast<std::size_t>(st.st_size);
    if (expected > limit) return std::unexpected(pathError("read", path, EFBIG));
    auto content = readToEnd(fd.get(), limit, expected);
    // readToEnd knows no path, so only its errno is kept and the message is made anew.
    if (!content) return std::unexpected(pathError("read", path, content.error().code));
    return content;
}

}  // namespace os
