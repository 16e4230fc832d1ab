// HCL of the first generation: the native syntax and its JSON form.
//
// Both syntaxes feed one builder. The parsers keep an explicit stack of open
// bodies and lists instead of recursing, so reading costs heap, not stack.
// The depth is capped all the same, as for the other formats: whoever copies
// or compares the finished value does so recursively.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/formats/cursor.h"
#include "config/formats/digits.h"
#include "config/formats/entries.h"
#include "config/formats/json_grammar.h"
#include "config/formats/limits.h"
#include "config/formats/reader.h"
#include "text/quote.h"
#include "text/unicode.h"

namespace config::formats {
namespace {

// A step that yields nothing but may fail.
using Step = std::expected<void, ParseError>;

std::unexpected<ParseError> failAt(Position p, std::string_view problem) {
    std::string out = "At ";
    out += std::to_string(p.line);
    out += ':';
    out += std::to_string(p.column);
    out += ": ";
    out += problem;
    return reject(std::move(out));
}

bool isAsciiDigit(char32_t r) { return r >= '0' && r <= '9'; }
bool isHexDigit(char c) { return text::hexDigitValue(c) >= 0; }
// Identifiers take "_" as a letter.
bool isLetter(char32_t r) { return r == '_' || text::isLetter(r); }
bool isDigit(char32_t r) { return text::isDecimalDigit(r); }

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
    std::string text;  // identifier, decoded string, heredoc value or number literal
    Position pos;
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

// Every byte must belong to valid UTF-8, and NUL is refused everywhere, in
// comments too.
Step checkEncoding(std::string_view src) {
    Cursor c(src);
    while (!c.atEnd()) {
        if (c.peek() == '\0') return failAt(c.position(), "unexpected null character (0x00)");
        const text::Decoded d = c.rune();
        if (!d.valid) return failAt(c.position(), "illegal UTF-8 encoding");
        c.advance(d.size);
    }
    return {};
}

// ---------------------------------------------------------------------------
// What both scanners share: the cursor over the text.

class ScannerBase {
protected:
    explicit ScannerBase(std::string_view src) : c_(src) {}

    Step single(Token& t, Tok type) {
        t.type = type;
        c_.advance();
        return {};
    }

    Cursor c_;
};

// ---------------------------------------------------------------------------
// The native scanner.

class NativeScanner : private ScannerBase {
public:
    explicit NativeScanner(std::string_view src) : ScannerBase(src) {}

    Step next(Token& t) {
        t.text.clear();
        if (auto skipped = skipBlanksAndComments(); !skipped) return skipped;
        t.pos = c_.position();
        if (c_.atEnd()) {
            t.type = Tok::Eof;
            return {};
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
                return failAt(c_.position(), "unexpected \"-\"");
            case '{': return single(t, Tok::LBrace);
            case '}': return single(t, Tok::RBrace);
            case '[': return single(t, Tok::LBrack);
            case ']': return single(t, Tok::RBrack);
            case ',': return single(t, Tok::Comma);
            case '=': return single(t, Tok::Assign);
            default: return failAt(c_.position(), "illegal char");
        }
    }

private:
    // A heredoc's opening: "<<" or "<<-", then its identifier.
    struct Anchor {
        std::string_view id;
        bool indented;  // "<<-"
    };

    Step skipBlanksAndComments() {
        for (;;) {
            const char ch = c_.peek();
            if (c_.atEnd()) return {};
            if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
                c_.advance();
            } else if (ch == '#' || (ch == '/' && c_.peek(1) == '/')) {
                while (!c_.atEnd() && c_.peek() != '\n') c_.advance();
            } else if (ch == '/' && c_.peek(1) == '*') {
                const Position start = c_.position();
                const std::size_t end = c_.text().find("*/", c_.offset() + 2);
                if (end == std::string_view::npos) return failAt(start, "comment not terminated");
                c_.advanceTo(end + 2);
            } else if (ch == '/') {
                return failAt(c_.position(), "expected '/' for comment");
            } else {
                return {};
            }
        }
    }

    Step identifier(Token& t) {
        const std::size_t start = c_.offset();
        while (!c_.atEnd()) {
            const text::Decoded r = c_.rune();
            if (!isLetter(r.rune) && !isDigit(r.rune) && r.rune != '-' && r.rune != '.') break;
            c_.advance(r.size);
        }
        t.text = c_.slice(start, c_.offset());
        t.type = t.text == "true" || t.text == "false" ? Tok::Bool : Tok::Ident;
        return {};
    }

