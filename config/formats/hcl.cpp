// HCL of the first generation: the native syntax and its JSON form.
//
// Both syntaxes feed one builder. The parsers keep an explicit stack of open
// bodies and lists instead of recursing, so reading costs heap, not stack.
// The depth is capped all the same, as for the other formats: whoever copies
// or compares the finished value does so recursively.
#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/formats/entries.h"
#include "config/formats/reader.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace config::formats {
namespace {

// A rejection's message, or none.
using Problem = std::optional<std::string>;

constexpr std::size_t kMaxDepth = 10000;

struct Pos {
    int line = 1;
    int column = 1;
};

std::string at(Pos p, std::string_view problem) {
    std::string out = "At ";
    out += std::to_string(p.line);
    out += ':';
    out += std::to_string(p.column);
    out += ": ";
    out += problem;
    return out;
}

bool isAsciiDigit(char32_t r) { return r >= '0' && r <= '9'; }
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool isLetter(char32_t r) {
    if ((r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || r == '_') return true;
    if (r < 0x80) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
            return true;
        default:
            return false;
    }
}

bool isDigit(char32_t r) {
    if (r < 0x80) return isAsciiDigit(r);
    return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_ND;
}

// ---------------------------------------------------------------------------
// Numbers. Literals are kept as written until the key they land on decides
// what they become.

// An optional sign, then "0x" and hex digits, a leading "0" and octal
// digits, or decimal digits.
bool parseWhole(std::string_view s, std::int64_t& out) {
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
    if (s.empty()) return false;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t v = 0;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (base == 16 && isHexDigit(c)) {
            d = static_cast<unsigned>(hexValue(c));
        } else {
            return false;
        }
        if (d >= base) return false;
        if (v > (limit - d) / base) return false;
        v = v * base + d;
    }
    out = negative ? static_cast<std::int64_t>(-v) : static_cast<std::int64_t>(v);
    return true;
}

// A decimal literal with a fraction or an exponent (or a plain decimal
// whole number). Too large fails; too small rounds to zero.
bool parseFraction(std::string_view s, double& out) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ptr != s.data() + s.size()) return false;
    if (r.ec == std::errc::result_out_of_range) {
        const std::string copy(s);
        v = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(v)) return false;
    } else if (r.ec != std::errc()) {
        return false;
    }
    out = v;
    return true;
}

// A whole-number literal read as a floating-point number, keeping the base
// it was written in.
bool wholeAsDouble(std::string_view s, double& out) {
    std::string_view digits = s;
    if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
    if (digits.size() > 1 && digits[0] == '0') {
        std::int64_t i;
        if (!parseWhole(s, i)) return false;
        out = static_cast<double>(i);
        return true;
    }
    return parseFraction(s, out);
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
    std::string text;  // identifier, decoded string, heredoc value or number literal
    Pos pos;
};

