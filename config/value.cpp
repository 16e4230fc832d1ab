#include "config/value.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "text/number.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace config {

// Every entry of every file holds a value: no kind may make it larger than
// a text and the mark of its kind.
static_assert(sizeof(Value) <= sizeof(std::string) + 8);

Table::Table(std::initializer_list<value_type> entries) : entries_(entries), ordered_(false) {}

Table::Table(std::vector<value_type> entries) : entries_(std::move(entries)), ordered_(false) {}

namespace {

using Entries = std::vector<Table::value_type>;

// The positions 0 to n - 1 in the order that `below` gives, equal ones in
// their own order. The runs already in order are found and merged: readers
// mostly append in order, with a few entries out of place, and such a table
// takes one pass. Working on positions costs a few bytes an entry, where a
// sorting buffer of entries would double the table for a moment.
template <typename Below>
std::vector<std::size_t> mergedOrder(std::size_t n, Below below) {
    std::vector<std::size_t> order(n);
    std::vector<std::size_t> runs{0};  // where each run in order begins
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
        if (i > 0 && below(i, i - 1)) runs.push_back(i);
    }
    runs.push_back(n);
    std::vector<std::size_t> merged(n);
    while (runs.size() > 2) {
        std::vector<std::size_t> next{0};
        for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
            const std::size_t end = r + 2 < runs.size() ? runs[r + 2] : runs[r + 1];
            std::merge(order.begin() + runs[r], order.begin() + runs[r + 1], order.begin() + runs[r + 1],
                       order.begin() + end, merged.begin() + runs[r], below);
            next.push_back(end);
        }
        order.swap(merged);
        runs.swap(next);
    }
    return order;
}

// Moves entry `order[j]` to place j, in place, one cycle of the permutation
// at a time; a placed entry's position is marked by pointing at itself.
void applyOrder(Entries& entries, std::vector<std::size_t>& order) {
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        Table::value_type held = std::move(entries[start]);
        std::size_t at = start;
        while (order[at] != start) {
            const std::size_t from = order[at];
            entries[at] = std::move(entries[from]);
            order[at] = at;
            at = from;
        }
        entries[at] = std::move(held);
        order[at] = at;
    }
}

// Of entries in order with equal keys, only the last stays.
void keepLastOfEqualKeys(Entries& entries) {
    auto kept = entries.begin();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (std::next(it) != entries.end() && std::next(it)->first == it->first) continue;
        if (kept != it) *kept = std::move(*it);
        ++kept;
    }
    entries.erase(kept, entries.end());
}

}  // namespace

void Table::sortEntries() const {
    // Merging keeps equal keys in the order they were appended, so the one
    // appended last comes last.
    std::vector<std::size_t> order =
        mergedOrder(entries_.size(), [this](std::size_t a, std::size_t b) { return entries_[a].first < entries_[b].first; });
    applyOrder(entries_, order);
    keepLastOfEqualKeys(entries_);
    ordered_ = true;
}

Table::iterator Table::begin() {
    order();
    return entries_.begin();
}

Table::iterator Table::end() {
    order();
    return entries_.end();
}

Table::const_iterator Table::begin() const {
    order();
    return entries_.cbegin();
}

Table::const_iterator Table::end() const {
    order();
    return entries_.cend();
}

std::size_t Table::size() const {
    order();
    return entries_.size();
}

namespace {

bool keyBelow(const Table::value_type& entry, std::string_view key) { return entry.first < key; }

}  // namespace

Table::iterator Table::find(std::string_view key) {
    order();
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key, keyBelow);
    return it != entries_.end() && it->first == key ? it : entries_.end();
}

Table::const_iterator Table::find(std::string_view key) const {
    order();
    const auto it = std::lower_bound(entries_.cbegin(), entries_.cend(), key, keyBelow);
    return it != entries_.cend() && it->first == key ? it : entries_.cend();
}

