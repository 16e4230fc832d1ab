/*
 * Reads dotenv documents and compares the resulting table, or the exact text of the refusal, with
 * what is expected. Two tables of small documents cover the syntax and go through shared helpers;
 * the later tests call the reader directly to probe its limits on line length, nested splitting
 * and expanded text. All of them pass the same fixed environment, which references fall back on
 * when no earlier line has set the name. Line order therefore matters throughout, and a value that
 * holds both a line feed and an equals sign is read again as lines of its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/formats/reader.h"
#include "unit/support.h"

namespace {

using support::Accepted;
using support::Rejected;

using config::Table;

// NAME differs from the value the documents give it, so a row can tell which source a reference
// used. SPLIT holds a line feed and an equals sign, so that expanding it sets a second key. The
// null pointer ends the list.
const char* const kEnv[] = {"USER=bob", "NAME=env", "SPLIT=k=1\nLATER=2", nullptr};
const os::Environment env(kEnv);

TEST(Dotenv, Accepts) {
    // A closing quote counts only as the last character of the value, so 'it's' gives it's, while
    // 'x' y keeps its quotes. A reference name stops at the first character that is not a capital,
    // digit or underscore: $USERx gives bobx. When a value splits, its further lines are stored
    // first and the key itself last: "1\nA=2" for A sets A to 2, then to 1. Split-off lines
    // without an equals sign are dropped.
    const Accepted cases[] = {
        {"the two keys", "export NAME=Sam\nGREETING=\"Hi\"\n", {{"NAME", "Sam"}, {"GREETING", "Hi"}}},
        {"empty file", "", {}},
        {"blank and comment lines", "\n  \t\n# c\n   # c=1\n", {}},
        {"blanks around the equals sign", "NAME = Sam", {{"NAME", "Sam"}}},
        {"export with blanks", "  export \t NAME=Sam", {{"NAME", "Sam"}}},
        {"export as a key", "export=1\nexport = 2\nexportX=3", {{"export", "2"}, {"exportX", "3"}}},
        {"keys keep letter case and points", "app.Name_1=x", {{"app.Name_1", "x"}}},
        {"colon and one blank", "A: Sam", {{"A", "Sam"}}},
        {"further spaces after the colon are trimmed", "A:   Sam", {{"A", "Sam"}}},
        {"tabs after the colon stay", "A: \t\tSam", {{"A", "\t\tSam"}}},
        {"spaces are trimmed, tabs are not", "A=  Sam  \nB=Sam\t", {{"A", "Sam"}, {"B", "Sam\t"}}},
        {"a comment after the value", "A=Sam # note\nB=Sam#note\nC=#note\nD=", {{"A", "Sam"}, {"B", "Sam"}, {"C", ""}, {"D", ""}}},
        {"single quotes", "A='a # b' # c\nB='it's'\nC=''", {{"A", "a # b"}, {"B", "it's"}, {"C", ""}}},
        {"double quotes", "A=\"a 'b' # c\" # d", {{"A", "a 'b' # c"}}},
        {"a quote that does not close", "A='x\nB='x' y\nC='", {{"A", "'x"}, {"B", "'x' y"}, {"C", "'"}}},
        {"any two quotes are removed", "A='x\"", {{"A", "x"}}},
        {"double-quoted escapes", R"(A="a\nb\rc\td\\e\"f")", {{"A", "a\nb\rctd\\e\"f"}}},
        {"no escapes outside double quotes", R"(A='a\nb'
B=a\nb)", {{"A", "a\\nb"}, {"B", "a\\nb"}}},
        {"references", "A=$USER-${USER}\nB=\"$USER\"\nC='$USER'", {{"A", "bob-bob"}, {"B", "bob"}, {"C", "$USER"}}},
        {"an earlier line comes before the environment", "USER=sam\nA=$USER", {{"USER", "sam"}, {"A", "sam"}}},
        {"a later line does not count", "A=$NAME\nNAME=sam", {{"A", "env"}, {"NAME", "sam"}}},
        {"a reference sees the latest of a key given twice", "A=1\nA=2\nB=$A\nA=3\nC=$A",
         {{"A", "3"}, {"B", "2"}, {"C", "3"}}},
        {"lines after a reference replace and refer as before", "X=$A\nA=1\nA=2\nB=${A}$X",
         {{"X", ""}, {"A", "2"}, {"B", "2"}}},
        {"an exported name set before, then referred to", "A=1\nexport A=2\nB=$A", {{"A", "2"}, {"B", "2"}}},
        {"an unset name gives empty text", "A=[$NOT_SET]", {{"A", "[]"}}},
        {"only capitals, digits and underscores make a name", "A=$user ${User} $USERx ${USER", {{"A", "$user ${User} bobx ${USER"}}},
        {"an escaped dollar", R"(A=\$USER
B="\${USER}")", {{"A", "$USER"}, {"B", "${USER}"}}},
        {"CRLF line ends", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
        {"a byte-order mark at the start", "\xEF\xBB\xBF" "A=1", {{"A", "1"}}},
        {"a later key replaces the earlier", "A=1\nA=2", {{"A", "2"}}},
        {"a value with = and a line feed is several lines", "A=\"x=1\\nB=2\\nnot a line\"", {{"A", "x=1"}, {"B", "2"}}},
        {"a line feed without = stays", "A=\"x\\ny\"", {{"A", "x\ny"}}},
        {"CR line ends without LF", "A=1\rB=2\rC=3", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        {"an environment value can split too", "A=$SPLIT", {{"A", "k=1"}, {"LATER", "2"}}},
        {"the split lines are read before the key", "A=\"1\\nA=2\"\nB=\"=\\nB=3\"", {{"A", "1"}, {"B", "="}}},
    };
    support::expectAccepted(config::formats::readDotenv, env, cases);
}

TEST(Dotenv, Rejects) {
    // The message quotes the offending line with its blanks, except for an export without a value,
    // which is quoted trimmed. That export fails in both cases, but the wording depends on whether
    // an earlier line has set the name.
    const Rejected cases[] = {
        {"no blank after the colon", "NAME:Sam", "line `NAME:Sam` doesn't match format"},
        {"a blank before the colon", "NAME : Sam", "line `NAME : Sam` doesn't match format"},
        {"not an assignment", "A=1\n just words ", "line ` just words ` doesn't match format"},
        {"a key of other characters", "NA-ME=Sam", "line `NA-ME=Sam` doesn't match format"},
        {"a byte-order mark not at the start", "A=1\n\xEF\xBB\xBF" "B=2", "line `\xEF\xBB\xBF" "B=2` doesn't match format"},
        {"export and a name alone", "  export NAME \r\n", "line `export NAME` has an unset variable"},
        {"export of a name set before", "NAME=1\nexport NAME", "line `export NAME` doesn't match format"},
    };
    support::expectRejected(config::formats::readDotenv, env, cases);
}

// A line that reaches 65536 bytes, its CR counted, ends the reading without an error, and the
// lines before it stay in the table. The malformed last line is the probe: its error can appear
// only if the reader got past the long line.
TEST(Dotenv, AnOverlongLineEndsTheFile) {
    struct Case {
        const char* what;
        std::size_t length;  // of the long line, its CR included
        bool cr;
        bool readOn;
    };
    const Case cases[] = {
        {"65535 bytes", 65535, false, true},
        {"65536 bytes", 65536, false, false},
        {"65535 bytes and a CR", 65536, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two bytes of "L=" and the CR, where there is one, are taken off the filler. For the
        // last case that is 65536 - 2 - 1 = 65533 times x, which makes 65536 bytes in all.
        std::string longLine = "L=" + std::string(c.length - 2 - (c.cr ? 1 : 0), 'x') + (c.cr ? "\r" : "");
        Table out;
        const auto err = support::readInto(config::formats::readDotenv, "A=1\n" + longLine + "\nnot an assignment", out, env);
        if (c.readOn) {
            ASSERT_TRUE(err);
            EXPECT_EQ(*err, "line `not an assignment` doesn't match format");
        } else {
            ASSERT_FALSE(err) << *err;
            // Neither the long line's key nor anything after it is stored.
            EXPECT_EQ(out, (Table{{"A", "1"}}));
        }
    }
}

TEST(Dotenv, AValueThatSplitsIntoItselfEnds) {
    // C's value splits off the line "x=$B$A", whose value splits off the
    // same line again.
    Table out;
    // The single quotes keep $B$A unexpanded in A, and B is a bare line feed, which stays because
    // it comes without an equals sign. C then becomes a line feed followed by x=$B$A, and each
    // round produces that same text, so only a limit on the depth ends it.
    const auto err = support::readInto(config::formats::readDotenv, "A='x=$B$A'\nB=\"\\n\"\nC=$B$A\n", out, env);
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "line `x=$B$A` splits into lines too deeply");
}

TEST(Dotenv, ExpansionThatGrowsAtEachLineIsRejected) {
    // Each line refers 1000 times to the line before: 10^12 bytes at the end.
    std::string refs;
    for (int i = 0; i < 1000; ++i) refs += "$V";
    std::string content = "V=1234567890\n";
    // V starts with 10 bytes, and the three lines would make it 10,000, then 10,000,000, then
    // 10,000,000,000 bytes. Each line is itself only about 2,000 bytes long, far below the limit
    // on line length.
    for (int i = 0; i < 3; ++i) content += "V=" + refs + "\n";
    Table out;
    const auto err = support::readInto(config::formats::readDotenv, content, out, env);
    ASSERT_TRUE(err);
    // The three growing lines are identical, so this text fits whichever of them is refused.
    EXPECT_EQ(*err, "line `V=" + refs + "` expands to too much text");
}

}  // namespace
