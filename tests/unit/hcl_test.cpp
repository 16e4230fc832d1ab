/*
 * Drives config::formats::readHcl from outside, in both its native syntax and its JSON form. A
 * text goes through support::readInto, which fills a Table and returns an optional message, so a
 * test compares either the whole table or the message with its line and column. Fixed cases live
 * in parameter tables, one for accepted and one for rejected input. The later tests build their
 * input in loops instead, moving a special byte, a run of blanks, the number of keys or the
 * nesting depth through a range. Reads share no state except a Table that some tests reuse on
 * purpose.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "config/formats/reader.h"
#include "unit/support.h"

namespace {

using support::noEnv;

using config::List;
using config::Table;
using config::Value;

// A list holding one table per occurrence, as objects and blocks give.
Value tables(std::initializer_list<Table> ts) {
    // One pair of braces stands for one table, so tables({{}}) is a list holding a single empty
    // table, not an empty list. That is what `a {}` must give. tables({{{"x", 1}}, {{"y", 2}}})
    // holds two tables of one key each.
    List l;
    for (const Table& t : ts) l.emplace_back(t);
    return Value(std::move(l));
}

// One input that must be read without a problem, with the table it must give.
struct Accepted {
    // Becomes the last part of the test's name, so it must be letters and digits only and unique
    // within its instantiation; GoogleTest refuses other names.
    const char* name;
    std::string input;
    // Compared with the whole result, so a key too many fails a case just as a missing one does.
    Table want;
};

// GoogleTest ties a TEST_P body to one fixture and one parameter type. Accepted and rejected
// inputs carry different expectations, so they have a fixture each.
class HclAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(HclAccepts, YieldsTable) {
    Table got;
    const auto err = support::readInto(config::formats::readHcl, GetParam().input, got, noEnv());
    // The streamed *err is evaluated only when the assertion fails, which is exactly when there is
    // a message to dereference. Stopping here keeps a half-read table from being reported as a
    // second failure.
    ASSERT_FALSE(err.has_value()) << *err;
    EXPECT_EQ(got, GetParam().want);
}

std::string paramName(const testing::TestParamInfo<Accepted>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Values, HclAccepts, testing::Values(
    Accepted{"Greeting", "name = \"Sam\"\ngreeting = \"Hi\"\n", {{"name", "Sam"}, {"greeting", "Hi"}}},
    Accepted{"Empty", "", {}},
    Accepted{"BlankAndComments", " \n\t# one\n// two\n/* three\n four */\n", {}},
    Accepted{"CommentsAfterValues", "a = 1 # x\nb = 2 // y\nc /* z */ = 3", {{"a", 1}, {"b", 2}, {"c", 3}}},
    Accepted{"CrLfLineEnds", "name = \"Sam\"\r\ngreeting = \"Hi\"\r\n", {{"name", "Sam"}, {"greeting", "Hi"}}},
    Accepted{"LoneCarriageReturnsStay", "a = \"x\ry\"\rb = 1\r\r\nc = \"${d\r\ne}\"",
             {{"a", "x\ry"}, {"b", 1}, {"c", "${d\ne}"}}},
    Accepted{"ItemsOnOneLine", "a = 1 b = 2, c = 3,", {{"a", 1}, {"b", 2}, {"c", 3}}},
    Accepted{"Integers", "dec = 42\nneg = -17\noct = 010\nhex = 0x1F\nneghex = -0x10\nzero = 0\nzeros = 00",
             {{"dec", 42}, {"neg", -17}, {"oct", 8}, {"hex", 31}, {"neghex", -16}, {"zero", 0}, {"zeros", 0}}},
    Accepted{"IntegerLimits", "max = 9223372036854775807\nmin = -9223372036854775808",
             {{"max", INT64_MAX}, {"min", INT64_MIN}}},
    Accepted{"Floats", "a = 1.5\nb = 1e3\nc = -2.5E-1\nd = 0.5\ne = 08.5\nf = 1e-400",
             {{"a", 1.5}, {"b", 1000.0}, {"c", -0.25}, {"d", 0.5}, {"e", 8.5}, {"f", 0.0}}},
    Accepted{"Booleans", "t = true\nf = false", {{"t", true}, {"f", false}}},
    Accepted{"Escapes", R"(s = "a\"b\\c\n\t\u00e9\U0001F600\x41\101")",
             {{"s", "a\"b\\c\n\t\u00e9\U0001F600AA"}}},
    Accepted{"InterpolationCopied", R"(a = "${var.x}" b = "x ${lookup(m, "k")} y" c = "$${z}")",
             {{"a", "${var.x}"}, {"b", "x ${lookup(m, \"k\")} y"}, {"c", "$${z}"}}},
    Accepted{"Keys", "\"quoted key\" = 1\nmy-key.sub_2 = 2\n\"\" = 3\n\u00e9t\u00e9 = 4",
             {{"quoted key", 1}, {"my-key.sub_2", 2}, {"", 3}, {"\u00e9t\u00e9", 4}}},
    Accepted{"KeysKeepLetterCase", "Name = \"Sam\"", {{"Name", "Sam"}}},
    Accepted{"Lists", "a = [1, \"two\", 3.5, true, [4], ]\nb = []\nc = [\n  1, # one\n  2\n]",
             {{"a", List{1, "two", 3.5, true, List{4}}}, {"b", List{}}, {"c", List{1, 2}}}},
    Accepted{"ObjectsInListAreBareTables", "a = [{x = 1}, {y = {z = 2}}]",
             {{"a", List{Table{{"x", 1}}, Table{{"y", tables({{{"z", 2}}})}}}}}},
    Accepted{"Block", "name { first = \"Sam\" }", {{"name", tables({{{"first", "Sam"}}})}}},
    Accepted{"EmptyBlockAndObject", "a {}\nb = {}", {{"a", tables({{}})}, {"b", tables({{}})}}},
    Accepted{"ObjectValue", "o = { a = 1, b = \"x\" }", {{"o", tables({{{"a", 1}, {"b", "x"}}})}}},
    Accepted{"BlockWithLabel", "service \"web\" { port = 80 }",
             {{"service", tables({{{"web", tables({{{"port", 80}}})}}})}}},
    Accepted{"BlockWithTwoLabels", "a b \"c\" { x = 1 }",
             {{"a", tables({{{"b", tables({{{"c", tables({{{"x", 1}}})}}})}}})}}},
    Accepted{"NestedBlocks", "a { b { c = 1 } }", {{"a", tables({{{"b", tables({{{"c", 1}}})}}})}}}),
    paramName);

