/*
 * Feeds property texts to readProperties and compares the resulting table or the error message.
 * Two tables cover the syntax: line ends, escapes, continuation lines, dotted keys that become
 * nested tables, and references filled in from other properties or the environment. The later
 * tests build large inputs in code to pin down the limits on nesting and size, and to show that
 * big files with scattered keys still come out right. They share one fixed environment, so the
 * variables of the calling process play no part.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/formats/reader.h"
#include "unit/support.h"

namespace {

using support::Accepted;
using support::Rejected;

using config::Table;
using config::Value;

// REF leads back into the properties, and SELF makes a circle that lies wholly in the environment.
// The null pointer ends the list.
const char* const kEnv[] = {"USER=bob", "REF=${local}", "SELF=${SELF}", nullptr};
const os::Environment env(kEnv);

// The values stay text: 1 is read as the string "1", and quotes are kept. In a dotted key only the
// last part is put in lower case, so App.Name and app.x.Y fill two separate tables, App and app.
// Malformed UTF-8 and lone surrogates become the replacement character and do not reject the file.
TEST(Properties, Accepts) {
    // Keys take effect in the order in which each spelling first appears, with the last value
    // given for it. In a.b=1, a=2, a.c=3, a=4 the order is a.b, a, a.c: a with 4 replaces the
    // table holding b, then a.c replaces that 4 with a new table, leaving only c. Likewise
    // x.Name=A, x.name=B, x.Name=C ends with B, because x.name appeared second.
    const Accepted cases[] = {
        {"the two keys", "name = Sam\ngreeting: Hi\n", {{"name", "Sam"}, {"greeting", "Hi"}}},
        {"empty file", "", {}},
        {"only comments and blank lines", "# one\n! two\n  \t# three\n\n\f\n", {}},
        {"quotes are part of the value", "name = \"Sam\"", {{"name", "\"Sam\""}}},
        {"separator forms", "a=1\nb:2\nc 3\nd \t:\t 4\ne = = 5\nf:=6",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "= 5"}, {"f", "=6"}}},
        {"trailing blanks and a hash stay in the value", "a = b # c  ", {{"a", "b # c  "}}},
        {"a key without a value", "a\nb  \nc=\nd", {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}}},
        {"a lone CR ends a line", "a=1\rb=2\r\nc=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"escapes", "a=\\t\\n\\r\\f|\\q\\\\\\#\\=", {{"a", "\t\n\r\f|q\\#="}}},
        {"unicode escapes", "a=\\u0041\\u00e9\\u00E9", {{"a", "A\xC3\xA9\xC3\xA9"}}},
        {"a surrogate pair is one character", "a=\\uD83D\\uDE00", {{"a", "\xF0\x9F\x98\x80"}}},
        {"lone surrogates", "a=\\uD83Dx\\uDE00", {{"a", "\xEF\xBF\xBDx\xEF\xBF\xBD"}}},
        {"escapes in keys", "a\\ b\\:c\\=d\\u0041 = 1", {{"a b:c=da", "1"}}},
        {"continuation drops the next line's leading blanks", "a = one \\\n \t two\nb=3",
         {{"a", "one two"}, {"b", "3"}}},
        {"continuation over CRLF stops at the LF", "a = one\\\r\n  b = 2", {{"a", "one"}, {"b", "2"}}},
        {"continuation at the end of the file", "a = one\\\n", {{"a", "one"}}},
        {"a comment line does not continue", "# a \\\nb=1", {{"b", "1"}}},
        {"a byte-order mark is part of the first key", "\xEF\xBB\xBFname=Sam", {{"\xEF\xBB\xBFname", "Sam"}}},
        {"invalid UTF-8 is repaired", "a=\xFF\xC3", {{"a", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
        {"invalid UTF-8 after a long ASCII run", "abcdefghijklmnop=qrstuvwxyz\xFF",
         {{"abcdefghijklmnop", "qrstuvwxyz\xEF\xBF\xBD"}}},
        {"the later of two keys wins", "a=1\na=2", {{"a", "2"}}},
        {"of two spellings the later first appearance wins", "Name = A\nname = B", {{"name", "B"}}},
        {"the other way round", "name = B\nName = A", {{"name", "A"}}},
        {"dotted keys make tables, last part in lower case", "App.Name = Sam\napp.x.Y = 1",
         {{"App", Table{{"name", "Sam"}}}, {"app", Table{{"x", Table{{"y", "1"}}}}}}},
        {"a value in the way becomes a table", "a=1\na.b=2", {{"a", Table{{"b", "2"}}}}},
        {"a later plain key replaces the table", "a.b=2\na=1", {{"a", "1"}}},
        {"keys count in the order of first appearance", "a.b=1\na=2\na.b=3", {{"a", "2"}}},
        {"empty parts", "a.=1\n.b=2", {{"a", Table{{"", "1"}}}, {"", Table{{"b", "2"}}}}},
        {"keys of one table given apart", "a.x=1\nb.y=2\na.z=3\nb=4\na.x=5",
         {{"a", Table{{"x", "5"}, {"z", "3"}}}, {"b", "4"}}},
        {"a key first given after the one that displaced it", "a.b=1\na=2\na.c=3\na=4",
         {{"a", Table{{"c", "3"}}}}},
        {"only the last part is lower-cased", "T.K=1\nt.k=2\nT.k=3",
         {{"T", Table{{"k", "3"}}}, {"t", Table{{"k", "2"}}}}},
        {"of two spellings in a table the later first appearance wins", "x.Name=A\nx.name=B\nx.Name=C",
         {{"x", Table{{"name", "B"}}}}},
        {"parts that sort around the point", "a-b=1\na.b=2\na0=3\na.a=4",
         {{"a-b", "1"}, {"a", Table{{"a", "4"}, {"b", "2"}}}, {"a0", "3"}}},
        {"a lower-cased last part that is no longer ASCII", "x.\u00C9=1\nx.\u00E9=2",
         {{"x", Table{{"\xC3\xA9", "2"}}}}},
        {"a reference to another property", "a = x\nb = <${a}>", {{"a", "x"}, {"b", "<x>"}}},
        {"a reference to a later property", "b = ${a}\na = x", {{"a", "x"}, {"b", "x"}}},
        {"nested references", "a=${b}${b}\nb=${c}-\nc=z", {{"a", "z-z-"}, {"b", "z-"}, {"c", "z"}}},
        {"the environment when no property has the name", "greeting = Hi ${USER}", {{"greeting", "Hi bob"}}},
        {"a property comes before the environment", "USER = sam\ng = ${USER}", {{"user", "sam"}, {"g", "sam"}}},
        {"an unset name gives empty text", "a = [${NOT_SET}]", {{"a", "[]"}}},
        {"references in an environment value", "local = L\na = ${REF}", {{"local", "L"}, {"a", "L"}}},
        {"the search starts again at the beginning", "a = $${b}\nb = {c}\nc = C",
         {{"a", "C"}, {"b", "{c}"}, {"c", "C"}}},
        {"an escaped reference is still a reference", "a = \\${b}\nb = x", {{"a", "x"}, {"b", "x"}}},
        {"a lone dollar or brace stays", "a = $ {x} $x }", {{"a", "$ {x} $x }"}}},
    };
    // After a replacement the search for references goes back to the start of the value, so new
    // ones can form from the pieces. In $${b} with b = {c}, the inner reference gives {c}, which
    // joins the dollar before it to make ${c}, and that gives C.
    support::expectAccepted(config::formats::readProperties, env, cases);
}

// Syntax errors carry the number of the line, while errors from expanding references do not. The
// values are expanded whether or not another property uses them, so one malformed reference
// rejects the whole file.
TEST(Properties, Rejects) {
    // The quoted item is cut by characters and not by bytes: eleven two-byte letters are 22 bytes,
    // of which ten letters, or 20 bytes, are shown before the dots. The message about a circle
    // lists the names with their unexpanded values, including one that comes from the environment.
    const Rejected cases[] = {
        {"a line without a key", "= Sam", "properties: Line 1: \"Sam\""},
        {"the line counts LFs", "a=1\r\n\r\n: Sam", "properties: Line 3: \"Sam\""},
        {"a long item is cut to ten characters", "b=1\n=0123456789\xC3\xA9xyz",
         "properties: Line 2: \"0123456789\"..."},
        {"more than ten bytes, cut at ten characters", "=\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "properties: Line 1: \"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"..."},
        {"a backslash at the end of a value", "a=1\nb = x\\", "properties: Line 2: premature EOF"},
        {"a backslash at the end of a key", "a\\", "properties: Line 1: premature EOF"},
        {"three hex digits", "a = \\u123", "properties: Line 1: invalid unicode literal"},
        {"a bad hex digit", "a = \\u12G4", "properties: Line 1: invalid unicode literal"},
        {"a bad escape in a key", "\n\\u00", "properties: Line 2: invalid unicode literal"},
        {"a reference to itself", "greeting = ${greeting}", "circular reference in:\ngreeting=${greeting}\n"},
        {"a circle of two", "a = ${b}\nb = x${a}", "circular reference in:\na=${b}\nb=x${a}\n"},
        {"a circle through the environment", "x = ${SELF}", "circular reference in:\nx=${SELF}\nSELF=${SELF}\n"},
        {"a reference without its brace", "a = ${b", "malformed expression"},
        {"a faulty value that nothing uses", "name = Sam\nunused = ${", "malformed expression"},
    };
    support::expectRejected(config::formats::readProperties, env, cases);
}

// p0 = ${p1}, p1 = ${p2}, ... up to the plain value of p<n>: n nested
// references. Written backwards, every name is already expanded when the
// one before it refers to it, which must not hide the depth.
std::string chain(int n, bool backwards) {
    std::string lines;
    // Runs up to and including n, so there are n + 1 lines for n references. chain(2, false) gives
    // p0 = ${p1}, p1 = ${p2}, p2 = end; with backwards set, the same three lines come in the
    // opposite order.
    for (int i = 0; i <= n; ++i) {
        const int k = backwards ? n - i : i;
        lines += "p" + std::to_string(k) + " = " + (k == n ? "end" : "${p" + std::to_string(k + 1) + "}") + "\n";
    }
    return lines;
}

TEST(Properties, ReferencesNestUpTo63Deep) {
    for (const bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "backwards" : "forwards");
        Table out;
        // readInto returns the error message, if there is one, so an empty ok means success.
        const auto ok = support::readInto(config::formats::readProperties, chain(63, backwards), out, env);
        ASSERT_FALSE(ok) << *ok;
        EXPECT_EQ(out["p0"], Value("end"));

        Table rejected;
        // One reference more than the case above, which fixes the limit from both sides.
        const auto err = support::readInto(config::formats::readProperties, chain(64, backwards), rejected, env);
        ASSERT_TRUE(err);
        EXPECT_EQ(*err, "expansion too deep");
    }
}

TEST(Properties, ManyReferencesExpandInLinearTime) {
    std::string refs;
    // Each reference yields two bytes, so 200000 of them make the 400000 checked below. The clock
    // is not read here: if each replacement copied or searched the whole text again, the work
    // would grow with the square of the count and the test would take far too long.
    for (int i = 0; i < 200000; ++i) refs += "${x}";
    Table out;
    const auto err = support::readInto(config::formats::readProperties, "x = ab\na = " + refs, out, env);
    ASSERT_FALSE(err) << *err;
    EXPECT_EQ(out["a"].as<std::string>().size(), 400000u);
}

TEST(Properties, ExpansionThatDoublesAtEachLevelIsRejected) {
    // a0 would grow to 2^40 bytes.
    std::string lines;
    // Forty levels stay under the 63 allowed for nesting, so it must be the size that stops this
    // one. Each name holds the next one twice: a39 is two bytes, a38 four, and so on up to a0. The
    // limit has to act while the text grows, before it takes up the memory.
    for (int i = 0; i < 40; ++i) lines += "a" + std::to_string(i) + "=${a" + std::to_string(i + 1) + "}${a" +
                                          std::to_string(i + 1) + "}\n";
    lines += "a40=x\n";
    Table out;
    const auto err = support::readInto(config::formats::readProperties, lines, out, env);
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "expansion too large");
}

TEST(Properties, ManyTablesGivenKeyByKeyInTurn) {
    // Key k of every table before key k+1 of any: each table's keys lie
    // far apart in the file, and many tables share the start of a name.
    constexpr int kTables = 60, kKeys = 40;
    std::string lines;
    // The lines run group.t0.k0, group.t1.k0 up to group.t59.k0, and only then group.t0.k1. Names
    // such as t1 and t10 begin alike, so parts have to be compared whole and not by their first
    // letters.
    for (int k = 0; k < kKeys; ++k)
        for (int t = 0; t < kTables; ++t)
            lines += "group.t" + std::to_string(t) + ".k" + std::to_string(k) + " = " + std::to_string(t * k) + "\n";
    Table out;
    const auto err = support::readInto(config::formats::readProperties, lines, out, env);
    ASSERT_FALSE(err) << *err;
    const Table& group = out.at("group").as<Table>();
    // The exact sizes, here and for each table below, would show a table that was split, merged or
    // given a stray key.
    ASSERT_EQ(group.size(), std::size_t{kTables});
    for (int t = 0; t < kTables; ++t) {
        // The expected value is the product of both numbers, so t3 must hold "12" under k4.
        const Table& table = group.at("t" + std::to_string(t)).as<Table>();
        ASSERT_EQ(table.size(), std::size_t{kKeys});
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(table.at("k" + std::to_string(k)), Value(std::to_string(t * k))) << t << " " << k;
    }
}

TEST(Properties, KeysNestUpTo10000Levels) {
    std::string key;
    // Gives 10000 parts before the last one, each a table inside the one before, which is the
    // deepest key allowed.
    for (int i = 0; i < 10000; ++i) key += "a.";
    Table out;
    const auto ok = support::readInto(config::formats::readProperties, key + "name = x", out, env);
    ASSERT_FALSE(ok) << *ok;
    const Table* t = &out;
    // Walks down one table at a time with a pointer into out, which has to stay unchanged
    // meanwhile. A loop needs no more stack at level 10000 than at level 1.
    for (int i = 0; i < 10000; ++i) t = &t->at("a").as<Table>();
    EXPECT_EQ(t->at("name"), Value("x"));

    Table rejected;
    // The additional a. makes 10001 levels. The valid first line shows that the error names the
    // line of the deep key and not just the start of the file.
    const auto err = support::readInto(config::formats::readProperties, "b = 1\n" + key + "a.name = x", rejected, env);
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "properties: Line 2: key nested deeper than 10000 levels");
}

}  // namespace
