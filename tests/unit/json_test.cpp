/*
 * Hands whole JSON documents to the reader and compares the Table it builds or the message it
 * returns. Listed cases fix the meaning of single documents, and generated ones then vary what a
 * list can't cover: the place of a special character in a string, the length of blank runs, the
 * digits of decimals and the depth of nesting. Accepted lists go straight to the support helper,
 * while tests that need the message, or that read many generated texts, call read. The tests share
 * constants and helpers but no changing state, and the random numbers start from a fixed seed.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "config/formats/reader.h"
#include "unit/support.h"

namespace {

using support::Accepted;

using support::noEnv;
using support::repeat;
using support::nestingDepth;

using config::List;
using config::Table;
using config::Value;

// Returns std::nullopt on success and otherwise the message. A literal passed here ends at its
// first zero byte, so a document containing one has to come as a std::string with its length
// given.
std::optional<std::string> read(std::string_view content, Table& out) {
    return support::readInto(config::formats::readJson, content, out, noEnv());
}

// U+FFFD in UTF-8, which the reader puts in for a lone surrogate escape and for each invalid byte.
const std::string kFFFD = "\xef\xbf\xbd";

TEST(Json, AcceptedDocuments) {
    const Accepted cases[] = {
        {"the greeting example", R"({"name": "Sam", "greeting": "Hi"})",
         Table{{"name", "Sam"}, {"greeting", "Hi"}}},
        {"null gives no entries", "null", Table{}},
        {"null amid JSON white space", " \t\r\nnull\n\r\t ", Table{}},
        {"empty object", "{}", Table{}},
        {"every kind", R"({"s":"x","t":true,"f":false,"n":null,"num":42,"l":[1,"a",null,[]],"o":{"k":{}}})",
         Table{{"s", "x"},
               {"t", true},
               {"f", false},
               {"n", Value()},
               {"num", 42.0},
               {"l", List{1.0, "a", Value(), List{}}},
               {"o", Table{{"k", Table{}}}}}},
        {"keys keep their case and points", R"({"Name":"a","a.b":"c"})", Table{{"Name", "a"}, {"a.b", "c"}}},
        {"the later member wins", R"({"name":"a","name":"b"})", Table{{"name", "b"}}},
        {"a later object replaces, never merges", R"({"t":{"a":1},"t":{"b":2}})",
         Table{{"t", Table{{"b", 2.0}}}}},
        {"the later member wins in nested objects too", R"({"t":{"a":1,"a":[2]}})",
         Table{{"t", Table{{"a", List{2.0}}}}}},
        {"white space everywhere allowed", "{ \"a\" :\t[ 1 ,\r\n2 ] , \"b\" : { } }",
         Table{{"a", List{1.0, 2.0}}, {"b", Table{}}}},
        // Every number is a double.
        {"numbers", R"({"a":-0,"b":0.5,"c":1E+2,"d":-1.25e-1,"e":0e999999999})",
         Table{{"a", -0.0}, {"b", 0.5}, {"c", 100.0}, {"d", -0.125}, {"e", 0.0}}},
        {"big whole numbers lose their last digits", R"({"a":9007199254740993,"b":123456789012345678901234567890})",
         Table{{"a", 9007199254740992.0}, {"b", 1.2345678901234568e29}}},
        {"the extremes of a double", R"({"max":1.7976931348623157e308,"min":5e-324})",
         Table{{"max", std::numeric_limits<double>::max()}, {"min", std::numeric_limits<double>::denorm_min()}}},
        {"underflow reads as zero, keeping its sign", R"({"a":1e-400,"b":-1e-400,"c":0.000001e-999999999999999999999})",
         Table{{"a", 0.0}, {"b", -0.0}, {"c", 0.0}}},
        // Strings.
        {"escapes", R"({"s":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac"})",
         Table{{"s", "\"\\/\b\f\n\r\tA\xc3\xa9\xe2\x82\xac"}}},
        {"a NUL escape stays in the text", R"({"s":"a\u0000b"})", Table{{"s", std::string("a\0b", 3)}}},
        {"a surrogate pair combines", R"({"s":"\ud83d\ude00","t":"\uD834\uDD1E"})",
         Table{{"s", "\xf0\x9f\x98\x80"}, {"t", "\xf0\x9d\x84\x9e"}}},
        {"lone surrogates become U+FFFD", R"({"hi":"a\ud800b","lo":"\udc00","end":"\ud800"})",
         Table{{"hi", "a" + kFFFD + "b"}, {"lo", kFFFD}, {"end", kFFFD}}},
        {"an unpaired high surrogate leaves the next escape alone",
         R"({"a":"\ud800\u0041","b":"\ud800\ud800","c":"\ud800\ud83d\ude00","d":"\ude00\ud83d"})",
         Table{{"a", kFFFD + "A"},
               {"b", kFFFD + kFFFD},
               {"c", kFFFD + "\xf0\x9f\x98\x80"},
               {"d", kFFFD + kFFFD}}},
        {"valid UTF-8 and DEL pass unchanged", "{\"s\":\"caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f\"}",
         Table{{"s", "caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f"}}},
        {"each invalid byte becomes U+FFFD",
         "{\"bad\":\"a\xff" "b\",\"cut\":\"\xe2\x82\",\"surrogate\":\"\xed\xa0\x80\",\"overlong\":\"\xc0\xaf\"}",
         Table{{"bad", "a" + kFFFD + "b"},
               {"cut", kFFFD + kFFFD},
               {"surrogate", kFFFD + kFFFD + kFFFD},
               {"overlong", kFFFD + kFFFD}}},
        {"member names are repaired too", "{\"n\xff\":1}", Table{{"n" + kFFFD, 1.0}}},
    };
    support::expectAccepted(config::formats::readJson, noEnv(), cases);
}

// A type of this file's own, separate from support::Rejected. A using declaration for that one in
// this namespace would clash with it.
struct Rejected {
    std::string in;
    const char* message;  // nullptr: any message
};

// Grammar is judged over the whole text before any value is converted, so 1e400 is reported only
// if the rest of the document is well formed. Messages show a byte beyond ASCII as the character
// of that number: the byte-order mark, which this reader does not skip, starts with EF and appears
// as U+00EF, in UTF-8 C3 AF.
TEST(Json, RejectedDocuments) {
    // The number 1.7976931348623159e308 lies just far enough above the largest double, which ends
    // in 157, to round to infinity. The long exponent after 0.0001 fits no built-in integer type
    // and must still count as too large.
    const Rejected cases[] = {
        {"", "unexpected end of JSON input"},
        {" \t\r\n", "unexpected end of JSON input"},
        {"\xef\xbb\xbf{}", "invalid character '\xc3\xaf' looking for beginning of value"},
        {"{} x", "invalid character 'x' after top-level value"},
        {"{}{}", "invalid character '{' after top-level value"},
        {"null null", "invalid character 'n' after top-level value"},
        // Only an object or null may stand at the top.
        {"[]", "cannot unmarshal array into a table"},
        {"[{\"name\":\"Sam\"}]", "cannot unmarshal array into a table"},
        {"\"Sam\"", "cannot unmarshal string into a table"},
        {"42", "cannot unmarshal number 42 into a table"},
        {" -1.5e3 ", "cannot unmarshal number -1.5e3 into a table"},
        {"true", "cannot unmarshal bool into a table"},
        // A number too large for a double.
        {R"({"a":1e400})", "cannot unmarshal number 1e400 into a floating-point number"},
        {R"({"a":[-1e400]})", "cannot unmarshal number -1e400 into a floating-point number"},
        {R"({"a":1.7976931348623159e308})", nullptr},
        {"{\"a\":1" + std::string(309, '0') + "}", nullptr},  // 1e309
        {R"({"a":0.0001e999999999999999999999})", nullptr},
        // A grammar error later in the file is what gets reported.
        {R"({"a":1e400,)", "unexpected end of JSON input"},
        // Grammar.
        {"{", "unexpected end of JSON input"},
        {R"({"a")", "unexpected end of JSON input"},
        {R"({"a":)", "unexpected end of JSON input"},
        {R"({"a":1)", "unexpected end of JSON input"},
        {R"({"a":"b)", "unexpected end of JSON input"},
        {R"({"a":"\)", "unexpected end of JSON input"},
        {R"({"a":"\u12)", "unexpected end of JSON input"},
        {R"({"a":tr)", "unexpected end of JSON input"},
        {R"({"a":-)", "unexpected end of JSON input"},
        {R"({"a":}")", "invalid character '}' looking for beginning of value"},
        {R"({"a":[1,]})", "invalid character ']' looking for beginning of value"},
        {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
        {R"({'a':1})", nullptr},
        {R"({a:1})", nullptr},
        {R"({"a" 1})", nullptr},
        {R"({"a":1 "b":2})", nullptr},
        {R"({"a":[1 2]})", nullptr},
        {R"({"a":[1}})", nullptr},
        {R"({"a":{]})", nullptr},
        {R"({"a":tru})", nullptr},
        {R"({"a":True})", nullptr},
        {R"({"a":nil})", nullptr},
        {R"({"a":"\x41"})", nullptr},
        {R"({"a":"\u12g4"})", nullptr},
        {R"({"a":"\U0041"})", nullptr},
        {"{\"a\":\"tab\there\"}", "invalid character '\\t' in string literal"},
        {"{\"a\":\"line\nbreak\"}", nullptr},
        {std::string("{\"a\":\"nul\0\"}", 12), nullptr},
        {R"({"a":01})", nullptr},
        {R"({"a":-01})", nullptr},
        {R"({"a":+1})", nullptr},
        {R"({"a":.5})", nullptr},
        {R"({"a":1.})", nullptr},
        {R"({"a":1.e5})", nullptr},
        {R"({"a":1e})", nullptr},
        {R"({"a":1e+})", nullptr},
        {R"({"a":0x10})", nullptr},
        {R"({"a":NaN})", nullptr},
        {R"({"a":Infinity})", nullptr},
        {R"({"a":-Infinity})", nullptr},
        {R"({"a":1}/* note */)", nullptr},
        // JSON white space is space, tab, line feed and carriage return only.
        {"{\f}", nullptr},
        {"{\v}", nullptr},
        {"{\xc2\xa0}", nullptr},
        {"\x00{}", nullptr},
    };
    for (const auto& c : cases) {
        Table got;
        const auto r = read(c.in, got);
        // Has to be an ASSERT, as r is dereferenced below.
        ASSERT_NE(r, std::nullopt) << c.in;
        if (c.message) {
            EXPECT_EQ(*r, c.message) << c.in;
        }
    }
}