// With `<<-` the blanks before the closing word set the indent to remove: a closer indented by
// four turns "    a" and "      b" into "a" and "  b". If one line has less indent than that, even
// an empty line, all lines keep theirs and only the closer's own blanks go. With plain `<<` those
// blanks stay at the end of the text, as in "  a\n  ". The closing word counts only when it is
// alone on its line, and line ends come out as a single line feed.
INSTANTIATE_TEST_SUITE_P(Heredocs, HclAccepts, testing::Values(
    Accepted{"OneLine", "name = <<EOF\nSam\nEOF\n", {{"name", "Sam\n"}}},
    Accepted{"NoLines", "name = <<EOF\nEOF\n", {{"name", ""}}},
    Accepted{"Lines", "s = <<END\n  a\n\n b\nEND\nnext = 1", {{"s", "  a\n\n b\n"}, {"next", 1}}},
    Accepted{"IndentedCloseKeepsBlanks", "s = <<EOF\n  a\n  EOF\n", {{"s", "  a\n  "}}},
    Accepted{"DashRemovesIndent", "s = <<-EOF\n    a\n      b\n    EOF\n", {{"s", "a\n  b\n"}}},
    Accepted{"DashTabs", "s = <<-EOF\n\ta\n\tEOF\n", {{"s", "a\n"}}},
    Accepted{"DashShallowLineOnlyEnd", "s = <<-EOF\n    a\n  b\n    EOF\n", {{"s", "    a\n  b\n"}}},
    Accepted{"DashEmptyLineOnlyEnd", "s = <<-EOF\n  a\n\n  b\n  EOF\n", {{"s", "  a\n\n  b\n"}}},
    Accepted{"DashWithoutIndent", "s = <<-EOF\n  a\nEOF\n", {{"s", "  a\n"}}},
    Accepted{"CloserMustBeWholeLine", "s = <<EOF\nEOF x\nxEOF\nEOF\n", {{"s", "EOF x\nxEOF\n"}}},
    Accepted{"CrLf", "s = <<EOF\r\na\r\nEOF\r\n", {{"s", "a\n"}}},
    Accepted{"DashCrLf", "s = <<-EOF\r\n  a\r\n   b\r\n  EOF\r\n", {{"s", "a\n b\n"}}},
    Accepted{"InList", "l = [<<A\nx\nA\n, \"y\"]", {{"l", List{"x\n", "y"}}}}),
    paramName);

