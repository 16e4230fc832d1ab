// HCL of the first generation: the native syntax and its JSON form.
//
// Both syntaxes feed one builder. The parsers keep an explicit stack of open
// bodies and lists instead of recursing, so reading costs heap, not stack.
// The depth is capped all the same, as for the other formats: whoever copies
// or compares the finished value does so recursively.
//
// Tokens are views of the text, and positions are offsets until a message
// needs a line and a column. What the open bodies and lists hold waits on
// shared stacks and becomes a table or list of its exact size when it
// closes.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/formats/cursor.h"
#include "config/formats/digits.h"
#include "config/formats/json_grammar.h"
#include "config/formats/key_index.h"
#include "config/formats/limits.h"
#include "config/formats/reader.h"
#include "config/formats/words.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace config::formats {
namespace {

// A step that yields nothing but may fail.
using Step = std::expected<void, ParseError>;

// The rejection for a problem at byte `offset` of `text`.
std::unexpected<ParseError> failAt(std::string_view text, std::size_t offset, std::string_view problem) {
    const Position p = positionAt(text, offset);
    std::string out = "At ";
    out += std::to_string(p.line);
    out += ':';
    out += std::to_string(p.column);
    out += ": ";
    out += problem;
    return reject(std::move(out));
}

constexpr bool isAsciiDigit(char32_t r) { return r >= '0' && r <= '9'; }
constexpr bool isAsciiLetter(char32_t r) { return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z'); }
bool isHexDigit(char c) { return text::hexDigitValue(c) >= 0; }
// Identifiers take "_" as a letter.
bool isLetter(char32_t r) { return r == '_' || text::isLetter(r); }
bool isDigit(char32_t r) { return text::isDecimalDigit(r); }

// ASCII bytes that go on an identifier.
constexpr std::array<bool, 128> kIdentifierBytes = [] {
    std::array<bool, 128> bytes{};
    for (char32_t c = 0; c < 128; ++c)
        bytes[c] = isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '-' || c == '.';
    return bytes;
}();

// ---------------------------------------------------------------------------
// Numbers. Literals are kept as written until the key they land on decides
// what they become.

// An optional sign, then "0x" and hex digits, a leading "0" and octal
// digits, or decimal digits; nothing when that is not what `s` holds or the
// value is out of range.
std::optional<std::int64_t> parseWhole(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    unsigned base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.size() > 1 && s[0] == '0') {
        base = 8;
        s.remove_prefix(1);
    }
    const std::optional<std::uint64_t> magnitude = parseDigits(s, base);
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (!magnitude || *magnitude > limit) return std::nullopt;
    return negative ? static_cast<std::int64_t>(-*magnitude) : static_cast<std::int64_t>(*magnitude);
}

// A decimal literal with a fraction or an exponent (or a plain decimal
// whole number). Too large fails; too small rounds to zero.
std::optional<double> parseFraction(std::string_view s) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ptr != s.data() + s.size()) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        const std::string copy(s);
        v = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(v)) return std::nullopt;
    } else if (r.ec != std::errc()) {
        return std::nullopt;
    }
    return v;
}

// A whole-number literal read as a floating-point number, keeping the base
// it was written in.
std::optional<double> wholeAsDouble(std::string_view s) {
    std::string_view digits = s;
    if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
    if (digits.size() > 1 && digits[0] == '0') {
        const std::optional<std::int64_t> i = parseWhole(s);
        if (!i) return std::nullopt;
        return static_cast<double>(*i);
    }
    return parseFraction(s);
}

// ---------------------------------------------------------------------------
// Tokens and the scanning shared by both syntaxes.

enum class Tok : std::uint8_t {
    Eof,
    Ident,
    Bool,
    String,
    Heredoc,
    Whole,
    Fraction,
    Null,
    LBrace,
    RBrace,
    LBrack,
    RBrack,
    Comma,
    Assign,
    Colon,
};

struct Token {
    Tok type = Tok::Eof;
    // Identifier, decoded string, heredoc value or number literal: a view
    // of the text or of the scanner's buffer, good until the next token.
    std::string_view text;
    std::size_t at = 0;  // where it begins
};

std::string tokenName(const Token& t) {
    switch (t.type) {
        case Tok::Eof: return "end of file";
        case Tok::Ident: return "identifier " + std::string(t.text);
        case Tok::Bool: return "bool " + std::string(t.text);
        case Tok::String: return "string " + text::quote(t.text);
        case Tok::Heredoc: return "heredoc";
        case Tok::Whole:
        case Tok::Fraction: return "number " + std::string(t.text);
        case Tok::Null: return "null";
        case Tok::LBrace: return "\"{\"";
        case Tok::RBrace: return "\"}\"";
        case Tok::LBrack: return "\"[\"";
        case Tok::RBrack: return "\"]\"";
        case Tok::Comma: return "\",\"";
        case Tok::Assign: return "\"=\"";
        case Tok::Colon: return "\":\"";
    }
    return {};
}

