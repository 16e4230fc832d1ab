#pragma once
// A configuration value as the readers yield it and the store holds it.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace config {

struct DateTime {
    enum class Kind : std::uint8_t { OffsetDateTime, LocalDateTime, LocalDate, LocalTime };
    // Each field as narrow as its range, so that a date takes no more room
    // in a value than a text does.
    Kind kind = Kind::LocalDate;
    std::int16_t year = 0;
    std::uint8_t month = 0, day = 0;
    std::uint8_t hour = 0, minute = 0, second = 0;
    std::uint32_t nanosecond = 0;
    std::int16_t offsetMinutes = 0;  // offset date-times only

    bool operator==(const DateTime&) const = default;
};

struct Value;
using List = std::vector<Value>;

// A table of keys and values, each key once, in byte order of the keys: a
// sorted vector of entries, which costs a fraction of a node-based map.
//
// Readers build tables by appending entries as the file gives them; of
// entries with equal keys the last one appended counts. The table puts
// itself in order (sorting once, dropping the entries that a later one
// replaced) when it is next looked at, so every lookup and every walk sees
// a map. The map-like inserts keep the order as they go; they are cheap at
// the end of the table and cost a shift of the entries elsewhere.
class Table {
public:
    using value_type = std::pair<std::string, Value>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    Table() = default;
    // Later entries with the same key replace earlier ones.
    Table(std::initializer_list<value_type> entries);
    explicit Table(std::vector<value_type> entries);

    // Adds an entry without looking for its key; returns its value, which
    // stays where it is until the table is next looked at.
    Value& append(std::string key);
    Value& append(std::string key, Value value);
    void reserve(std::size_t n);
    // The entries as they stand, for walks that need no order: in no
    // particular order, entries that a later one replaces still among them.
    // Values may change through it, keys must not.
    std::span<value_type> unorderedEntries();
    // Empties the table, handing over its entries in no particular order.
    std::vector<value_type> takeEntries() &&;

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    std::size_t size() const;
    bool empty() const;
    void clear();

    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    // The value under `key`, or null. Unlike find it leaves a table that
    // appends left out of order as it is and looks through it from the end:
    // a run looks up a few keys, which costs far less than putting a large
    // table in order.
    Value* lookup(std::string_view key);
    const Value* lookup(std::string_view key) const;
    bool contains(std::string_view key) const;
    // The value under `key`, which must be there.
    Value& at(std::string_view key);
    const Value& at(std::string_view key) const;

    // The value under `key`, added empty when missing.
    Value& operator[](std::string_view key);
    std::pair<iterator, bool> try_emplace(std::string key);
    std::pair<iterator, bool> insert_or_assign(std::string key, Value value);

    bool operator==(const Table& other) const;

private:
    // Puts the entries in order after appends: sorted once, keeping the
    // last of equal keys.
    void order() const {
        if (!ordered_) sortEntries();
    }
    void sortEntries() const;
    // An append of `key` after the last entry: is the order still kept?
    void noteAppend(std::string_view key);

    // Looking at a table may put it in order, which changes nothing that
    // it holds.
    mutable std::vector<value_type> entries_;
    mutable bool ordered_ = true;
};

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
// Of keys that differ only in letter case, one not in lower case wins; of
// several such, the one appended last.
void lowerCaseKeys(Table& table);

// Table: the calls that readers make per entry are inline.

inline void Table::noteAppend(std::string_view key) {
    if (ordered_ && !entries_.empty() && !(entries_.back().first < key)) ordered_ = false;
}

inline Value& Table::append(std::string key) {
    noteAppend(key);
    return entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)), std::tuple<>())
        .second;
}

inline void Table::reserve(std::size_t n) { entries_.reserve(n); }

inline bool Table::empty() const { return entries_.empty(); }

inline bool Table::contains(std::string_view key) const { return lookup(key) != nullptr; }

inline std::span<Table::value_type> Table::unorderedEntries() { return entries_; }

inline std::vector<Table::value_type> Table::takeEntries() && {
    ordered_ = true;
    return std::exchange(entries_, {});
}

inline void Table::clear() {
    entries_.clear();
    ordered_ = true;
}

inline Value& Table::append(std::string key, Value value) {
    noteAppend(key);
    return entries_.emplace_back(std::move(key), std::move(value)).second;
}

}  // namespace config