// A key met again is read into the kind of its first value.
INSTANTIATE_TEST_SUITE_P(RepeatedKeys, HclAccepts, testing::Values(
    Accepted{"TextThenText", "name = \"a\"\nname = \"b\"", {{"name", "b"}}},
    Accepted{"TextThenWholeAsWritten", "name = \"a\"\nname = 5\nx = \"\"\nx = -0x1F\ny = \"\"\ny = 010",
             {{"name", "5"}, {"x", "-0x1F"}, {"y", "010"}}},
    Accepted{"TextThenHeredoc", "name = \"a\"\nname = <<E\nb\nE\n", {{"name", "b\n"}}},
    Accepted{"IntegerThenWhole", "n = 1\nn = 0x10", {{"n", 16}}},
    Accepted{"IntegerThenNumericString", "n = 1\nn = \"12\"\nm = 1\nm = \"-010\"", {{"n", 12}, {"m", -8}}},
    Accepted{"FloatThenEither", "f = 1.5\nf = 010\ng = 1.5\ng = 2e1\nh = 0.5\nh = 99999999999999999999",
             {{"f", 8.0}, {"g", 20.0}, {"h", 1e20}}},
    Accepted{"BoolThenBool", "b = true\nb = false", {{"b", false}}},
    Accepted{"BlocksInFileOrder", "s \"web\" { p = 80 }\ns \"db\" { p = 5 }\ns { q = 1 }\ns = { r = 2 }",
             {{"s", tables({{{"web", tables({{{"p", 80}}})}}, {{"db", tables({{{"p", 5}}})}}, {{"q", 1}},
                            {{"r", 2}}})}}},
    Accepted{"ListThenList", "l = [1]\nl = [\"a\", {b = 1}]", {{"l", List{1, "a", Table{{"b", 1}}}}}},
    Accepted{"ListThenBlock", "l = [1]\nl { x = 1 }", {{"l", List{1, Table{{"x", 1}}}}}},
    Accepted{"BlockThenListOfObjects", "b { x = 1 }\nb = [{y = 2}]", {{"b", tables({{{"x", 1}}, {{"y", 2}}})}}},
    Accepted{"InsideBlock", "a { n = 1\nn = 2 }", {{"a", tables({{{"n", 2}}})}}},
    Accepted{"SameKeyDifferentLevels", "n = 1\na { n = \"x\" }", {{"n", 1}, {"a", tables({{{"n", "x"}}})}}}),
    paramName);

INSTANTIATE_TEST_SUITE_P(JsonForm, HclAccepts, testing::Values(
    Accepted{"Greeting", "{\"name\": \"Sam\", \"greeting\": \"Hi\"}", {{"name", "Sam"}, {"greeting", "Hi"}}},
    Accepted{"LeadingBlanks", " \r\n\t{\"name\": \"Sam\"}\n", {{"name", "Sam"}}},
    Accepted{"EmptyObject", "{}", {}},
    Accepted{"NullIsEmptyText", "{\"name\": null}", {{"name", ""}}},
    Accepted{"Numbers", "{\"i\": 42, \"n\": -7, \"z\": -0, \"f\": 1.5, \"e\": 1e2, \"g\": -2.5E-1}",
             {{"i", 42}, {"n", -7}, {"z", 0}, {"f", 1.5}, {"e", 100.0}, {"g", -0.25}}},
    Accepted{"Scalars", "{\"t\": true, \"f\": false, \"s\": \"${x}\"}", {{"t", true}, {"f", false}, {"s", "${x}"}}},
    Accepted{"Escapes", R"({"s": "a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00|\ud800|\udc00"})",
             {{"s", "a\"\\/\b\f\n\r\t\u00e9\U0001F600|\uFFFD|\uFFFD"}}},
    Accepted{"ObjectsAreListsOfTables", "{\"service\": {\"web\": {\"port\": 80}}}",
             {{"service", tables({{{"web", tables({{{"port", 80}}})}}})}}},
    Accepted{"ArrayOfObjects", "{\"a\": [{\"x\": 1}, {\"y\": null}, [2]]}",
             {{"a", List{Table{{"x", 1}}, Table{{"y", ""}}, List{2}}}}},
    Accepted{"RepeatedMembers", "{\"n\": \"a\", \"n\": 5, \"o\": {\"x\": 1}, \"o\": {\"y\": 2}}",
             {{"n", "5"}, {"o", tables({{{"x", 1}}, {{"y", 2}}})}}}),
    paramName);

