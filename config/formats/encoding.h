#pragma once
// Encodings a configuration file may announce or be written in: byte-order
// marks and UTF-16. The readers decide what they accept; this only tells.
#include <cstddef>
#include <string>
#include <string_view>

namespace config::formats {

enum class ByteOrderMark { None, Utf8, Utf16BigEndian, Utf16LittleEndian, Utf32BigEndian, Utf32LittleEndian };

// The mark that `s` begins with. UTF-32 marks are told only when asked for:
// the little-endian one also begins UTF-16 text whose first character is
// U+0000.
ByteOrderMark byteOrderMark(std::string_view s, bool withUtf32 = false);

// The mark's length in bytes (0 for None).
std::size_t markSize(ByteOrderMark mark);

constexpr bool isUtf16(ByteOrderMark mark) {
    return mark == ByteOrderMark::Utf16BigEndian || mark == ByteOrderMark::Utf16LittleEndian;
}

// One character of UTF-16 text: one code unit, or a surrogate pair.
struct Utf16Char {
    enum class Problem {
        None,
        LoneLowSurrogate,      // a low surrogate with no high one before it
        HighSurrogateAtEnd,    // a high surrogate as the last unit
        HighWithoutLow,        // a high surrogate followed by another unit
        OddByte,               // one byte left over at the end
    };
    char32_t rune;       // the character; U+FFFD with a problem
    std::size_t size;    // bytes read: 1 for an odd byte, else 2 or 4
    Problem problem;
};

// The character at byte `at` of `bytes` (`at` < bytes.size()).
Utf16Char decodeUtf16(std::string_view bytes, std::size_t at, bool bigEndian);

// UTF-16 text (without its mark) as UTF-8; every problem becomes U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

}  // namespace config::formats
