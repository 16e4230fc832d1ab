/*
 * Checks the text helpers on literal byte strings, mostly written as hex escapes so that each
 * UTF-8 sequence is visible. One group covers quoting for messages, where invalid bytes are shown
 * as escapes. Another covers case mapping, trimming and repair, where case mapping and repair put
 * the replacement character U+FFFD in place of invalid bytes while trimming leaves them alone. The
 * last group covers classes of code points and surrogate arithmetic. The tests share no state and
 * may run in any order.
 */
#include <gtest/gtest.h>

#include "text/quote.h"
#include "text/unicode.h"

namespace {

TEST(Quote, EscapesAsMessagesPrintThem) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
        {"\x01\x1f", "\"\\x01\\x1f\""},
        {"\x7f", "\"\\u007f\""},
        {"\xc2\x85", "\"\\u0085\""},             // C1 control
        {"\xc2\xa0", "\"\\u00a0\""},             // no-break space is not printable
        {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
        {"\xef\xbb\xbf", "\"\\ufeff\""},
        {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},  // a tag character
        {"\xff", "\"\\xff\""},
        {"\xc3", "\"\\xc3\""},
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // an encoded surrogate is invalid
        {"\xc0\xaf", "\"\\xc0\\xaf\""},           // overlong
    };
    for (const auto& c : cases) EXPECT_EQ(text::quote(c.in), c.out) << c.in;
}

TEST(Quote, SingleByteAsCharacter) {
    EXPECT_EQ(text::quoteByte('t'), "'t'");
    EXPECT_EQ(text::quoteByte('\''), "'\\''");
    // Only the quote that delimits the result is escaped, so a double quote stays bare between
    // single quotes.
    EXPECT_EQ(text::quoteByte('"'), "'\"'");
    // The byte is taken as a code point: C3 is U+00C3, which is c3 83 in UTF-8. The same byte
    // alone in quote() is invalid text and gives \xc3.
    EXPECT_EQ(text::quoteByte(0xC3), "'\xc3\x83'");
    EXPECT_EQ(text::quoteByte(0x80), "'\\u0080'");
    EXPECT_EQ(text::quoteByte('\n'), "'\\n'");
}

TEST(Quote, BackquotesWhereAllowed) {
    EXPECT_EQ(text::backquoteOrQuote("ad"), "`ad`");
    EXPECT_EQ(text::backquoteOrQuote("a\tb"), "`a\tb`");
    EXPECT_EQ(text::backquoteOrQuote("caf\xc3\xa9"), "`caf\xc3\xa9`");
    // From here on the text holds something a backquoted form cannot show, so the double-quoted
    // form is used. A tab is accepted raw, a newline is not.
    EXPECT_EQ(text::backquoteOrQuote("a`b"), "\"a`b\"");
    EXPECT_EQ(text::backquoteOrQuote("a\nb"), "\"a\\nb\"");
    EXPECT_EQ(text::backquoteOrQuote("\x7f"), "\"\\u007f\"");
    EXPECT_EQ(text::backquoteOrQuote("\xef\xbb\xbfx"), "\"\\ufeffx\"");
    EXPECT_EQ(text::backquoteOrQuote("\xff"), "\"\\xff\"");
}

TEST(Unicode, SimpleCaseMapping) {
    EXPECT_EQ(text::toLower("NaMe"), "name");
    EXPECT_EQ(text::toLower("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");       // ÉTÉ
    // The result may be shorter than the input: three bytes become two here. On the next line one
    // invalid byte grows to three.
    EXPECT_EQ(text::toLower("\xe1\xba\x9e"), "\xc3\x9f");                     // capital sharp s
    EXPECT_EQ(text::toLower("a\xff"), "a\xef\xbf\xbd");
    EXPECT_EQ(text::toUpper("greeting"), "GREETING");
}

TEST(Unicode, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(text::trimSpace(" \t\n\v\f\r/h/u\r\n"), "/h/u");
    // U+0085 and U+00A0 go at the front, U+3000 and U+200A at the end; the blank between x and y
    // stays.
    EXPECT_EQ(text::trimSpace("\xc2\x85\xc2\xa0x y\xe3\x80\x80\xe2\x80\x8a"), "x y");
    EXPECT_EQ(text::trimSpace("\xe2\x80\x8bx"), "\xe2\x80\x8bx");  // zero-width space is no white space
    EXPECT_EQ(text::trimSpace("   "), "");
    // Trimming from the right stops at the invalid byte and keeps it unchanged.
    EXPECT_EQ(text::trimRightSpace("a \xff "), "a \xff");
}

TEST(Unicode, RepairsInvalidBytes) {
    EXPECT_EQ(text::repairUtf8("ok\xc3\xa9"), "ok\xc3\xa9");
    // Each byte of the cut-off sequence e2 82 gets its own replacement character, so with the ff
    // there are three in all.
    EXPECT_EQ(text::repairUtf8("a\xffz\xe2\x82"), "a\xef\xbf\xbdz\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace

namespace {

TEST(UnicodeClasses, LettersDigitsHexAndSurrogates) {
    for (char32_t r : {U'a', U'Z', U'\u00e9', U'\u0416', U'\u4e2d'}) EXPECT_TRUE(text::isLetter(r)) << static_cast<unsigned>(r);
    // U+0660 is an Arabic-Indic digit: no letter, but a decimal digit on the next line.
    for (char32_t r : {U'_', U'1', U'-', U' ', U'\u0660'}) EXPECT_FALSE(text::isLetter(r)) << static_cast<unsigned>(r);
    for (char32_t r : {U'0', U'9', U'\u0660', U'\uff10'}) EXPECT_TRUE(text::isDecimalDigit(r)) << static_cast<unsigned>(r);
    // A fraction and a Roman numeral have numeric values but are no decimal digits.
    for (char32_t r : {U'a', U'\u00bd', U'\u2160'}) EXPECT_FALSE(text::isDecimalDigit(r)) << static_cast<unsigned>(r);
    EXPECT_EQ(text::hexDigitValue('0'), 0);
    EXPECT_EQ(text::hexDigitValue('f'), 15);
    EXPECT_EQ(text::hexDigitValue('F'), 15);
    EXPECT_EQ(text::hexDigitValue('g'), -1);
    EXPECT_TRUE(text::isHighSurrogate(0xD800) && text::isHighSurrogate(0xDBFF) && !text::isHighSurrogate(0xDC00));
    EXPECT_TRUE(text::isLowSurrogate(0xDC00) && text::isLowSurrogate(0xDFFF) && !text::isLowSurrogate(0xE000));
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The next line takes the highest pair, which gives
    // the last code point of Unicode.
    EXPECT_EQ(text::combineSurrogates(0xD83D, 0xDE00), U'\U0001F600');
    EXPECT_EQ(text::combineSurrogates(0xDBFF, 0xDFFF), U'\U0010FFFF');
}

}  // namespace
