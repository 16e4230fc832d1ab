#pragma once
// Whole numbers written in a base, as the readers' grammars give them once
// their signs and base prefixes are taken off.
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/unicode.h"

namespace config::formats {

// The value of `digits` in `base` (2 to 16; letters in either case), or
// nothing when `digits` is empty, holds a character that is no digit of the
// base, or stands for more than 2^64 - 1.
constexpr std::optional<std::uint64_t> parseDigits(std::string_view digits, unsigned base) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int d = text::hexDigitValue(c);
        if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
        if (value > (UINT64_MAX - static_cast<unsigned>(d)) / base) return std::nullopt;
        value = value * base + static_cast<unsigned>(d);
    }
    return value;
}

}  // namespace config::formats