// Strings are scanned many bytes at a time: whatever ends a run of plain
// text must be seen at every place in the words, and near the end of the
// input as well as far from it.
TEST(Json, EveryPlaceInAStringIsLookedAt) {
    // Text and value are kept apart because an escape or a bad byte is written one way and read
    // another. Where a message is given, value is not looked at.
    const struct {
        const char* what;
        std::string text;  // as written in the file
        std::string value;  // decoded; empty with a message
        const char* message;
    } specials[] = {
        {"escape", "\\n", "\n", nullptr},
        {"escaped quote", "\\\"", "\"", nullptr},
        {"two-byte character", "\xc3\xa9", "\xc3\xa9", nullptr},
        {"four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", nullptr},
        {"bad byte", "\xff", kFFFD, nullptr},
        {"DEL", "\x7f", "\x7f", nullptr},
        {"control character", "\x01", "", "invalid character '\\x01' in string literal"},
        {"line feed", "\n", "", "invalid character '\\n' in string literal"},
    };
    for (const auto& special : specials) {
        // An ASSERT inside the lambda leaves only that call of it, not the test, and skips the
        // check of the cut-off string for that place.
        support::atEveryPlace(special.what, 40, [&](const std::string& before, const std::string& after) {
            const std::string doc = "{\"k\":\"" + before + special.text + after + "\"}";
            Table got;
            const auto r = read(doc, got);
            if (special.message) {
                EXPECT_EQ(r, std::optional<std::string>(special.message));
            } else {
                ASSERT_EQ(r, std::nullopt);
                // The extra parentheses are needed: the preprocessor doesn't treat braces as
                // grouping, so a comma inside them would split the macro's argument.
                EXPECT_EQ(got, (Table{{"k", before + special.value + after}}));
            }
            // The string cut off before its closing quote.
            Table cut;
            // A bare string at the top would be refused for its type, but the missing quote is a
            // grammar error and so comes first.
            EXPECT_EQ(read("\"" + before + after, cut), std::optional<std::string>("unexpected end of JSON input"));
        });
    }
}