// One input that must fail, with the message it must give.
struct Rejected {
    const char* name;
    // A std::string rather than a char pointer, so that an input can hold a NUL. The NulByte case
    // passes the length 8 for that reason, since conversion from the bare literal would stop after
    // the seven characters before it.
    std::string input;
    std::string message;  // the whole message, or a part of it when `part` is set
    // Left out in a case, this means the exact message is required. Set, it often goes with just a
    // position such as "At 2:1: ", which pins the place but leaves the wording free.
    bool part = false;
};

class HclRejects : public testing::TestWithParam<Rejected> {};

TEST_P(HclRejects, WithMessage) {
    Table got;
    const auto err = support::readInto(config::formats::readHcl, GetParam().input, got, noEnv());
    // Without an error there is no message to show, so a failure prints the table that was read
    // instead.
    ASSERT_TRUE(err.has_value()) << testing::PrintToString(got);
    if (GetParam().part) {
        // The fragment may stand anywhere in the message, which lets a case give a position, a
        // path or only the wording.
        EXPECT_NE(err->find(GetParam().message), std::string::npos) << *err;
    } else {
        EXPECT_EQ(*err, GetParam().message);
    }
}

// A second copy of paramName because the function must take the TestParamInfo of its own parameter
// type.
std::string rejectedName(const testing::TestParamInfo<Rejected>& info) { return info.param.name; }

// Positions are line and column, both from 1, and columns count characters. In PositionAfterCrLf
// the bad number follows a two-byte character, so it is at column 13 where a byte count would give
// 14, and the CRLF before it ends one line. A bad number, string or heredoc is reported where it
// starts, a bad escape or byte at its own place inside the string. When something is missing, the
// position is that of what was found instead: for "a =\n" that is 2:1, the end of the input.
INSTANTIATE_TEST_SUITE_P(Syntax, HclRejects, testing::Values(
    Rejected{"ByteOrderMark", "\xEF\xBB\xBFname = \"Sam\"", "At 1:1: illegal char"},
    Rejected{"IllegalOctal", "name = 08", "At 1:8: illegal octal number"},
    Rejected{"IllegalOctalNine", "a = 1\nname = 0779", "At 2:8: illegal octal number"},
    Rejected{"PositionAfterCrLf", "a = 1\r\nb = \"\xc3\xa9\" c = 08", "At 2:13: illegal octal number"},
    Rejected{"HeredocUnterminated", "name = <<EOF\nSam\n", "At 1:8: heredoc not terminated"},
    Rejected{"HeredocCloserAtEndOfFile", "name = <<EOF\nSam\nEOF", "At 1:8: heredoc not terminated"},
    Rejected{"HeredocCloserWithTrailingBlank", "name = <<EOF\nSam\nEOF \n", "heredoc not terminated", true},
    Rejected{"HeredocAnchorNotAtLineEnd", "name = <<EOF x\nEOF\n", "At 1:13: invalid characters in heredoc anchor"},
    Rejected{"HeredocNoAnchor", "name = <<\nEOF\n", "At 1:8: zero-length heredoc anchor"},
    Rejected{"SingleAngle", "name = <EOF\nEOF\n", "At 1:8: heredoc expected second '<'"},
    Rejected{"UnquotedWord", "name = Sam", "At 1:8: ", true},
    Rejected{"StringUnterminated", "name = \"Sam", "At 1:8: literal not terminated"},
    Rejected{"LineEndInString", "name = \"Sam\n\"", "At 1:8: literal not terminated"},
    Rejected{"InterpolationUnclosed", "name = \"${x\"\n", "literal not terminated", true},
    Rejected{"BadEscape", R"(name = "\q")", "At 1:9: illegal char escape"},
    Rejected{"SurrogateEscape", R"(name = "\ud800")", "illegal char escape", true},
    Rejected{"CommentUnterminated", "a = 1 /* x", "At 1:7: comment not terminated"},
    Rejected{"LoneSlash", "a = 1 / 2", "At 1:7: expected '/' for comment"},
    Rejected{"InvalidUtf8", "a = \"\xff\"", "At 1:6: illegal UTF-8 encoding"},
    Rejected{"InvalidUtf8InComment", "# \xc3\n", "illegal UTF-8 encoding", true},
    Rejected{"NulByte", std::string("a = 1 #\0", 8), "At 1:8: unexpected null character (0x00)"},
    Rejected{"IntegerOutOfRange", "a = 9223372036854775808", "At 1:5: ", true},
    Rejected{"FloatOutOfRange", "a = 1e999", "At 1:5: ", true},
    Rejected{"HexWithoutDigits", "a = 0x", "At 1:5: illegal hexadecimal number"},
    Rejected{"ExponentWithoutDigits", "a = 1e+", "At 1:5: illegal exponent"},
    Rejected{"LoneMinus", "a = -x", "At 1:5: ", true},
    Rejected{"PlusSign", "a = +1", "At 1:5: illegal char"},
    Rejected{"NumberThenWord", "a = 10m", "At 1:8: ", true},
    Rejected{"KeyWithoutValue", "a\n", "At 2:1: ", true},
    Rejected{"MissingValue", "a =\n", "At 2:1: ", true},
    Rejected{"LabelsWithAssign", "a \"b\" = 1", "At 1:7: ", true},
    Rejected{"TopLevelValue", "\"Sam\"", "At 1:6: ", true},
    Rejected{"TopLevelList", "[1]", "At 1:1: ", true},
    Rejected{"BoolAsKey", "true = 1", "At 1:1: ", true},
    Rejected{"UnclosedBlock", "a {\n b = 1\n", "At 3:1: ", true},
    Rejected{"StrayBrace", "a = 1\n}", "At 2:1: ", true},
    Rejected{"ListWithoutCommas", "a = [1 2]", "At 1:8: ", true},
    Rejected{"UnclosedList", "a = [1,", "At 1:8: ", true},
    Rejected{"DoubleComma", "a = 1,, b = 2", "At 1:7: ", true},
    Rejected{"ListElementOutOfRange", "a = [1, 99999999999999999999]", "At 1:9: ", true}),
    rejectedName);

