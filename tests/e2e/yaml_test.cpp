// YAML configuration files, seen from outside: what `kiv add` greets with,
// and that a rejected file passes in silence.
#include <gtest/gtest.h>

#include "e2e/kiv.h"

namespace e2e {
namespace {

// A count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// One text of 1000 characters and 1500 keys that alias it: 15 KB that copy
// 1.5 MB.
std::string oneTextAliasedOften() {
    std::string doc = "base: &b \"" + repeat("x", 1000) + "\"\n";
    for (int k = 1; k <= 1500; ++k) doc += "k" + std::to_string(k) + ": *b\n";
    // The name comes last, so a greeting with Sam shows that the document was read to its end.
    return doc + "name: Sam\n";
}

// For plain numbers, 007 is octal and gives 7, while 08 is no octal number and becomes the float
// 8. A merge counts at the place where it is written: after name it replaces Sam with Ann, before
// name it is itself replaced. Within a sequence of merges the first entry wins, and later ones
// only add missing keys, such as Bob's greeting.
TEST(YamlFile, Greeting) {
    const struct {
        const char* what;
        // In "billion laughs" each level repeats the one before nine times, so f would grow to 9^6
        // = 531441 items from a very short text. The deep nest has 9999 lists inside the top-level
        // mapping, which makes 10,000 levels. The last row has the same depth and is rejected only
        // once 7000 numbers are added, so depth alone does not decide.
        std::string content;
        // Also decides whether the notice is expected; the status is 0 either way.
        bool read;
        std::string line;
    } files[] = {
        {"the greeting example", "name: Sam\ngreeting: Hi\n", true, "Hi Sam"},
        {"keys in any letter case, a nested table's keys too", "NAME: Sam\nGreeting: Hi\nT: {Name: x}\n", true,
         "Hi Sam"},
        {"no is a boolean", "name: no\n", true, "Hello false"},
        {"On is a boolean", "name: On\n", true, "Hello true"},
        {"007 is base 8", "name: 007\n", true, "Hello 7"},
        {"08 is a float", "name: 08\n", true, "Hello 8"},
        {"a quoted number is text", "name: \"007\"\n", true, "Hello 007"},
        {"a date stays as written", "name: 2001-12-14\n", true, "Hello 2001-12-14"},
        {"a float without a point", "name: 1e21\n", true, "Hello 1000000000000000000000"},
        {"no value", "name: ~\n", true, "Hello World"},
        {"a merge written after name", "name: Sam\n<<: {name: Ann}\n", true, "Hello Ann"},
        {"a merge written before name", "<<: {name: Ann}\nname: Sam\n", true, "Hello Sam"},
        {"a name merged through an alias", "base: &b {name: Ann, greeting: Hi}\n<<: *b\n", true, "Hi Ann"},
        {"the first of a sequence of merges wins", "<<: [{name: Ann}, {name: Bob, greeting: Hi}]\n", true, "Hi Ann"},
        {"name only in the second document", "greeting: Hi\n---\nname: Sam\n", true, "Hi World"},
        {"an empty file", "", true, "Hello World"},
        {"a top-level sequence", "- name: Sam\n", false, "Hello World"},
        {"a grammar error", "greeting: Hi\nname: [Sam\n", false, "Hello World"},
        {"an unknown anchor", "greeting: Hi\nname: *sam\n", false, "Hello World"},
        {"billion laughs",
         "name: Sam\na: &a [x, x, x, x, x, x, x, x, x]\nb: &b [" + repeat("*a, ", 9) + "]\nc: &c [" +
             repeat("*b, ", 9) + "]\nd: &d [" + repeat("*c, ", 9) + "]\ne: &e [" + repeat("*d, ", 9) + "]\nf: [" +
             repeat("*e, ", 9) + "]\n",
         false, "Hello World"},
        {"one long text aliased often", oneTextAliasedOften(), true, "Hello Sam"},
        {"a flow nest 10,000 levels deep", "name: Sam\nx: " + repeat("[", 9999) + repeat("]", 9999) + "\n", true,
         "Hello Sam"},
        {"a flow nest too deep for its size",
         "name: Sam\nx: " + repeat("[", 9999) + repeat("1, ", 7000) + repeat("]", 9999) + "\n", false, "Hello World"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        expectGreetingFrom("app.yaml", f.content, f.read, f.line);
    }
}

TEST(YamlFile, FoundInHomeUnderEitherExtension) {
    // Each name gets a home of its own, so the file under test is the only one there.
    for (const char* name : {".kiv.yaml", ".kiv.yml"}) {
        TempDir home;
        const std::string path = home.write(name, "name: Sam\n");
        expectRun(run({"add"}, {.env = baseEnv(home.path(), {"GREETING=Hi"})}),
                  {"Using config file: " + path + "\nHi Sam\n", "", 0});
    }
}

}  // namespace
}  // namespace e2e