std::string tokenName(const Token& t) {
    switch (t.type) {
        case Tok::Eof: return "end of file";
        case Tok::Ident: return "identifier " + t.text;
        case Tok::Bool: return "bool " + t.text;
        case Tok::String: return "string " + text::quote(t.text);
        case Tok::Heredoc: return "heredoc";
        case Tok::Whole:
        case Tok::Fraction: return "number " + t.text;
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

// A cursor over the content that knows its line and column.
class Cursor {
public:
    explicit Cursor(std::string_view src) : src_(src) {}

    bool atEnd() const { return off_ >= src_.size(); }
    char peek(std::size_t ahead = 0) const { return off_ + ahead < src_.size() ? src_[off_ + ahead] : '\0'; }
    Pos pos() const { return pos_; }
    std::size_t offset() const { return off_; }

    // The rune at the cursor; the content is known to be valid UTF-8.
    text::Decoded rune() const { return text::decodeRune(src_.substr(off_)); }

    void advance(std::size_t bytes = 1) {
        for (std::size_t end = off_ + bytes; off_ < end && off_ < src_.size(); ++off_) {
            const auto b = static_cast<unsigned char>(src_[off_]);
            if (b == '\n') {
                ++pos_.line;
                pos_.column = 1;
            } else if ((b & 0xC0) != 0x80) {
                ++pos_.column;
            }
        }
    }
    void advanceTo(std::size_t offset) { advance(offset - off_); }
    std::string_view slice(std::size_t from, std::size_t to) const { return src_.substr(from, to - from); }
    std::string_view src() const { return src_; }

private:
    std::string_view src_;
    std::size_t off_ = 0;
    Pos pos_;
};

// Every byte must belong to valid UTF-8, and NUL is refused everywhere, in
// comments too.
bool checkEncoding(std::string_view src, std::string& error) {
    Cursor c(src);
    while (!c.atEnd()) {
        if (c.peek() == '\0') {
            error = at(c.pos(), "unexpected null character (0x00)");
            return false;
        }
        const text::Decoded d = c.rune();
        if (!d.valid) {
            error = at(c.pos(), "illegal UTF-8 encoding");
            return false;
        }
        c.advance(d.size);
    }
    return true;
}

// ---------------------------------------------------------------------------
// What both scanners share: the cursor over the text and the first error.

class ScannerBase {
protected:
    ScannerBase(std::string_view src, std::string& error) : c_(src), error_(error) {}

    bool fail(Pos p, std::string_view problem) {
        error_ = at(p, problem);
        return false;
    }

    bool single(Token& t, Tok type) {
        t.type = type;
        c_.advance();
        return true;
    }

    Cursor c_;
    std::string& error_;
};

// ---------------------------------------------------------------------------
// The native scanner.

class NativeScanner : private ScannerBase {
public:
    NativeScanner(std::string_view src, std::string& error) : ScannerBase(src, error) {}

    bool next(Token& t) {
        t.text.clear();
        if (!skipBlanksAndComments()) return false;
        t.pos = c_.pos();
        if (c_.atEnd()) {
            t.type = Tok::Eof;
            return true;
        }
        const text::Decoded r = c_.rune();
        if (isLetter(r.rune)) return identifier(t);
        if (isAsciiDigit(r.rune)) return number(t);
        switch (c_.peek()) {
            case '"':
                t.type = Tok::String;
                return string(t.text);
            case '<':
                t.type = Tok::Heredoc;
                return heredoc(t.text);
            case '-':
                if (isAsciiDigit(static_cast<unsigned char>(c_.peek(1)))) return number(t);
                return fail(c_.pos(), "unexpected \"-\"");
            case '{': return single(t, Tok::LBrace);
            case '}': return single(t, Tok::RBrace);
            case '[': return single(t, Tok::LBrack);
            case ']': return single(t, Tok::RBrack);
            case ',': return single(t, Tok::Comma);
            case '=': return single(t, Tok::Assign);
            default: return fail(c_.pos(), "illegal char");
        }
    }

private:

    bool skipBlanksAndComments() {
        for (;;) {
            const char ch = c_.peek();
            if (c_.atEnd()) return true;
            if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
                c_.advance();
            } else if (ch == '#' || (ch == '/' && c_.peek(1) == '/')) {
                while (!c_.atEnd() && c_.peek() != '\n') c_.advance();
            } else if (ch == '/' && c_.peek(1) == '*') {
                const Pos start = c_.pos();
                const std::size_t end = c_.src().find("*/", c_.offset() + 2);
                if (end == std::string_view::npos) return fail(start, "comment not terminated");
                c_.advanceTo(end + 2);
            } else if (ch == '/') {
                return fail(c_.pos(), "expected '/' for comment");
            } else {
                return true;
            }
        }
    }

    bool identifier(Token& t) {
        const std::size_t start = c_.offset();
        while (!c_.atEnd()) {
            const text::Decoded r = c_.rune();
            if (!isLetter(r.rune) && !isDigit(r.rune) && r.rune != '-' && r.rune != '.') break;
            c_.advance(r.size);
        }
        t.text = c_.slice(start, c_.offset());
        t.type = t.text == "true" || t.text == "false" ? Tok::Bool : Tok::Ident;
        return true;
    }

    void digits() {
        while (isAsciiDigit(static_cast<unsigned char>(c_.peek()))) c_.advance();
    }

    // Scans a number literal; its value is worked out where it is used.
    bool number(Token& t) {
        const std::size_t start = c_.offset();
        if (c_.peek() == '-') c_.advance();
        t.type = Tok::Whole;
        if (c_.peek() == '0' && (c_.peek(1) == 'x' || c_.peek(1) == 'X')) {
            c_.advance(2);
            if (!isHexDigit(c_.peek())) return fail(t.pos, "illegal hexadecimal number");
            while (isHexDigit(c_.peek())) c_.advance();
            t.text = c_.slice(start, c_.offset());
            return true;
        }
        const bool octal = c_.peek() == '0';
        const std::size_t intStart = c_.offset();
        digits();
        const std::string_view whole = c_.slice(intStart, c_.offset());
        if (c_.peek() == '.') {
            t.type = Tok::Fraction;
            c_.advance();
            digits();
        }
        if (c_.peek() == 'e' || c_.peek() == 'E') {
            t.type = Tok::Fraction;
            c_.advance();
            if (c_.peek() == '+' || c_.peek() == '-') c_.advance();
            if (!isAsciiDigit(static_cast<unsigned char>(c_.peek()))) return fail(t.pos, "illegal exponent");
            digits();
        }
        if (t.type == Tok::Whole && octal && whole.find_first_of("89") != std::string_view::npos)
            return fail(t.pos, "illegal octal number");
        t.text = c_.slice(start, c_.offset());
        return true;
    }

    bool hexDigits(int count, std::uint32_t& v) {
        v = 0;
        for (int i = 0; i < count; ++i) {
            if (!isHexDigit(c_.peek())) return fail(c_.pos(), "illegal char escape");
            v = v * 16 + static_cast<std::uint32_t>(hexValue(c_.peek()));
            c_.advance();
        }
        return true;
    }

    bool escape(std::string& out) {
        const Pos p = c_.pos();
        c_.advance();  // the backslash
        if (c_.atEnd()) return fail(p, "literal not terminated");
        const char ch = c_.peek();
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
            c_.advance();
            return true;
        }
        std::uint32_t v = 0;
        if (ch >= '0' && ch <= '7') {
            for (int i = 0; i < 3; ++i) {
                const char d = c_.peek();
                if (d < '0' || d > '7') return fail(p, "illegal char escape");
                v = v * 8 + static_cast<std::uint32_t>(d - '0');
                c_.advance();
            }
            if (v > 255) return fail(p, "illegal char escape");
            out += static_cast<char>(v);
            return true;
        }
        if (ch == 'x') {
            c_.advance();
            if (!hexDigits(2, v)) return false;
            out += static_cast<char>(v);
            return true;
        }
        if (ch == 'u' || ch == 'U') {
            c_.advance();
            if (!hexDigits(ch == 'u' ? 4 : 8, v)) return false;
            if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return fail(p, "illegal char escape");
            text::appendUtf8(out, v);
            return true;
        }
        return fail(p, "illegal char escape");
    }

    // A quoted string. "${" opens an interpolation that is copied as it
    // stands, braces balanced; quotes and line ends inside it do not end
    // the string.
    bool string(std::string& out) {
        const Pos start = c_.pos();
        c_.advance();
        int braces = 0;
        for (;;) {
            if (c_.atEnd()) return fail(start, "literal not terminated");
            const char ch = c_.peek();
            if (braces > 0) {
                if (ch == '{') ++braces;
                if (ch == '}') --braces;
                out += ch;
                c_.advance();
                continue;
            }
            if (ch == '"') {
                c_.advance();
                return true;
            }
            if (ch == '\n') return fail(start, "literal not terminated");
            if (ch == '\\') {
                if (!escape(out)) return false;
                continue;
            }
            if (ch == '$' && c_.peek(1) == '{') {
                out += "${";
                c_.advance(2);
                braces = 1;
                continue;
            }
            out += ch;
            c_.advance();
        }
    }

    // "<<ID" or "<<-ID" at the end of a line, then lines up to one that
    // holds only ID (blanks ahead of it allowed) and a line feed.
    bool heredoc(std::string& out) {
        const Pos start = c_.pos();
        c_.advance();
        if (c_.peek() != '<') return fail(start, "heredoc expected second '<'");
        c_.advance();
        const bool indented = c_.peek() == '-';
        if (indented) c_.advance();
        const std::size_t idStart = c_.offset();
        while (!c_.atEnd()) {
            const text::Decoded r = c_.rune();
            if (!isLetter(r.rune) && !isDigit(r.rune)) break;
            c_.advance(r.size);
        }
        const std::string_view id = c_.slice(idStart, c_.offset());
        if (c_.atEnd()) return fail(start, "heredoc not terminated");
        if (c_.peek() != '\n') return fail(c_.pos(), "invalid characters in heredoc anchor");
        if (id.empty()) return fail(start, "zero-length heredoc anchor");
        c_.advance();

        const std::string_view src = c_.src();
        const std::size_t bodyStart = c_.offset();
        std::size_t lineStart = bodyStart;
        std::string_view indent;
        for (;;) {
            const std::size_t lineEnd = src.find('\n', lineStart);
            if (lineEnd == std::string_view::npos) return fail(start, "heredoc not terminated");
            const std::string_view line = src.substr(lineStart, lineEnd - lineStart);
            const std::size_t lead = std::min(line.find_first_not_of(" \t"), line.size());
            if (line.substr(lead) == id) {
                indent = line.substr(0, lead);
                break;
            }
            lineStart = lineEnd + 1;
        }
        const std::string_view body = src.substr(bodyStart, lineStart - bodyStart);
        c_.advanceTo(lineStart + indent.size() + id.size() + 1);

        if (!indented) {
            out.assign(body);
            out += indent;
            return true;
        }
        // "<<-": the closing line's blanks come off every line when every
        // line starts with them, else only off the end.
        bool everyLine = true;
        for (std::size_t p = 0; p < body.size();) {
            const std::size_t e = body.find('\n', p);
            if (body.substr(p, e - p).substr(0, indent.size()) != indent) {
                everyLine = false;
                break;
            }
            p = e + 1;
        }
        if (!everyLine) {
            out.assign(body);
            return true;
        }
        out.clear();
        for (std::size_t p = 0; p < body.size();) {
            const std::size_t e = body.find('\n', p);
            out += body.substr(p + indent.size(), e + 1 - p - indent.size());
            p = e + 1;
        }
        return true;
    }

};

