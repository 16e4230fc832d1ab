// JSON (RFC 8259), written by hand for the few rules of our own: every number
// is a double, bad UTF-8 and lone surrogate escapes become U+FFFD, and
// nesting stops at 10000 levels.
//
// The parser keeps its open arrays and objects on an explicit stack, so deep
// nesting costs heap, not call stack.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/formats/json_grammar.h"
#include "config/formats/limits.h"
#include "config/formats/reader.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace config::formats {

namespace {

// A step of the parser that yields nothing but may fail.
using Step = std::expected<void, ParseError>;

constexpr std::string_view kUnexpectedEnd = "unexpected end of JSON input";

// One array or object that is still open.
struct Frame {
    bool object = false;
    List list;
    Table table;
    std::string key;  // the member whose value is being read
};

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    ReadResult run();

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    std::vector<Frame> stack_;
    Value top_;
    // The first failure that is not one of grammar; grammar errors anywhere
    // in the file take precedence over it.
    std::optional<std::string> overflow_;

    bool atEnd() const { return pos_ >= s_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(s_[pos_]); }

    void skipSpace() {
        while (!atEnd()) {
            const char c = s_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    // The rejection for the byte at pos_, or for the end of input.
    std::unexpected<ParseError> invalid(std::string_view context) const {
        if (atEnd()) return reject(std::string(kUnexpectedEnd));
        return reject("invalid character " + text::quoteByte(peek()) + " " + std::string(context));
    }

    Step readString(std::string& out);
    Step readNumber(Value& out);
    Step readLiteral(std::string_view word);
    Step readKey(Frame& f);
    std::expected<bool, ParseError> beginValue(Value& v);
    std::expected<bool, ParseError> finishValue(Value&& v);
    Step endOfText();
    ReadResult topLevel();
};

Step Parser::readString(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
        // Copy a run of plain ASCII at once.
        const std::size_t start = pos_;
        while (!atEnd()) {
            const unsigned char c = peek();
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
            ++pos_;
        }
        out.append(s_, start, pos_ - start);
        if (atEnd()) return reject(std::string(kUnexpectedEnd));
        const unsigned char c = peek();
        if (c == '"') {
            ++pos_;
            return {};
        }
        if (c == '\\') {
            const auto end = json::decodeEscape(s_, pos_, out);
            if (!end) {
                pos_ = end.error().at;
                return invalid(end.error().kind == json::EscapeError::Kind::Letter
                                   ? "in string escape code"
                                   : "in \\u hexadecimal character escape");
            }
            pos_ = *end;
        } else if (c < 0x20) {
            return invalid("in string literal");
        } else {
            const text::Decoded d = text::decodeRune(s_.substr(pos_));
            if (d.valid)
                out.append(s_, pos_, d.size);
            else
                text::appendUtf8(out, text::kReplacement);
            pos_ += d.size;
        }
    }
}

// True when the digits of a well-formed number literal stand for a magnitude
// of at least one, so that a value out of range overflowed rather than
// underflowed.
bool atLeastOne(std::string_view lit) {
    using json::isDigit;
    std::size_t i = lit[0] == '-' ? 1 : 0;
    // Decimal exponent of the first significant digit, before the exponent part.
    long long lead = 0;
    bool found = false;
    long long intDigits = 0;
    for (; i < lit.size() && isDigit(lit[i]); ++i) {
        if (found) ++intDigits;
        else if (lit[i] != '0') found = true;
    }
    if (found) lead = intDigits;
    if (i < lit.size() && lit[i] == '.') {
        ++i;
        long long at = 0;
        for (; i < lit.size() && isDigit(lit[i]); ++i) {
            ++at;
            if (!found && lit[i] != '0') {
                found = true;
                lead = -at;
            }
        }
    }
    if (!found) return false;  // zero never leaves the range
    long long exp = 0;
    if (i < lit.size() && (lit[i] == 'e' || lit[i] == 'E')) {
        ++i;
        bool negative = false;
        if (lit[i] == '+' || lit[i] == '-') negative = lit[i++] == '-';
        constexpr long long kCap = std::numeric_limits<long long>::max() / 20;
        for (; i < lit.size(); ++i) exp = std::min(kCap, exp * 10 + (lit[i] - '0'));
        if (negative) exp = -exp;
    }
    // lead is bounded by the content's length, exp by kCap: no overflow.
    return lead + exp >= 0;
}

Step Parser::readNumber(Value& out) {
    const std::size_t start = pos_;
    const auto number = json::scanNumber(s_, pos_);
    if (!number) {
        pos_ = number.error().at;
        switch (number.error().due) {
            case json::NumberError::Due::Integer: return invalid("in numeric literal");
            case json::NumberError::Due::Fraction: return invalid("after decimal point in numeric literal");
            case json::NumberError::Due::Exponent: return invalid("in exponent of numeric literal");
        }
    }
    pos_ = number->end;
    const std::string_view lit = s_.substr(start, pos_ - start);
    double d = 0;
    const auto r = std::from_chars(lit.data(), lit.data() + lit.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
        if (atLeastOne(lit)) {
            if (!overflow_)
                overflow_ = "cannot unmarshal number " + std::string(lit) + " into a floating-point number";
            out = Value();
            return {};
        }
        // Too small for a double: zero, keeping the sign.
        d = lit[0] == '-' ? -0.0 : 0.0;
    }
    out = Value(d);
    return {};
}

Step Parser::readLiteral(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i, ++pos_) {
        if (atEnd()) return reject(std::string(kUnexpectedEnd));
        if (s_[pos_] != word[i]) {
            if (i == 0) return invalid("looking for beginning of value");
            return invalid("in literal " + std::string(word) + " (expecting " +
                           text::quoteByte(static_cast<unsigned char>(word[i])) + ")");
        }
    }
    return {};
}

