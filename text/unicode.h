#pragma once
// Unicode helpers: UTF-8 decoding, simple case mapping, white space and
// printability as the program's texts need them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace text {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t rune;     // kReplacement for an invalid sequence
    std::size_t size;  // bytes consumed: 1 for an invalid sequence
    bool valid;
};

// Decodes the rune that starts at s[0] (s must not be empty). Surrogates,
// overlong forms and values above U+10FFFF are invalid; an invalid
// sequence consumes one byte.
Decoded decodeRune(std::string_view s);

void appendUtf8(std::string& out, char32_t rune);

bool isValidUtf8(std::string_view s);

// The length of the ASCII text that `s` begins with, looked at a word at a
// time: most text that is read is ASCII, which needs no decoding.
inline std::size_t asciiPrefixLength(std::string_view s) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    std::size_t i = 0;
    for (std::uint64_t word; i + sizeof word <= s.size(); i += sizeof word) {
        std::memcpy(&word, s.data() + i, sizeof word);
        if (word & kHighBits) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

// Every invalid byte becomes U+FFFD.
std::string repairUtf8(std::string_view s);

// Simple (one-to-one) case mappings; invalid bytes become U+FFFD.
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);

// Unicode White_Space.
bool isSpace(char32_t rune);

// Trims Unicode white space from both ends.
std::string_view trimSpace(std::string_view s);
std::string_view trimRightSpace(std::string_view s);

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrint(char32_t rune);

// Letters (the categories Lu, Ll, Lt, Lm and Lo) and decimal digits (Nd).
bool isLetter(char32_t rune);
bool isDecimalDigit(char32_t rune);

// The value of a hexadecimal digit, either case, or -1.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// UTF-16 surrogates: a high one and the low one after it make one
// character beyond U+FFFF.
constexpr bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr char32_t combineSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

}  // namespace text
