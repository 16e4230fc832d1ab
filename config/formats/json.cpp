// JSON (RFC 8259), written by hand for the few rules of our own: every number
// is a double, bad UTF-8 and lone surrogate escapes become U+FFFD, and
// nesting stops at 10000 levels.
//
// The parser keeps its open arrays and objects on an explicit stack, so deep
// nesting costs heap, not call stack.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/formats/reader.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace config::formats {

namespace {

// A rejection's message, or none.
using Problem = std::optional<std::string>;

constexpr std::size_t kMaxDepth = 10000;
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

    Problem run(Table& out);

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    std::vector<Frame> stack_;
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

    // The message for the byte at pos_, or for the end of input.
    std::string unexpected(std::string_view context) const {
        if (atEnd()) return std::string(kUnexpectedEnd);
        return "invalid character " + text::quoteByte(peek()) + " " + std::string(context);
    }

    std::optional<std::string> readString(std::string& out);
    std::optional<std::string> readEscape(std::string& out);
    std::optional<std::string> readNumber(Value& out);
    std::optional<std::string> readLiteral(std::string_view word);
    std::optional<std::string> readKey(Frame& f);
    std::optional<std::string> open(char c);
};

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits at s[at..at+4) as a code unit, or -1.
long hex4(std::string_view s, std::size_t at) {
    if (s.size() < at + 4) return -1;
    long v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int h = hexValue(static_cast<unsigned char>(s[i]));
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

std::optional<std::string> Parser::readEscape(std::string& out) {
    // pos_ is just past the backslash.
    if (atEnd()) return std::string(kUnexpectedEnd);
    const char c = s_[pos_];
    switch (c) {
        case '"': case '\\': case '/': out += c; ++pos_; return std::nullopt;
        case 'b': out += '\b'; ++pos_; return std::nullopt;
        case 'f': out += '\f'; ++pos_; return std::nullopt;
        case 'n': out += '\n'; ++pos_; return std::nullopt;
        case 'r': out += '\r'; ++pos_; return std::nullopt;
        case 't': out += '\t'; ++pos_; return std::nullopt;
        case 'u': break;
        default: return unexpected("in string escape code");
    }
    ++pos_;
    for (int i = 0; i < 4; ++i, ++pos_)
        if (atEnd() || hexValue(peek()) < 0) return unexpected("in \\u hexadecimal character escape");
    char32_t rune = static_cast<char32_t>(hex4(s_, pos_ - 4));
    if (rune >= 0xD800 && rune <= 0xDBFF) {
        // A high surrogate pairs only with a low one escaped right after it;
        // otherwise it stands alone and the next escape is read on its own.
        if (s_.size() >= pos_ + 6 && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
            const long low = hex4(s_, pos_ + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                rune = 0x10000 + ((rune - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
                pos_ += 6;
            }
        }
    }
    // appendUtf8 writes U+FFFD for a surrogate left unpaired.
    text::appendUtf8(out, rune);
    return std::nullopt;
}

std::optional<std::string> Parser::readString(std::string& out) {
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
        if (atEnd()) return std::string(kUnexpectedEnd);
        const unsigned char c = peek();
        if (c == '"') {
            ++pos_;
            return std::nullopt;
        }
        if (c == '\\') {
            ++pos_;
            if (auto err = readEscape(out)) return err;
        } else if (c < 0x20) {
            return unexpected("in string literal");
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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when the digits of a well-formed number literal stand for a magnitude
// of at least one, so that a value out of range overflowed rather than
// underflowed.
bool atLeastOne(std::string_view lit) {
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

std::optional<std::string> Parser::readNumber(Value& out) {
    const std::size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    if (atEnd()) return std::string(kUnexpectedEnd);
    if (s_[pos_] == '0') {
        ++pos_;
    } else if (isDigit(s_[pos_])) {
        while (!atEnd() && isDigit(s_[pos_])) ++pos_;
    } else {
        return unexpected("in numeric literal");
    }
    if (!atEnd() && s_[pos_] == '.') {
        ++pos_;
        if (atEnd() || !isDigit(s_[pos_])) return unexpected("after decimal point in numeric literal");
        while (!atEnd() && isDigit(s_[pos_])) ++pos_;
    }
    if (!atEnd() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
        ++pos_;
        if (!atEnd() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
        if (atEnd() || !isDigit(s_[pos_])) return unexpected("in exponent of numeric literal");
        while (!atEnd() && isDigit(s_[pos_])) ++pos_;
    }
    const std::string_view lit = s_.substr(start, pos_ - start);
    double d = 0;
    const auto r = std::from_chars(lit.data(), lit.data() + lit.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
        if (atLeastOne(lit)) {
            if (!overflow_)
                overflow_ = "cannot unmarshal number " + std::string(lit) + " into a floating-point number";
            out = Value();
            return std::nullopt;
        }
        // Too small for a double: zero, keeping the sign.
        d = lit[0] == '-' ? -0.0 : 0.0;
    }
    out = Value(d);
    return std::nullopt;
}

std::optional<std::string> Parser::readLiteral(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i, ++pos_) {
        if (atEnd()) return std::string(kUnexpectedEnd);
        if (s_[pos_] != word[i]) {
            if (i == 0) return unexpected("looking for beginning of value");
            return unexpected("in literal " + std::string(word) + " (expecting " +
                              text::quoteByte(static_cast<unsigned char>(word[i])) + ")");
        }
    }
    return std::nullopt;
}

// Reads `"name"` and the `:` after it into the open object f.
std::optional<std::string> Parser::readKey(Frame& f) {
    if (atEnd() || s_[pos_] != '"') return unexpected("looking for beginning of object key string");
    f.key.clear();
    if (auto err = readString(f.key)) return err;
    skipSpace();
    if (atEnd() || s_[pos_] != ':') return unexpected("after object key");
    ++pos_;
    return std::nullopt;
}

std::optional<std::string> Parser::open(char c) {
    if (stack_.size() >= kMaxDepth) return unexpected("exceeded max depth");
    ++pos_;
    stack_.emplace_back().object = c == '{';
    return std::nullopt;
}

Problem Parser::run(Table& out) {
    skipSpace();
    if (atEnd()) return std::string(kUnexpectedEnd);
    const std::size_t topStart = pos_;
    const char topChar = s_[pos_];
    Value top;
    bool done = false;
    while (!done) {
        // A value is expected here.
        skipSpace();
        if (atEnd()) return std::string(kUnexpectedEnd);
        Value v;
        const char c = s_[pos_];
        bool complete = true;
        switch (c) {
            case '{':
            case '[': {
                if (auto err = open(c)) return err;
                skipSpace();
                Frame& f = stack_.back();
                const char close = f.object ? '}' : ']';
                if (!atEnd() && s_[pos_] == close) {
                    ++pos_;
                    v = f.object ? Value(std::move(f.table)) : Value(std::move(f.list));
                    stack_.pop_back();
                } else if (f.object) {
                    if (auto err = readKey(f)) return err;
                    complete = false;
                } else {
                    complete = false;
                }
                break;
            }
            case '"': {
                std::string str;
                if (auto err = readString(str)) return err;
                v = Value(std::move(str));
                break;
            }
            case 't':
                if (auto err = readLiteral("true")) return err;
                v = Value(true);
                break;
            case 'f':
                if (auto err = readLiteral("false")) return err;
                v = Value(false);
                break;
            case 'n':
                if (auto err = readLiteral("null")) return err;
                break;
            default:
                if (c != '-' && !isDigit(c)) return unexpected("looking for beginning of value");
                if (auto err = readNumber(v)) return err;
                break;
        }
        if (!complete) continue;

        // Hand the finished value to the innermost open container; closing
        // that container finishes another value, and so on outwards.
        for (;;) {
            if (stack_.empty()) {
                top = std::move(v);
                done = true;
                break;
            }
            Frame& f = stack_.back();
            if (f.object) {
                f.table.append(std::move(f.key), std::move(v));  // a later member wins
            } else {
                f.list.push_back(std::move(v));
            }
            skipSpace();
            if (atEnd()) return std::string(kUnexpectedEnd);
            const char next = s_[pos_];
            if (next == ',') {
                ++pos_;
                if (f.object) {
                    skipSpace();
                    if (auto err = readKey(f)) return err;
                }
                break;  // the next value follows
            }
            if (next == (f.object ? '}' : ']')) {
                ++pos_;
                v = f.object ? Value(std::move(f.table)) : Value(std::move(f.list));
                stack_.pop_back();
                continue;
            }
            return unexpected(f.object ? "after object key:value pair" : "after array element");
        }
    }
    const std::size_t topEnd = pos_;
    skipSpace();
    if (!atEnd()) {
        return unexpected("after top-level value");
    }

    if (auto* table = std::get_if<Table>(&top.data)) {
        if (overflow_) return overflow_;
        out = std::move(*table);
        return std::nullopt;
    }
    if (top.isNull() && topChar == 'n') return std::nullopt;  // null: no entries
    std::string kind;
    switch (topChar) {
        case '[': kind = "array"; break;
        case '"': kind = "string"; break;
        case 't': case 'f': kind = "bool"; break;
        default: kind = "number " + std::string(s_.substr(topStart, topEnd - topStart)); break;
    }
    return "cannot unmarshal " + kind + " into a table";
}

}  // namespace

ReadResult readJson(std::string_view content, const os::Environment&) {
    Table out;
    Parser parser(content);
    if (auto problem = parser.run(out)) return reject(std::move(*problem));
    return out;
}

}  // namespace config::formats