// Every byte must belong to valid UTF-8, and NUL is refused everywhere, in
// comments too. Plain ASCII passes eight bytes at a time.
Step checkEncoding(std::string_view src) {
    for (std::size_t i = 0; i < src.size();) {
        if (i + 8 <= src.size()) {
            const std::uint64_t w = words::load(src, i);
            if ((words::equal(w, 0) | words::beyondAscii(w)) == 0) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(src[i]);
        if (c == 0) return failAt(src, i, "unexpected null character (0x00)");
        if (c < 0x80) {
            ++i;
            continue;
        }
        const text::Decoded d = text::decodeRune(src.substr(i));
        if (!d.valid) return failAt(src, i, "illegal UTF-8 encoding");
        i += d.size;
    }
    return {};
}

// ---------------------------------------------------------------------------
// What both scanners share: the text, where they are in it, and a buffer for
// the tokens whose text differs from the file's.

class ScannerBase {
protected:
    explicit ScannerBase(std::string_view src) : src_(src) {}

    bool atEnd() const { return at_ >= src_.size(); }
    // The byte `ahead` bytes on, or NUL past the end.
    char peek(std::size_t ahead = 0) const { return at_ + ahead < src_.size() ? src_[at_ + ahead] : '\0'; }
    // The character here; the text is known to be valid UTF-8.
    text::Decoded rune() const { return text::decodeRune(src_.substr(at_)); }

    std::unexpected<ParseError> fail(std::size_t offset, std::string_view problem) const {
        return failAt(src_, offset, problem);
    }

    Step single(Token& t, Tok type) {
        t.type = type;
        ++at_;
        return {};
    }

    // A string's text stays the file's own until its first escape; from
    // there it is built in the buffer. Call at a backslash: the text from
    // `copied` up to here goes into the buffer.
    void beginEscape(std::size_t copied, bool& escaped) {
        if (!escaped) buffer_.clear();
        escaped = true;
        buffer_.append(src_, copied, at_ - copied);
    }

    // Ends the string that began at `start`, at its closing quote here.
    Step endString(Token& t, std::size_t start, std::size_t copied, bool escaped) {
        if (escaped) {
            buffer_.append(src_, copied, at_ - copied);
            t.text = buffer_;
        } else {
            t.text = src_.substr(start + 1, at_ - start - 1);
        }
        ++at_;
        return {};
    }

    std::string_view src_;
    std::size_t at_ = 0;
    std::string buffer_;
};

// ---------------------------------------------------------------------------
// The native scanner.

class NativeScanner : private ScannerBase {
public:
    explicit NativeScanner(std::string_view src) : ScannerBase(src) {}

    Step next(Token& t) {
        if (auto skipped = skipBlanksAndComments(); !skipped) return skipped;
        t.at = at_;
        t.text = {};
        if (atEnd()) {
            t.type = Tok::Eof;
            return {};
        }
        const auto c = static_cast<unsigned char>(src_[at_]);
        if (c < 0x80 ? isAsciiLetter(c) || c == '_' : isLetter(rune().rune)) return identifier(t);
        if (isAsciiDigit(c)) return number(t);
        switch (c) {
            case '"': return string(t);
            case '<': return heredoc(t);
            case '-':
                if (isAsciiDigit(static_cast<unsigned char>(peek(1)))) return number(t);
                return fail(at_, "unexpected \"-\"");
            case '{': return single(t, Tok::LBrace);
            case '}': return single(t, Tok::RBrace);
            case '[': return single(t, Tok::LBrack);
            case ']': return single(t, Tok::RBrack);
            case ',': return single(t, Tok::Comma);
            case '=': return single(t, Tok::Assign);
            default: return fail(at_, "illegal char");
        }
    }

private:
    // A heredoc's opening: "<<" or "<<-", then its identifier.
    struct Anchor {
        std::string_view id;
        bool indented;  // "<<-"
    };

    Step skipBlanksAndComments() {
        while (!atEnd()) {
            const char ch = src_[at_];
            if (ch == ' ') {
                at_ = words::endOfRun(src_, at_ + 1, ' ');  // indentation comes in runs
            } else if (ch == '\t' || ch == '\n' || ch == '\r') {
                ++at_;
            } else if (ch == '#' || (ch == '/' && peek(1) == '/')) {
                const std::size_t end = src_.find('\n', at_);
                at_ = end == std::string_view::npos ? src_.size() : end;
            } else if (ch == '/' && peek(1) == '*') {
                const std::size_t end = src_.find("*/", at_ + 2);
                if (end == std::string_view::npos) return fail(at_, "comment not terminated");
                at_ = end + 2;
            } else if (ch == '/') {
                return fail(at_, "expected '/' for comment");
            } else {
                break;
            }
        }
        return {};
    }

    Step identifier(Token& t) {
        const std::size_t start = at_;
        while (!atEnd()) {
            const auto c = static_cast<unsigned char>(src_[at_]);
            if (c < 0x80) {
                if (!kIdentifierBytes[c]) break;
                ++at_;
                continue;
            }
            const text::Decoded r = rune();
            if (!isLetter(r.rune) && !isDigit(r.rune)) break;
            at_ += r.size;
        }
        t.text = src_.substr(start, at_ - start);
        t.type = t.text == "true" || t.text == "false" ? Tok::Bool : Tok::Ident;
        return {};
    }

    void digits() {
        while (isAsciiDigit(static_cast<unsigned char>(peek()))) ++at_;
    }

    // Scans a number literal; its value is worked out where it is used.
    Step number(Token& t) {
        const std::size_t start = at_;
        if (peek() == '-') ++at_;
        t.type = Tok::Whole;
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            at_ += 2;
            if (!isHexDigit(peek())) return fail(t.at, "illegal hexadecimal number");
            while (isHexDigit(peek())) ++at_;
            t.text = src_.substr(start, at_ - start);
            return {};
        }
        const bool octal = peek() == '0';
        const std::size_t intStart = at_;
        digits();
        const std::string_view whole = src_.substr(intStart, at_ - intStart);
        if (peek() == '.') {
            t.type = Tok::Fraction;
            ++at_;
            digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            t.type = Tok::Fraction;
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!isAsciiDigit(static_cast<unsigned char>(peek()))) return fail(t.at, "illegal exponent");
            digits();
        }
        if (t.type == Tok::Whole && octal && whole.find_first_of("89") != std::string_view::npos)
            return fail(t.at, "illegal octal number");
        t.text = src_.substr(start, at_ - start);
        return {};
    }

    // `count` hexadecimal digits of an escape as a code point.
    std::expected<std::uint32_t, ParseError> hexDigits(int count) {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            const int d = text::hexDigitValue(peek());
            if (d < 0) return fail(at_, "illegal char escape");
            v = v * 16 + static_cast<std::uint32_t>(d);
            ++at_;
        }
        return v;
    }

    Step escape(std::string& out) {
        const std::size_t p = at_;
        ++at_;  // the backslash
        if (atEnd()) return fail(p, "literal not terminated");
        const char ch = src_[at_];
        char simple = 0;
        switch (ch) {
            case 'a': simple = '\a'; break;
            case 'b': simple = '\b'; break;
            case 'f': simple = '\f'; break;
            case 'n': simple = '\n'; break;
            case 'r': simple = '\r'; break;
            case 't': simple = '\t'; break;
            case 'v': simple = '\v'; break;
            case '\\': simple = '\\'; break;
            case '"': simple = '"'; break;
            default: break;
        }
        if (simple) {
            out += simple;
            ++at_;
            return {};
        }
        if (ch >= '0' && ch <= '7') {
            std::uint32_t v = 0;
            for (int i = 0; i < 3; ++i) {
                const char d = peek();
                if (d < '0' || d > '7') return fail(p, "illegal char escape");
                v = v * 8 + static_cast<std::uint32_t>(d - '0');
                ++at_;
            }
            if (v > 255) return fail(p, "illegal char escape");
            out += static_cast<char>(v);
            return {};
        }
        if (ch == 'x') {
            ++at_;
            const auto v = hexDigits(2);
            if (!v) return std::unexpected(v.error());
            out += static_cast<char>(*v);
            return {};
        }
        if (ch == 'u' || ch == 'U') {
            ++at_;
            const auto v = hexDigits(ch == 'u' ? 4 : 8);
            if (!v) return std::unexpected(v.error());
            if (*v > 0x10FFFF || text::isHighSurrogate(*v) || text::isLowSurrogate(*v))
                return fail(p, "illegal char escape");
            text::appendUtf8(out, *v);
            return {};
        }
        return fail(p, "illegal char escape");
    }

    // From `i` on, the first byte that a string's text does not simply go on
    // with: a quote, a backslash, a line feed or a "$".
    std::size_t plainRun(std::size_t i) const {
        for (; i + 8 <= src_.size(); i += 8) {
            const std::uint64_t w = words::load(src_, i);
            if (const std::uint64_t m =
                    words::equal(w, '"') | words::equal(w, '\\') | words::equal(w, '\n') | words::equal(w, '$'))
                return i + words::first(m);
        }
        while (i < src_.size() && src_[i] != '"' && src_[i] != '\\' && src_[i] != '\n' && src_[i] != '$') ++i;
        return i;
    }

    // A quoted string. "${" opens an interpolation that is copied as it
    // stands, braces balanced; quotes and line ends inside it do not end
    // the string. Without escapes its text is the file's own.
    Step string(Token& t) {
        t.type = Tok::String;
        const std::size_t start = at_;
        ++at_;
        std::size_t copied = at_;  // the text before it is in the buffer
        bool escaped = false;
        int braces = 0;
        for (;;) {
            if (braces == 0) at_ = plainRun(at_);
            if (atEnd()) return fail(start, "literal not terminated");
            const char ch = src_[at_];
            if (braces > 0) {
                if (ch == '{') ++braces;
                if (ch == '}') --braces;
                ++at_;
                continue;
            }
            if (ch == '"') break;
            if (ch == '\n') return fail(start, "literal not terminated");
            if (ch == '\\') {
                beginEscape(copied, escaped);
                if (auto decoded = escape(buffer_); !decoded) return decoded;
                copied = at_;
                continue;
            }
            if (ch == '$' && peek(1) == '{') {
                at_ += 2;
                braces = 1;
                continue;
            }
            ++at_;
        }
        return endString(t, start, copied, escaped);
    }

    // "<<ID" or "<<-ID" at the end of a line, then lines up to one that
    // holds only ID (blanks ahead of it allowed) and a line feed.
    Step heredoc(Token& t) {
        t.type = Tok::Heredoc;
        const std::size_t start = at_;
        const auto anchor = heredocAnchor(start);
        if (!anchor) return std::unexpected(anchor.error());
        const std::size_t bodyStart = at_;
        const auto closer = heredocCloser(anchor->id, start);
        if (!closer) return std::unexpected(closer.error());
        const std::string_view closing = src_.substr(*closer);
        const std::size_t indent = closing.find_first_not_of(" \t");
        at_ = *closer + indent + anchor->id.size() + 1;
        t.text = heredocValue(src_.substr(bodyStart, *closer - bodyStart), closing.substr(0, indent), anchor->indented);
        return {};
    }

    // Reads "<<", an optional "-" and the identifier, up to and with the
    // line feed after it.
    std::expected<Anchor, ParseError> heredocAnchor(std::size_t start) {
        ++at_;
        if (peek() != '<') return fail(start, "heredoc expected second '<'");
        ++at_;
        const bool indented = peek() == '-';
        if (indented) ++at_;
        const std::size_t idStart = at_;
        while (!atEnd()) {
            const text::Decoded r = rune();
            if (!isLetter(r.rune) && !isDigit(r.rune)) break;
            at_ += r.size;
        }
        const std::string_view id = src_.substr(idStart, at_ - idStart);
        if (atEnd()) return fail(start, "heredoc not terminated");
        if (peek() != '\n') return fail(at_, "invalid characters in heredoc anchor");
        if (id.empty()) return fail(start, "zero-length heredoc anchor");
        ++at_;
        return Anchor{id, indented};
    }

    // The offset of the line that closes the heredoc: blanks, the
    // identifier, and a line feed.
    std::expected<std::size_t, ParseError> heredocCloser(std::string_view id, std::size_t start) const {
        for (std::size_t lineStart = at_;;) {
            const std::size_t lineEnd = src_.find('\n', lineStart);
            if (lineEnd == std::string_view::npos) return fail(start, "heredoc not terminated");
            const std::string_view line = src_.substr(lineStart, lineEnd - lineStart);
            const std::size_t lead = std::min(line.find_first_not_of(" \t"), line.size());
            if (line.substr(lead) == id) return lineStart;
            lineStart = lineEnd + 1;
        }
    }

    // The value of a heredoc's lines: with "<<" they stand as they are and
    // the closing line's blanks follow them (in the file, they do); with
    // "<<-" those blanks come off every line when every line starts with
    // them, else only off the end.
    std::string_view heredocValue(std::string_view body, std::string_view indent, bool indented) {
        if (!indented) return std::string_view(body.data(), body.size() + indent.size());
        for (std::size_t p = 0; p < body.size();) {
            const std::size_t e = body.find('\n', p);
            if (body.substr(p, e - p).substr(0, indent.size()) != indent) return body;
            p = e + 1;
        }
        buffer_.clear();
        for (std::size_t p = 0; p < body.size();) {
            const std::size_t e = body.find('\n', p);
            buffer_ += body.substr(p + indent.size(), e + 1 - p - indent.size());
            p = e + 1;
        }
        return buffer_;
    }
};

