#pragma once
// A configuration value as the readers yield it and the store holds it.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace config {

struct DateTime {
    enum class Kind : std::uint8_t { OffsetDateTime, LocalDateTime, LocalDate, LocalTime };
    Kind kind = Kind::LocalDate;
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    std::uint32_t nanosecond = 0;
    int offsetMinutes = 0;  // offset date-times only

    bool operator==(const DateTime&) const = default;
};

struct Value;
using List = std::vector<Value>;
using Table = std::map<std::string, Value, std::less<>>;

struct Value {
    // monostate is "no value".
    using Data = std::variant<std::monostate, std::string, bool, std::int64_t, std::uint64_t, double,
                              DateTime, List, Table>;
    Data data;

    Value() = default;
    Value(std::string s) : data(std::move(s)) {}
    Value(std::string_view s) : data(std::string(s)) {}
    Value(const char* s) : data(std::string(s)) {}
    Value(bool b) : data(b) {}
    Value(int i) : data(static_cast<std::int64_t>(i)) {}
    Value(std::int64_t i) : data(i) {}
    Value(std::uint64_t u) : data(u) {}
    Value(double d) : data(d) {}
    Value(DateTime t) : data(t) {}
    Value(List l) : data(std::move(l)) {}
    Value(Table t) : data(std::move(t)) {}

    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) noexcept = default;
    // Frees nested lists and tables without recursion: a file may nest
    // values deeper than the stack allows frames.
    ~Value();

    bool isNull() const { return std::holds_alternative<std::monostate>(data); }
    template <typename T> bool is() const { return std::holds_alternative<T>(data); }
    template <typename T> T& as() { return std::get<T>(data); }
    template <typename T> const T& as() const { return std::get<T>(data); }

    // Structural equality; doubles compare bit for bit, so NaN equals NaN
    // and -0 differs from 0 (what tests of readers want).
    bool operator==(const Value& other) const;
};

// The text form of a value: lists, tables and no value give empty text.
std::string toText(const Value& v);
std::string toText(const DateTime& t);

// A readable dump of any value, for test failures and debugging.
std::string describe(const Value& v);

// Lower-cases the keys of a table at every depth (lists are not entered).
// Of keys that differ only in letter case, one not in lower case wins.
void lowerCaseKeys(Table& table);

}  // namespace config
