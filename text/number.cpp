/*
 * Turns numbers into text with std::to_chars, which ignores the locale and writes no terminating
 * zero, so the text is cut at the returned end pointer. Integers are finished there. A finite
 * double goes through scientific form first, is taken apart into sign, digits and exponent, and is
 * laid out again without the exponent.
 */
#include "text/number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace text {

std::string formatInt(std::int64_t v) {
    // The longest value, -9223372036854775808, takes 20 characters, so the buffer cannot run out.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string formatUint(std::uint64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string formatDouble(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    // Scientific form without a precision yields the shortest round-trip
    // digits ("d.ddde+XX"); lay them out positionally.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    std::string out;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        out += '-';
        pos = 1;
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    // The decimal point stands after `point` digits.
    const long point = static_cast<long>(exponent) + 1;
    const long n = static_cast<long>(digits.size());
    // 0.00123 arrives as 1.23e-03: digits 123, point -2, so two zeros follow "0.".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= n) {
        // 1500 arrives as 1.5e+03: digits 15, point 4, so two zeros are appended. Zero has point 1
        // and one digit, and gets none.
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace text