// ---------------------------------------------------------------------------
// The JSON scanner.

class JsonScanner : private ScannerBase {
public:
    explicit JsonScanner(std::string_view src) : ScannerBase(src) {}

    Step next(Token& t) {
        while (!atEnd()) {
            const char ch = src_[at_];
            if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') break;
            ++at_;
        }
        t.at = at_;
        t.text = {};
        if (atEnd()) {
            t.type = Tok::Eof;
            return {};
        }
        const char ch = src_[at_];
        switch (ch) {
            case '{': return single(t, Tok::LBrace);
            case '}': return single(t, Tok::RBrace);
            case '[': return single(t, Tok::LBrack);
            case ']': return single(t, Tok::RBrack);
            case ',': return single(t, Tok::Comma);
            case ':': return single(t, Tok::Colon);
            case '"': return string(t);
            default: break;
        }
        if (ch == '-' || isAsciiDigit(static_cast<unsigned char>(ch))) return number(t);
        if (ch >= 'a' && ch <= 'z') return literal(t);
        return fail(t.at, "illegal char");
    }

private:
    Step number(Token& t) {
        const auto number = json::scanNumber(src_, at_);
        if (!number) return fail(t.at, "invalid number");
        t.type = number->integral ? Tok::Whole : Tok::Fraction;
        t.text = src_.substr(at_, number->end - at_);
        at_ = number->end;
        return {};
    }