// Puts the same run of blanks into every gap between tokens, from none to 20. That covers runs
// shorter and longer than 8 and 16 bytes, where a reader that skips several at once has to switch
// to single ones.
TEST(Json, BlankRunsOfEveryLength) {
    for (std::size_t n = 0; n <= 20; ++n) {
        // Adds n to the failure messages, since the expectations below don't print it.
        SCOPED_TRACE(n);
        const std::string blanks(n, ' ');
        Table got;
        ASSERT_EQ(read(blanks + "{" + blanks + "\"a\"" + blanks + ":" + blanks + "[" + blanks + "1" + blanks + "," +
                           blanks + "2" + blanks + "]" + blanks + "}" + blanks,
                       got),
                  std::nullopt);
        EXPECT_EQ(got, (Table{{"a", List{1.0, 2.0}}}));
        // The table still holds the entry from above, which doesn't matter here, as this and the
        // following reads are judged by their message alone.
        EXPECT_EQ(read("{\"a\":1}" + blanks + "x", got),
                  std::optional<std::string>("invalid character 'x' after top-level value"));
        // Here the blanks reach the very end of the input, so skipping them has to stop there and
        // report the end.
        EXPECT_EQ(read("{\"a\":" + blanks, got), std::optional<std::string>("unexpected end of JSON input"));
        // Mixes in the other three kinds of white space, so a run of spaces is broken off and
        // taken up again.
        EXPECT_EQ(read("{\"a\":1" + blanks + "\t\r\n" + blanks + "}", got), std::nullopt);
    }
}

