/*
 * Turns the text of YAML scalars into typed values, and checks or decodes the text forms that some
 * tags call for. For a plain scalar, control starts in resolvePlain, which settles most texts by
 * first character and length, then hands the rest to a number path or a word path. Those paths try
 * the typed forms in a fixed order and fall back to the text as written, so resolving never
 * reports an error. A null result is expressed by leaving the output untouched, which is why it
 * must hold no value on entry. The tag lookups, the timestamp check and the base 64 decoder are
 * separate entry points that share no state with this path.
 */
#include "config/formats/yaml_scalar.h"

#include <cstring>
#include <limits>

#include "config/formats/digits.h"

namespace config::formats::yaml {

namespace {

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A whole number with an optional sign and base prefix ("_" already
// removed), into `out`; false when `s` is none.
bool parseInteger(std::string_view s, Value& out) {
    // The sign is taken off before the base prefix is looked for, so "-0x1F" is read as base 16
    // digits "1F" and then negated to -31.
    const bool negative = !s.empty() && s[0] == '-';
    const bool sign = !s.empty() && (s[0] == '-' || s[0] == '+');
    if (sign) s.remove_prefix(1);
    unsigned base = 10;
    // A lone "0" fails the size test and stays decimal. With more characters, a leading zero
    // selects the base: "0x1F" gives 31, and "010" is octal and gives 8.
    if (s.size() > 1 && s[0] == '0') {
        const char p = s[1];
        if (p == 'x' || p == 'X') {
            base = 16, s.remove_prefix(2);
        } else if (p == 'o' || p == 'O') {
            base = 8, s.remove_prefix(2);
        } else if (p == 'b' || p == 'B') {
            base = 2, s.remove_prefix(2);
        } else {
            base = 8, s.remove_prefix(1);
        }
    }
    const std::optional<std::uint64_t> magnitude = parseDigits(s, base);
    if (!magnitude) return false;
    constexpr std::uint64_t kMaxSigned = std::numeric_limits<std::int64_t>::max();
    if (negative) {
        // The negative range reaches one further than the positive one, so a magnitude of 2^63 is
        // still accepted here.
        if (*magnitude > kMaxSigned + 1) return false;
        // Negating in unsigned arithmetic avoids signed overflow at the lowest value: for 2^63, 0
        // - 2^63 wraps to 2^63 again, which converts to the int64 minimum.
        out.data.emplace<std::int64_t>(static_cast<std::int64_t>(0 - *magnitude));
    } else if (*magnitude <= kMaxSigned) {
        out.data.emplace<std::int64_t>(static_cast<std::int64_t>(*magnitude));
    } else {
        // Only text without a sign may use the unsigned type. "9223372036854775808" becomes a
        // uint64, while the same digits after "+" are refused here and resolveNumber goes on to
        // try them as a float.
        if (sign) return false;
        out.data.emplace<std::uint64_t>(*magnitude);
    }
    return true;
}

// [sign] ("." digits | digits ["." [digits]]) [(e|E) [sign] digits]
bool isDecimalFloat(std::string_view s) {
    std::size_t i = 0;
    // Advances the shared index over a run of digits and returns its length, so that each caller
    // decides whether an empty run is allowed.
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        return i - from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    } else {
        if (!digits()) return false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            // The count is ignored because digits came before the point: "1." passes, while "."
            // alone fails in the branch above.
            digits();
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    // Anything left over disqualifies the text, so "1.5x" and "1.2.3" are not floats.
    return i == s.size();
}

// A decimal float that fits a double, into `out`; false when `s` is none,
// or too large for a double.
bool parseFloat(std::string_view s, Value& out) {
    if (!isDecimalFloat(s)) return false;
    // Reading s[0] is safe because isDecimalFloat has already refused empty text. A leading "+" is
    // dropped before the conversion, but a "-" is passed on.
    const std::optional<double> d = parseDecimal(s[0] == '+' ? s.substr(1) : s);
    if (!d) return false;
    out.data.emplace<double>(*d);
    return true;
}

// Whether `s` is one of `words`. They are few and short, so each is
// compared at its known length.
template <std::size_t... N>
bool oneOf(std::string_view s, const char (&... words)[N]) {
    // N counts the terminating zero of the literal, hence N - 1. The size test comes first, so
    // memcmp never reads past the end of the view.
    return ((s.size() == N - 1 && std::memcmp(s.data(), words, N - 1) == 0) || ...);
}

// A plain scalar that begins with a letter or "~" and is at most five
// characters long: one of the words for no value and the booleans, or text.
void resolveWord(std::string_view s, Value& out) {
    // Returning without writing is what makes the result null.
    if (isNullWord(s)) return;
    if (oneOf(s, "y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"))
        out.data.emplace<bool>(true);
    else if (oneOf(s, "n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"))
        out.data.emplace<bool>(false);
    else
        out.data.emplace<std::string>(s);
}

// A plain scalar that begins with a digit, a sign or ".".
void resolveNumber(std::string_view s, Value& out) {
    // The special words must be tested before the branch for a leading ".", which would otherwise
    // store ".nan" and ".inf" as text.
    if (oneOf(s, ".nan", ".NaN", ".NAN")) {
        out.data.emplace<double>(std::numeric_limits<double>::quiet_NaN());
        return;
    }
    if (oneOf(s, ".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF")) {
        out.data.emplace<double>(std::numeric_limits<double>::infinity());
        return;
    }
    if (oneOf(s, "-.inf", "-.Inf", "-.INF")) {
        out.data.emplace<double>(-std::numeric_limits<double>::infinity());
        return;
    }
    // No integer begins with ".", so only the float form is tried.
    if (s[0] == '.') {
        if (!parseFloat(s, out)) out.data.emplace<std::string>(s);
        return;
    }
    std::string withoutUnderscores;
    std::string_view bare = s;
    if (s.find('_') != std::string_view::npos) {
        withoutUnderscores.reserve(s.size());
        for (const char c : s)
            if (c != '_') withoutUnderscores += c;
        bare = withoutUnderscores;
    }
    // The integer form goes first because isDecimalFloat also accepts bare digits, and "12" would
    // otherwise become a double. An integer refused for its range can still become one, as
    // "-9223372036854775809" does. The fallback stores s rather than bare, so text that is no
    // number keeps its underscores.
    if (!parseInteger(bare, out) && !parseFloat(bare, out)) out.data.emplace<std::string>(s);
}

}  // namespace

Tag tagOf(const char* tag) {
    if (!tag) return Tag::None;
    const std::string_view t(tag);
    if (!t.starts_with(kTagPrefix)) return Tag::Other;
    const std::string_view name = t.substr(kTagPrefix.size());
    if (name == "str") return Tag::Str;
    if (name == "int") return Tag::Int;
    if (name == "float") return Tag::Float;
    if (name == "bool") return Tag::Bool;
    if (name == "null") return Tag::Null;
    if (name == "timestamp") return Tag::Timestamp;
    if (name == "binary") return Tag::Binary;
    if (name == "merge") return Tag::Merge;
    return Tag::Other;
}

std::string_view tagName(Tag t) {
    switch (t) {
        case Tag::Str: return "!!str";
        case Tag::Int: return "!!int";
        case Tag::Float: return "!!float";
        case Tag::Bool: return "!!bool";
        case Tag::Null: return "!!null";
        case Tag::Timestamp: return "!!timestamp";
        case Tag::Binary: return "!!binary";
        case Tag::Merge: return "!!merge";
        // Neither has a short name of its own, so both leave the switch for the shared "!" below.
        case Tag::None:
        case Tag::Other: break;
    }
    return "!";
}

bool isNullWord(std::string_view s) { return s.empty() || oneOf(s, "~", "null", "Null", "NULL"); }



void resolvePlain(std::string_view s, Value& out) {
    if (isSurelyText(s))
        out.data.emplace<std::string>(s);
    else if (s.empty())
        return;
    else if (isDigit(s[0]) || s[0] == '+' || s[0] == '-' || s[0] == '.')
        resolveNumber(s, out);
    else
        resolveWord(s, out);
}

// The YAML 1.1 timestamp forms: a date (yyyy-mm-dd), or a date with 1- or
// 2-digit month and day, "T", "t" or blanks, a time with an optional
// fraction, and an optional zone (Z or an offset, blanks allowed before it).
bool isTimestamp(std::string_view s) {
    std::size_t i = 0;
    // Reads from least to most digits into out. Stopping at most keeps the int from overflowing
    // and leaves further digits for the next check to refuse. The index is not moved back on
    // failure, so callers give up at once.
    const auto number = [&](std::size_t least, std::size_t most, int& out) {
        std::size_t n = 0;
        out = 0;
        while (i < s.size() && n < most && isDigit(s[i])) out = out * 10 + (s[i++] - '0'), ++n;
        return n >= least;
    };
    const auto skip = [&](char c) {
        if (i < s.size() && s[i] == c) return ++i, true;
        return false;
    };
    const auto blanks = [&] {
        const std::size_t from = i;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        return i > from;
    };
    int year, month, day;
    if (!number(4, 4, year) || !skip('-') || !number(1, 2, month) || !skip('-') || !number(1, 2, day)) return false;
    // February is listed with 29 days, and the leap test below removes the extra day from other
    // years: 2000-02-29 passes, 1900-02-29 does not.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap))
        return false;
    if (i == s.size()) return s.size() == 10;  // a bare date has two-digit month and day
    if (!skip('T') && !skip('t') && !blanks()) return false;
    int hour, minute, second;
    if (!number(1, 2, hour) || !skip(':') || !number(2, 2, minute) || !skip(':') || !number(2, 2, second))
        return false;
    // A second of 60 is let through, which leaves room for leap seconds.
    if (hour > 23 || minute > 59 || second > 60) return false;
    if (skip('.'))
        while (i < s.size() && isDigit(s[i])) ++i;
    blanks();
    if (i == s.size()) return true;
    if (skip('Z')) return i == s.size();
    if (!skip('+') && !skip('-')) return false;
    int zoneHour, zoneMinute;
    if (!number(1, 2, zoneHour)) return false;
    if (skip(':') && !number(2, 2, zoneMinute)) return false;
    return i == s.size();
}

// Standard base 64 with padding; blanks and line breaks are ignored.
std::optional<std::string> decodeBase64(std::string_view s) {
    std::string bits;
    for (const char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') bits += c;
    // Checked after blanks are dropped, so line breaks don't count. It also guarantees that the
    // loop below can read four characters at every step. Empty input passes and decodes to an
    // empty string.
    if (bits.size() % 4) return std::nullopt;
    const auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(bits.size() / 4 * 3);
    for (std::size_t i = 0; i < bits.size(); i += 4) {
        const bool last = i + 4 == bits.size();
        int pad = 0;
        // Padding is recognised only at the end of the last group. An "=" anywhere else reaches
        // sextet, which returns -1, and the whole text is refused.
        if (last && bits[i + 3] == '=') pad = bits[i + 2] == '=' ? 2 : 1;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            // Padded places count as zero bits, so the group is always 24 bits wide. "QQ==" gives
            // 16, 16, 0, 0, whose top byte is 65, the letter "A"; the two padded bytes are then
            // left out.
            const int v = j >= 4 - static_cast<std::size_t>(pad) ? 0 : sextet(bits[i + j]);
            if (v < 0) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(v);
        }
        out += static_cast<char>(group >> 16);
        if (pad < 2) out += static_cast<char>(group >> 8 & 0xFF);
        if (pad < 1) out += static_cast<char>(group & 0xFF);
    }
    return out;
}

std::string_view resolvedTagName(const Value& v) {
    if (v.isNull()) return "!!null";
    if (v.is<bool>()) return "!!bool";
    // Both integer types share one tag, since parseInteger picks between them by size and sign
    // alone.
    if (v.is<std::int64_t>() || v.is<std::uint64_t>()) return "!!int";
    if (v.is<double>()) return "!!float";
    return "!!str";
}

}  // namespace config::formats::yaml