const Value* Table::lookup(std::string_view key) const {
    if (ordered_) {
        const auto it = std::lower_bound(entries_.cbegin(), entries_.cend(), key, keyBelow);
        return it != entries_.cend() && it->first == key ? &it->second : nullptr;
    }
    // Of equal keys the one appended last counts.
    for (auto it = entries_.crbegin(); it != entries_.crend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

Value* Table::lookup(std::string_view key) { return const_cast<Value*>(std::as_const(*this).lookup(key)); }

Value& Table::at(std::string_view key) {
    if (Value* v = lookup(key)) return *v;
    throw std::out_of_range("no key " + std::string(key) + " in the table");
}

const Value& Table::at(std::string_view key) const {
    if (const Value* v = lookup(key)) return *v;
    throw std::out_of_range("no key " + std::string(key) + " in the table");
}

std::pair<Table::iterator, bool> Table::try_emplace(std::string key) {
    order();
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key, keyBelow);
    if (it != entries_.end() && it->first == key) return {it, false};
    return {entries_.emplace(it, std::piecewise_construct, std::forward_as_tuple(std::move(key)), std::tuple<>()), true};
}

Value& Table::operator[](std::string_view key) { return try_emplace(std::string(key)).first->second; }

std::pair<Table::iterator, bool> Table::insert_or_assign(std::string key, Value value) {
    auto [it, added] = try_emplace(std::move(key));
    it->second = std::move(value);
    return {it, added};
}

bool Table::operator==(const Table& other) const {
    order();
    other.order();
    return entries_ == other.entries_;
}

namespace {

bool isContainer(const Value& v) { return v.is<List>() || v.is<Table>(); }

// Moves the nested containers of v onto `pending` and empties v.
void takeChildren(Value& v, std::vector<Value>& pending) {
    if (auto* list = std::get_if<List>(&v.data)) {
        for (Value& e : *list)
            if (isContainer(e)) pending.push_back(std::move(e));
        list->clear();
    } else if (auto* table = std::get_if<Table>(&v.data)) {
        for (auto& entry : std::move(*table).takeEntries())
            if (isContainer(entry.second)) pending.push_back(std::move(entry.second));
    }
}

}  // namespace

Value::~Value() {
    if (!isContainer(*this)) return;
    std::vector<Value> pending;
    takeChildren(*this, pending);
    while (!pending.empty()) {
        Value v = std::move(pending.back());
        pending.pop_back();
        takeChildren(v, pending);
    }
}

bool Value::operator==(const Value& other) const {
    if (data.index() != other.data.index()) return false;
    if (const auto* d = std::get_if<double>(&data))
        return std::bit_cast<std::uint64_t>(*d) == std::bit_cast<std::uint64_t>(std::get<double>(other.data));
    return data == other.data;
}

namespace {

void append2(std::string& out, int v) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

void appendDate(std::string& out, const DateTime& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-", t.year);
    out += buf;
    append2(out, t.month);
    out += '-';
    append2(out, t.day);
}

void appendClock(std::string& out, const DateTime& t) {
    append2(out, t.hour);
    out += ':';
    append2(out, t.minute);
    out += ':';
    append2(out, t.second);
}

std::string nineDigits(std::uint32_t ns) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%09u", ns);
    return buf;
}

void appendOffset(std::string& out, int minutes) {
    out += minutes < 0 ? '-' : '+';
    const int m = minutes < 0 ? -minutes : minutes;
    append2(out, m / 60);
    append2(out, m % 60);
}

}  // namespace

std::string toText(const DateTime& t) {
    std::string out;
    using K = DateTime::Kind;
    switch (t.kind) {
        case K::LocalDate:
            appendDate(out, t);
            break;
        case K::LocalTime:
        case K::LocalDateTime:
            if (t.kind == K::LocalDateTime) {
                appendDate(out, t);
                out += 'T';
            }
            appendClock(out, t);
            if (t.nanosecond) {
                out += '.';
                out += nineDigits(t.nanosecond);
            }
            break;
        case K::OffsetDateTime: {
            appendDate(out, t);
            out += ' ';
            appendClock(out, t);
            if (t.nanosecond) {
                std::string frac = nineDigits(t.nanosecond);
                frac.erase(frac.find_last_not_of('0') + 1);
                out += '.';
                out += frac;
            }
            out += ' ';
            appendOffset(out, t.offsetMinutes);
            out += ' ';
            if (t.offsetMinutes == 0) {
                out += "UTC";
            } else {
                appendOffset(out, t.offsetMinutes);
            }
            break;
        }
    }
    return out;
}

std::string toText(const Value& v) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return text::formatInt(i); }
        std::string operator()(std::uint64_t u) const { return text::formatUint(u); }
        std::string operator()(double d) const { return text::formatDouble(d); }
        std::string operator()(const DateTime& t) const { return toText(t); }
        std::string operator()(const List&) const { return {}; }
        std::string operator()(const Table&) const { return {}; }
    };
    return std::visit(Visitor{}, v.data);
}