    void digits() {
        while (isAsciiDigit(static_cast<unsigned char>(c_.peek()))) c_.advance();
    }

    // Scans a number literal; its value is worked out where it is used.
    Step number(Token& t) {
        const std::size_t start = c_.offset();
        if (c_.peek() == '-') c_.advance();
        t.type = Tok::Whole;
        if (c_.peek() == '0' && (c_.peek(1) == 'x' || c_.peek(1) == 'X')) {
            c_.advance(2);
            if (!isHexDigit(c_.peek())) return failAt(t.pos, "illegal hexadecimal number");
            while (isHexDigit(c_.peek())) c_.advance();
            t.text = c_.slice(start, c_.offset());
            return {};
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
            if (!isAsciiDigit(static_cast<unsigned char>(c_.peek()))) return failAt(t.pos, "illegal exponent");
            digits();
        }
        if (t.type == Tok::Whole && octal && whole.find_first_of("89") != std::string_view::npos)
            return failAt(t.pos, "illegal octal number");
        t.text = c_.slice(start, c_.offset());
        return {};
    }

    // `count` hexadecimal digits of an escape as a code point.
    std::expected<std::uint32_t, ParseError> hexDigits(int count) {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            const int d = text::hexDigitValue(c_.peek());
            if (d < 0) return failAt(c_.position(), "illegal char escape");
            v = v * 16 + static_cast<std::uint32_t>(d);
            c_.advance();
        }
        return v;
    }

    Step escape(std::string& out) {
        const Position p = c_.position();
        c_.advance();  // the backslash
        if (c_.atEnd()) return failAt(p, "literal not terminated");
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
            return {};
        }
        if (ch >= '0' && ch <= '7') {
            std::uint32_t v = 0;
            for (int i = 0; i < 3; ++i) {
                const char d = c_.peek();
                if (d < '0' || d > '7') return failAt(p, "illegal char escape");
                v = v * 8 + static_cast<std::uint32_t>(d - '0');
                c_.advance();
            }
            if (v > 255) return failAt(p, "illegal char escape");
            out += static_cast<char>(v);
            return {};
        }
        if (ch == 'x') {
            c_.advance();
            const auto v = hexDigits(2);
            if (!v) return std::unexpected(v.error());
            out += static_cast<char>(*v);
            return {};
        }
        if (ch == 'u' || ch == 'U') {
            c_.advance();
            const auto v = hexDigits(ch == 'u' ? 4 : 8);
            if (!v) return std::unexpected(v.error());
            if (*v > 0x10FFFF || text::isHighSurrogate(*v) || text::isLowSurrogate(*v))
                return failAt(p, "illegal char escape");
            text::appendUtf8(out, *v);
            return {};
        }
        return failAt(p, "illegal char escape");
    }

    // A quoted string. "${" opens an interpolation that is copied as it
    // stands, braces balanced; quotes and line ends inside it do not end
    // the string.
    Step string(std::string& out) {
        const Position start = c_.position();
        c_.advance();
        int braces = 0;
        for (;;) {
            if (c_.atEnd()) return failAt(start, "literal not terminated");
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
                return {};
            }
            if (ch == '\n') return failAt(start, "literal not terminated");
            if (ch == '\\') {
                if (auto escaped = escape(out); !escaped) return escaped;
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
    Step heredoc(std::string& out) {
        const Position start = c_.position();
        const auto anchor = heredocAnchor(start);
        if (!anchor) return std::unexpected(anchor.error());
        const std::size_t bodyStart = c_.offset();
        const auto closer = heredocCloser(anchor->id, start);
        if (!closer) return std::unexpected(closer.error());
        const std::string_view body = c_.slice(bodyStart, *closer);
        const std::string_view closing = c_.text().substr(*closer);
        const std::string_view indent = closing.substr(0, closing.find_first_not_of(" \t"));
        c_.advanceTo(*closer + indent.size() + anchor->id.size() + 1);
        heredocValue(body, indent, anchor->indented, out);
        return {};
    }

    // Reads "<<", an optional "-" and the identifier, up to and with the
    // line feed after it.
    std::expected<Anchor, ParseError> heredocAnchor(Position start) {
        c_.advance();
        if (c_.peek() != '<') return failAt(start, "heredoc expected second '<'");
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
        if (c_.atEnd()) return failAt(start, "heredoc not terminated");
        if (c_.peek() != '\n') return failAt(c_.position(), "invalid characters in heredoc anchor");
        if (id.empty()) return failAt(start, "zero-length heredoc anchor");
        c_.advance();
        return Anchor{id, indented};
    }

    // The offset of the line that closes the heredoc: blanks, the
    // identifier, and a line feed.
    std::expected<std::size_t, ParseError> heredocCloser(std::string_view id, Position start) const {
        const std::string_view src = c_.text();
        for (std::size_t lineStart = c_.offset();;) {
            const std::size_t lineEnd = src.find('\n', lineStart);
            if (lineEnd == std::string_view::npos) return failAt(start, "heredoc not terminated");
            const std::string_view line = src.substr(lineStart, lineEnd - lineStart);
            const std::size_t lead = std::min(line.find_first_not_of(" \t"), line.size());
            if (line.substr(lead) == id) return lineStart;
            lineStart = lineEnd + 1;
        }
    }

    // The value of a heredoc's lines: with "<<" they stand as they are and
    // the closing line's blanks follow them; with "<<-" those blanks come off
    // every line when every line starts with them, else only off the end.
    static void heredocValue(std::string_view body, std::string_view indent, bool indented, std::string& out) {
        if (!indented) {
            out.assign(body);
            out += indent;
            return;
        }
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
            return;
        }
        out.clear();
        for (std::size_t p = 0; p < body.size();) {
            const std::size_t e = body.find('\n', p);
            out += body.substr(p + indent.size(), e + 1 - p - indent.size());
            p = e + 1;
        }
    }
};

