#include "config/value.h"

#include <bit>
#include <cstdio>

#include "text/number.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace config {

namespace {

bool isContainer(const Value& v) { return v.is<List>() || v.is<Table>(); }

// Moves the nested containers of v onto `pending` and empties v.
void takeChildren(Value& v, std::vector<Value>& pending) {
    if (auto* list = std::get_if<List>(&v.data)) {
        for (Value& e : *list)
            if (isContainer(e)) pending.push_back(std::move(e));
        list->clear();
    } else if (auto* table = std::get_if<Table>(&v.data)) {
        for (auto& entry : *table)
            if (isContainer(entry.second)) pending.push_back(std::move(entry.second));
        table->clear();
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

// Lower-cases the keys of one table, leaving nested tables as they are.
void lowerCaseOneLevel(Table& table) {
    Table result;
    std::vector<std::pair<std::string, Value>> mixedCase;
    for (auto& [key, value] : table) {
        std::string lower = text::toLower(key);
        if (lower == key) {
            result.insert_or_assign(std::move(lower), std::move(value));
        } else {
            mixedCase.emplace_back(std::move(lower), std::move(value));
        }
    }
    // A key written in another letter case wins over the lower-case one.
    for (auto& [key, value] : mixedCase) result.insert_or_assign(std::move(key), std::move(value));
    table = std::move(result);
}

}  // namespace

void lowerCaseKeys(Table& table) {
    // A worklist, not recursion: files may nest tables deeper than the
    // stack allows frames.
    std::vector<Table*> work{&table};
    while (!work.empty()) {
        Table& t = *work.back();
        work.pop_back();
        lowerCaseOneLevel(t);
        for (auto& entry : t)
            if (auto* nested = std::get_if<Table>(&entry.second.data)) work.push_back(nested);
    }
}

}  // namespace config
