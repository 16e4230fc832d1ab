/*
 * Decodes and encodes UTF-8 by hand and builds validation, repair, case mapping, trimming and
 * character classes on top. Loops over text advance by Decoded::size, which is at least 1 even for
 * bad input, so they end. ASCII is answered directly, while utf8proc supplies case mappings and
 * categories for other runes. The trimming functions return views into the caller's text, so that
 * text must outlive them.
 */
#include "text/unicode.h"

#include <utf8proc.h>

namespace text {

Decoded decodeRune(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return {b0, 1, true};
    constexpr Decoded bad{kReplacement, 1, false};
    std::size_t need;
    char32_t rune;
    char32_t min;
    // Lead bytes C0 and C1 could only start overlong forms, and F5 upwards only values beyond
    // U+10FFFF, so they fall through to bad, as do stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, rune = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, rune = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, rune = b0 & 0x07, min = 0x10000;
    } else {
        return bad;
    }
    // A sequence cut off by the end of the text is invalid; the check also keeps the loop below
    // within s.
    if (s.size() <= need) return bad;
    for (std::size_t i = 1; i <= need; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return bad;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        rune = (rune << 6) | (b & 0x3F);
    }
    // The lead byte alone does not exclude these: E0 80 80 yields 0, below its minimum 0x800, and
    // F4 90 80 80 yields 0x110000.
    if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return bad;
    return {rune, need + 1, true};
}

void appendUtf8(std::string& out, char32_t r) {
    // Surrogates and values out of range have no UTF-8 form, so U+FFFD is written and the output
    // stays valid.
    if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacement;
    if (r < 0x80) {
        out += static_cast<char>(r);
    } else if (r < 0x800) {
        out += static_cast<char>(0xC0 | (r >> 6));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
        out += static_cast<char>(0xE0 | (r >> 12));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (r >> 18));
        out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    }
}

bool isValidUtf8(std::string_view s) {
    // Skips a run of ASCII, decodes one rune, then skips again. The loop condition ensures
    // decodeRune never gets an empty view.
    for (std::size_t i = asciiPrefixLength(s); i < s.size(); i += asciiPrefixLength(s.substr(i))) {
        const Decoded d = decodeRune(s.substr(i));
        if (!d.valid) return false;
        i += d.size;
    }
    return true;
}

namespace {

// Passes valid runes through map and writes U+FFFD for each invalid byte without calling it. The
// reserved size is only a hint, since a mapped rune or a replacement may take more bytes than its
// source.
template <typename Map>
std::string mapRunes(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = decodeRune(s.substr(i));
        appendUtf8(out, d.valid ? map(d.rune) : kReplacement);
        i += d.size;
    }
    return out;
}

}  // namespace

std::string repairUtf8(std::string_view s) {
    // Valid text is copied as it is, without being decoded and encoded again.
    if (isValidUtf8(s)) return std::string(s);
    return mapRunes(s, [](char32_t r) { return r; });
}

namespace {

bool isAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string toLower(std::string_view s) {
    // Pure ASCII is changed in place on a copy, as upper and lower case letters lie 32 apart and
    // the length stays the same.
    if (isAscii(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    }
    return mapRunes(s, [](char32_t r) -> char32_t {
        if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
        return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
    });
}

std::string toUpper(std::string_view s) {
    if (isAscii(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return out;
    }
    return mapRunes(s, [](char32_t r) -> char32_t {
        if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
        return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
    });
}

bool isSpace(char32_t r) {
    switch (r) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return r >= 0x2000 && r <= 0x200A;
    }
}

namespace {

// Size of the white-space rune that ends s, or 0.
std::size_t trailingSpace(std::string_view s) {
    // Tries ever longer tails until one is exactly one rune. For U+3000 (E3 80 80) lengths 1 and 2
    // start on a continuation byte and fail, and length 3 matches. The size check matters for "a"
    // followed by a stray 80: the two-byte tail decodes as "a" alone, which does not end the text.
    for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
        const std::string_view tail = s.substr(s.size() - len);
        const Decoded d = decodeRune(tail);
        if (d.valid && d.size == len) return isSpace(d.rune) ? len : 0;
    }
    return 0;
}

}  // namespace

// An invalid byte at the end counts as no space and stops the trimming; text of nothing but white
// space becomes empty.
std::string_view trimRightSpace(std::string_view s) {
    while (!s.empty()) {
        const std::size_t n = trailingSpace(s);
        if (n == 0) break;
        s.remove_suffix(n);
    }
    return s;
}

// Strips the front here and leaves the back to trimRightSpace, which also copes with the empty
// view left from all-blank text.
std::string_view trimSpace(std::string_view s) {
    while (!s.empty()) {
        const Decoded d = decodeRune(s);
        if (!d.valid || !isSpace(d.rune)) break;
        s.remove_prefix(d.size);
    }
    return trimRightSpace(s);
}

// Beyond ASCII, separators, controls, format characters, private use and unassigned code points
// land in the default branch, so a no-break space (U+00A0) is not printable and quote() escapes
// it.
bool isPrint(char32_t r) {
    if (r < 0x80) return r >= 0x20 && r < 0x7F;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
        case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
        case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
        case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
        case UTF8PROC_CATEGORY_PO:
        case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
        case UTF8PROC_CATEGORY_SO:
            return true;
        default:
            return false;
    }
}

bool isLetter(char32_t r) {
    if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
            return true;
        default:
            return false;
    }
}

// Only category Nd counts, so a superscript two (U+00B2, category No) is not a decimal digit.
bool isDecimalDigit(char32_t r) {
    if (r < 0x80) return r >= '0' && r <= '9';
    return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_ND;
}

}  // namespace text
