#pragma once
// JSON's grammar of numbers and of backslash escapes, which the JSON reader
// and HCL's JSON form both follow. Each says only where the text leaves the
// grammar; the readers put that in their own words.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "text/unicode.h"

namespace config::formats::json {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number literal: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
struct Number {
    std::size_t end;  // just past the literal
    bool integral;    // neither a fraction nor an exponent
};

// A literal that leaves the grammar: the byte at `at` (the text's size at
// its end) is not the digit that was due.
struct NumberError {
    enum class Due : std::uint8_t { Integer, Fraction, Exponent };
    Due due;
    std::size_t at;
};

// The literal that starts at `from`. The grammar ends a literal, not the
// byte after it: "01" is the literal 0 and then a 1.
constexpr std::expected<Number, NumberError> scanNumber(std::string_view text, std::size_t from) {
    std::size_t i = from;
    const auto digitAt = [&text](std::size_t at) { return at < text.size() && isDigit(text[at]); };
    const auto skipDigits = [&] {
        while (digitAt(i)) ++i;
    };
    if (i < text.size() && text[i] == '-') ++i;
    if (!digitAt(i)) return std::unexpected(NumberError{NumberError::Due::Integer, i});
    if (text[i] == '0')
        ++i;
    else
        skipDigits();
    bool integral = true;
    if (i < text.size() && text[i] == '.') {
        integral = false;
        if (!digitAt(++i)) return std::unexpected(NumberError{NumberError::Due::Fraction, i});
        skipDigits();
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        integral = false;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digitAt(i)) return std::unexpected(NumberError{NumberError::Due::Exponent, i});
        skipDigits();
    }
    return Number{i, integral};
}

// An escape that leaves the grammar: the byte at `at` (the text's size at
// its end) is no escape letter, or no hexadecimal digit of a \u escape.
struct EscapeError {
    enum class Kind : std::uint8_t { Letter, HexDigit };
    Kind kind;
    std::size_t at;
};

namespace detail {

// The code unit of the four hexadecimal digits at `at`, or -1.
constexpr long hex4(std::string_view text, std::size_t at) {
    if (text.size() < at + 4) return -1;
    long unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int d = text::hexDigitValue(text[i]);
        if (d < 0) return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

}  // namespace detail

// Decodes the escape whose backslash is at `from`, appends its character to
// `out` and returns the offset just past it. A high surrogate pairs only
// with a low one escaped right after it; a surrogate left alone comes out
// as U+FFFD, and the escape after it is read on its own.
inline std::expected<std::size_t, EscapeError> decodeEscape(std::string_view text, std::size_t from,
                                                            std::string& out) {
    const std::size_t letter = from + 1;
    if (letter >= text.size()) return std::unexpected(EscapeError{EscapeError::Kind::Letter, letter});
    char simple;
    switch (text[letter]) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': simple = 0; break;
        default: return std::unexpected(EscapeError{EscapeError::Kind::Letter, letter});
    }
    if (simple) {
        out += simple;
        return letter + 1;
    }
    std::size_t end = letter + 1;
    for (; end < letter + 5; ++end)
        if (end >= text.size() || text::hexDigitValue(text[end]) < 0)
            return std::unexpected(EscapeError{EscapeError::Kind::HexDigit, end});
    char32_t rune = static_cast<char32_t>(detail::hex4(text, letter + 1));
    if (text::isHighSurrogate(rune) && text.size() >= end + 6 && text[end] == '\\' && text[end + 1] == 'u') {
        const long low = detail::hex4(text, end + 2);
        if (low >= 0 && text::isLowSurrogate(static_cast<char32_t>(low))) {
            rune = text::combineSurrogates(rune, static_cast<char32_t>(low));
            end += 6;
        }
    }
    text::appendUtf8(out, rune);  // U+FFFD for a surrogate left alone
    return end;
}

}  // namespace config::formats::json