// Repeated keys whose later value does not fit: the message names the path.
INSTANTIATE_TEST_SUITE_P(RepeatedKeys, HclRejects, testing::Values(
    Rejected{"TextThenBool", "name = \"a\"\nname = true", "root.name: ", true},
    Rejected{"TextThenFloat", "name = \"a\"\nname = 1.5", "root.name: ", true},
    Rejected{"TextThenBlock", "name = \"a\"\nname { }", "root.name: ", true},
    Rejected{"TextThenList", "name = \"a\"\nname = [\"b\"]", "root.name: ", true},
    Rejected{"IntegerThenFloat", "n = 1\nn = 1.5", "root.n: ", true},
    Rejected{"IntegerThenWordString", "n = 1\nn = \"x\"", "root.n: ", true},
    Rejected{"IntegerThenHeredoc", "n = 1\nn = <<E\n2\nE\n", "root.n: ", true},
    Rejected{"IntegerThenBool", "n = 1\nn = true", "root.n: ", true},
    Rejected{"FloatThenString", "f = 1.5\nf = \"2\"", "root.f: ", true},
    Rejected{"BoolThenString", "b = true\nb = \"true\"", "root.b: ", true},
    Rejected{"ListThenScalar", "l = [1]\nl = 2", "root.l: ", true},
    Rejected{"BlockThenScalar", "b {}\nb = \"x\"", "root.b: ", true},
    Rejected{"BlockThenListOfScalars", "b {}\nb = [{x = 1}, 2]", "root.b: ", true},
    Rejected{"NestedPath", "a \"w\" {\n  n = 1\n  n = true\n}", "root.a.w.n: ", true},
    Rejected{"PathThroughList", "l = [{ n = 1, n = true }]", "root.l[0].n: ", true},
    Rejected{"JsonNullThenNumberInInteger", "{\"n\": 1, \"n\": null}", "root.n: ", true}),
    rejectedName);

// JSON is stricter than the native form: comments, trailing commas, bare names and \x escapes are
// accepted there and refused here. For a trailing comma the position is the closing bracket after
// it, and in "01" it is the second digit, at column 8. An object left open is reported one past
// the last character, column 15 for fourteen characters.
INSTANTIATE_TEST_SUITE_P(JsonForm, HclRejects, testing::Values(
    Rejected{"Unclosed", "{\"name\": \"Sam\"", "At 1:15: ", true},
    Rejected{"AfterTopLevel", "{} {}", "At 1:4: ", true},
    Rejected{"TrailingComma", "{\"a\": 1,}", "At 1:9: ", true},
    Rejected{"TrailingCommaInArray", "{\"a\": [1,]}", "At 1:10: ", true},
    Rejected{"MissingColon", "{\"a\" 1}", "At 1:6: ", true},
    Rejected{"BareName", "{a: 1}", "At 1:2: ", true},
    Rejected{"UnknownLiteral", "{\"a\": nil}", "At 1:7: ", true},
    Rejected{"LeadingZero", "{\"a\": 01}", "At 1:8: ", true},
    Rejected{"IntegerOutOfRange", "{\"a\": 9223372036854775808}", "At 1:7: ", true},
    Rejected{"ControlCharInString", "{\"a\": \"x\ty\"}", "At 1:9: ", true},
    Rejected{"BadEscape", R"({"a": "\x41"})", "At 1:8: ", true},
    Rejected{"Comment", "{# c\n}", "At 1:2: illegal char"}),
    rejectedName);