// ---------------------------------------------------------------------------
// The JSON scanner.

class JsonScanner : private ScannerBase {
public:
    explicit JsonScanner(std::string_view src) : ScannerBase(src) {}

    Step next(Token& t) {
        t.text.clear();
        while (!c_.atEnd()) {
            const char ch = c_.peek();
            if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') break;
            c_.advance();
        }
        t.pos = c_.position();
        if (c_.atEnd()) {
            t.type = Tok::Eof;
            return {};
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
        if (ch >= 'a' && ch <= 'z') return literal(t);
        return failAt(t.pos, "illegal char");
    }

private:
    Step number(Token& t) {
        const std::size_t start = c_.offset();
        const auto number = json::scanNumber(c_.text(), start);
        if (!number) return failAt(t.pos, "invalid number");
        c_.advanceTo(number->end);
        t.type = number->integral ? Tok::Whole : Tok::Fraction;
        t.text = c_.slice(start, number->end);
        return {};
    }

    // A word in lower case: true, false or null.
    Step literal(Token& t) {
        const std::size_t start = c_.offset();
        while (c_.peek() >= 'a' && c_.peek() <= 'z') c_.advance();
        const std::string_view word = c_.slice(start, c_.offset());
        if (word == "true" || word == "false") {
            t.type = Tok::Bool;
            t.text = word;
            return {};
        }
        if (word == "null") {
            t.type = Tok::Null;
            return {};
        }
        return failAt(t.pos, "invalid literal " + std::string(word));
    }

    Step string(std::string& out) {
        const Position start = c_.position();
        c_.advance();
        for (;;) {
            if (c_.atEnd()) return failAt(start, "literal not terminated");
            const char ch = c_.peek();
            if (ch == '"') {
                c_.advance();
                return {};
            }
            if (static_cast<unsigned char>(ch) < 0x20) return failAt(c_.position(), "control character in string");
            if (ch != '\\') {
                out += ch;
                c_.advance();
                continue;
            }
            const Position p = c_.position();
            const auto end = json::decodeEscape(c_.text(), c_.offset(), out);
            if (!end) return failAt(p, "illegal char escape");
            c_.advanceTo(*end);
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
    Position pos;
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

// A scalar token as an item, or nothing when the token is no value.
std::optional<Item> scalar(Token& t) {
    using K = Item::Kind;
    Item item;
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
        default: return std::nullopt;
    }
    item.text = std::move(t.text);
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
    IndexedEntries entries;  // a body's, looked up as keys repeat
    std::set<std::string, std::less<>> tableLists;  // keys whose list came from blocks or objects
    std::vector<std::string> keys;                   // the item whose value is being read
    List list;
};

// The open bodies and lists, innermost last, and how finished values join
// them.
class Builder {
public:
    // Opens the top-level body, in `state`.
    void openTop(Frame::State state) {
        Frame& f = stack_.emplace_back();
        f.top = true;
        f.state = state;
    }

    // The innermost open body or list, whose state the parser moves on.
    Frame& current() { return stack_.back(); }

    // Opens a body `levels` deeper than the current frame (a block with
    // labels opens one level per key), in `state`.
    Step openBody(std::size_t levels, Position p, Frame::State state) {
        if (auto pushed = push(Frame::Kind::Body, levels, p); !pushed) return pushed;
        stack_.back().state = state;
        return {};
    }

    Step openList(Position p) { return push(Frame::Kind::List, 1, p); }

    // Closes the open body or list and hands it to the frame below.
    Step close(Position p) {
        Item item;
        item.pos = p;
        if (stack_.back().kind == Frame::Kind::Body) {
            item.kind = Item::Kind::Object;
            item.table = stack_.back().entries.take();
        } else {
            item.kind = Item::Kind::List;
            item.list = std::move(stack_.back().list);
        }
        stack_.pop_back();
        return deliver(std::move(item));
    }

    // A finished value joins the open body (under its pending keys) or list.
    Step deliver(Item&& item) {
        Frame& f = stack_.back();
        if (f.kind == Frame::Kind::List) {
            auto v = element(std::move(item));
            if (!v) return std::unexpected(std::move(v.error()));
            f.list.push_back(std::move(*v));
            return {};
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

    // The top-level body's entries.
    Table finish() { return stack_.back().entries.take(); }

private:
    std::vector<Frame> stack_;

    Step push(Frame::Kind kind, std::size_t levels, Position p) {
        const std::size_t level = (stack_.empty() ? 0 : stack_.back().level) + levels;
        if (level > kMaxDepth) return failAt(p, "exceeded max depth of " + std::to_string(kMaxDepth));
        Frame& f = stack_.emplace_back();
        f.kind = kind;
        f.level = level;
        return {};
    }

    std::expected<Value, ParseError> plain(Item&& item) {
        switch (item.kind) {
            case Item::Kind::Text:
            case Item::Kind::Heredoc:
                return Value(std::move(item.text));
            case Item::Kind::Whole:
                if (const auto i = parseWhole(item.text)) return Value(*i);
                return failAt(item.pos, "integer " + item.text + " out of range");
            case Item::Kind::Fraction:
                if (const auto d = parseFraction(item.text)) return Value(*d);
                return failAt(item.pos, "number " + item.text + " out of range");
            case Item::Kind::Boolean:
                return Value(item.flag);
            case Item::Kind::Object:
            case Item::Kind::List:
                break;
        }
        return Value();
    }

    // A list element: an object is a bare table here.
    std::expected<Value, ParseError> element(Item&& item) {
        if (item.kind == Item::Kind::Object) return Value(std::move(item.table));
        if (item.kind == Item::Kind::List) return Value(std::move(item.list));
        return plain(std::move(item));
    }

    std::string path(std::string_view key) const {
        std::string out = "root";
        for (std::size_t i = 0; i + 1 < stack_.size(); ++i) {
            const Frame& f = stack_[i];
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

    std::unexpected<ParseError> misfit(std::string_view key, const Item& item, std::string_view kind) const {
        return reject(path(key) + ": cannot read " + describeItem(item) + " into " + std::string(kind));
    }

    // A key met again is read into what it holds so far: the kind of its
    // first value decides.
    Step merge(Frame& f, const std::string& key, Item&& item) {
        Value* found = f.entries.find(key);
        if (!found) return add(f, key, std::move(item));
        Value& cur = *found;
        using K = Item::Kind;
        if (auto* l = std::get_if<List>(&cur.data)) {
            const bool tablesOnly = f.tableLists.contains(key);
            if (item.kind == K::Object) {
                l->emplace_back(std::move(item.table));
                return {};
            }
            if (item.kind != K::List) return misfit(key, item, tablesOnly ? "a list of tables" : "a list");
            if (tablesOnly) {
                for (const Value& e : item.list)
                    if (!e.is<Table>()) return misfit(key, item, "a list of tables");
            }
            for (Value& e : item.list) l->push_back(std::move(e));
            return {};
        }
        if (cur.is<std::string>()) {
            if (item.kind != K::Text && item.kind != K::Heredoc && item.kind != K::Whole)
                return misfit(key, item, "text");
            cur = Value(std::move(item.text));
            return {};
        }
        if (cur.is<std::int64_t>()) {
            const auto i = item.kind == K::Whole || item.kind == K::Text ? parseWhole(item.text) : std::nullopt;
            if (!i) return misfit(key, item, "an integer");
            cur = Value(*i);
            return {};
        }
        if (cur.is<double>()) {
            const auto d = item.kind == K::Whole      ? wholeAsDouble(item.text)
                           : item.kind == K::Fraction ? parseFraction(item.text)
                                                      : std::nullopt;
            if (!d) return misfit(key, item, "a floating-point number");
            cur = Value(*d);
            return {};
        }
        if (cur.is<bool>()) {
            if (item.kind != K::Boolean) return misfit(key, item, "a boolean");
            cur = Value(item.flag);
            return {};
        }
        return misfit(key, item, "its value");
    }

    // A key's first value: an object starts a list of tables.
    Step add(Frame& f, const std::string& key, Item&& item) {
        Value v;
        if (item.kind == Item::Kind::Object) {
            List l;
            l.emplace_back(std::move(item.table));
            v = Value(std::move(l));
            f.tableLists.insert(key);
        } else if (item.kind == Item::Kind::List) {
            v = Value(std::move(item.list));
        } else {
            auto scalarValue = plain(std::move(item));
            if (!scalarValue) return std::unexpected(std::move(scalarValue.error()));
            v = std::move(*scalarValue);
        }
        f.entries.add(key, std::move(v));
        return {};
    }
};

// What a parser does after a token: read the next one, look at the same one
// again in the frame's new state, or stop with the table.
enum class Next : std::uint8_t { Token, Again, Done };
using Moved = std::expected<Next, ParseError>;

// ---------------------------------------------------------------------------
// The native parser: a list of items at the top, items in braces, values
// in square brackets.

class NativeParser {
public:
    explicit NativeParser(std::string_view src) : scanner_(src) { builder_.openTop(Frame::State::Key); }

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
    NativeScanner scanner_;
    Builder builder_;

    // A value that begins with this token: a scalar is delivered, "{" and "["
    // open a body or a list. False when the token begins no value.
    std::expected<bool, ParseError> beginValue(Token& t) {
        Step begun;
        if (std::optional<Item> item = scalar(t))
            begun = builder_.deliver(std::move(*item));
        else if (t.type == Tok::LBrace)
            begun = builder_.openBody(1, t.pos, Frame::State::Key);
        else if (t.type == Tok::LBrack)
            begun = builder_.openList(t.pos);
        else
            return false;
        if (!begun) return std::unexpected(std::move(begun.error()));
        return true;
    }

    Moved closed(Position p) {
        if (auto done = builder_.close(p); !done) return std::unexpected(std::move(done.error()));
        return Next::Token;
    }

    Moved inList(Frame& f, Token& t) {
        using S = Frame::State;
        if (f.state == S::After) {
            if (t.type == Tok::Comma) {
                f.state = S::Value;
                return Next::Token;
            }
            if (t.type == Tok::RBrack) return closed(t.pos);
            return failAt(t.pos, "expected \",\" or \"]\" in list, found " + tokenName(t));
        }
        // An element is due; a trailing comma is allowed.
        if (t.type == Tok::RBrack) return closed(t.pos);
        f.state = S::After;
        const auto begun = beginValue(t);
        if (!begun) return std::unexpected(std::move(begun.error()));
        if (!*begun) return failAt(t.pos, "unexpected " + tokenName(t) + " in list");
        return Next::Token;
    }

    Moved inBody(Frame& f, Token& t) {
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
                if (t.type == Tok::Ident) return failAt(t.pos, "an unquoted word is not a value: " + t.text);
                return failAt(t.pos, "expected a value, found " + tokenName(t));
            }
            case S::Start:
            case S::Colon:
                break;
        }
        return failAt(t.pos, "unexpected " + tokenName(t));
    }

    // An item's first key, or the end of the body.
    Moved key(Frame& f, Token& t) {
        if (t.type == Tok::Ident || t.type == Tok::String) {
            f.keys.clear();
            f.keys.push_back(std::move(t.text));
            f.state = Frame::State::Keys;
            return Next::Token;
        }
        if (t.type == Tok::Eof && f.top) return Next::Done;
        if (t.type == Tok::RBrace && !f.top) return closed(t.pos);
        if (t.type == Tok::Eof) return failAt(t.pos, "expected \"}\", found end of file");
        return failAt(t.pos, "expected a key, found " + tokenName(t));
    }

    // After a key: more keys (labels), "=" and a value, or a block's body.
    Moved moreKeys(Frame& f, Token& t) {
        if (t.type == Tok::Ident || t.type == Tok::String) {
            f.keys.push_back(std::move(t.text));
            return Next::Token;
        }
        if (t.type == Tok::Assign) {
            if (f.keys.size() > 1) return failAt(t.pos, "nested object expected: \"{\" after the labels, found \"=\"");
            f.state = Frame::State::Value;
            return Next::Token;
        }
        if (t.type == Tok::LBrace) {
            f.state = Frame::State::After;
            if (auto opened = builder_.openBody(f.keys.size(), t.pos, Frame::State::Key); !opened)
                return std::unexpected(std::move(opened.error()));
            return Next::Token;
        }
        return failAt(t.pos, "expected \"=\" or \"{\" after key, found " + tokenName(t));
    }
};

// Carriage return and line feed read as a line feed.
std::string withLineFeeds(std::string_view content) {
    std::string src;
    src.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
        src += content[i];
    }
    return src;
}

ReadResult readNative(std::string_view content) {
    const std::string src = withLineFeeds(content);
    if (auto checked = checkEncoding(src); !checked) return std::unexpected(std::move(checked.error()));
    return NativeParser(src).run();
}

// ---------------------------------------------------------------------------
// The JSON form: one object at the top; members read like assignments.

class JsonFormParser {
public:
    explicit JsonFormParser(std::string_view content) : scanner_(content) {}

    ReadResult run() {
        Token t;
        if (auto scanned = scanner_.next(t); !scanned) return std::unexpected(std::move(scanned.error()));
        if (t.type != Tok::LBrace) return failAt(t.pos, "expected \"{\", found " + tokenName(t));
        builder_.openTop(Frame::State::Start);
        for (;;) {
            if (auto scanned = scanner_.next(t); !scanned) return std::unexpected(std::move(scanned.error()));
            const Moved moved = step(builder_.current(), t);
            if (!moved) return std::unexpected(std::move(moved.error()));
            if (*moved == Next::Done) return end();
        }
    }

private:
    JsonScanner scanner_;
    Builder builder_;

    Moved step(Frame& f, Token& t) {
        using S = Frame::State;
        const bool body = f.kind == Frame::Kind::Body;
        // "}" or "]" where the frame may end.
        if ((f.state == S::Start || f.state == S::After) && t.type == (body ? Tok::RBrace : Tok::RBrack)) {
            if (f.top) return Next::Done;
            if (auto done = builder_.close(t.pos); !done) return std::unexpected(std::move(done.error()));
            return Next::Token;
        }
        if (f.state == S::After) {
            if (t.type != Tok::Comma)
                return failAt(t.pos, std::string("expected \",\" or ") + (body ? "\"}\"" : "\"]\"") + ", found " +
                                         tokenName(t));
            f.state = body ? S::Key : S::Value;
            return Next::Token;
        }
        if (body && (f.state == S::Start || f.state == S::Key)) {
            if (t.type != Tok::String) return failAt(t.pos, "expected a member name, found " + tokenName(t));
            f.keys.clear();
            f.keys.push_back(std::move(t.text));
            f.state = S::Colon;
            return Next::Token;
        }
        if (f.state == S::Colon) {
            if (t.type != Tok::Colon) return failAt(t.pos, "expected \":\", found " + tokenName(t));
            f.state = S::Value;
            return Next::Token;
        }
        return value(f, t);
    }

    // A value is due: a member's or a list element.
    Moved value(Frame& f, Token& t) {
        f.state = Frame::State::After;
        Step begun;
        if (std::optional<Item> item = scalar(t))
            begun = builder_.deliver(std::move(*item));
        else if (t.type == Tok::LBrace)
            begun = builder_.openBody(1, t.pos, Frame::State::Start);
        else if (t.type == Tok::LBrack)
            begun = builder_.openList(t.pos);
        else
            return failAt(t.pos, "expected a value, found " + tokenName(t));
        if (!begun) return std::unexpected(std::move(begun.error()));
        return Next::Token;
    }

    // The top-level object has closed: nothing may follow it.
    ReadResult end() {
        Table out = builder_.finish();
        Token t;
        if (auto scanned = scanner_.next(t); !scanned) return std::unexpected(std::move(scanned.error()));
        if (t.type != Tok::Eof) return failAt(t.pos, "unexpected " + tokenName(t) + " after top-level object");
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
