#pragma once
// Readable gtest output for configuration values.
#include <ostream>

#include "config/value.h"

namespace config {
inline void PrintTo(const Value& v, std::ostream* os) { *os << describe(v); }
inline void PrintTo(const Table& t, std::ostream* os) { *os << describe(Value(t)); }
}  // namespace config
