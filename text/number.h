#pragma once
// Number texts: integers in plain decimal, doubles in shortest positional form.
#include <cstdint>
#include <string>

namespace text {

std::string formatInt(std::int64_t v);
std::string formatUint(std::uint64_t v);

// The shortest digits that read back as v, laid out without an exponent:
// 1e21 is a 1 and twenty-one zeros, 1e-7 is 0.0000001, -0.0 is "-0".
// NaN, +Inf and -Inf as those words.
std::string formatDouble(double v);

}  // namespace text