    // A word in lower case: true, false or null.
    Step literal(Token& t) {
        const std::size_t start = at_;
        while (peek() >= 'a' && peek() <= 'z') ++at_;
        const std::string_view word = src_.substr(start, at_ - start);
        if (word == "true" || word == "false") {
            t.type = Tok::Bool;
            t.text = word;
            return {};
        }
        if (word == "null") {
            t.type = Tok::Null;
            return {};
        }
        return fail(t.at, "invalid literal " + std::string(word));
    }

    // Without escapes a string's text is the file's own.
    Step string(Token& t) {
        t.type = Tok::String;
        const std::size_t start = at_;
        ++at_;
        std::size_t copied = at_;  // the text before it is in the buffer
        bool escaped = false;
        for (;;) {
            if (atEnd()) return fail(start, "literal not terminated");
            const char ch = src_[at_];
            if (ch == '"') break;
            if (static_cast<unsigned char>(ch) < 0x20) return fail(at_, "control character in string");
            if (ch != '\\') {
                ++at_;
                continue;
            }
            beginEscape(copied, escaped);
            const auto end = json::decodeEscape(src_, at_, buffer_);
            if (!end) return fail(at_, "illegal char escape");
            at_ = copied = *end;
        }
        return endString(t, start, copied, escaped);
    }
};

// ---------------------------------------------------------------------------
// The builder: values as they are parsed, and how they join their table.

struct Item {
    enum class Kind : std::uint8_t { Text, Heredoc, Whole, Fraction, Boolean, Object, List };
    Kind kind = Kind::Text;
    std::string_view text;  // Text, Heredoc: the value; Whole, Fraction: the literal
    bool flag = false;
    std::size_t at = 0;  // where it begins
    Table table;         // Object
    List list;           // List
};

std::string describeItem(const Item& item) {
    switch (item.kind) {
        case Item::Kind::Text: return "string " + text::quote(item.text);
        case Item::Kind::Heredoc: return "heredoc " + text::quote(item.text);
        case Item::Kind::Whole:
        case Item::Kind::Fraction: return "number " + std::string(item.text);
        case Item::Kind::Boolean: return item.flag ? "bool true" : "bool false";
        case Item::Kind::Object: return "object";
        case Item::Kind::List: return "list";
    }
    return {};
}

// A scalar token's kind of item, or nothing when the token is no value.
std::optional<Item::Kind> scalarKind(Tok type) {
    using K = Item::Kind;
    switch (type) {
        case Tok::String:
        case Tok::Null: return K::Text;
        case Tok::Heredoc: return K::Heredoc;
        case Tok::Whole: return K::Whole;
        case Tok::Fraction: return K::Fraction;
        case Tok::Bool: return K::Boolean;
        default: return std::nullopt;
    }
}