// Strings are scanned many bytes at a time: whatever ends a run of plain
// text must be seen at every place in the words, near the end of the input
// as well as far from it.
TEST(Hcl, EveryPlaceInAStringIsLookedAt) {
    // The problem pointer decides which check runs: null means the text must be read as value.
    // Apart from the line feed these all belong in a string; the interpolation even holds quotes
    // and a line feed, which count as plain text between its braces.
    const struct {
        const char* what;
        std::string text;   // as written
        std::string value;  // read; empty with a problem
        const char* problem;
    } specials[] = {
        {"escape", "\\n", "\n", nullptr},
        {"escaped quote", "\\\"", "\"", nullptr},
        {"interpolation", "${f(\"y\n\")}", "${f(\"y\n\")}", nullptr},
        {"dollar", "$", "$", nullptr},
        {"character", "\xc3\xa9", "\xc3\xa9", nullptr},
        {"line feed", "\n", "", "literal not terminated"},
    };
    for (const auto& special : specials) {
        // The callback gets the text to put on either side of the special piece. An ASSERT in it
        // returns from the callback alone, so the remaining places are still tried.
        support::atEveryPlace(special.what, 40, [&](const std::string& before, const std::string& after) {
            Table got;
            const auto err = support::readInto(config::formats::readHcl,
                                               "k = \"" + before + special.text + after + "\"", got, noEnv());
            // The reported column does not move with the line feed: an unterminated string is
            // placed at its opening quote, the fifth character of `k = "`.
            if (special.problem) {
                EXPECT_EQ(err, std::optional<std::string>(std::string("At 1:5: ") + special.problem));
            } else {
                ASSERT_EQ(err, std::nullopt) << *err;
                EXPECT_EQ(got, (Table{{"k", before + special.value + after}}));
            }
            // The same surrounding text without the special piece and without a closing quote, so
            // the scan has to stop at the end of the input for every split. The table was compared
            // above, so got can be reused.
            EXPECT_EQ(support::readInto(config::formats::readHcl, "k = \"" + before + after, got, noEnv()),
                      std::optional<std::string>("At 1:5: literal not terminated"));
        });
    }
    // The JSON form's strings.
    for (std::size_t at = 0; at <= 20; ++at) {
        SCOPED_TRACE(at);
        const std::string before(at, 'a');
        Table got;
        ASSERT_EQ(support::readInto(config::formats::readHcl, "{\"k\": \"" + before + "\\u00e9" + before + "\"}", got,
                                    noEnv()),
                  std::nullopt);
        EXPECT_EQ(got, (Table{{"k", before + "\xc3\xa9" + before}}));
        // Seven characters, `{"k": "`, come before the string's content, so with no filler the
        // control byte is at column 8 and each filler character moves it by one.
        EXPECT_EQ(support::readInto(config::formats::readHcl, "{\"k\": \"" + before + "\x01\"}", got, noEnv()),
                  std::optional<std::string>("At 1:" + std::to_string(8 + at) + ": control character in string"));
    }
}

// The encoding is checked many bytes at a time: a bad byte or a NUL is
// found wherever it is, and its column counts characters.
TEST(Hcl, EncodingIsCheckedEverywhere) {
    for (std::size_t n = 0; n <= 20; ++n) {
        SCOPED_TRACE(n);
        // The seven characters before the filler put the byte under test at column 8 + n. It sits
        // in a comment, which shows that skipped text is checked as well.
        const std::string comment = "a = 1 #" + std::string(n, 'x');
        Table got;
        EXPECT_EQ(support::readInto(config::formats::readHcl, comment + "\xff", got, noEnv()),
                  std::optional<std::string>("At 1:" + std::to_string(8 + n) + ": illegal UTF-8 encoding"));
        // The NUL needs the count constructor, because appending the literal "\0" would add
        // nothing.
        EXPECT_EQ(support::readInto(config::formats::readHcl, comment + std::string(1, '\0'), got, noEnv()),
                  std::optional<std::string>("At 1:" + std::to_string(8 + n) + ": unexpected null character (0x00)"));
        // Here the filler is n two-byte characters after the `#`. The bad sequence must be
        // reported at column 2 + n; counting bytes would give 2 + 2n, so for n = 3 it is 5 and not
        // 8.
        std::string wide = "#";
        for (std::size_t i = 0; i < n; ++i) wide += "\xc3\xa9";
        // The two bytes begin a three-byte character that the end of the input cuts off, and the
        // position is that of its first byte.
        EXPECT_EQ(support::readInto(config::formats::readHcl, "a = 1\n" + wide + "\xe2\x82", got, noEnv()),
                  std::optional<std::string>("At 2:" + std::to_string(2 + n) + ": illegal UTF-8 encoding"));
        // The same wide comment must pass when nothing is wrong with it, so that the errors above
        // are due to the added bytes alone.
        EXPECT_EQ(support::readInto(config::formats::readHcl, wide + "\na = 1", got, noEnv()), std::nullopt);
    }
}