// ---------------------------------------------------------------------------
// The JSON scanner.

class JsonScanner : private ScannerBase {
public:
    JsonScanner(std::string_view src, std::string& error) : ScannerBase(src, error) {}

    bool next(Token& t) {
        t.text.clear();
        while (!c_.atEnd()) {
            const char ch = c_.peek();
            if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') break;
            c_.advance();
        }
        t.pos = c_.pos();
        if (c_.atEnd()) {
            t.type = Tok::Eof;
            return true;
        }
        const char ch = c_.peek();
        switch (ch) {
            case '{': return single(t, Tok::LBrace);
            case '}': return single(t, Tok::RBrace);
            case '[': return single(t, Tok::LBrack);
            case ']': return single(t, Tok::RBrack);
            case ',': return single(t, Tok::Comma);
            case ':': return single(t, Tok::Colon);
            case '"':
                t.type = Tok::String;
                return string(t.text);
            default: break;
        }
        if (ch == '-' || isAsciiDigit(static_cast<unsigned char>(ch))) return number(t);
        if (ch >= 'a' && ch <= 'z') {
            const std::size_t start = c_.offset();
            while (c_.peek() >= 'a' && c_.peek() <= 'z') c_.advance();
            const std::string_view word = c_.slice(start, c_.offset());
            if (word == "true" || word == "false") {
                t.type = Tok::Bool;
                t.text = word;
                return true;
            }
            if (word == "null") {
                t.type = Tok::Null;
                return true;
            }
            return fail(t.pos, "invalid literal " + std::string(word));
        }
        return fail(t.pos, "illegal char");
    }

private:

    bool digits() {
        if (!isAsciiDigit(static_cast<unsigned char>(c_.peek()))) return false;
        while (isAsciiDigit(static_cast<unsigned char>(c_.peek()))) c_.advance();
        return true;
    }

    bool number(Token& t) {
        const std::size_t start = c_.offset();
        t.type = Tok::Whole;
        if (c_.peek() == '-') c_.advance();
        if (c_.peek() == '0') {
            c_.advance();
        } else if (!digits()) {
            return fail(t.pos, "invalid number");
        }
        if (c_.peek() == '.') {
            t.type = Tok::Fraction;
            c_.advance();
            if (!digits()) return fail(t.pos, "invalid number");
        }
        if (c_.peek() == 'e' || c_.peek() == 'E') {
            t.type = Tok::Fraction;
            c_.advance();
            if (c_.peek() == '+' || c_.peek() == '-') c_.advance();
            if (!digits()) return fail(t.pos, "invalid number");
        }
        t.text = c_.slice(start, c_.offset());
        return true;
    }

    bool hex4(std::uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            if (!isHexDigit(c_.peek())) return false;
            v = v * 16 + static_cast<std::uint32_t>(hexValue(c_.peek()));
            c_.advance();
        }
        return true;
    }

    bool string(std::string& out) {
        const Pos start = c_.pos();
        c_.advance();
        for (;;) {
            if (c_.atEnd()) return fail(start, "literal not terminated");
            const char ch = c_.peek();
            if (ch == '"') {
                c_.advance();
                return true;
            }
            if (static_cast<unsigned char>(ch) < 0x20) return fail(c_.pos(), "control character in string");
            if (ch != '\\') {
                out += ch;
                c_.advance();
                continue;
            }
            const Pos p = c_.pos();
            c_.advance();
            const char e = c_.peek();
            c_.advance();
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t v;
                    if (!hex4(v)) return fail(p, "illegal char escape");
                    if (v >= 0xD800 && v <= 0xDBFF && c_.peek() == '\\' && c_.peek(1) == 'u') {
                        // A surrogate pair; a lone half becomes U+FFFD.
                        Cursor save = c_;
                        c_.advance(2);
                        std::uint32_t low;
                        if (hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                            v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            c_ = save;
                        }
                    }
                    text::appendUtf8(out, v);  // a lone surrogate comes out as U+FFFD
                    break;
                }
                default: return fail(p, "illegal char escape");
            }
        }
    }

};