// Reads `"name"` and the `:` after it into the open object f.
Step Parser::readKey(Frame& f) {
    if (atEnd() || s_[pos_] != '"') return invalid("looking for beginning of object key string");
    f.key.clear();
    if (auto read = readString(f.key); !read) return read;
    skipSpace();
    if (atEnd() || s_[pos_] != ':') return invalid("after object key");
    ++pos_;
    return {};
}

// Reads the value that is due into v, or opens the array or object that it
// begins; true when v holds a finished value.
std::expected<bool, ParseError> Parser::beginValue(Value& v) {
    skipSpace();
    if (atEnd()) return reject(std::string(kUnexpectedEnd));
    const char c = s_[pos_];
    Step read;
    switch (c) {
        case '{':
        case '[': {
            if (stack_.size() >= kMaxDepth) return invalid("exceeded max depth");
            ++pos_;
            Frame& f = stack_.emplace_back();
            f.object = c == '{';
            skipSpace();
            if (!atEnd() && s_[pos_] == (f.object ? '}' : ']')) {
                ++pos_;
                v = f.object ? Value(std::move(f.table)) : Value(std::move(f.list));
                stack_.pop_back();
                return true;
            }
            if (f.object) read = readKey(f);
            if (!read) return std::unexpected(std::move(read.error()));
            return false;
        }
        case '"': {
            std::string str;
            read = readString(str);
            v = Value(std::move(str));
            break;
        }
        case 't':
            read = readLiteral("true");
            v = Value(true);
            break;
        case 'f':
            read = readLiteral("false");
            v = Value(false);
            break;
        case 'n':
            read = readLiteral("null");
            break;
        default:
            if (c != '-' && !json::isDigit(c)) return invalid("looking for beginning of value");
            read = readNumber(v);
            break;
    }
    if (!read) return std::unexpected(std::move(read.error()));
    return true;
}

// Hands a finished value to the innermost open container; closing that
// container finishes another value, and so on outwards. True when another
// value is due, false when the top-level value is finished.
std::expected<bool, ParseError> Parser::finishValue(Value&& v) {
    for (;;) {
        if (stack_.empty()) {
            top_ = std::move(v);
            return false;
        }
        Frame& f = stack_.back();
        if (f.object) {
            f.table.append(std::move(f.key), std::move(v));  // a later member wins
        } else {
            f.list.push_back(std::move(v));
        }
        skipSpace();
        if (atEnd()) return reject(std::string(kUnexpectedEnd));
        const char next = s_[pos_];
        if (next == ',') {
            ++pos_;
            if (f.object) {
                skipSpace();
                if (auto read = readKey(f); !read) return std::unexpected(std::move(read.error()));
            }
            return true;
        }
        if (next != (f.object ? '}' : ']'))
            return invalid(f.object ? "after object key:value pair" : "after array element");
        ++pos_;
        v = f.object ? Value(std::move(f.table)) : Value(std::move(f.list));
        stack_.pop_back();
    }
}

// Only white space may follow the top-level value.
Step Parser::endOfText() {
    skipSpace();
    if (!atEnd()) return invalid("after top-level value");
    return {};
}

// The table that the top-level value gives: an object's members, or none
// for null; anything else is refused.
ReadResult Parser::topLevel() {
    if (auto* table = std::get_if<Table>(&top_.data)) {
        if (overflow_) return reject(std::move(*overflow_));
        return std::move(*table);
    }
    std::string_view lit = s_;
    lit.remove_prefix(std::min(lit.find_first_not_of(" \t\n\r"), lit.size()));
    switch (lit[0]) {
        case 'n': return Table{};
        case '[': return reject("cannot unmarshal array into a table");
        case '"': return reject("cannot unmarshal string into a table");
        case 't': case 'f': return reject("cannot unmarshal bool into a table");
        default: break;
    }
    lit = lit.substr(0, json::scanNumber(lit, 0)->end);
    return reject("cannot unmarshal number " + std::string(lit) + " into a table");
}

ReadResult Parser::run() {
    for (bool due = true; due;) {
        Value v;
        const auto finished = beginValue(v);
        if (!finished) return std::unexpected(std::move(finished.error()));
        if (!*finished) continue;
        const auto more = finishValue(std::move(v));
        if (!more) return std::unexpected(std::move(more.error()));
        due = *more;
    }
    if (auto end = endOfText(); !end) return std::unexpected(std::move(end.error()));
    return topLevel();
}

}  // namespace

ReadResult readJson(std::string_view content, const os::Environment&) { return Parser(content).run(); }

}  // namespace config::formats