std::string describe(const Value& v) {
    struct Visitor {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(const std::string& s) const { return text::quote(s); }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return "int " + text::formatInt(i); }
        std::string operator()(std::uint64_t u) const { return "uint " + text::formatUint(u); }
        std::string operator()(double d) const { return "float " + text::formatDouble(d); }
        std::string operator()(const DateTime& t) const { return "datetime " + toText(t); }
        std::string operator()(const List& l) const {
            std::string out = "[";
            for (std::size_t i = 0; i < l.size(); ++i) out += (i ? ", " : "") + describe(l[i]);
            return out + "]";
        }
        std::string operator()(const Table& t) const {
            std::string out = "{";
            bool first = true;
            for (const auto& [k, val] : t) {
                out += (first ? "" : ", ") + text::quote(k) + ": " + describe(val);
                first = false;
            }
            return out + "}";
        }
    };
    return std::visit(Visitor{}, v.data);
}

namespace {

// Marks on the bytes of `w` from 'A' to 'Z' and beyond ASCII: the bytes
// that lower-casing may change. The seven low bits of each byte are summed
// apart from the high one, so no sum carries into the next byte.
constexpr std::uint64_t mayChange(std::uint64_t w) {
    constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7F, kHigh = 0x8080808080808080, kOnes = 0x0101010101010101;
    const std::uint64_t low = w & kLow;
    const std::uint64_t fromA = (low + kOnes * (0x80 - 'A')) & kHigh;
    const std::uint64_t toZ = ~(low + kOnes * (0x7F - 'Z')) & kHigh;
    return (fromA & toZ) | (w & kHigh);
}

// Keys are looked at eight bytes at a time; only a key with a capital or a
// byte beyond ASCII in it is looked at closely.
bool isLowerCase(std::string_view key) {
    std::uint64_t marks = 0;
    std::size_t i = 0;
    for (; i + 8 <= key.size() && !marks; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, key.data() + i, 8);
        marks = mayChange(w);
    }
    if (!marks) {
        std::uint64_t w = 0;
        std::memcpy(&w, key.data() + i, key.size() - i);
        marks = mayChange(w);
    }
    if (!marks) return true;
    bool ascii = true;
    for (const char c : key) {
        if (c >= 'A' && c <= 'Z') return false;
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    return ascii || text::toLower(key) == key;
}

// Lower-cases the keys of one table in place, leaving nested tables as they
// are. Of keys that are equal once lower-cased one remains: one written in
// another letter case wins over the one in lower case, and of several
// written so (or written alike, as in any table), the one appended last.
// That is the table's own rule of the last one appended, once the entries
// whose keys changed stand after the others; so the table is not sorted
// here, only put in order when something walks it.
void lowerCaseOneLevel(Table& table) {
    Entries entries = std::move(table).takeEntries();
    std::vector<bool> lowered(entries.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string& key = entries[i].first;
        if (isLowerCase(key)) continue;
        lowered[i] = true;
        ++changed;
        if (std::all_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        } else {
            key = text::toLower(key);
        }
    }
    // The changed entries after the others, each group in its own order;
    // the smaller group waits aside.
    if (changed > 0 && changed < entries.size()) {
        const bool moveChanged = changed <= entries.size() - changed;
        Entries aside;
        aside.reserve(moveChanged ? changed : entries.size() - changed);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (lowered[i] == moveChanged) {
                aside.push_back(std::move(entries[i]));
            } else {
                if (kept != i) entries[kept] = std::move(entries[i]);
                ++kept;
            }
        }
        if (moveChanged) {
            std::move(aside.begin(), aside.end(), entries.begin() + static_cast<std::ptrdiff_t>(kept));
        } else {
            std::move_backward(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
            std::move(aside.begin(), aside.end(), entries.begin());
        }
    }
    table = Table(std::move(entries));
}

}  // namespace

void lowerCaseKeys(Table& table) {
    // A worklist, not recursion: files may nest tables deeper than the
    // stack allows frames. Most tables have their keys in lower case
    // already and are only looked at.
    std::vector<Table*> work{&table};
    while (!work.empty()) {
        Table& t = *work.back();
        work.pop_back();
        const auto entries = t.unorderedEntries();
        if (!std::all_of(entries.begin(), entries.end(), [](const auto& e) { return isLowerCase(e.first); }))
            lowerCaseOneLevel(t);
        for (auto& entry : t.unorderedEntries())
            if (auto* nested = std::get_if<Table>(&entry.second.data)) work.push_back(nested);
    }
}

}  // namespace config
