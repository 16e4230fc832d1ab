#pragma once
// Quoted forms of texts as messages print them.
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Double quotes with backslash escapes; printable characters, non-ASCII
// ones included, stay as they are.
std::string quote(std::string_view s);

// One byte read as the character with that code, in single quotes.
std::string quoteByte(unsigned char c);

// Backquotes where the text allows them, else the double-quoted form.
std::string backquoteOrQuote(std::string_view s);

// "[a b c]": the words joined by single blanks, in square brackets.
std::string bracketList(const std::vector<std::string>& words);

}  // namespace text