TEST(Hcl, BlankRunsOfEveryLength) {
    for (std::size_t n = 0; n <= 20; ++n) {
        SCOPED_TRACE(n);
        const std::string blanks(n, ' ');
        Table got;
        // With n = 0 this is "a=1\nb{}", so the blanks must be optional at every one of these
        // places as well as skipped in runs of up to twenty.
        const std::string doc = blanks + "a" + blanks + "=" + blanks + "1" + blanks + "\n" +  //
                                blanks + "b" + blanks + "{" + blanks + "}" + blanks;
        ASSERT_EQ(support::readInto(config::formats::readHcl, doc, got, noEnv()), std::nullopt);
        EXPECT_EQ(got, (Table{{"a", 1}, {"b", tables({{}})}}));
        // After n blanks the plus sign is at column n + 1 of the second line, which catches a skip
        // that goes too far or stops short.
        EXPECT_EQ(support::readInto(config::formats::readHcl, "a = 1\n" + blanks + "+", got, noEnv()),
                  std::optional<std::string>("At 2:" + std::to_string(n + 1) + ": illegal char"));
    }
}

// A body finds repeated keys by searching it while it is small and through
// an index once it is larger; either way they merge alike, at the top, in
// blocks, in the JSON form, and when the top-level items are indented.
TEST(Hcl, LargeBodiesMergeAsSmallOnesDo) {
    // Two is the least that works here, since k0 and k1 must both exist before they are repeated.
    // 8 and 9 are neighbouring sizes, with one much larger size to go with them.
    for (const std::size_t keys : {2u, 8u, 9u, 40u}) {
        for (const bool indented : {false, true}) {
            SCOPED_TRACE(std::to_string(keys) + (indented ? " indented" : ""));
            const std::string lead = indented ? "  " : "";
            std::string body;
            Table want;
            for (std::size_t i = 0; i < keys; ++i) {
                body += lead + "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
                // Holds the first values for now; the entries that the repeated keys change are
                // replaced below.
                want.insert_or_assign("k" + std::to_string(i), Value(static_cast<std::int64_t>(i)));
            }
            // These repeats come after all the other keys, so each must be matched to an entry far
            // back in the body. k0 and k1 began as integers, so 0x10 is read as 16 and the string
            // "7" as 7. The block and the list of objects join into one list of two tables.
            body += lead + "k0 = 0x10\n" + lead + "k1 = \"7\"\n" + lead + "b { x = 1 }\n" + lead + "b = [{ y = 2 }]\n";
            want.insert_or_assign("k0", Value(16));
            want.insert_or_assign("k1", Value(7));
            want.insert_or_assign("b", tables({{{"x", 1}}, {{"y", 2}}}));
            Table got;
            ASSERT_EQ(support::readInto(config::formats::readHcl, body, got, noEnv()), std::nullopt);
            EXPECT_EQ(got, want);
            // got still holds the result of the previous read, so the comparison that follows also
            // demands that none of those top-level keys remain.
            ASSERT_EQ(support::readInto(config::formats::readHcl, "blk \"l\" {\n" + body + "}\n", got, noEnv()),
                      std::nullopt);
            // The label is a level of its own: blk holds one table, its key l holds one table, and
            // that one is the whole body.
            EXPECT_EQ(got, (Table{{"blk", tables({{{"l", tables({want})}}})}}));
            // No label this time, so the path has none either. The failing line comes last, after
            // k1 has been an integer and been overwritten by "7", and the kind of its first value
            // still rules.
            EXPECT_EQ(support::readInto(config::formats::readHcl, "blk {\n" + body + "k1 = true\n}\n", got, noEnv()),
                      std::optional<std::string>("root.blk.k1: cannot read bool true into an integer"));
        }
        std::string members = "{";
        Table want;
        for (std::size_t i = 0; i < keys; ++i) {
            members += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
            want.insert_or_assign("k" + std::to_string(i), Value(static_cast<std::int64_t>(i)));
        }
        // Follows directly on the comma and blank that the last pass of the loop left.
        members += "\"k0\": \"x\", \"o\": {\"a\": 1}, \"o\": {\"b\": 2}}";
        want.insert_or_assign("k0", Value(0));
        want.insert_or_assign("o", tables({{{"a", 1}}, {{"b", 2}}}));
        Table got;
        // k0 was first read as an integer, and "x" is no number, so the whole read fails even
        // though the other members are fine.
        EXPECT_EQ(support::readInto(config::formats::readHcl, members, got, noEnv()),
                  std::optional<std::string>("root.k0: cannot read string \"x\" into an integer"));
        // The nine characters `"k0": "x"` occur only at the repeat, because the first k0 is
        // followed by a bare 0. With "0" in place the text fits an integer again, and the same
        // document must be read.
        members.replace(members.find("\"k0\": \"x\""), 9, "\"k0\": \"0\"");
        ASSERT_EQ(support::readInto(config::formats::readHcl, members, got, noEnv()), std::nullopt);
        EXPECT_EQ(got, want);
    }
}