// ---------------------------------------------------------------------------
// The builder: values as they are parsed, and how they join their table.

struct Item {
    enum class Kind : std::uint8_t { Text, Heredoc, Whole, Fraction, Boolean, Object, List };
    Kind kind = Kind::Text;
    std::string text;  // Text, Heredoc: the value; Whole, Fraction: the literal
    bool flag = false;
    Table table;
    List list;
    Pos pos;
};

std::string describeItem(const Item& item) {
    switch (item.kind) {
        case Item::Kind::Text: return "string " + text::quote(item.text);
        case Item::Kind::Heredoc: return "heredoc " + text::quote(item.text);
        case Item::Kind::Whole:
        case Item::Kind::Fraction: return "number " + item.text;
        case Item::Kind::Boolean: return item.flag ? "bool true" : "bool false";
        case Item::Kind::Object: return "object";
        case Item::Kind::List: return "list";
    }
    return {};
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
    IndexedEntries entries;  // a body's, looked up as keys repeat
    std::set<std::string, std::less<>> tableLists;  // keys whose list came from blocks or objects
    std::vector<std::string> keys;                   // the item whose value is being read
    List list;
};

class Builder {
public:
    explicit Builder(std::string& error) : error_(error) {}

    std::vector<Frame> stack;

    bool fail(Pos p, std::string_view problem) {
        error_ = at(p, problem);
        return false;
    }

    bool push(Frame::Kind kind, std::size_t levels, Pos p) {
        const std::size_t level = (stack.empty() ? 0 : stack.back().level) + levels;
        if (level > kMaxDepth) return fail(p, "exceeded max depth of " + std::to_string(kMaxDepth));
        Frame& f = stack.emplace_back();
        f.kind = kind;
        f.level = level;
        return true;
    }

    // Pops the open body or list and hands it to the frame below.
    bool close(Pos p) {
        Item item;
        item.pos = p;
        if (stack.back().kind == Frame::Kind::Body) {
            item.kind = Item::Kind::Object;
            item.table = stack.back().entries.take();
        } else {
            item.kind = Item::Kind::List;
            item.list = std::move(stack.back().list);
        }
        stack.pop_back();
        return deliver(std::move(item));
    }

