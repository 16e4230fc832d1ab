/*
 * Feeds INI text held in memory to the INI reader and checks the flat Table it fills or the
 * message it returns. Plain accept and reject cases are listed as data and handed to the support
 * helpers, while tests that look at a single key or build their input in loops call read and
 * inspect the outcome themselves. A key ends up in one level of entries, named by its section, a
 * point and the key, with DEFAULT standing in for the section ahead of any header. References of
 * the form %(name)s are expected to see the whole file, later lines included, so their cases check
 * values after everything has been read. The calls to read each get a fresh Table, so no entries
 * carry over from one to the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/formats/reader.h"
#include "unit/support.h"

namespace {

using support::Accepted;
using support::Rejected;

using support::noEnv;

using config::Table;

// An empty optional means the text was accepted, a string is the reader's message. Tests that go
// on to look at out therefore assert std::nullopt first.
std::optional<std::string> read(const std::string& content, Table& out) {
    return support::readInto(config::formats::readIni, content, out, noEnv());
}

// ASCII text as UTF-16 with its byte-order mark.
std::string utf16(std::string_view ascii, bool bigEndian) {
    // Both marks are free of zero bytes, so building the string from a literal keeps the two of
    // them.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        // An ASCII character needs a zero high byte, which stands first in big-endian and last in
        // little-endian: 'k' becomes 00 6B or 6B 00. A character beyond ASCII would come out wrong
        // here.
        if (bigEndian) out += '\0';
        out += c;
        if (!bigEndian) out += '\0';
    }
    return out;
}

// Several cases pin down what is cut and what is kept. A continued line loses its leading blanks
// but the blank ahead of the backslash stays, so "one ", "two" and "three" join to "one twothree".
// Only the outermost quotes go, which turns "x" "y" into x" "y. Text after closing triple quotes
// is dropped.
TEST(IniReader, ReadsFilesIntoFlatEntries) {
    // The surrogate case passes its length, 13, because the text holds zero bytes. After the mark,
    // k and =, the units D83D DE00 pair up to U+1F600, the lone DC00 gives one U+FFFD, and the odd
    // last byte, half a unit, gives another.
    const Accepted cases[] = {
        {"empty file", "", {}},
        {"blanks and comments only", "\n  \n# a\n  ; b\n\t\n", {}},
        {"keys before any header belong to DEFAULT", "name = Sam\n[DEFAULT]\ngreeting = Hi\n",
         {{"DEFAULT.name", "Sam"}, {"DEFAULT.greeting", "Hi"}}},
        {"key inside a section", "[main]\nname = Sam", {{"main.name", "Sam"}}},
        {"a section without keys gives nothing", "[a]\n[b]\nk=v\n", {{"b.k", "v"}}},
        {"repeated header continues its section; the later value wins",
         "[s]\na = 1\nb = 2\n[t]\nc = 3\n[s]\na = 4\n", {{"s.a", "4"}, {"s.b", "2"}, {"t.c", "3"}}},
        {"a DEFAULT header after other sections", "[s]\na = 1\n[DEFAULT]\nb = 2\n", {{"s.a", "1"}, {"DEFAULT.b", "2"}}},
        // DEFAULT is the first section, so where its flat keys meet those of
        // a section named by a prefix, the section's count, wherever the
        // header stands.
        {"flat keys that meet DEFAULT's", "[DEFAULT.x]\ny = 1\n[DEFAULT]\nx.y = 2\n", {{"DEFAULT.x.y", "1"}}},
        {"section name as written, up to the last bracket", "[ a b ]\nk=1\n[x]y] ; note\nk=2\n",
         {{" a b .k", "1"}, {"x]y.k", "2"}}},
        {"white space ahead of lines is ignored", "  [s]\n\t k = v\n  # comment\n", {{"s.k", "v"}}},
        {"colon delimiter; the first delimiter ends the key", "a: b = c\nurl = http://h:80/\n",
         {{"DEFAULT.a", "b = c"}, {"DEFAULT.url", "http://h:80/"}}},
        {"a key with a delimiter and nothing after it", "a:\nb =   \n", {{"DEFAULT.a", ""}, {"DEFAULT.b", ""}}},
        {"blanks inside a value stay, around it they go", "k =  a \t b  \n", {{"DEFAULT.k", "a \t b"}}},
        {"inline comments", "a = x # c\nb = x;c\nc = ; only\n",
         {{"DEFAULT.a", "x"}, {"DEFAULT.b", "x"}, {"DEFAULT.c", ""}}},
        {"a pair of surrounding quotes is removed",
         "a = \"x y\"\nb = 'x'\nc = \"x\" ; c\nd = \"\"\ne = \"x\" \"y\"\n",
         {{"DEFAULT.a", "x y"}, {"DEFAULT.b", "x"}, {"DEFAULT.c", "x"}, {"DEFAULT.d", ""},
          {"DEFAULT.e", "x\" \"y"}}},
        {"quotes that pair with nothing stay", "a = \"x\nb = 'x\"\nc = \"\n",
         {{"DEFAULT.a", "\"x"}, {"DEFAULT.b", "'x\""}, {"DEFAULT.c", "\""}}},
        {"comment characters inside quotes stay", "a = \"x#y;z\" # c\nb = 'p;w'\n",
         {{"DEFAULT.a", "x#y;z"}, {"DEFAULT.b", "p;w"}}},
        {"quoted keys", "\"a=b\" = 1\n`c:d` : 2\n\"\"\"e\"f\"\"\" = 3\n\" g \" = 4\n",
         {{"DEFAULT.a=b", "1"}, {"DEFAULT.c:d", "2"}, {"DEFAULT.e\"f", "3"}, {"DEFAULT. g ", "4"}}},
        {"triple quotes and backquotes on one line", "a = \"\"\"x # y\"\"\" z\nb = `'q'`\n",
         {{"DEFAULT.a", "x # y"}, {"DEFAULT.b", "'q'"}}},
        {"triple-quoted and backquoted values span lines",
         "a = \"\"\"one\n  two ; kept\n\nthree\"\"\"\nb = `x\n[not a header]\ny`\nc = 1\n",
         {{"DEFAULT.a", "one\n  two ; kept\n\nthree"}, {"DEFAULT.b", "x\n[not a header]\ny"}, {"DEFAULT.c", "1"}}},
        {"a trailing backslash continues the value", "a = one \\\n    two\\\n three\nb = 2\n",
         {{"DEFAULT.a", "one twothree"}, {"DEFAULT.b", "2"}}},
        {"a continued value then has its comment and quotes handled", "a = \"x \\\n y\" ; c\n",
         {{"DEFAULT.a", "x y"}}},
        {"a backslash on the last line", "a = x\\", {{"DEFAULT.a", "x"}}},
        {"carriage returns before line feeds", "[s]\r\na = 1\r\nb = \"\"\"x\r\ny\"\"\"\r\nc = \\\r\n2\r\n",
         {{"s.a", "1"}, {"s.b", "x\ny"}, {"s.c", "2"}}},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF[s]\nk = v\n", {{"s.k", "v"}}},
        {"UTF-16 little-endian", utf16("[s]\r\nk = v\r\n", false), {{"s.k", "v"}}},
        {"UTF-16 big-endian", utf16("[s]\nk = v\n", true), {{"s.k", "v"}}},
        {"UTF-16 surrogate pair and stray units",
         std::string("\xFF\xFE" "k\0=\0" "\x3D\xD8\x00\xDE" "\x00\xDC" "x", 13),
         {{"DEFAULT.k", "\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD"}}},
        // Flattened in the order of first headers, so the later section's
        // entry is the one kept.
        {"flat keys that meet: the later section wins", "[a.b]\nc = 1\n[a]\nb.c = 2\n", {{"a.b.c", "2"}}},
        {"flat keys that meet: the other way round", "[a]\nb.c = 2\n[a.b]\nc = 1\n", {{"a.b.c", "1"}}},
    };
    support::expectAccepted(config::formats::readIni, noEnv(), cases);
}

// Headers behind a no-break space are not counted ahead, so the sections'
// index grows as they come. A repeated header must still find its section,
// which came first and so loses where flat keys meet.
TEST(IniReader, FindsSectionsBeyondTheRoomMadeForThem) {
    std::string in;
    Table want;
    // Makes sections s0 to s99 with one key each, so that the hundred headers outgrow whatever
    // room was set aside and lookups by name still have to work afterwards.
    for (int i = 0; i < 100; ++i) {
        const std::string name = "s" + std::to_string(i);
        in += "\u00A0[" + name + "]\nk = " + std::to_string(i) + "\n";
        // The names differ from one another, so each append adds an entry of its own and none
        // stands for a replaced value.
        want.append(name + ".k", config::Value(std::to_string(i)));
    }
    in += "[s7.b]\nc = 1\n[s7]\nb.c = 2\n";
    // Both [s7.b] with c and [s7] with b.c flatten to s7.b.c. Since s7 was first seen in the loop,
    // it is flattened before s7.b, whose 1 then replaces the 2. Were the repeated [s7] taken for a
    // new section at the end, the result would be 2.
    want.append("s7.b.c", config::Value("1"));
    Table got;
    ASSERT_EQ(read(in, got), std::nullopt);
    EXPECT_EQ(got, want);
}

// Messages quote the offending line without its leading blanks, as in [main. For an unclosed value
// only its first line is quoted, with its quotes escaped by backslashes, and the wording speaks of
// a key quote there too.
TEST(IniReader, RejectsMalformedLines) {
    // The opening quote decides which closing one is sought: after three quotes a single one
    // closes nothing, so """a" = 1 is an unclosed key and not a key named a.
    const Rejected cases[] = {
        {"header without a closing bracket", "k = v\n  [main\nx = 1\n", "unclosed section: [main"},
        {"empty header", "[]\n", "empty section name"},
        {"key line without a delimiter", "[s]\nname\n", "key-value delimiter not found: name"},
        {"quoted key without a delimiter", "\"a=b\" c\n", "key-value delimiter not found: \"a=b\" c"},
        {"unclosed quoted key", "`abc = 1\n", "missing closing key quote: `abc = 1"},
        {"unclosed triple-quoted key", "\"\"\"a\" = 1\n", "missing closing key quote: \"\"\"a\" = 1"},
        {"empty key", "[s]\n = v\n", "error creating new key: empty key name"},
        {"empty quoted key", "\"\" = v\n", "error creating new key: empty key name"},
        {"unclosed triple-quoted value", "k = \"\"\"abc\nmore\n",
         "missing closing key quote from \"\\\"\\\"\\\"abc\" to \"\\\"\\\"\\\"\""},
        {"unclosed backquoted value", "k = `abc", "missing closing key quote from \"`abc\" to \"`\""},
    };
    support::expectRejected(config::formats::readIni, noEnv(), cases);
}

// One case of interpolation. Only the named key is compared, so the input may hold helper keys
// whose own results don't matter.
struct Interpolated {
    const char* name;
    const char* input;
    // The flat name: key p of section [a.x.y] is a.x.y.p.
    const char* key;
    // A std::string and not a literal, because the case with 99 replacements puts its text
    // together at run time.
    std::string expected;
};

// A reference in [a.x.y] is sought in a.x.y, then a.x, then a, then DEFAULT, skipping sections
// that don't exist. The search starts again from the key's own section for text put in: k = %(d)s
// in [s] becomes DEFAULT's %(e)s, and that e is found in s as se. A key naming itself skips its
// own entry, so in DEFAULT, with nothing further out, the reference stays.
TEST(IniReader, ReplacesReferences) {
    // In the last case the odd-numbered replacements put in y%(c)s and the even ones %(b)s. Of 99,
    // 50 are odd, hence the 50 y's and a %(c)s left at the end.
    const Interpolated cases[] = {
        {"own section", "[s]\nbase = /a\npath = %(base)s/b\n", "s.path", "/a/b"},
        {"a key written later, with its later value", "[s]\np = %(b)s\nb = 1\nb = 2\n", "s.p", "2"},
        {"a key of a section continued later", "[s]\np = %(b)s\n[t]\nb = t\n[s]\nb = s\n", "s.p", "s"},
        {"a key given again after its section was left", "[s]\np = %(b)s\nb = 1\n[t]\nx = 1\n[s]\nb = 2\n", "s.p",
         "2"},
        {"DEFAULT, also when its header comes later", "[s]\np = %(b)s\n[DEFAULT]\nb = d\n", "s.p", "d"},
        {"nearest outer section first", "b = d\n[a]\nb = a\n[a.x]\nb = ax\n[a.x.y]\np = %(b)s\n",
         "a.x.y.p", "ax"},
        {"outwards past a section that does not exist", "b = d\n[a]\nb = a\n[a.x.y]\np = %(b)s\n",
         "a.x.y.p", "a"},
        {"sections that are no outer one are not asked", "b = d\n[a.x]\nb = ax\n[a.y]\np = %(b)s\n", "a.y.p", "d"},
        {"a key that names itself takes the value from further out", "b = d\n[s]\nb = <%(b)s>\n", "s.b", "<d>"},
        {"a key in DEFAULT that names itself stays", "b = <%(b)s>\n", "DEFAULT.b", "<%(b)s>"},
        {"an unknown name stays and later ones are still replaced", "x = X\np = %(nope)s-%(x)s\n", "DEFAULT.p",
         "%(nope)s-X"},
        {"texts that are no reference stay", "x = X\np = %(x) %()s %(x)S %(x\n", "DEFAULT.p",
         "%(x) %()s %(x)S %(x"},
        {"references in the text put in are replaced in turn", "[s]\na = %(b)s!\nb = %(c)s%(c)s\nc = C\n", "s.a",
         "CC!"},
        {"the text put in is looked up from the key's own section", "d = %(e)s\ne = de\n[s]\ne = se\nk = %(d)s\n",
         "s.k", "se"},
        {"references in quoted values", "x = X\nq = `%(x)s\n%(x)s`\n", "DEFAULT.q", "X\nX"},
        // Every replacement counts: 99 of them alternate between b and c,
        // the 99th puts in b's text, which then stays as it is.
        {"at most 99 replacements", "[s]\na = x%(b)s\nb = y%(c)s\nc = %(b)s\n", "s.a",
         "x" + std::string(50, 'y') + "%(c)s"},
    };
    for (const Interpolated& c : cases) {
        Table out;
        ASSERT_EQ(read(c.input, out), std::nullopt) << c.name;
        // Checked ahead of at, so that a missing key is reported under the case's name.
        ASSERT_TRUE(out.contains(c.key)) << c.name;
        EXPECT_EQ(out.at(c.key), config::Value(c.expected)) << c.name;
    }
}

// Two limits work together: one on the number of replacements, one on the amount of text they put
// in. The first half of the test stays within the count and breaks the second limit, the other
// half is stopped by the count.
TEST(IniReader, BoundsInterpolatedText) {
    // Each key may repeat the large one 99 times; together they would put
    // in far more than any configuration needs.
    std::string big(1 << 20, 'x');
    std::string refs;
    // With 99 references the count of replacements is not exceeded, yet they would put in 99 times
    // 1048576 bytes, about 104 million.
    for (int i = 0; i < 99; ++i) refs += "%(big)s";
    const std::string input = "big = " + big + "\n[s]\nk = " + refs + "\n";
    Table out;
    // Too much text fails the whole read and names the flat key, whereas running out of
    // replacements merely leaves the remaining references as they are.
    EXPECT_EQ(read(input, out), std::optional<std::string>("too much text put in by interpolation in key: s.k"));

    // Doubling at every level still ends within the count of replacements.
    std::string doubling = "a0 = ab\n";
    // Each level names the one below twice. Fully expanded, a60 would hold two characters times 2
    // to the 60th.
    for (int i = 1; i <= 60; ++i)
        doubling += "a" + std::to_string(i) + " = %(a" + std::to_string(i - 1) + ")s%(a" + std::to_string(i - 1) +
                    ")s\n";
    Table out2;
    ASSERT_EQ(read(doubling, out2), std::nullopt);
    // One replacement swaps a reference of up to seven characters for at most fourteen. Starting
    // from fourteen, 99 of them give no more than 14 + 99 * 7 = 707 characters, well under the
    // bound.
    EXPECT_LT(out2.at("DEFAULT.a60").as<std::string>().size(), std::size_t{10000});
}

}  // namespace