// Nesting is capped, and neither reading nor freeing a value at the cap may
// run out of stack; the cap holds for every way of nesting.
struct Nesting {
    const char* name;
    // The document is the prefix, `open` many times, the inner text, `close` as many times, then
    // the suffix.
    std::string prefix, open, inner, close, suffix;
    // How many levels one `open` adds. `[{ b = ` opens a list and an object, so it counts 2 and
    // reaches 10000 levels after 5000 repeats.
    std::size_t levelsPerOpen = 1;
};

// For Objects and two opens this gives `a = { a = { x = 1} } `. The text is built in loops, so the
// depth asked for costs the test itself no stack.
std::string nested(const Nesting& n, std::size_t opens) {
    std::string out = n.prefix;
    for (std::size_t i = 0; i < opens; ++i) out += n.open;
    out += n.inner;
    for (std::size_t i = 0; i < opens; ++i) out += n.close;
    return out + n.suffix;
}

class HclNesting : public testing::TestWithParam<Nesting> {};

std::string nestingName(const testing::TestParamInfo<Nesting>& info) { return info.param.name; }

TEST_P(HclNesting, ReadsTheLimitAndRejectsDeeper) {
    const Nesting& n = GetParam();
    // The cap is 10000 levels, and the division turns it into repeats, so one repeat more is past
    // the cap for all the forms.
    const std::size_t limit = 10000 / n.levelsPerOpen;
    Table got;
    auto err = support::readInto(config::formats::readHcl, nested(n, limit), got, noEnv());
    EXPECT_FALSE(err.has_value()) << *err;
    // Frees the value nested to the cap right here, so that its destruction is a step of its own
    // before the next read.
    got.clear();
    err = support::readInto(config::formats::readHcl, nested(n, limit + 1), got, noEnv());
    // Must stop the test, since the next line reads through err.
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->find("exceeded max depth"), std::string::npos) << *err;
    got.clear();
    // Far past the cap the reader must still give up in good order. Any message will do here,
    // because the wording was checked one step above.
    err = support::readInto(config::formats::readHcl, nested(n, 100000), got, noEnv());
    EXPECT_TRUE(err.has_value());
}

// Labels nest without braces of their own, so that form has no closing text and one `{}` ends them
// all. The JSON forms start with an object in the prefix that is not counted: it is the top level,
// which the native form does not write.
INSTANTIATE_TEST_SUITE_P(Depth, HclNesting, testing::Values(
    Nesting{"Blocks", "", "a { ", "x = 1", "} ", ""},
    Nesting{"Objects", "", "a = { ", "x = 1", "} ", ""},
    Nesting{"Lists", "a = ", "[", "", "]", ""},
    Nesting{"ObjectsInLists", "a = ", "[{ b = ", "1", "}]", "", 2},
    Nesting{"Labels", "", "l ", "{}", "", ""},
    Nesting{"Json", "{\"a\": ", "{\"a\": ", "1", "}", "}"},
    Nesting{"JsonArrays", "{\"a\": ", "[", "1", "]", "}"}),
    nestingName);

}  // namespace