    // A finished value joins the open body (under its pending keys) or list.
    bool deliver(Item&& item) {
        Frame& f = stack.back();
        if (f.kind == Frame::Kind::List) {
            Value v;
            if (!element(std::move(item), v)) return false;
            f.list.push_back(std::move(v));
            return true;
        }
        // Labels nest one level each: a "b" { ... } is a { b { ... } }.
        for (std::size_t i = f.keys.size(); i-- > 1;) {
            List wrapped;
            wrapped.emplace_back(std::move(item.table));
            Table outer;
            outer.append(std::move(f.keys[i]), Value(std::move(wrapped)));
            item.table = std::move(outer);
        }
        return merge(f, f.keys[0], std::move(item));
    }

private:
    bool plain(Item&& item, Value& out) {
        switch (item.kind) {
            case Item::Kind::Text:
            case Item::Kind::Heredoc:
                out = Value(std::move(item.text));
                return true;
            case Item::Kind::Whole: {
                std::int64_t i;
                if (!parseWhole(item.text, i)) return fail(item.pos, "integer " + item.text + " out of range");
                out = Value(i);
                return true;
            }
            case Item::Kind::Fraction: {
                double d;
                if (!parseFraction(item.text, d)) return fail(item.pos, "number " + item.text + " out of range");
                out = Value(d);
                return true;
            }
            case Item::Kind::Boolean:
                out = Value(item.flag);
                return true;
            case Item::Kind::Object:
            case Item::Kind::List:
                break;
        }
        return false;
    }

    // A list element: an object is a bare table here.
    bool element(Item&& item, Value& out) {
        if (item.kind == Item::Kind::Object) {
            out = Value(std::move(item.table));
            return true;
        }
        if (item.kind == Item::Kind::List) {
            out = Value(std::move(item.list));
            return true;
        }
        return plain(std::move(item), out);
    }

    std::string path(std::string_view key) const {
        std::string out = "root";
        for (std::size_t i = 0; i + 1 < stack.size(); ++i) {
            const Frame& f = stack[i];
            if (f.kind == Frame::Kind::List) {
                out += '[' + std::to_string(f.list.size()) + ']';
            } else {
                for (const std::string& k : f.keys) out += '.' + k;
            }
        }
        out += '.';
        out += key;
        return out;
    }

    bool misfit(std::string_view key, const Item& item, std::string_view kind) {
        error_ = path(key) + ": cannot read " + describeItem(item) + " into " + std::string(kind);
        return false;
    }

    // A key met again is read into what it holds so far: the kind of its
    // first value decides.
    bool merge(Frame& f, const std::string& key, Item&& item) {
        using K = Item::Kind;
        Value* found = f.entries.find(key);
        if (!found) {
            Value v;
            if (item.kind == K::Object) {
                List l;
                l.emplace_back(std::move(item.table));
                v = Value(std::move(l));
                f.tableLists.insert(key);
            } else if (item.kind == K::List) {
                v = Value(std::move(item.list));
            } else if (!plain(std::move(item), v)) {
                return false;
            }
            f.entries.add(key, std::move(v));
            return true;
        }
        Value& cur = *found;
        if (auto* l = std::get_if<List>(&cur.data)) {
            const bool tablesOnly = f.tableLists.contains(key);
            if (item.kind == K::Object) {
                l->emplace_back(std::move(item.table));
                return true;
            }
            if (item.kind != K::List) return misfit(key, item, tablesOnly ? "a list of tables" : "a list");
            if (tablesOnly) {
                for (const Value& e : item.list)
                    if (!e.is<Table>()) return misfit(key, item, "a list of tables");
            }
            for (Value& e : item.list) l->push_back(std::move(e));
            return true;
        }
        if (cur.is<std::string>()) {
            if (item.kind != K::Text && item.kind != K::Heredoc && item.kind != K::Whole)
                return misfit(key, item, "text");
            cur = Value(std::move(item.text));
            return true;
        }
        if (cur.is<std::int64_t>()) {
            std::int64_t i;
            if ((item.kind != K::Whole && item.kind != K::Text) || !parseWhole(item.text, i))
                return misfit(key, item, "an integer");
            cur = Value(i);
            return true;
        }
        if (cur.is<double>()) {
            double d;
            const bool ok = item.kind == K::Whole      ? wholeAsDouble(item.text, d)
                            : item.kind == K::Fraction ? parseFraction(item.text, d)
                                                       : false;
            if (!ok) return misfit(key, item, "a floating-point number");
            cur = Value(d);
            return true;
        }
        if (cur.is<bool>()) {
            if (item.kind != K::Boolean) return misfit(key, item, "a boolean");
            cur = Value(item.flag);
            return true;
        }
        return misfit(key, item, "its value");
    }