// Whole numbers up to 2 to the 53rd, 9007199254740992, are exact in a double, which takes in
// anything of fifteen digits. One more, ending in 993, lies halfway between two doubles and goes
// to the even one, 992. A reader with a shortcut for short numbers must not use it beyond that
// range.
TEST(Json, WholeNumbersExactlyAndBeyond) {
    const Accepted cases[] = {
        {"fifteen digits", R"({"a":999999999999999,"b":-999999999999999})",
         Table{{"a", 999999999999999.0}, {"b", -999999999999999.0}}},
        {"sixteen digits round", R"({"a":9007199254740993,"b":-9007199254740993,"c":1234567890123456789})",
         Table{{"a", 9007199254740992.0}, {"b", -9007199254740992.0}, {"c", 1234567890123456789.0}}},
        {"zero keeps its sign", R"({"a":0,"b":-0,"c":-0.0,"d":-0e5})",
         Table{{"a", 0.0}, {"b", -0.0}, {"c", -0.0}, {"d", -0.0}}},
    };
    support::expectAccepted(config::formats::readJson, noEnv(), cases);
}

// Decimals are read as the double nearest to them, whichever way the
// reader gets there: the same as the standard library's conversion.
TEST(Json, DecimalsAreTheNearestDouble) {
    // The fixed seed makes a failure repeatable from run to run. The literal is printed with it,
    // so it can be turned into a case of its own.
    std::mt19937_64 random(20240601);
    for (int n = 0; n < 20000; ++n) {
        std::string lit = random() % 2 ? "-" : "";
        // Up to 11 digits ahead of the point and up to 14 behind it, as the loop below runs one
        // further than fraction. Together they can exceed the 17 digits that suffice to tell
        // doubles apart.
        const int whole = static_cast<int>(random() % 12), fraction = static_cast<int>(random() % 14);
        // The first digit is drawn from 1 to 9, because JSON allows no leading zero. With no whole
        // digits a single 0 has to stand there, since .5 is no JSON number.
        lit += whole == 0 ? "0" : std::to_string(random() % 9 + 1);
        for (int i = 1; i < whole; ++i) lit += static_cast<char>('0' + random() % 10);
        // Half of the literals with a fraction of 0 get no point at all, so whole numbers are
        // tried as well.
        if (fraction > 0 || random() % 2 == 0) {
            lit += '.';
            for (int i = 0; i <= fraction; ++i) lit += static_cast<char>('0' + random() % 10);
        }
        // Exponents stay below 40, which keeps every literal within the range of a double: under
        // 1e50, and not below about 1e-53 unless it is zero.
        if (random() % 3 == 0) lit += (random() % 2 ? "e-" : "E+") + std::to_string(random() % 40);
        double want = 0;
        // The literals fit the format from_chars takes and can't overflow or underflow, so want is
        // set. It rounds to the nearest double, which makes it a measure for the reader.
        std::from_chars(lit.data(), lit.data() + lit.size(), want);
        Table got;
        ASSERT_EQ(read("{\"a\":" + lit + "}", got), std::nullopt) << lit;
        EXPECT_EQ(got, (Table{{"a", want}})) << lit;
    }
}