// A scalar token as an item; its text is the token's, good until the next
// token.
Item scalar(const Token& t, Item::Kind kind) {
    Item item;
    item.kind = kind;
    item.at = t.at;
    item.text = t.text;
    item.flag = kind == Item::Kind::Boolean && t.text == "true";
    return item;
}

struct Frame {
    enum class Kind : std::uint8_t { Body, List };
    // Body: Start (JSON: first member or "}"), Key (a key is due), Keys
    // (more keys, "=" or "{"), Colon, Value, After (a separator or the end).
    // List: Start (first element or "]"), Value (an element is due), After.
    enum class State : std::uint8_t { Start, Key, Keys, Colon, Value, After };

    Kind kind = Kind::Body;
    State state = State::Start;
    bool top = false;
    std::size_t level = 0;
    std::size_t start = 0;  // a nested body's first entry, a list's first element, on the shared stacks
    std::size_t count = 0;  // a list's elements
    std::size_t keys = 0;   // the first key of the item being read, on the stack of keys
    KeyIndex index;         // a large body's
};

// Marks of a body's entry.
enum EntryMark : std::uint8_t {
    kFromBlocks = 1,  // its list came from blocks or objects: only tables may join it
    kGrown = 2,       // its list grew by later values and may hold spare room
};

// The open bodies and lists, innermost last, and how finished values join
// them.
class Builder {
public:
    explicit Builder(std::string_view src) : src_(src) {}

    // Opens the top-level body, in `state`, with room for about `items`.
    void openTop(Frame::State state, std::size_t items) {
        Frame& f = stack_.emplace_back();
        f.top = true;
        f.state = state;
        top_.reserve(items);
        topMarks_.reserve(items);
        if (items > kSearched) f.index.reserve(items);
    }

    // The innermost open body or list, whose state the parser moves on.
    Frame& current() { return stack_.back(); }

    // Opens a body `levels` deeper than the current frame (a block with
    // labels opens one level per key), in `state`.
    Step openBody(std::size_t levels, std::size_t at, Frame::State state) {
        if (auto pushed = push(Frame::Kind::Body, levels, at); !pushed) return pushed;
        stack_.back().state = state;
        return {};
    }

    Step openList(std::size_t at) { return push(Frame::Kind::List, 1, at); }

    // A value that begins with `t`: a scalar is delivered, "{" opens a body
    // that starts in `bodyState`, "[" a list. False when `t` begins no value.
    std::expected<bool, ParseError> beginValue(const Token& t, Frame::State bodyState);

    // The current body's next item begins with this key.
    void firstKey(std::string_view key) {
        keyCount_ = stack_.back().keys;
        moreKey(key);
    }
    void moreKey(std::string_view key) {
        if (keyCount_ < keys_.size())
            keys_[keyCount_].assign(key);
        else
            keys_.emplace_back(key);
        ++keyCount_;
    }
    std::size_t keyCount() const { return keyCount_ - stack_.back().keys; }

    // Closes the open body or list and hands it to the frame below.
    Step close(std::size_t at) {
        Frame& f = stack_.back();
        Item item;
        item.at = at;
        if (f.kind == Frame::Kind::Body) {
            item.kind = Item::Kind::Object;
            item.table = bodyTable(f);
        } else {
            item.kind = Item::Kind::List;
            const auto first = elements_.begin() + static_cast<std::ptrdiff_t>(f.start);
            item.list.assign(std::make_move_iterator(first), std::make_move_iterator(elements_.end()));
            elements_.erase(first, elements_.end());
        }
        keyCount_ = f.keys;
        stack_.pop_back();
        return deliver(std::move(item));
    }

    // A finished value joins the open body (under its pending keys) or list.
    Step deliver(Item&& item) {
        Frame& f = stack_.back();
        if (f.kind == Frame::Kind::List) {
            ++f.count;
            return element(std::move(item), elements_.emplace_back());
        }
        // Labels nest one level each: a "b" { ... } is a { b { ... } }.
        for (std::size_t i = keyCount_; i-- > f.keys + 1;) {
            Table outer;
            List& wrapped = outer.append(std::move(keys_[i])).data.emplace<List>();
            wrapped.emplace_back().data.emplace<Table>(std::move(item.table));
            item.table = std::move(outer);
        }
        return merge(f, keys_[f.keys], std::move(item));
    }

    // The top-level body's entries.
    Table finish() {
        Frame& f = stack_.back();
        for (std::size_t n = 0; n < top_.size(); ++n)
            if (topMarks_[n] & kGrown) top_[n].second.as<List>().shrink_to_fit();
        f.index = KeyIndex();
        return Table(std::move(top_));
    }

private:
    std::string_view src_;
    std::vector<Frame> stack_;
    // The entries of the open nested bodies, each body's after those of the
    // bodies around it, with their marks; the top-level body's on their own.
    std::vector<Table::value_type> members_;
    std::vector<std::uint8_t> marks_;
    // The top-level body's entries become its table as they stand: it may
    // be large, so it is given room at once where its size can be told.
    std::vector<Table::value_type> top_;
    std::vector<std::uint8_t> topMarks_;
    // The elements of the open lists, each list's after those of the lists
    // around it.
    std::vector<Value> elements_;
    // The keys of the item each open body is reading, each body's after
    // those of the bodies around it: the first keyCount_ of keys_, whose
    // strings are kept for the keys to come.
    std::vector<std::string> keys_;
    std::size_t keyCount_ = 0;

    Step push(Frame::Kind kind, std::size_t levels, std::size_t at) {
        const std::size_t level = (stack_.empty() ? 0 : stack_.back().level) + levels;
        if (level > kMaxDepth) return failAt(src_, at, "exceeded max depth of " + std::to_string(kMaxDepth));
        Frame& f = stack_.emplace_back();
        f.kind = kind;
        f.level = level;
        f.start = kind == Frame::Kind::Body ? members_.size() : elements_.size();
        f.keys = keyCount_;
        return {};
    }

