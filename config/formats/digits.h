#pragma once
// Whole numbers written in a base, as the readers' grammars give them once
// their signs and base prefixes are taken off; decimal numbers as doubles.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

// The value of the decimal number `text` (digits with an optional "-", a
// fraction and an exponent, as std::from_chars reads them), rounded to the
// nearest double; nothing when `text` is not such a number in full, or one
// too large for a double. One too small rounds to zero or a subnormal.
inline std::optional<double> parseDecimal(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // from_chars gives no value then; strtod gives infinity or the
        // rounded one.
        const std::string terminated(text);
        value = std::strtod(terminated.c_str(), nullptr);
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    // from_chars also reads "inf" and "nan", which are no decimal numbers.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace config::formats