// Repeated names are settled within one object only. In {"k":1,"l":{"k":2,"k":3},"k":4} the inner
// k ends as 3 and the outer one as 4, though the inner object is finished while the outer is still
// open.
TEST(Json, NestedContainersTakeTheirOwnMembers) {
    const Accepted cases[] = {
        {"objects in arrays in objects",
         R"({"a":[{"x":1,"y":[2,{"z":3}]},{"x":4}],"b":{"c":[[],{},[{}]]},"d":5})",
         Table{{"a", List{Table{{"x", 1.0}, {"y", List{2.0, Table{{"z", 3.0}}}}}, Table{{"x", 4.0}}}},
               {"b", Table{{"c", List{List{}, Table{}, List{Table{}}}}}},
               {"d", 5.0}}},
        {"the later member wins after nested values", R"({"a":{"b":[1]},"c":2,"a":{"d":3},"c":[4]})",
         Table{{"a", Table{{"d", 3.0}}}, {"c", List{4.0}}}},
        {"repeated members in nested objects",
         R"({"o":{"k":1,"l":{"k":2,"k":3},"k":4},"p":[{"k":5,"k":6}]})",
         Table{{"o", Table{{"k", 4.0}, {"l", Table{{"k", 3.0}}}}}, {"p", List{Table{{"k", 6.0}}}}}},
        {"escaped keys and values side by side", R"({"\u0061":"\u0062","a\n":"b\t","c":{"\u0064":"\u0065"}})",
         Table{{"a", "b"}, {"a\n", "b\t"}, {"c", Table{{"d", "e"}}}}},
    };
    support::expectAccepted(config::formats::readJson, noEnv(), cases);
}

// A top-level object holding `levels - 1` nested containers built from open
// and close: `levels` levels in all.
std::string nested(std::size_t levels, std::string_view open, std::string_view close) {
    // The outer object is the first level: levels 3 with brackets gives {"a":[[1]]}. levels must
    // be at least 1, since the subtraction is unsigned and would wrap around at 0.
    return "{\"a\":" + repeat(open, levels - 1) + "1" + repeat(close, levels - 1) + "}";
}

// Arrays and objects are both tried, as the depth limit has to count them alike. The first
// character of open is also the one named in the message about depth.
const struct Nesting {
    const char* open;
    const char* close;
} kNestings[] = {{"[", "]"}, {"{\"a\":", "}"}};

TEST(Json, NestingUpToTenThousandLevels) {
    for (const auto& k : kNestings) {
        Table got;
        ASSERT_EQ(read(nested(10000, k.open, k.close), got), std::nullopt) << k.open;
        // got is moved from here and not used again.
        EXPECT_EQ(nestingDepth(Value(std::move(got))), 10000u) << k.open;

        Table deeper;
        // One level more than allowed fails at the bracket that opens it, though the document is
        // otherwise well formed.
        const auto r = read(nested(10001, k.open, k.close), deeper);
        ASSERT_NE(r, std::nullopt) << k.open;
        EXPECT_EQ(*r, std::string("invalid character '") + k.open[0] + "' exceeded max depth");
    }
}

TEST(Json, DeepInputFailsWithoutCrashing) {
    for (const auto& k : kNestings) {
        // Far too deep, never closed.
        Table got;
        // Fails at the depth limit long before the end of the text. What counts is that a message
        // comes back and the stack is not used up, so the message itself is left open.
        EXPECT_NE(read(repeat(k.open, 100000), got), std::nullopt) << k.open;

        // A finished value 9999 levels deep, then a grammar error: the
        // partial document must be freed without deep recursion.
        const std::string deep = repeat(k.open, 9998) + "1" + repeat(k.close, 9998);
        EXPECT_NE(read("{\"a\":" + deep + ",\"b\":x}", got), std::nullopt) << k.open;

        // The same value replaced by a later member of the same name.
        Table replaced;
        // Here the read succeeds, yet the deep value must still be dropped when the second a takes
        // its place. Freeing it level by level through recursion could exhaust the stack.
        ASSERT_EQ(read("{\"a\":" + deep + ",\"a\":1}", replaced), std::nullopt) << k.open;
        EXPECT_EQ(replaced, (Table{{"a", 1.0}})) << k.open;
    }
}

}  // namespace
