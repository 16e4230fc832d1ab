// JSON (RFC 8259), written by hand for the few rules of our own: every number
// is a double, bad UTF-8 and lone surrogate escapes become U+FFFD, and
// nesting stops at 10000 levels.
//
// The parser keeps its open arrays and objects on an explicit stack, so deep
// nesting costs heap, not call stack. The members and elements of the open
// containers wait on two shared stacks; a container that closes takes its
// own off the top into a table or list of its exact size.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <expected>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "config/formats/json_grammar.h"
#include "config/formats/limits.h"
#include "config/formats/reader.h"
#include "config/formats/words.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace config::formats {

namespace {

// A step of the parser that yields nothing but may fail.
using Step = std::expected<void, ParseError>;

constexpr std::string_view kUnexpectedEnd = "unexpected end of JSON input";

// An array or object that is still open, and where its members or
// elements begin on the parser's shared stacks.
struct Open {
    bool object;
    std::size_t start;
};

// The length of the run of plain text at s[i..]: no quote, backslash,
// control character or byte of a multibyte sequence. Looks at sixteen bytes
// at a time where the machine can, else eight; it is on the path of every
// string, so it is made part of its callers.
[[gnu::always_inline]] inline std::size_t plainRun(std::string_view s, std::size_t i) {
    const std::size_t from = i;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), blank = _mm_set1_epi8(' ');
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        // Below a blank as signed bytes: control characters and every byte
        // of a multibyte sequence.
        const __m128i marked = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash)),
                                            _mm_cmplt_epi8(w, blank));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(marked)))
            return i + static_cast<std::size_t>(std::countr_zero(mask)) - from;
    }
#endif
    for (; i + 8 <= s.size(); i += 8) {
        const std::uint64_t w = words::load(s, i);
        const std::uint64_t marked =
            words::equal(w, '"') | words::equal(w, '\\') | words::below(w, 0x20) | words::beyondAscii(w);
        if (marked) return i + words::first(marked) - from;
    }
    for (; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    }
    return i - from;
}

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    ReadResult run();

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    std::vector<Open> open_;  // innermost last
    // The members of every open object and the elements of every open
    // array, each container's after those of the containers around it.
    std::vector<Table::value_type> members_;
    std::vector<Value> elements_;
    Value top_;
    // A string whose escapes or bad bytes had to be decoded.
    std::string decoded_;
    // The first failure that is not one of grammar; grammar errors anywhere
    // in the file take precedence over it.
    std::optional<std::string> overflow_;

    bool atEnd() const { return pos_ >= s_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(s_[pos_]); }

    void skipSpace() {
        while (!atEnd()) {
            const char c = s_[pos_];
            if (static_cast<unsigned char>(c) > ' ') return;  // most often
            if (c == ' ') {
                pos_ = words::endOfRun(s_, pos_ + 1, ' ');  // indentation comes in runs
            } else if (c == '\t' || c == '\n' || c == '\r') {
                ++pos_;
            } else {
                return;
            }
        }
    }

    // The rejection for the byte at pos_, or for the end of input.
    std::unexpected<ParseError> invalid(std::string_view context) const {
        if (atEnd()) return reject(std::string(kUnexpectedEnd));
        return reject("invalid character " + text::quoteByte(peek()) + " " + std::string(context));
    }

    // Where the value being read goes: the top, the member whose key was
    // read last, or a new element.
    Value& slot() {
        if (open_.empty()) return top_;
        if (open_.back().object) return members_.back().second;
        return elements_.emplace_back();
    }

    std::expected<std::string_view, ParseError> readString();
    std::expected<std::string_view, ParseError> decodeString(std::size_t start);
    Step readNumber();
    Step readLiteral(std::string_view word);
    Step readKey();
    std::expected<bool, ParseError> open(bool object);
    void close();
    std::expected<bool, ParseError> beginValue();
    std::expected<bool, ParseError> finishValue();
    Step endOfText();
    ReadResult topLevel();
};

