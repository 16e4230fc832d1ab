/*
 * Sends text to a descriptor, looping until the system has taken all of it or a write fails.
 */
#include "os/output.h"

#include <unistd.h>

#include <cerrno>

namespace os {

int writeAll(int fd, std::string_view s) {
    while (!s.empty()) {
        const ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write may take only part: after 3 of 10 bytes, the loop goes on with the other 7.
        s.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

namespace {
constinit DescriptorWriter standardOutputWriter{1};
constinit DescriptorWriter standardErrorWriter{2};
}  // namespace

Writer& standardOutput() { return standardOutputWriter; }
Writer& standardError() { return standardErrorWriter; }

}  // namespace os
