#pragma once
// YAML scalars: their tags, and the YAML 1.1 typing that gives a plain
// scalar its value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/value.h"

namespace config::formats::yaml {

// The tags of the standard ("!!" and a type name); Other is any other tag.
enum class Tag : std::uint8_t { None, Str, Int, Float, Bool, Null, Timestamp, Binary, Merge, Other };

// The tag of a node as libyaml gives it (null when the node has none).
Tag tagOf(const char* tag);

// The short form of a tag of the standard, "!!int"; "!" for the others.
std::string_view tagName(Tag t);

// The tag that a value would resolve to: "!!null", "!!bool", "!!int",
// "!!float" or "!!str".
std::string_view resolvedTagName(const Value& v);

// The empty text, "~", "null", "Null" and "NULL".
bool isNullWord(std::string_view s);

// Whether a plain scalar is its text as written, told by its first
// character and its length alone: most texts are, and the rest may be.
// Runs for every plain scalar. Only texts that begin with a digit, a sign,
// "." or one of the letters that the words for no value and the booleans
// begin with, and are no longer than those words, can be anything else.
inline bool isSurelyText(std::string_view plain) {
    if (plain.empty()) return false;
    switch (plain[0]) {
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        case '+': case '-': case '.':
            return false;
        case '~': case 'n': case 'N': case 'y': case 'Y': case 't': case 'T': case 'f': case 'F': case 'o': case 'O':
            return plain.size() > 5;
        default:
            return true;
    }
}

// The value of a plain scalar into `out`, which holds no value: no value, a
// boolean, an integer, a floating-point number, or else the text as written.
void resolvePlain(std::string_view s, Value& out);

// The YAML 1.1 timestamp forms: a date, or a date and a time.
bool isTimestamp(std::string_view s);

// Standard base 64 with padding, blanks and line breaks ignored; nothing
// when the text is not valid base 64.
std::optional<std::string> decodeBase64(std::string_view s);

}  // namespace config::formats::yaml
