#pragma once
// Readable gtest output for configuration values.
#include <ostream>

#include "config/value.h"

namespace config {
inline void PrintTo(const Value& v, std::ostream* os) { *os << describe(v); }
inline void PrintTo(const Table& t, std::ostream* os) { *os << describe(Value(t)); }
}  // namespace config

#include <cctype>
#include <string>

// The text with every run of decimal digits replaced by one "#", to compare
// texts that hold times or positions.
inline std::string maskDigits(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            out += c;
        } else if (out.empty() || out.back() != '#') {
            out += '#';
        }
    }
    return out;
}