    std::string& error_;
};

// A scalar token as an item, or false when the token is no value.
bool scalar(Token& t, Item& item) {
    using K = Item::Kind;
    item.pos = t.pos;
    switch (t.type) {
        case Tok::String: item.kind = K::Text; break;
        case Tok::Null: item.kind = K::Text; break;
        case Tok::Heredoc: item.kind = K::Heredoc; break;
        case Tok::Whole: item.kind = K::Whole; break;
        case Tok::Fraction: item.kind = K::Fraction; break;
        case Tok::Bool:
            item.kind = K::Boolean;
            item.flag = t.text == "true";
            break;
        default: return false;
    }
    item.text = std::move(t.text);
    return true;
}

// ---------------------------------------------------------------------------
// The native parser: a list of items at the top, items in braces, values
// in square brackets.

Problem readNative(std::string_view content, Table& out) {
    // Carriage return and line feed read as a line feed.
    std::string src;
    src.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
        src += content[i];
    }
    std::string error;
    if (!checkEncoding(src, error)) return error;
    NativeScanner scanner(src, error);
    Builder b(error);
    b.stack.emplace_back().top = true;
    b.stack.back().state = Frame::State::Key;

    // A value that begins with this token: a scalar is delivered, "{" and "["
    // open a body or a list.
    enum class Began { Value, NoValue, Failed };
    const auto beginValue = [&b](Token& tok) {
        Item item;
        if (scalar(tok, item)) return b.deliver(std::move(item)) ? Began::Value : Began::Failed;
        if (tok.type == Tok::LBrace) {
            if (!b.push(Frame::Kind::Body, 1, tok.pos)) return Began::Failed;
            b.stack.back().state = Frame::State::Key;
            return Began::Value;
        }
        if (tok.type == Tok::LBrack) return b.push(Frame::Kind::List, 1, tok.pos) ? Began::Value : Began::Failed;
        return Began::NoValue;
    };

    Token t;
    bool pending = false;  // t holds a token that is to be looked at again
    for (;;) {
        if (!pending && !scanner.next(t)) return error;
        pending = false;
        Frame& f = b.stack.back();
        using S = Frame::State;
        if (f.kind == Frame::Kind::List) {
            if (f.state == S::After) {
                if (t.type == Tok::Comma) {
                    f.state = S::Value;
                    continue;
                }
                if (t.type == Tok::RBrack) {
                    if (!b.close(t.pos)) return error;
                    continue;
                }
                return at(t.pos, "expected \",\" or \"]\" in list, found " + tokenName(t));
            }
            // An element is due; a trailing comma is allowed.
            if (t.type == Tok::RBrack) {
                if (!b.close(t.pos)) return error;
                continue;
            }
            f.state = S::After;
            switch (beginValue(t)) {
                case Began::Value: continue;
                case Began::Failed: return error;
                case Began::NoValue: return at(t.pos, "unexpected " + tokenName(t) + " in list");
            }
        }
        switch (f.state) {
            case S::After:
                // Items may be separated by a comma.
                f.state = S::Key;
                pending = t.type != Tok::Comma;
                continue;
            case S::Key:
                if (t.type == Tok::Ident || t.type == Tok::String) {
                    f.keys.clear();
                    f.keys.push_back(std::move(t.text));
                    f.state = S::Keys;
                    continue;
                }
                if (t.type == Tok::Eof && f.top) {
                    out = f.entries.take();
                    return std::nullopt;
                }
                if (t.type == Tok::RBrace && !f.top) {
                    if (!b.close(t.pos)) return error;
                    continue;
                }
                if (t.type == Tok::Eof) return at(t.pos, "expected \"}\", found end of file");
                return at(t.pos, "expected a key, found " + tokenName(t));
            case S::Keys:
                if (t.type == Tok::Ident || t.type == Tok::String) {
                    f.keys.push_back(std::move(t.text));
                    continue;
                }
                if (t.type == Tok::Assign) {
                    if (f.keys.size() > 1) return at(t.pos, "nested object expected: \"{\" after the labels, found \"=\"");
                    f.state = S::Value;
                    continue;
                }
                if (t.type == Tok::LBrace) {
                    f.state = S::After;
                    if (!b.push(Frame::Kind::Body, f.keys.size(), t.pos)) return error;
                    b.stack.back().state = S::Key;
                    continue;
                }
                return at(t.pos, "expected \"=\" or \"{\" after key, found " + tokenName(t));
            case S::Value:
                f.state = S::After;
                switch (beginValue(t)) {
                    case Began::Value: continue;
                    case Began::Failed: return error;
                    case Began::NoValue:
                        if (t.type == Tok::Ident) return at(t.pos, "an unquoted word is not a value: " + t.text);
                        return at(t.pos, "expected a value, found " + tokenName(t));
                }
                break;
            case S::Start:
            case S::Colon:
                break;
        }
        return at(t.pos, "unexpected " + tokenName(t));
    }
}

