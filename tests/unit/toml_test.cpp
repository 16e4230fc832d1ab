/*
 * Feeds TOML documents to readToml and compares the resulting tables, or the error text, with what
 * is expected. Documents that must be read go to the shared checker in one array; the other tests
 * call a local wrapper that returns an error message or nothing. The reader always gets an
 * environment without variables, so a result depends on the document alone. The later tests
 * generate very deep documents with repeat, path and chain and probe both sides of a limit of
 * 10000 levels. They check that the limit is exact, where it is reported, and that documents just
 * within it arrive complete.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "config/formats/reader.h"
#include "unit/support.h"

namespace {

using support::Accepted;

using support::noEnv;
using support::repeat;
using support::nestingDepth;

using config::DateTime;
using config::List;
using config::Table;
using config::Value;

// An empty result means the document was accepted and `out` replaced. On rejection the message is
// returned and `out` keeps what it held.
std::optional<std::string> read(std::string_view content, Table& out) {
    return support::readInto(config::formats::readToml, content, out, noEnv());
}

// Sets every field, so parts that a kind lacks are zero in the expected value. The offset is in
// minutes: -07:00 is -420 and +05:30 is 5 * 60 + 30 = 330.
DateTime dateTime(DateTime::Kind kind, int y, int mo, int d, int h, int mi, int s, std::uint32_t ns = 0,
                  int offset = 0) {
    DateTime t;
    t.kind = kind;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.nanosecond = ns;
    t.offsetMinutes = offset;
    return t;
}

DateTime offsetDateTime(int y, int mo, int d, int h, int mi, int s, std::uint32_t ns, int offset) {
    return dateTime(DateTime::Kind::OffsetDateTime, y, mo, d, h, mi, s, ns, offset);
}

// The offset stays at its default of 0; what sets this apart from a UTC time with the same digits
// is the kind.
DateTime localDateTime(int y, int mo, int d, int h, int mi, int s, std::uint32_t ns = 0) {
    return dateTime(DateTime::Kind::LocalDateTime, y, mo, d, h, mi, s, ns);
}

DateTime localDate(int y, int mo, int d) { return dateTime(DateTime::Kind::LocalDate, y, mo, d, 0, 0, 0); }

// Year, month and day are 0, which is no real date, because a local time carries none.
DateTime localTime(int h, int mi, int s, std::uint32_t ns = 0) {
    return dateTime(DateTime::Kind::LocalTime, 0, 0, 0, h, mi, s, ns);
}

TEST(Toml, AcceptedDocuments) {
    // Some expected values need working out. The fraction .999999 is 999999000 nanoseconds. Five
    // quotes at the end of a multi-line string are two of text followed by the three that close
    // it. The octal 0o755 is compared with the C++ octal literal 0755. Integers are spelled as
    // std::int64_t and floats as double.
    const Accepted cases[] = {
        {"the greeting example", "name = \"Sam\"\ngreeting = \"Hi\"\n", Table{{"name", "Sam"}, {"greeting", "Hi"}}},
        {"an empty file", "", Table{}},
        {"blanks and comments only", "  \n\t# a comment\r\n\n# another\n", Table{}},
        {"keys keep their letter case", "Name = \"a\"\nNAME = \"b\"", Table{{"Name", "a"}, {"NAME", "b"}}},
        {"a quoted key with a point stays one key", "\"a.b\" = 1\n'c.d' = 2",
         Table{{"a.b", std::int64_t{1}}, {"c.d", std::int64_t{2}}}},
        {"dotted keys make nested tables", "a.b.c = 1\na.d = 2",
         Table{{"a", Table{{"b", Table{{"c", std::int64_t{1}}}}, {"d", std::int64_t{2}}}}}},
        {"keys after a header belong to its table", "greeting = \"Hi\"\n[section]\nname = \"Sam\"",
         Table{{"greeting", "Hi"}, {"section", Table{{"name", "Sam"}}}}},
        {"a dotted header opens a nested table", "[a.b]\nc = true",
         Table{{"a", Table{{"b", Table{{"c", true}}}}}}},
        {"each [[header]] adds a table to a list", "[[p]]\nx = 1\n[[p]]\n[[p]]\nx = 3",
         Table{{"p", List{Table{{"x", std::int64_t{1}}}, Table{}, Table{{"x", std::int64_t{3}}}}}}},
        {"a header below an array of tables goes into its last table", "[[p]]\n[[p]]\n[p.q]\nr = 1",
         Table{{"p", List{Table{}, Table{{"q", Table{{"r", std::int64_t{1}}}}}}}}},
        {"inline tables are tables", "t = {a = 1, b.c = \"x\"}",
         Table{{"t", Table{{"a", std::int64_t{1}}, {"b", Table{{"c", "x"}}}}}}},
        {"an array of inline tables is a list of tables", "l = [{a = 1}, {}]",
         Table{{"l", List{Table{{"a", std::int64_t{1}}}, Table{}}}}},
        {"arrays may mix kinds and nest", "l = [1, \"a\", [true, 1.5], {k = []}]",
         Table{{"l", List{std::int64_t{1}, "a", List{true, 1.5}, Table{{"k", List{}}}}}}},
        {"strings too long to be stored inline, in a table, a list and a list of tables",
         "[t]\ns = \"a string of some thirty bytes\"\nl = [\"another one, in a list\", "
         "{u = \"and one in a table in a list\"}]",
         Table{{"t", Table{{"s", "a string of some thirty bytes"},
                           {"l", List{"another one, in a list", Table{{"u", "and one in a table in a list"}}}}}}}},
        {"a multi-line array with comments", "l = [\n  1, # one\n  2,\n]",
         Table{{"l", List{std::int64_t{1}, std::int64_t{2}}}}},
        // Strings of the four kinds.
        {"basic string escapes", R"(s = "\"\\\b\f\n\r\t\u00E9\U0001F600")",
         Table{{"s", "\"\\\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80"}}},
        {"literal strings keep backslashes", R"(s = 'C:\path\n')", Table{{"s", "C:\\path\\n"}}},
        {"multi-line basic: first newline and escaped line ends are dropped",
         "s = \"\"\"\nRoses \\\n    are red\nand \"\"violets\"\" \"\"\"\"\"", Table{{"s", "Roses are red\nand \"\"violets\"\" \"\""}}},
        {"multi-line literal", "s = '''\nfirst\n  \\second'''", Table{{"s", "first\n  \\second"}}},
        {"non-ASCII text in strings and comments", "s = \"caf\xc3\xa9\" # \xc3\xa9t\xc3\xa9",
         Table{{"s", "caf\xc3\xa9"}}},
        // Integers are signed 64-bit.
        {"integer forms", "a = 42\nb = -17\nc = +5\nd = 1_000\ne = 0xDEAD_beef\nf = 0o755\ng = 0b1101",
         Table{{"a", std::int64_t{42}},
               {"b", std::int64_t{-17}},
               {"c", std::int64_t{5}},
               {"d", std::int64_t{1000}},
               {"e", std::int64_t{0xDEADBEEF}},
               {"f", std::int64_t{0755}},
               {"g", std::int64_t{13}}}},
        {"the ends of the signed 64-bit range",
         "max = 9223372036854775807\nmin = -9223372036854775808\nhex = 0x7FFFFFFFFFFFFFFF",
         Table{{"max", std::numeric_limits<std::int64_t>::max()},
               {"min", std::numeric_limits<std::int64_t>::min()},
               {"hex", std::numeric_limits<std::int64_t>::max()}}},
        {"floats", "a = 2.5\nb = -0.0\nc = 1e21\nd = 6.626e-34\ne = 1_000.5\nf = +3.0\ng = 5E+2",
         Table{{"a", 2.5}, {"b", -0.0}, {"c", 1e21}, {"d", 6.626e-34}, {"e", 1000.5}, {"f", 3.0}, {"g", 500.0}}},
        {"infinities", "a = inf\nb = +inf\nc = -inf",
         Table{{"a", std::numeric_limits<double>::infinity()},
               {"b", std::numeric_limits<double>::infinity()},
               {"c", -std::numeric_limits<double>::infinity()}}},
        {"booleans", "t = true\nf = false", Table{{"t", true}, {"f", false}}},
        // Dates and times.
        {"offset date-times", "z = 1979-05-27T07:32:00Z\nneg = 1979-05-27T00:32:00.999999-07:00\n"
                              "blank = 1979-05-27 07:32:00+05:30\nlower = 1979-05-27t07:32:00z\n"
                              "minus0 = 2021-03-04T05:06:07-00:00",
         Table{{"z", offsetDateTime(1979, 5, 27, 7, 32, 0, 0, 0)},
               {"neg", offsetDateTime(1979, 5, 27, 0, 32, 0, 999999000, -420)},
               {"blank", offsetDateTime(1979, 5, 27, 7, 32, 0, 0, 330)},
               {"lower", offsetDateTime(1979, 5, 27, 7, 32, 0, 0, 0)},
               {"minus0", offsetDateTime(2021, 3, 4, 5, 6, 7, 0, 0)}}},
        {"local date-times", "a = 1979-05-27T07:32:00\nb = 1979-05-27 00:32:00.5",
         Table{{"a", localDateTime(1979, 5, 27, 7, 32, 0)}, {"b", localDateTime(1979, 5, 27, 0, 32, 0, 500000000)}}},
        {"a local date", "name = 1979-05-27", Table{{"name", localDate(1979, 5, 27)}}},
        {"a leap day", "d = 2000-02-29", Table{{"d", localDate(2000, 2, 29)}}},
        {"local times, to the nanosecond", "a = 07:32:00\nb = 05:06:07.25\nc = 00:00:00.000000001",
         Table{{"a", localTime(7, 32, 0)}, {"b", localTime(5, 6, 7, 250000000)}, {"c", localTime(0, 0, 0, 1)}}},
        {"digits past the nanosecond are cut off, not rounded", "t = 00:00:00.1234567899",
         Table{{"t", localTime(0, 0, 0, 123456789)}}},
        {"CRLF line ends", "a = 1\r\n[t]\r\nb = 2\r\n",
         Table{{"a", std::int64_t{1}}, {"t", Table{{"b", std::int64_t{2}}}}}},
    };
    // The helper stops at the first document that is rejected, but goes on after one that merely
    // gives a different table.
    support::expectAccepted(config::formats::readToml, noEnv(), cases);
}

// Kept apart from the accepted documents because NaN compares unequal to itself, so no expected
// table could match it.
TEST(Toml, NotANumber) {
    Table got;
    ASSERT_FALSE(read("a = nan\nb = +nan\nc = -nan", got));
    for (const char* key : {"a", "b", "c"}) {
        // The type is settled before the value is taken out as a double.
        ASSERT_TRUE(got[key].is<double>()) << key;
        EXPECT_TRUE(std::isnan(got[key].as<double>())) << key;
    }
}

TEST(Toml, ByteOrderMarksAreSkipped) {
    // The marks with zero bytes are given a length, since a string built from a plain literal ends
    // at the first zero. The UTF-32 little-endian mark starts with the two bytes of the UTF-16
    // one, so the longer has to be recognised first: otherwise two zero bytes would be left in
    // front of the key.
    const std::pair<const char*, std::string> marks[] = {
        {"UTF-8", "\xEF\xBB\xBF"},
        {"UTF-16 big-endian", "\xFE\xFF"},
        {"UTF-16 little-endian", "\xFF\xFE"},
        {"UTF-32 big-endian", std::string("\x00\x00\xFE\xFF", 4)},
        {"UTF-32 little-endian", std::string("\xFF\xFE\x00\x00", 4)},
    };
    for (const auto& [what, mark] : marks) {
        Table got;
        // The text after each mark is plain ASCII whatever encoding the mark names, so this checks
        // that the mark is dropped and nothing is converted.
        const auto error = read(mark + "name = \"Sam\"\n", got);
        EXPECT_FALSE(error) << what << ": " << *error;
        EXPECT_EQ(got, (Table{{"name", "Sam"}})) << what;

        // A mark with nothing after it counts as an empty document, not as an error.
        Table alone;
        EXPECT_FALSE(read(mark, alone)) << what << " alone";
        EXPECT_TRUE(alone.empty()) << what << " alone";
    }
}

// Carries no message, unlike the struct of the same name in support, because the loop below checks
// only the position prefix and that some text follows it.
struct Rejected {
    const char* what;
    std::string in;
};

TEST(Toml, RejectedDocuments) {
    // The integers lie one step outside the range: 9223372036854775808 is 2^63, one above the
    // largest signed value, and its hexadecimal form must be rejected too instead of turning
    // negative. The UTF-16 text is given its length of 12 bytes because it holds zeros.
    const Rejected cases[] = {
        {"an unquoted word", "name = Sam"},
        {"a key without a value", "name ="},
        {"a key defined twice", "name = \"a\"\nname = \"b\""},
        {"a key defined twice in different spellings", "name = 1\n\"name\" = 2"},
        {"a table defined twice", "[t]\na = 1\n[t]\nb = 2"},
        {"a dotted key that redefines a value", "a = 1\na.b = 2"},
        {"a dotted key reopening an inline table", "a = {b = 1}\na.c = 2"},
        {"an array of tables over a static array", "a = []\n[[a]]"},
        {"an integer above the signed 64-bit range", "a = 9223372036854775808"},
        {"an integer below the signed 64-bit range", "a = -9223372036854775809"},
        {"a hexadecimal integer above the signed 64-bit range", "a = 0x8000000000000000"},
        {"an underscore not between digits", "a = 1__000"},
        {"a day that the month lacks", "d = 2021-02-29"},
        {"bytes that are not UTF-8", "s = \"\xff\""},
        {"non-ASCII white space", "a =\xc2\xa0 1"},
        // These reach a code path of the library that was marked unreachable.
        {"a non-ASCII letter right after a value", "a = 1\xc3\xa9"},
        {"a non-ASCII letter at the start of a line", "\xc3\xa9 = 1"},
        // These fail a check inside the library that would abort the process.
        {"a header without a key", "["},
        {"a header that starts with a point", "[.]"},
        {"a header that starts with a character no key may hold", "[!]"},
        {"an array-of-tables header that starts with one", "[[!]]"},
        {"a second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBFname = \"Sam\""},
        {"UTF-16 text after its mark is not converted", std::string("\xFF\xFEn\0=\0\"\0x\0\"\0", 12)},
    };
    for (const auto& c : cases) {
        Table got;
        const auto error = read(c.in, got);
        // Fatal, because the message is read from `error` right below.
        ASSERT_TRUE(error) << c.what;
        // Masking turns a prefix such as "(12, 5): " into "(#, #): " whatever the numbers are.
        // That is 8 characters, so a length above 8 means a description follows the position.
        const std::string shape = support::maskDigits(*error);
        EXPECT_TRUE(shape.starts_with("(#, #): ") && shape.size() > 8) << c.what << ": " << *error;
    }
}

TEST(Toml, RejectionNamesLineAndColumn) {
    Table got;
    const auto error = read("greeting = \"Hi\"\nname = Sam\n", got);
    ASSERT_TRUE(error);
    // The bad value is on the second line. The prefix ends before the column, so the exact column
    // is left open here.
    EXPECT_EQ(error->substr(0, 4), "(2, ") << *error;
}

// Levels of nesting build up through dotted keys, headers, arrays and inline
// tables. Up to 10000 are read; a deeper document is rejected before it can
// exhaust the stack, however long its keys are.
struct Nesting {
    const char* what;
    std::string in;
    // Compared with whether an error came back at all. Message and position of a rejection for
    // depth are checked in a later test.
    bool accepted;
};

// "a.a.a" for n = 3.
std::string path(std::string_view key, std::size_t n) {
    // n must be at least 1: it is unsigned, so n - 1 would wrap round to a huge count for 0. The
    // last key is added separately so that no point trails.
    std::string out = repeat(std::string(key) + ".", n - 1);
    out += key;
    return out;
}

// "[[a]]", "[[a.a]]", ... up to n segments: each header goes through the
// lists that the ones before it opened.
std::string chain(std::size_t n) {
    std::string out;
    // For n = 2 this gives "[[a]]" and "[[a.a]]". Each segment opens a list and a table in it, so
    // chain(50) uses 100 levels and leaves 9900 for plain tables below.
    for (std::size_t k = 1; k <= n; ++k) out += "[[" + path("a", k) + "]]\n";
    return out;
}

TEST(Toml, NestingDepth) {
    const Nesting cases[] = {
        {"a dotted key 10000 tables deep", repeat("a.", 9999) + "a = {}", true},
        {"a dotted key 10001 tables deep", repeat("a.", 10000) + "a = {}", false},
        {"a dotted key far too deep", repeat("a.", 300000) + "a = 1", false},
        {"a far too deep dotted key followed by an error", repeat("a.", 300000) + "a = 1\n!", false},
        {"a header far too deep", "[" + repeat("a.", 300000) + "a]\nb = 1", false},
        {"an array-of-tables header far too deep", "[[" + repeat("a.", 300000) + "a]]", false},
        // A header of N segments opens as many tables as a dotted key of N + 1
        // segments, and a key under a header nests on from it.
        {"a header 10000 tables deep", "[" + path("a", 10000) + "]\nb = 1", true},
        {"a header 10001 tables deep", "[" + path("a", 10001) + "]\nb = 1", false},
        {"a header and a dotted key 10000 tables deep", "[" + path("a", 5000) + "]\n" + path("b", 5001) + " = 1",
         true},
        {"a header and a dotted key 10001 tables deep", "[" + path("a", 5000) + "]\n" + path("b", 5002) + " = 1",
         false},
        // An array-of-tables header also opens its list, and a header that
        // passes through such a list also enters the list's last table.
        {"an array-of-tables header 10000 levels deep", "[[" + path("a", 9999) + "]]", true},
        {"an array-of-tables header 10001 levels deep", "[[" + path("a", 10000) + "]]", false},
        {"a header through a list 10000 levels deep", "[[a]]\n[a." + path("b", 9998) + "]", true},
        {"a header through a list 10001 levels deep", "[[a]]\n[a." + path("b", 9999) + "]", false},
        {"an array-of-tables header through a list 10001 levels deep", "[[a]]\n[[a." + path("b", 9998) + "]]",
         false},
        {"the list spelled as a literal key", "[['a']]\n[a." + path("b", 9999) + "]", false},
        {"the list spelled with blanks", "[[ a ]]\n[a." + path("b", 9999) + "]", false},
        {"the list spelled with escapes", "[[\"\\u0061\"]]\n[a." + path("b", 9999) + "]", false},
        {"the header spelled with long escapes", "[[a]]\n[\"\\U00000061\"." + path("b", 9999) + "]", false},
        {"a header through a chain of lists 10000 levels deep",
         chain(50) + "[" + path("a", 50) + "." + path("b", 9900) + "]", true},
        {"a header through a chain of lists 10001 levels deep",
         chain(50) + "[" + path("a", 50) + "." + path("b", 9901) + "]", false},
        {"a list on another path", "[[x]]\n[a." + path("b", 9999) + "]", true},
        {"a list whose segments join to the same text", "[[a.bc]]\n[ab.c." + path("b", 9998) + "]", true},
        {"dotted keys inside an inline table", "t = {" + repeat("a.", 300000) + "a = 1}", false},
        {"dotted keys inside tables inside an array", "l = [{x = 1}, {" + repeat("a.", 300000) + "a = 1}]", false},
        {"arrays nested past the library's limit", "l = " + repeat("[", 300) + repeat("]", 300), false},
        {"inline tables nested past the library's limit", "t = " + repeat("{a = ", 300) + "1" + repeat("}", 300),
         false},
        // Points that build no table do not count.
        {"points in a string", "s = \"" + repeat(".", 30000) + "\"", true},
        {"points in a quoted key", "\"" + repeat(".", 30000) + "\" = 1", true},
        {"points in a multi-line string with quotes in it",
         "s = \"\"\"\n\"\"" + repeat(".", 30000) + "\\\"\"\"\"\"", true},
        {"points in a literal multi-line string", "s = '''" + repeat(".''", 15000) + "'''", true},
        {"points in a comment", "# " + repeat(".", 30000) + "\na = 1", true},
        {"points in floats", "l = [" + repeat("1.5, ", 15000) + "1.5]", true},
        {"points in dates and times", "l = [" + repeat("07:32:00.5, ", 15000) + "1979-05-27T07:32:00.5Z]", true},
        // Levels end with their line, element or inline table.
        {"many dotted keys in a long array of inline tables", "l = [" + repeat("{a.b.c = [1]}, ", 20000) + "]", true},
        {"many dotted keys under many headers", repeat("[[t.u]]\na.b.c = {d.e = 1}\n", 20000), true},
    };
    for (const auto& c : cases) {
        Table got;
        const auto error = read(c.in, got);
        // The message is added only when there is one, since a document that was wrongly accepted
        // has none to print.
        EXPECT_EQ(!error, c.accepted) << c.what << (error ? ": " + *error : "");
    }
}

// A document nested too deep is rejected where the bound first passes,
// counted in lines and characters.
TEST(Toml, NestingTooDeepNamesLineAndColumn) {
    // The positions can be worked out. In the first case each "ü." is two characters, so the
    // 10001st point is at column 20002; counted in bytes it would be 30003. In the second, two
    // brackets, 10001 letters and 10000 points fill 20003 columns, and the error is placed just
    // after them. The brackets after "l = " start at column 5, so number 10001 is at 10005.
    const struct {
        const char* what;
        std::string in;
        const char* at;
    } cases[] = {
        {"at a point of a dotted key, after multi-byte characters",
         "k = 'x'\n\"\xc3\xa9\".\"b\" = 1\n" + repeat("\xc3\xbc.", 10001) + "a = 2", "(3, 20002)"},
        {"at the end of a header's key",
         "x = 1\n# c\n  \t[ a . b ]\nz = 'q'\n[[" + path("\xc3\xa9", 10001) + "]]", "(5, 20004)"},
        {"at an opening bracket", "l = " + repeat("[", 10001), "(1, 10005)"},
        {"after a multi-line string, in an array that spans lines",
         "s = \"\"\"\n\xc3\xa9\n\"\"\"\nl = [\n" + repeat("[\n", 10001), "(10004, 1)"},
        {"in a dotted key under a header", "[" + path("a", 5000) + "]\n" + path("b", 5002) + " = 1", "(2, 10002)"},
    };
    for (const auto& c : cases) {
        Table got;
        const auto error = read(c.in, got);
        ASSERT_TRUE(error) << c.what;
        // The whole text is compared here, position and wording, where the general rejection test
        // accepts any description.
        EXPECT_EQ(*error, std::string(c.at) + ": nesting deeper than 10000 levels") << c.what;
    }
}

// The deepest documents read are whole, so the limit counts each level once.
TEST(Toml, DeepestAcceptedDocumentsAreWhole) {
    // Each of these documents reaches exactly 10000 levels in a different way. The last takes 50
    // lists, the 50 tables in them and 9900 plain tables below.
    const std::pair<const char*, std::string> cases[] = {
        {"a dotted key", repeat("a.", 9999) + "a = {}"},
        {"a header", "[" + path("a", 10000) + "]"},
        {"a header and a dotted key", "[" + path("a", 5000) + "]\n" + path("b", 5001) + " = 1"},
        {"an array-of-tables header", "[[" + path("a", 9999) + "]]"},
        {"a header through a chain of lists", chain(50) + "[" + path("a", 50) + "." + path("b", 9900) + "]"},
    };
    for (const auto& [what, in] : cases) {
        Table got;
        const auto error = read(in, got);
        // Fatal, because a rejected document would leave `got` empty and the depth below would say
        // nothing about the limit.
        ASSERT_FALSE(error) << what << ": " << *error;
        // The table is moved into the Value, which avoids copying so deep a tree. The count is
        // taken with a work list instead of recursion, and lists add a level just as tables do.
        EXPECT_EQ(nestingDepth(Value(std::move(got))), 10001u) << what;  // the top-level table counts too
    }
}

}  // namespace
