// JSON's grammar of numbers and escapes, as the JSON reader and HCL's JSON
// form share it.
#include <gtest/gtest.h>

#include <string>

#include "config/formats/json_grammar.h"

namespace {

using namespace config::formats::json;
using Due = NumberError::Due;
using Kind = EscapeError::Kind;

// The scan takes the longest number it can and leaves the rest to the caller: 1.5.3 ends at 3,
// before the second point. A fraction or exponent makes a number non-integral even if its value is
// whole, as with 1e5.
TEST(JsonNumbers, EndWhereTheGrammarEnds) {
    const struct {
        std::string text;
        std::size_t from;
        // One past the last character, counted from the start of text and not from where the scan
        // began: the 3 in [3] starts at 1 and ends at 2.
        std::size_t end;
        bool integral;
    } cases[] = {
        {"0", 0, 1, true},
        {"-0", 0, 2, true},
        {"123", 0, 3, true},
        {"01", 0, 1, true},  // a leading zero stands alone
        {"-01", 0, 2, true},
        {"1.5", 0, 3, false},
        {"1e5", 0, 3, false},
        {"1E+5", 0, 4, false},
        {"-0.25e-10", 0, 9, false},
        {"1.5.3", 0, 3, false},
        {"12,", 0, 2, true},
        {"[3]", 1, 2, true},
        {"1e5e", 0, 3, false},
    };
    for (const auto& c : cases) {
        const auto n = scanNumber(c.text, c.from);
        ASSERT_TRUE(n) << c.text;
        EXPECT_EQ(n->end, c.end) << c.text;
        EXPECT_EQ(n->integral, c.integral) << c.text;
    }
}

// The position is that of the character found in place of a digit, or the length of the text if it
// ends there: both "1." and "1.e5" give 2.
TEST(JsonNumbers, SayWhichDigitWasDue) {
    const struct {
        std::string text;
        Due due;
        std::size_t at;
    } cases[] = {
        {"-", Due::Integer, 1},
        {"-x", Due::Integer, 1},
        {"-.5", Due::Integer, 1},
        {"1.", Due::Fraction, 2},
        {"1.e5", Due::Fraction, 2},
        {"0.x", Due::Fraction, 2},
        {"1e", Due::Exponent, 2},
        {"1e+", Due::Exponent, 3},
        {"1E-x", Due::Exponent, 3},
        {"1.5e", Due::Exponent, 4},
    };
    for (const auto& c : cases) {
        const auto n = scanNumber(c.text, 0);
        ASSERT_FALSE(n) << c.text;
        EXPECT_EQ(n.error().due, c.due) << c.text;
        EXPECT_EQ(n.error().at, c.at) << c.text;
    }
}

// A surrogate pair takes both escapes, hence the end at 12: D83D and DE00 give 10000 + F400 + 200
// = 1F600 in hexadecimal. With a lone one the end is 6, so the next escape is still unread.
TEST(JsonEscapes, DecodeToTheirCharacters) {
    const std::string fffd = "\xef\xbf\xbd";
    const struct {
        std::string text;  // from the backslash
        std::string out;
        std::size_t end;
    } cases[] = {
        {R"(\")", "\"", 2},
        {R"(\\)", "\\", 2},
        {R"(\/)", "/", 2},
        {R"(\b\f)", "\b", 2},
        {R"(\f)", "\f", 2},
        {R"(\n)", "\n", 2},
        {R"(\r)", "\r", 2},
        {R"(\t)", "\t", 2},
        {R"(\u0041)", "A", 6},
        {R"(\u00e9)", "\xc3\xa9", 6},
        {R"(\u20AC)", "\xe2\x82\xac", 6},
        {R"(\u0000)", std::string(1, '\0'), 6},
        {R"(\u00411)", "A", 6},
        // Surrogates: a pair combines; a lone one is U+FFFD and leaves what
        // follows to be read on its own.
        {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80", 12},
        {R"(\uD834\uDD1E)", "\xf0\x9d\x84\x9e", 12},
        {R"(\ud800)", fffd, 6},
        {R"(\udc00)", fffd, 6},
        {R"(\ud800\u0041)", fffd, 6},
        {R"(\ud800\ud800)", fffd, 6},
        {R"(\ud800\ude0)", fffd, 6},
        {R"(\ud800\n)", fffd, 6},
        {R"(\ude00\ud83d)", fffd, 6},
    };
    for (const auto& c : cases) {
        // Text already in out must survive, since the decoder appends to it.
        std::string out = "<";
        const auto end = decodeEscape(c.text, 0, out);
        ASSERT_TRUE(end) << c.text;
        EXPECT_EQ(out, "<" + c.out) << c.text;
        EXPECT_EQ(*end, c.end) << c.text;
    }
}

TEST(JsonEscapes, SayWhereTheyLeaveTheGrammar) {
    const struct {
        std::string text;
        std::size_t from;
        Kind kind;
        std::size_t at;
    } cases[] = {
        {"\\", 0, Kind::Letter, 1},
        {"\\x41", 0, Kind::Letter, 1},
        {"\\U0041", 0, Kind::Letter, 1},
        {"\\'", 0, Kind::Letter, 1},
        {std::string("\\\0", 2), 0, Kind::Letter, 1},
        {"ab\\a", 2, Kind::Letter, 3},
        {"\\u", 0, Kind::HexDigit, 2},
        {"\\u12", 0, Kind::HexDigit, 4},
        {"\\u12g4", 0, Kind::HexDigit, 4},
        {"\\u-123", 0, Kind::HexDigit, 2},
    };
    for (const auto& c : cases) {
        std::string out;
        const auto end = decodeEscape(c.text, c.from, out);
        ASSERT_FALSE(end) << c.text;
        EXPECT_EQ(end.error().kind, c.kind) << c.text;
        EXPECT_EQ(end.error().at, c.at) << c.text;
        // A failed escape leaves nothing behind, not even for the digits that were read before the
        // error.
        EXPECT_EQ(out, "") << c.text;
    }
}

}  // namespace