    // A body's entries and marks, wherever they are.
    std::size_t entryCount(const Frame& f) const { return f.top ? top_.size() : members_.size() - f.start; }
    Table::value_type& entry(const Frame& f, std::size_t n) { return f.top ? top_[n] : members_[f.start + n]; }
    std::uint8_t& mark(const Frame& f, std::size_t n) { return f.top ? topMarks_[n] : marks_[f.start + n]; }

    // A closing nested body's entries as a table of their exact size.
    Table bodyTable(const Frame& f) {
        const auto first = members_.begin() + static_cast<std::ptrdiff_t>(f.start);
        for (std::size_t n = 0; n < entryCount(f); ++n)
            if (marks_[f.start + n] & kGrown) members_[f.start + n].second.as<List>().shrink_to_fit();
        std::vector<Table::value_type> entries(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
        members_.erase(first, members_.end());
        marks_.resize(f.start);
        return Table(std::move(entries));
    }

    // The number of the body's entry under `key`, or nothing. A small body
    // is searched; a larger one keeps an index.
    static constexpr std::size_t kSearched = 8;
    std::optional<std::size_t> find(Frame& f, std::string_view key) {
        const auto keyOf = [this, &f](std::size_t n) -> std::string_view { return entry(f, n).first; };
        if (!f.index.empty()) return f.index.find(key, keyOf);
        for (std::size_t n = 0, count = entryCount(f); n < count; ++n)
            if (keyOf(n) == key) return n;
        return std::nullopt;
    }

    // A new entry of the body, whose value is to be filled in.
    Value& addEntry(Frame& f, std::string_view key, std::uint8_t entryMark) {
        const std::size_t n = entryCount(f);
        auto& entries = f.top ? top_ : members_;
        entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::tuple<>());
        (f.top ? topMarks_ : marks_).push_back(entryMark);
        const auto keyOf = [this, &f](std::size_t i) -> std::string_view { return entry(f, i).first; };
        if (!f.index.empty()) {
            f.index.add(n, keyOf, true);  // its key was just searched for
        } else if (n + 1 > kSearched) {
            for (std::size_t i = 0; i <= n; ++i) f.index.add(i, keyOf);
        }
        return entries.back().second;
    }

    // A scalar's value, into `into`.
    Step plain(const Item& item, Value& into) {
        switch (item.kind) {
            case Item::Kind::Text:
            case Item::Kind::Heredoc:
                into.data.emplace<std::string>(item.text);
                return {};
            case Item::Kind::Whole:
                if (const auto i = parseWhole(item.text)) {
                    into.data.emplace<std::int64_t>(*i);
                    return {};
                }
                return failAt(src_, item.at, "integer " + std::string(item.text) + " out of range");
            case Item::Kind::Fraction:
                if (const auto d = parseFraction(item.text)) {
                    into.data.emplace<double>(*d);
                    return {};
                }
                return failAt(src_, item.at, "number " + std::string(item.text) + " out of range");
            case Item::Kind::Boolean:
                into.data.emplace<bool>(item.flag);
                return {};
            case Item::Kind::Object:
            case Item::Kind::List:
                break;
        }
        return {};
    }

    // A list element, into `into`: an object is a bare table here.
    Step element(Item&& item, Value& into) {
        if (item.kind == Item::Kind::Object) {
            into.data.emplace<Table>(std::move(item.table));
            return {};
        }
        if (item.kind == Item::Kind::List) {
            into.data.emplace<List>(std::move(item.list));
            return {};
        }
        return plain(item, into);
    }

    std::string path(std::string_view key) const {
        std::string out = "root";
        for (std::size_t i = 0; i + 1 < stack_.size(); ++i) {
            const Frame& f = stack_[i];
            if (f.kind == Frame::Kind::List) {
                out += '[' + std::to_string(f.count) + ']';
            } else {
                const std::size_t end = stack_[i + 1].keys;
                for (std::size_t k = f.keys; k < end; ++k) out += '.' + keys_[k];
            }
        }
        out += '.';
        out += key;
        return out;
    }

    std::unexpected<ParseError> misfit(std::string_view key, const Item& item, std::string_view kind) const {
        return reject(path(key) + ": cannot read " + describeItem(item) + " into " + std::string(kind));
    }

