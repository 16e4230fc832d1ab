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

}  // namespace os
