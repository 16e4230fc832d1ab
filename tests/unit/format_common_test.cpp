// What several readers share: byte-order marks, UTF-16, digits in a base,
// runs of a byte, the line-and-column cursor, and entries looked up while
// they are built.
#include <gtest/gtest.h>

#include <string>

#include "config/formats/cursor.h"
#include "config/formats/digits.h"
#include "config/formats/encoding.h"
#include "config/formats/entries.h"
#include "config/formats/words.h"
#include "unit/support.h"

namespace {

using namespace config::formats;
using namespace std::string_literals;

TEST(ByteOrderMarks, AreToldWithTheirSizes) {
    using M = ByteOrderMark;
    const struct {
        // Inputs with zero bytes need the s suffix; as plain literals they would end at the first
        // zero.
        std::string in;
        // Settles an ambiguity: FF FE 00 00 is the UTF-32 little-endian mark, but also a UTF-16
        // little-endian mark followed by U+0000. With false it is read as UTF-16, and 00 00 FE FF
        // is no mark at all.
        bool withUtf32;
        M mark;
        std::size_t size;
    } cases[] = {
        {"", false, M::None, 0},
        {"{}", false, M::None, 0},
        {"\xEF\xBB\xBF{}", false, M::Utf8, 3},
        {"\xEF\xBB", false, M::None, 0},
        {"\xFE\xFF\x00x"s, false, M::Utf16BigEndian, 2},
        {"\xFF\xFEx\x00"s, false, M::Utf16LittleEndian, 2},
        {"\xFF\xFE\x00\x00"s, false, M::Utf16LittleEndian, 2},
        {"\xFF\xFE\x00\x00"s, true, M::Utf32LittleEndian, 4},
        {"\x00\x00\xFE\xFF"s, true, M::Utf32BigEndian, 4},
        {"\x00\x00\xFE\xFF"s, false, M::None, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(byteOrderMark(c.in, c.withUtf32), c.mark);
        EXPECT_EQ(markSize(c.mark), c.size);
    }
}

TEST(Utf16, CharactersAndTheirProblems) {
    using P = Utf16Char::Problem;
    const struct {
        std::string bytes;  // big-endian
        char32_t rune;
        // The bytes to step over, also after a problem. A high surrogate without its low half
        // takes only its own 2 bytes, so the "A" behind it is still there to be decoded next.
        std::size_t size;
        P problem;
    } cases[] = {
        {"\x00" "A"s, 'A', 2, P::None},
        {"\x20\xAC"s, 0x20AC, 2, P::None},
        {"\xD8\x3D\xDE\x00"s, 0x1F600, 4, P::None},
        {"\xDE\x00"s, 0xFFFD, 2, P::LoneLowSurrogate},
        {"\xD8\x3D"s, 0xFFFD, 2, P::HighSurrogateAtEnd},
        {"\xD8\x3D\x00" "A"s, 0xFFFD, 2, P::HighWithoutLow},
        {"\x00"s, 0xFFFD, 1, P::OddByte},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const Utf16Char got = decodeUtf16(c.bytes, 0, true);
        EXPECT_EQ(got.rune, c.rune);
        EXPECT_EQ(got.size, c.size);
        EXPECT_EQ(got.problem, c.problem);
    }
    // Little-endian, with every problem turned into U+FFFD.
    EXPECT_EQ(utf16ToUtf8("A\x00\x3D\xD8\x00\xDE\x00\xDE!"s, false), "A\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The whole text must be digits of the base: an empty text, a sign, an underscore or a digit too
// large for the base gives no value. Neither does overflow, tested on both sides of the edge:
// 18446744073709551615 is the largest 64-bit value and one more is refused, as are 17 hexadecimal
// digits beginning with 1.
TEST(Digits, InABase) {
    const struct {
        const char* digits;
        unsigned base;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 10, 0},
        {"1234567890", 10, 1234567890},
        {"18446744073709551615", 10, UINT64_MAX},
        {"18446744073709551616", 10, std::nullopt},
        {"ffFF", 16, 0xFFFF},
        {"FFFFFFFFFFFFFFFF", 16, UINT64_MAX},
        {"10000000000000000", 16, std::nullopt},
        {"777", 8, 0777},
        {"8", 8, std::nullopt},
        {"101", 2, 5},
        {"2", 2, std::nullopt},
        {"", 10, std::nullopt},
        {"1_0", 10, std::nullopt},
        {"-1", 10, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDigits(c.digits, c.base), c.value) << c.digits << " in " << c.base;
}

// Runs end inside a word, on a word's edge, in the bytes after the last
// whole word, or with the text.
TEST(Words, EndOfARun) {
    const struct {
        std::string text;
        // The end is the index of the first byte from `at` on that differs, or the text's length.
        // If the byte at `at` already differs, the end is `at` itself. In the last case the tab at
        // 13 ends the run although a blank follows it.
        std::size_t at, end;
    } cases[] = {
        {"", 0, 0},
        {"x", 0, 0},
        {"   x", 0, 3},
        {"x   ", 1, 4},
        {std::string(8, ' ') + "x", 0, 8},
        {std::string(13, ' ') + "x" + std::string(9, ' '), 2, 13},
        {std::string(20, ' ') + "x", 0, 20},
        {std::string(21, ' '), 5, 21},
        {"x" + std::string(12, ' ') + "\t ", 1, 13},
    };
    for (const auto& c : cases)
        EXPECT_EQ(words::endOfRun(c.text, c.at, ' '), c.end) << '"' << c.text << "\" from " << c.at;
}

TEST(Cursor, CountsLinesAndCharacters) {
    Cursor c("a\xC3\xA9z\nb");
    c.advance(2);  // "a" and the first byte of "é"
    EXPECT_EQ(c.position().column, 3u);
    c.advance();
    EXPECT_EQ(c.position().column, 3u);  // a continuation byte is no column
    EXPECT_EQ(c.peek(), 'z');
    // Offset 5 is just past the line feed, so the line goes up and the column starts again at 1.
    c.advanceTo(5);
    EXPECT_EQ(c.position().line, 2u);
    EXPECT_EQ(c.position().column, 1u);
    // Only one byte is left; the cursor stops at the end instead of running past it, and peek()
    // then gives a zero byte.
    c.advance(10);
    EXPECT_TRUE(c.atEnd());
    EXPECT_EQ(c.peek(), '\0');
    EXPECT_EQ(c.position().column, 2u);
}

TEST(Cursor, PositionOfAnOffsetIsCountedAlike) {
    const std::string text = "a\xC3\xA9z\nb\n\nc";
    const struct {
        std::size_t offset;
        std::size_t line, column;
    } cases[] = {{0, 1, 1}, {1, 1, 2}, {2, 1, 3}, {3, 1, 3}, {4, 1, 4}, {5, 2, 1},
                 {6, 2, 2}, {7, 3, 1}, {8, 4, 1}, {9, 4, 2}, {50, 4, 2}};
    for (const auto& c : cases) {
        const Position p = positionAt(text, c.offset);
        EXPECT_EQ(p.line, c.line) << c.offset;
        EXPECT_EQ(p.column, c.column) << c.offset;
    }
}

TEST(IndexedEntries, FindsWhatWasAddedAndMakesATable) {
    IndexedEntries e;
    e.add("b", config::Value(1));
    e.add("a", config::Value("x"));
    ASSERT_NE(e.find("a"), nullptr);
    EXPECT_EQ(*e.find("a"), config::Value("x"));
    EXPECT_EQ(e.find("c"), nullptr);
    // set() replaces the value of a key that is there, and adds "c", which the lookup before did
    // not find.
    e.set("b", config::Value(2));
    e.set("c", config::Value(true));
    EXPECT_EQ(e.take(), (config::Table{{"a", "x"}, {"b", 2}, {"c", true}}));
    // take() moves the entries out and clears the lookup with them, so no key is found afterwards.
    EXPECT_EQ(e.find("a"), nullptr);
}

}  // namespace