    // A key met again is read into what it holds so far: the kind of its
    // first value decides.
    Step merge(Frame& f, const std::string& key, Item&& item) {
        const std::optional<std::size_t> found = find(f, key);
        if (!found) return add(f, key, std::move(item));
        Value& cur = entry(f, *found).second;
        using K = Item::Kind;
        if (auto* l = std::get_if<List>(&cur.data)) {
            const bool tablesOnly = mark(f, *found) & kFromBlocks;
            if (item.kind == K::Object) {
                l->emplace_back().data.emplace<Table>(std::move(item.table));
                mark(f, *found) |= kGrown;
                return {};
            }
            if (item.kind != K::List) return misfit(key, item, tablesOnly ? "a list of tables" : "a list");
            List& more = item.list;
            if (tablesOnly) {
                for (const Value& e : more)
                    if (!e.is<Table>()) return misfit(key, item, "a list of tables");
            }
            l->insert(l->end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            mark(f, *found) |= kGrown;
            return {};
        }
        if (cur.is<std::string>()) {
            if (item.kind != K::Text && item.kind != K::Heredoc && item.kind != K::Whole)
                return misfit(key, item, "text");
            cur.data.emplace<std::string>(item.text);
            return {};
        }
        if (cur.is<std::int64_t>()) {
            const auto i = item.kind == K::Whole || item.kind == K::Text ? parseWhole(item.text) : std::nullopt;
            if (!i) return misfit(key, item, "an integer");
            cur.data.emplace<std::int64_t>(*i);
            return {};
        }
        if (cur.is<double>()) {
            const auto d = item.kind == K::Whole      ? wholeAsDouble(item.text)
                           : item.kind == K::Fraction ? parseFraction(item.text)
                                                      : std::nullopt;
            if (!d) return misfit(key, item, "a floating-point number");
            cur.data.emplace<double>(*d);
            return {};
        }
        if (cur.is<bool>()) {
            if (item.kind != K::Boolean) return misfit(key, item, "a boolean");
            cur.data.emplace<bool>(item.flag);
            return {};
        }
        return misfit(key, item, "its value");
    }

    // A key's first value: an object starts a list of tables.
    Step add(Frame& f, const std::string& key, Item&& item) {
        if (item.kind == Item::Kind::Object) {
            List& tables = addEntry(f, key, kFromBlocks).data.emplace<List>();
            tables.emplace_back().data.emplace<Table>(std::move(item.table));
            return {};
        }
        if (item.kind == Item::Kind::List) {
            addEntry(f, key, 0).data.emplace<List>(std::move(item.list));
            return {};
        }
        return plain(item, addEntry(f, key, 0));
    }
};

std::expected<bool, ParseError> Builder::beginValue(const Token& t, Frame::State bodyState) {
    Step begun;
    if (const std::optional<Item::Kind> kind = scalarKind(t.type))
        begun = deliver(scalar(t, *kind));
    else if (t.type == Tok::LBrace)
        begun = openBody(1, t.at, bodyState);
    else if (t.type == Tok::LBrack)
        begun = openList(t.at);
    else
        return false;
    if (!begun) return std::unexpected(std::move(begun.error()));
    return true;
}

// What a parser does after a token: read the next one, look at the same one
// again in the frame's new state, or stop with the table.
enum class Next : std::uint8_t { Token, Again, Done };
using Moved = std::expected<Next, ParseError>;

// ---------------------------------------------------------------------------
// The native parser: a list of items at the top, items in braces, values
// in square brackets.

// About how many items the top-level body holds: the lines that begin with
// a key in their first byte, as top-level items do in files that people and
// tools write, where nested items are indented. It only sizes the room
// given at once (at most a fixed share of the text's length); a file laid
// out otherwise costs the body the room to grow.
std::size_t topLevelItems(std::string_view src) {
    std::size_t items = 0;
    for (std::size_t line = 0; line < src.size();) {
        const char c = src[line];
        if (isAsciiLetter(static_cast<unsigned char>(c)) || c == '_' || c == '"') ++items;
        const std::size_t end = src.find('\n', line);
        if (end == std::string_view::npos) break;
        line = end + 1;
    }
    return std::min(items, src.size() / 8);
}

class NativeParser {
public:
    explicit NativeParser(std::string_view src) : src_(src), scanner_(src), builder_(src) {
        builder_.openTop(Frame::State::Key, topLevelItems(src));
    }

    ReadResult run() {
        Token t;
        for (Next next = Next::Token;;) {
            if (next == Next::Token) {
                if (auto scanned = scanner_.next(t); !scanned) return std::unexpected(std::move(scanned.error()));
            }
            Frame& f = builder_.current();
            const Moved moved = f.kind == Frame::Kind::List ? inList(f, t) : inBody(f, t);
            if (!moved) return std::unexpected(std::move(moved.error()));
            next = *moved;
            if (next == Next::Done) return builder_.finish();
        }
    }

private:
    std::string_view src_;
    NativeScanner scanner_;
    Builder builder_;

    std::unexpected<ParseError> fail(const Token& t, std::string_view problem) const {
        return failAt(src_, t.at, problem);
    }

    std::expected<bool, ParseError> beginValue(const Token& t) { return builder_.beginValue(t, Frame::State::Key); }

    Moved closed(const Token& t) {
        if (auto done = builder_.close(t.at); !done) return std::unexpected(std::move(done.error()));
        return Next::Token;
    }

    Moved inList(Frame& f, const Token& t) {
        using S = Frame::State;
        if (f.state == S::After) {
            if (t.type == Tok::Comma) {
                f.state = S::Value;
                return Next::Token;
            }
            if (t.type == Tok::RBrack) return closed(t);
            return fail(t, "expected \",\" or \"]\" in list, found " + tokenName(t));
        }
        // An element is due; a trailing comma is allowed.
        if (t.type == Tok::RBrack) return closed(t);
        f.state = S::After;
        const auto begun = beginValue(t);
        if (!begun) return std::unexpected(std::move(begun.error()));
        if (!*begun) return fail(t, "unexpected " + tokenName(t) + " in list");
        return Next::Token;
    }

    Moved inBody(Frame& f, const Token& t) {
        using S = Frame::State;
        switch (f.state) {
            case S::After:
                // Items may be separated by a comma.
                f.state = S::Key;
                return t.type == Tok::Comma ? Next::Token : Next::Again;
            case S::Key: return key(f, t);
            case S::Keys: return moreKeys(f, t);
            case S::Value: {
                f.state = S::After;
                const auto begun = beginValue(t);
                if (!begun) return std::unexpected(std::move(begun.error()));
                if (*begun) return Next::Token;
                if (t.type == Tok::Ident) return fail(t, "an unquoted word is not a value: " + std::string(t.text));
                return fail(t, "expected a value, found " + tokenName(t));
            }
            case S::Start:
            case S::Colon:
                break;
        }
        return fail(t, "unexpected " + tokenName(t));
    }