// The string at pos_, decoded: most often the text as it stands, else the
// decoded copy.
std::expected<std::string_view, ParseError> Parser::readString() {
    const std::size_t start = ++pos_;  // past the opening quote
    for (;;) {
        pos_ += plainRun(s_, pos_);
        if (atEnd()) return reject(std::string(kUnexpectedEnd));
        const unsigned char c = peek();
        if (c == '"') return s_.substr(start, pos_++ - start);
        if (c < 0x20) return invalid("in string literal");
        if (c == '\\') break;
        const text::Decoded d = text::decodeRune(s_.substr(pos_));
        if (!d.valid) break;
        pos_ += d.size;
    }
    return decodeString(start);
}

// The rest of a string that holds escapes or bad UTF-8, from pos_, after
// the plain text from `start`.
std::expected<std::string_view, ParseError> Parser::decodeString(std::size_t start) {
    decoded_.assign(s_, start, pos_ - start);
    for (;;) {
        const std::size_t run = plainRun(s_, pos_);
        decoded_.append(s_, pos_, run);
        pos_ += run;
        if (atEnd()) return reject(std::string(kUnexpectedEnd));
        const unsigned char c = peek();
        if (c == '"') {
            ++pos_;
            return decoded_;
        }
        if (c == '\\') {
            const auto end = json::decodeEscape(s_, pos_, decoded_);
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
                decoded_.append(s_, pos_, d.size);
            else
                text::appendUtf8(decoded_, text::kReplacement);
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

// The value of a literal with a fraction or an exponent whose digits, taken
// as a whole number, fit 53 bits and whose power of ten is at most 22 either
// way, or nothing. Both are then doubles exactly, and one multiplication or
// division, rounded correctly, gives the double nearest to the literal.
std::optional<double> shortDecimal(std::string_view lit) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    using json::isDigit;
    std::size_t i = lit[0] == '-';
    std::uint64_t digits = 0;
    int count = 0, power = 0;
    for (; i < lit.size() && isDigit(lit[i]); ++i, ++count) digits = digits * 10 + static_cast<unsigned>(lit[i] - '0');
    if (i < lit.size() && lit[i] == '.') {
        for (++i; i < lit.size() && isDigit(lit[i]); ++i, ++count, --power)
            digits = digits * 10 + static_cast<unsigned>(lit[i] - '0');
    }
    if (count > 19) return std::nullopt;  // the digits may have wrapped
    if (i < lit.size()) {  // the exponent
        const bool negative = lit[++i] == '-';
        if (lit[i] == '+' || lit[i] == '-') ++i;
        int exponent = 0;
        for (; i < lit.size(); ++i) {
            exponent = exponent * 10 + (lit[i] - '0');
            if (exponent > 100) return std::nullopt;
        }
        power += negative ? -exponent : exponent;
    }
    if (digits > std::uint64_t{1} << 53 || power < -22 || power > 22) return std::nullopt;
    const auto exact = static_cast<double>(digits);
    const double d = power < 0 ? exact / kPowers[-power] : exact * kPowers[power];
    return lit[0] == '-' ? -d : d;
}

Step Parser::readNumber() {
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
    const bool negative = lit[0] == '-';
    Value& out = slot();
    if (number->integral && lit.size() - negative <= 15) {
        // Up to 15 digits stand for a whole number that a double holds
        // exactly: no need for the general conversion.
        std::uint64_t whole = 0;
        for (std::size_t i = negative; i < lit.size(); ++i) whole = whole * 10 + static_cast<unsigned>(lit[i] - '0');
        const double d = static_cast<double>(whole);
        out.data.emplace<double>(negative ? -d : d);
        return {};
    }
    if (const std::optional<double> d = number->integral ? std::nullopt : shortDecimal(lit)) {
        out.data.emplace<double>(*d);
        return {};
    }
    double d = 0;
    const auto r = std::from_chars(lit.data(), lit.data() + lit.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
        if (atLeastOne(lit)) {
            if (!overflow_)
                overflow_ = "cannot unmarshal number " + std::string(lit) + " into a floating-point number";
            return {};  // the value stays null
        }
        // Too small for a double: zero, keeping the sign.
        d = negative ? -0.0 : 0.0;
    }
    out.data.emplace<double>(d);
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

// Reads `"name"` and the `:` after it: a new member of the innermost open
// object, whose value is read next.
Step Parser::readKey() {
    if (atEnd() || s_[pos_] != '"') return invalid("looking for beginning of object key string");
    const auto key = readString();
    if (!key) return std::unexpected(std::move(key.error()));
    members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(*key), std::tuple<>());
    skipSpace();
    if (atEnd() || s_[pos_] != ':') return invalid("after object key");
    ++pos_;
    return {};
}

// Opens an array or object at pos_; true when it closes at once.
std::expected<bool, ParseError> Parser::open(bool object) {
    if (open_.size() >= kMaxDepth) return invalid("exceeded max depth");
    ++pos_;
    open_.push_back({object, object ? members_.size() : elements_.size()});
    skipSpace();
    if (!atEnd() && s_[pos_] == (object ? '}' : ']')) {
        ++pos_;
        close();
        return true;
    }
    if (object) {
        if (auto read = readKey(); !read) return std::unexpected(std::move(read.error()));
    }
    return false;
}

// Makes the innermost open container a value, in its place in the one
// around it.
void Parser::close() {
    const Open f = open_.back();
    open_.pop_back();
    if (!f.object) {
        const auto first = elements_.begin() + static_cast<std::ptrdiff_t>(f.start);
        List list(std::make_move_iterator(first), std::make_move_iterator(elements_.end()));
        elements_.erase(first, elements_.end());
        slot().data.emplace<List>(std::move(list));
        return;
    }
    if (open_.empty()) {
        // The top-level object: its members are all there are, and become
        // its table as they stand.
        top_.data.emplace<Table>(std::move(members_));
        members_.clear();
        return;
    }
    const auto first = members_.begin() + static_cast<std::ptrdiff_t>(f.start);
    std::vector<Table::value_type> entries(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
    members_.erase(first, members_.end());
    slot().data.emplace<Table>(std::move(entries));  // a later member wins
}

// Reads the value that is due, or opens the array or object that it
// begins; true when the value is finished.
std::expected<bool, ParseError> Parser::beginValue() {
    skipSpace();
    if (atEnd()) return reject(std::string(kUnexpectedEnd));
    const char c = s_[pos_];
    Step read;
    switch (c) {
        case '{':
        case '[':
            return open(c == '{');
        case '"': {
            const auto str = readString();
            if (!str) return std::unexpected(std::move(str.error()));
            slot().data.emplace<std::string>(*str);
            return true;
        }
        case 't':
            if (read = readLiteral("true"); read) slot().data.emplace<bool>(true);
            break;
        case 'f':
            if (read = readLiteral("false"); read) slot().data.emplace<bool>(false);
            break;
        case 'n':
            if (read = readLiteral("null"); read) slot() = Value();
            break;
        default:
            if (c != '-' && !json::isDigit(c)) return invalid("looking for beginning of value");
            read = readNumber();
            break;
    }
    if (!read) return std::unexpected(std::move(read.error()));
    return true;
}

// After a finished value: a separator and the next member or element, or
// the end of the innermost container, which finishes another value, and so
// on outwards. True when another value is due, false when the top-level
// value is finished.
std::expected<bool, ParseError> Parser::finishValue() {
    while (!open_.empty()) {
        const bool object = open_.back().object;
        skipSpace();
        if (atEnd()) return reject(std::string(kUnexpectedEnd));
        const char next = s_[pos_];
        if (next == ',') {
            ++pos_;
            if (object) {
                skipSpace();
                if (auto read = readKey(); !read) return std::unexpected(std::move(read.error()));
            }
            return true;
        }
        if (next != (object ? '}' : ']'))
            return invalid(object ? "after object key:value pair" : "after array element");
        ++pos_;
        close();
    }
    return false;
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
        const auto finished = beginValue();
        if (!finished) return std::unexpected(std::move(finished.error()));
        if (!*finished) continue;
        const auto more = finishValue();
        if (!more) return std::unexpected(std::move(more.error()));
        due = *more;
    }
    if (auto end = endOfText(); !end) return std::unexpected(std::move(end.error()));
    return topLevel();
}

}  // namespace

ReadResult readJson(std::string_view content, const os::Environment&) { return Parser(content).run(); }

}  // namespace config::formats