// ---------------------------------------------------------------------------
// The JSON form: one object at the top; members read like assignments.

Problem readJsonForm(std::string_view content, Table& out) {
    std::string error;
    if (!checkEncoding(content, error)) return error;
    JsonScanner scanner(content, error);
    Builder b(error);

    Token t;
    if (!scanner.next(t)) return error;
    if (t.type != Tok::LBrace) return at(t.pos, "expected \"{\", found " + tokenName(t));
    b.stack.emplace_back().top = true;

    for (;;) {
        if (!scanner.next(t)) return error;
        Frame& f = b.stack.back();
        using S = Frame::State;
        // "}" or "]" where the frame may end.
        const bool closing = (f.kind == Frame::Kind::Body && t.type == Tok::RBrace &&
                              (f.state == S::Start || f.state == S::After)) ||
                             (f.kind == Frame::Kind::List && t.type == Tok::RBrack &&
                              (f.state == S::Start || f.state == S::After));
        if (closing) {
            if (f.top) {
                out = f.entries.take();
                if (!scanner.next(t)) return error;
                if (t.type != Tok::Eof) return at(t.pos, "unexpected " + tokenName(t) + " after top-level object");
                return std::nullopt;
            }
            if (!b.close(t.pos)) return error;
            continue;
        }
        if (f.state == S::After) {
            if (t.type != Tok::Comma)
                return at(t.pos, std::string("expected \",\" or ") + (f.kind == Frame::Kind::Body ? "\"}\"" : "\"]\"") +
                                     ", found " + tokenName(t));
            f.state = f.kind == Frame::Kind::Body ? S::Key : S::Value;
            continue;
        }
        if (f.kind == Frame::Kind::Body && (f.state == S::Start || f.state == S::Key)) {
            if (t.type != Tok::String) return at(t.pos, "expected a member name, found " + tokenName(t));
            f.keys.clear();
            f.keys.push_back(std::move(t.text));
            f.state = S::Colon;
            continue;
        }
        if (f.state == S::Colon) {
            if (t.type != Tok::Colon) return at(t.pos, "expected \":\", found " + tokenName(t));
            f.state = S::Value;
            continue;
        }
        // A value is due: a member's or a list element.
        f.state = S::After;
        Item item;
        if (scalar(t, item)) {
            if (!b.deliver(std::move(item))) return error;
        } else if (t.type == Tok::LBrace) {
            if (!b.push(Frame::Kind::Body, 1, t.pos)) return error;
        } else if (t.type == Tok::LBrack) {
            if (!b.push(Frame::Kind::List, 1, t.pos)) return error;
        } else {
            return at(t.pos, "expected a value, found " + tokenName(t));
        }
    }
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
    Table out;
    if (auto bad = startsWithBrace(content) ? readJsonForm(content, out) : readNative(content, out))
        return reject(std::move(*bad));
    return out;
}

}  // namespace config::formats