    // An item's first key, or the end of the body.
    Moved key(Frame& f, const Token& t) {
        if (t.type == Tok::Ident || t.type == Tok::String) {
            builder_.firstKey(t.text);
            f.state = Frame::State::Keys;
            return Next::Token;
        }
        if (t.type == Tok::Eof && f.top) return Next::Done;
        if (t.type == Tok::RBrace && !f.top) return closed(t);
        if (t.type == Tok::Eof) return fail(t, "expected \"}\", found end of file");
        return fail(t, "expected a key, found " + tokenName(t));
    }

    // After a key: more keys (labels), "=" and a value, or a block's body.
    Moved moreKeys(Frame& f, const Token& t) {
        if (t.type == Tok::Ident || t.type == Tok::String) {
            builder_.moreKey(t.text);
            return Next::Token;
        }
        if (t.type == Tok::Assign) {
            if (builder_.keyCount() > 1) return fail(t, "nested object expected: \"{\" after the labels, found \"=\"");
            f.state = Frame::State::Value;
            return Next::Token;
        }
        if (t.type == Tok::LBrace) {
            f.state = Frame::State::After;
            if (auto opened = builder_.openBody(builder_.keyCount(), t.at, Frame::State::Key); !opened)
                return std::unexpected(std::move(opened.error()));
            return Next::Token;
        }
        return fail(t, "expected \"=\" or \"{\" after key, found " + tokenName(t));
    }
};

// Carriage return and line feed read as a line feed; a text without that
// pair is read as it stands.
std::string_view withLineFeeds(std::string_view content, std::string& copy) {
    std::size_t pair = content.find("\r\n");
    if (pair == std::string_view::npos) return content;
    copy.reserve(content.size());
    std::size_t from = 0;
    for (; pair != std::string_view::npos; pair = content.find("\r\n", from)) {
        copy.append(content, from, pair - from);
        from = pair + 1;  // the line feed starts what comes next
    }
    copy.append(content, from);
    return copy;
}

ReadResult readNative(std::string_view content) {
    std::string copy;
    const std::string_view src = withLineFeeds(content, copy);
    if (auto checked = checkEncoding(src); !checked) return std::unexpected(std::move(checked.error()));
    return NativeParser(src).run();
}

// ---------------------------------------------------------------------------
// The JSON form: one object at the top; members read like assignments.

class JsonFormParser {
public:
    explicit JsonFormParser(std::string_view content) : src_(content), scanner_(content), builder_(content) {}

    ReadResult run() {
        Token t;
        if (auto scanned = scanner_.next(t); !scanned) return std::unexpected(std::move(scanned.error()));
        if (t.type != Tok::LBrace) return fail(t, "expected \"{\", found " + tokenName(t));
        builder_.openTop(Frame::State::Start, 0);
        for (;;) {
            if (auto scanned = scanner_.next(t); !scanned) return std::unexpected(std::move(scanned.error()));
            const Moved moved = step(builder_.current(), t);
            if (!moved) return std::unexpected(std::move(moved.error()));
            if (*moved == Next::Done) return end();
        }
    }

private:
    std::string_view src_;
    JsonScanner scanner_;
    Builder builder_;

    std::unexpected<ParseError> fail(const Token& t, std::string_view problem) const {
        return failAt(src_, t.at, problem);
    }

    Moved step(Frame& f, const Token& t) {
        using S = Frame::State;
        const bool body = f.kind == Frame::Kind::Body;
        // "}" or "]" where the frame may end.
        if ((f.state == S::Start || f.state == S::After) && t.type == (body ? Tok::RBrace : Tok::RBrack)) {
            if (f.top) return Next::Done;
            if (auto done = builder_.close(t.at); !done) return std::unexpected(std::move(done.error()));
            return Next::Token;
        }
        if (f.state == S::After) {
            if (t.type != Tok::Comma)
                return fail(t, std::string("expected \",\" or ") + (body ? "\"}\"" : "\"]\"") + ", found " +
                                   tokenName(t));
            f.state = body ? S::Key : S::Value;
            return Next::Token;
        }
        if (body && (f.state == S::Start || f.state == S::Key)) {
            if (t.type != Tok::String) return fail(t, "expected a member name, found " + tokenName(t));
            builder_.firstKey(t.text);
            f.state = S::Colon;
            return Next::Token;
        }
        if (f.state == S::Colon) {
            if (t.type != Tok::Colon) return fail(t, "expected \":\", found " + tokenName(t));
            f.state = S::Value;
            return Next::Token;
        }
        return value(f, t);
    }

    // A value is due: a member's or a list element.
    Moved value(Frame& f, const Token& t) {
        f.state = Frame::State::After;
        const auto begun = builder_.beginValue(t, Frame::State::Start);
        if (!begun) return std::unexpected(std::move(begun.error()));
        if (!*begun) return fail(t, "expected a value, found " + tokenName(t));
        return Next::Token;
    }

    // The top-level object has closed: nothing may follow it.
    ReadResult end() {
        Table out = builder_.finish();
        Token t;
        if (auto scanned = scanner_.next(t); !scanned) return std::unexpected(std::move(scanned.error()));
        if (t.type != Tok::Eof) return fail(t, "unexpected " + tokenName(t) + " after top-level object");
        return out;
    }
};

ReadResult readJsonForm(std::string_view content) {
    if (auto checked = checkEncoding(content); !checked) return std::unexpected(std::move(checked.error()));
    return JsonFormParser(content).run();
}

bool startsWithBrace(std::string_view content) {
    for (std::size_t i = 0; i < content.size();) {
        const text::Decoded d = text::decodeRune(content.substr(i));
        if (!d.valid || !text::isSpace(d.rune)) return d.valid && d.rune == '{';
        i += d.size;
    }
    return false;
}

}  // namespace

ReadResult readHcl(std::string_view content, const os::Environment&) {
    return startsWithBrace(content) ? readJsonForm(content) : readNative(content);
}

}  // namespace config::formats
