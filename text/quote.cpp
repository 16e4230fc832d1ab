/*
 * Renders text for messages in quoted form. Text is walked rune by rune with decodeRune, and
 * appendEscaped decides for a rune whether it stays, gets a short escape or becomes a hex escape.
 * Bytes that are not valid UTF-8 bypass that step, so their original value stays visible.
 */
#include "text/quote.h"

#include "text/unicode.h"

namespace text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes exactly `digits` hex digits, highest first, keeping leading zeros: 0x7F with 4 digits
// gives 007f.
void appendHex(std::string& out, char32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

void appendEscaped(std::string& out, char32_t r, char quoteChar) {
    // Tested before isPrint, which accepts quotes and backslashes and would let them through
    // unescaped. Only the quote character in use is escaped, so ' stays bare inside double quotes.
    if (r == static_cast<char32_t>(quoteChar) || r == '\\') {
        out += '\\';
        out += static_cast<char>(r);
        return;
    }
    if (isPrint(r)) {
        appendUtf8(out, r);
        return;
    }
    switch (r) {
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\v': out += "\\v"; return;
        default: break;
    }
    if (r < 0x20) {
        out += "\\x";
        appendHex(out, r, 2);
    } else if (r < 0x10000) {
        out += "\\u";
        appendHex(out, r, 4);
    } else {
        out += "\\U";
        appendHex(out, r, 8);
    }
}

}  // namespace

std::string quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = decodeRune(s.substr(i));
        if (d.valid) {
            appendEscaped(out, d.rune, '"');
        } else {
            // The raw byte is written, not d.rune, which is U+FFFD here; a stray 0xFF shows as
            // \xff.
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(s[i]), 2);
        }
        i += d.size;
    }
    out += '"';
    return out;
}

std::string quoteByte(unsigned char c) {
    std::string out = "'";
    // The byte widens to a code point, so 0xE9 comes out as a two-byte UTF-8 é.
    appendEscaped(out, c, '\'');
    out += '\'';
    return out;
}

std::string backquoteOrQuote(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = decodeRune(s.substr(i));
        const bool control = d.rune < 0x20 && d.rune != '\t';
        // Nothing can be escaped between backquotes, so a single unsuitable rune sends the whole
        // text to quote().
        if (!d.valid || control || d.rune == '`' || d.rune == 0x7F || d.rune == 0xFEFF) return quote(s);
        i += d.size;
    }
    std::string out = "`";
    out += s;
    out += '`';
    return out;
}

std::string bracketList(const std::vector<std::string>& words) {
    std::string out = "[";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += ' ';
        out += words[i];
    }
    out += ']';
    return out;
}

}  // namespace text
