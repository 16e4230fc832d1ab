#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/formats/reader.h"
#include "config/formats/yaml_flow_cost.h"
#include "unit/support.h"

namespace {

using support::noEnv;
using support::repeat;
using support::nestingDepth;

using config::List;
using config::Table;
using config::Value;

std::optional<std::string> read(std::string_view content, Table& out) {
    return support::readInto(config::formats::readYaml, content, out, noEnv());
}

// `doc` gives `want`, or, when `error` is not empty, is rejected with it.
void expectOutcome(std::string_view doc, const Table& want, const char* error) {
    Table t;
    const auto r = read(doc, t);
    if (*error) {
        EXPECT_EQ(r.value_or("<accepted>"), error) << doc;
    } else {
        EXPECT_EQ(r, std::nullopt) << doc;
        EXPECT_EQ(t, want) << doc;
    }
}

// The table of an accepted document, or a failure naming the message.
Table accepted(std::string_view content) {
    Table t;
    const auto r = read(content, t);
    EXPECT_EQ(r, std::nullopt) << content.substr(0, 200);
    return t;
}

std::string rejection(std::string_view content) {
    Table t;
    const auto r = read(content, t);
    EXPECT_NE(r, std::nullopt) << content.substr(0, 200);
    return r.value_or("");
}

Value nameOf(const std::string& content) {
    Table t = accepted(content);
    const auto it = t.find("name");
    return it == t.end() ? Value("<no name>") : it->second;
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

struct Typed {
    const char* scalar;  // written after "name: "
    Value want;
};

TEST(Yaml, PlainScalarsTakeYaml11Types) {
    const Typed cases[] = {
        // no value
        {"", Value()}, {"~", Value()}, {"null", Value()}, {"Null", Value()}, {"NULL", Value()},
        {"nULL", "nULL"},
        // booleans
        {"y", true}, {"Y", true}, {"yes", true}, {"Yes", true}, {"YES", true}, {"true", true}, {"True", true},
        {"TRUE", true}, {"on", true}, {"On", true}, {"ON", true},
        {"n", false}, {"N", false}, {"no", false}, {"No", false}, {"NO", false}, {"false", false},
        {"False", false}, {"FALSE", false}, {"off", false}, {"Off", false}, {"OFF", false},
        {"tRUE", "tRUE"}, {"yES", "yES"}, {"yesno", "yesno"}, {"onion", "onion"}, {"nulls", "nulls"},
        {"Falsey", "Falsey"}, {"offset", "offset"}, {"~~", "~~"}, {"~ x", "~ x"}, {"No!", "No!"},
        // special floats and texts beginning with "."
        {".nan", kNan}, {".NaN", kNan}, {".NAN", kNan}, {"-.nan", "-.nan"},
        {".inf", kInf}, {".Inf", kInf}, {"+.INF", kInf}, {"-.inf", -kInf}, {"-.INF", -kInf},
        {".infinity", ".infinity"}, {".5", 0.5}, {".5e1", 5.0}, {".", "."}, {".foo", ".foo"}, {".5.", ".5."},
        // integers in every base, "_" removed
        {"0", 0}, {"-0", 0}, {"+12", 12}, {"007", 7}, {"-017", -15}, {"00", 0}, {"0o17", 15}, {"0O17", 15},
        {"0x1F", 31}, {"0X1f", 31}, {"-0x1F", -31}, {"0b101", 5}, {"0B101", 5}, {"1_000", 1000},
        {"1__0", 10}, {"0x_1F", 31},
        // 64-bit ranges: signed first, then unsigned for values written without a sign
        {"9223372036854775807", kMax64}, {"-9223372036854775808", kMin64},
        {"9223372036854775808", std::uint64_t{9223372036854775808u}}, {"18446744073709551615", kMaxU64},
        {"0xFFFFFFFFFFFFFFFF", kMaxU64}, {"18446744073709551616", 18446744073709551616.0},
        {"-9223372036854775809", -9223372036854775809.0}, {"+9223372036854775808", 9223372036854775808.0},
        {"0x10000000000000000", "0x10000000000000000"},
        // floats; 08 is no number of base 8
        {"08", 8.0}, {"09.5", 9.5}, {"0.5", 0.5}, {"1.", 1.0}, {"1.5e3", 1500.0}, {"1e5", 100000.0},
        {"-0.0", -0.0}, {"1_000.5", 1000.5}, {"1e-400", 0.0}, {"1e400", "1e400"}, {"-1e400", "-1e400"},
        {"4e-320", 4e-320}, {"2.2250738585072011e-308", 2.2250738585072011e-308}, {"+.5", 0.5}, {"-.5e1", -5.0},
        // texts, as written
        {"0x", "0x"}, {"0b2", "0b2"}, {"+", "+"}, {"-_", "-_"}, {"_1", "_1"}, {"1 2", "1 2"},
        {"12:30", "12:30"}, {"2001-12-14", "2001-12-14"}, {"1.2.3", "1.2.3"}, {"1_x", "1_x"}, {"Sam", "Sam"},
    };
    for (const auto& c : cases) EXPECT_EQ(nameOf(std::string("name: ") + c.scalar), c.want) << c.scalar;
}

TEST(Yaml, QuotedAndBlockScalarsAreText) {
    const Typed cases[] = {
        {"'yes'", "yes"}, {"\"007\"", "007"}, {"''", ""}, {"\"~\"", "~"}, {"\"a\\tb\"", "a\tb"},
        {"|\n  42\n", "42\n"}, {">-\n  true\n", "true"}, {"|-\n  a\n  b\n", "a\nb"},
    };
    for (const auto& c : cases) EXPECT_EQ(nameOf(std::string("name: ") + c.scalar), c.want) << c.scalar;
}

struct Tagged {
    const char* scalar;  // written after "name: "
    std::optional<Value> want;
    const char* error = "";
};

TEST(Yaml, ExplicitTagsDemandTheirType) {
    const Tagged cases[] = {
        {"!!str 42", "42"},
        {"!!str ~", "~"},
        {"!!int \"42\"", 42},
        {"!!int 0x1F", 31},
        {"!!int 1.5", std::nullopt, "yaml: cannot decode !!float `1.5` as a !!int"},
        {"!!float 1", 1.0},
        {"!!float 08", 8.0},
        {"!!float .inf", kInf},
        {"!!float abc", std::nullopt, "yaml: cannot decode !!str `abc` as a !!float"},
        {"!!bool Yes", true},
        {"!!bool 1", std::nullopt, "yaml: cannot decode !!int `1` as a !!bool"},
        {"!!null ~", Value()},
        {"!!null x", std::nullopt, "yaml: cannot decode !!str `x` as a !!null"},
        {"!!timestamp 2001-12-14", "2001-12-14"},
        {"!!timestamp 2001-12-14t21:59:43.10-05:00", "2001-12-14t21:59:43.10-05:00"},
        {"!!timestamp 2001-12-14 21:59:43.10 -5", "2001-12-14 21:59:43.10 -5"},
        {"!!timestamp 2001-12-15T02:59:43.1Z", "2001-12-15T02:59:43.1Z"},
        {"!!timestamp 2001-02-29", std::nullopt, "yaml: cannot decode !!str `2001-02-29` as a !!timestamp"},
        {"!!timestamp tomorrow", std::nullopt, "yaml: cannot decode !!str `tomorrow` as a !!timestamp"},
        {"!!binary aGk=", "hi"},
        {"!!binary |\n  aGVs\n  bG8=\n", "hello"},
        {"!!binary a", std::nullopt, "yaml: !!binary value contains invalid base64 data"},
        {"!!binary aG=k", std::nullopt, "yaml: !!binary value contains invalid base64 data"},
        {"!<tag:yaml.org,2002:int> 7", 7},
        // Any other tag gives text.
        {"!foo 42", "42"},
        {"! 42", "42"},
        {"!!map x", "x"},
    };
    for (const auto& c : cases) {
        const std::string doc = std::string("name: ") + c.scalar;
        if (c.want) {
            EXPECT_EQ(nameOf(doc), *c.want) << doc;
        } else {
            EXPECT_EQ(rejection(doc), c.error) << doc;
        }
    }
    // A tag handle bound elsewhere is not the standard's.
    EXPECT_EQ(nameOf("%TAG !! tag:example.com,2000:\n---\nname: !!int 7\n"), Value("7"));
}

TEST(Yaml, TopLevelShape) {
    const struct {
        const char* doc;
        const char* error;  // empty: accepted without entries
    } cases[] = {
        {"", ""},
        {"  \n# only a comment\n\n", ""},
        {"~\n", ""},
        {"null\n", ""},
        {"---\n", ""},
        {"--- ~\n...\n", ""},
        {"&a\n", ""},
        {"- a\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into a mapping"},
        {"[a, b]\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into a mapping"},
        {"Sam\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `Sam` into a mapping"},
        {"42\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `42` into a mapping"},
        {"''\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `` into a mapping"},
        {"--- |\n  text\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `text\n` into a mapping"},
    };
    for (const auto& c : cases) expectOutcome(c.doc, Table{}, c.error);
    EXPECT_EQ(accepted("name: Sam\ngreeting: Hi\n"), (Table{{"name", "Sam"}, {"greeting", "Hi"}}));
}

TEST(Yaml, TopLevelKeysAreTheirTextAsWritten) {
    const struct {
        const char* doc;
        const char* key;
    } cases[] = {
        {"yes: v", "yes"}, {"1: v", "1"},     {"1.5: v", "1.5"}, {"0x10: v", "0x10"}, {"'007': v", "007"},
        {"~: v", ""},      {"null: v", ""},   {"? \n: v", ""},   {"'': v", ""},       {"Name: v", "Name"},
        {"!!int 5: v", "5"},
    };
    for (const auto& c : cases) EXPECT_EQ(accepted(c.doc), (Table{{c.key, "v"}})) << c.doc;
}

TEST(Yaml, NestedKeysAreResolvedThenTurnedIntoText) {
    const Table want{{"t", Table{{"true", "a"},
                                 {"1", "b"},
                                 {"1.5", "c"},
                                 {"", "d"},
                                 {"16", "e"},
                                 {"1000", "f"},
                                 {"+Inf", "g"},
                                 {"Name", "h"}}}};
    EXPECT_EQ(accepted("t: {yes: a, 1: b, 1.5: c, ~: d, 0x10: e, 1e3: f, .inf: g, Name: h}\n"), want);
    // A table inside a list keeps its keys the same way.
    EXPECT_EQ(accepted("l:\n  - {on: x}\n"), (Table{{"l", List{Table{{"true", "x"}}}}}));
}

TEST(Yaml, CollectionKeysReject) {
    const struct {
        const char* doc;
        const char* error;
    } cases[] = {
        {"? [a]\n: v\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into a text key"},
        {"? {a: 1}\n: v\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!map into a text key"},
        {"k: &k [a]\n*k : v\n", "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into a text key"},
        {"? [a]\n: 1\nname: x\n? [b]\n: 2\n",
         "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into a text key\n"
         "  line 4: cannot unmarshal !!seq into a text key"},
        {"t:\n  ? [a, b]\n  : v\n", "yaml: invalid map key: [\"a\", \"b\"]"},
        {"t: {? {a: 1} : v}\n", "yaml: invalid map key: {\"a\": \"1\"}"},
        {"l: [{? [x] : v}]\n", "yaml: invalid map key: [\"x\"]"},
    };
    for (const auto& c : cases) EXPECT_EQ(rejection(c.doc), c.error) << c.doc;
}

TEST(Yaml, LaterDuplicateKeyWins) {
    EXPECT_EQ(accepted("name: a\nname: b\n"), (Table{{"name", "b"}}));
    EXPECT_EQ(accepted("t: {a: [1, [2]], a: 3}\n"), (Table{{"t", Table{{"a", 3}}}}));
}

struct Merge {
    const char* doc;
    Table want;
    const char* error = "";
};

TEST(Yaml, MergeKey) {
    const Merge cases[] = {
        {"name: Sam\n<<: {name: Ann}\n", {{"name", "Ann"}}},
        {"<<: {name: Ann}\nname: Sam\n", {{"name", "Sam"}}},
        {"<<: [{name: Ann}, {name: Bob, greeting: Hi}]\n", {{"name", "Ann"}, {"greeting", "Hi"}}},
        {"b: &b {name: Ann}\n<<: *b\n", {{"b", Table{{"name", "Ann"}}}, {"name", "Ann"}}},
        {"b: &b {p: 1, q: 1}\nt:\n  q: 0\n  <<: [*b, {p: 2}]\n  r: 3\n",
         {{"b", Table{{"p", 1}, {"q", 1}}}, {"t", Table{{"p", 1}, {"q", 1}, {"r", 3}}}}},
        {"<<: {<<: {a: 1, b: 1}, b: 2}\n", {{"a", 1}, {"b", 2}}},
        // Merged entries become keys of the mapping they land in.
        {"<<: {1: one, yes: v}\n", {{"1", "one"}, {"yes", "v"}}},
        {"t: {<<: {1: one, yes: v}}\n", {{"t", Table{{"1", "one"}, {"true", "v"}}}}},
        // Only a plain "<<" merges.
        {"\"<<\": {a: 1}\n", {{"<<", Table{{"a", 1}}}}},
        {"!!str <<: x\n", {{"<<", "x"}}},
        {"<<: 1\n", {}, "yaml: map merge requires map or sequence of maps as the value"},
        {"<<:\n", {}, "yaml: map merge requires map or sequence of maps as the value"},
        {"<<: [{a: 1}, 2]\n", {}, "yaml: map merge requires map or sequence of maps as the value"},
        {"<<: [[{a: 1}]]\n", {}, "yaml: map merge requires map or sequence of maps as the value"},
        {"s: &s [{a: 1}]\n<<: *s\n", {}, "yaml: map merge requires map or sequence of maps as the value"},
    };
    for (const auto& c : cases) expectOutcome(c.doc, c.want, c.error);
}

TEST(Yaml, Aliases) {
    EXPECT_EQ(accepted("a: &x Sam\nname: *x\n"), (Table{{"a", "Sam"}, {"name", "Sam"}}));
    EXPECT_EQ(accepted("a: &x [1, {b: 2}]\nc: *x\n"),
              (Table{{"a", List{1, Table{{"b", 2}}}}, {"c", List{1, Table{{"b", 2}}}}}));
    EXPECT_EQ(accepted("a: &x 1\nb: &x 2\nc: *x\n"), (Table{{"a", 1}, {"b", 2}, {"c", 2}}));
    EXPECT_EQ(accepted("a: &k name\n*k : Sam\nt: {*k : 1}\n"),
              (Table{{"a", "name"}, {"name", "Sam"}, {"t", Table{{"name", 1}}}}));

    const struct {
        const char* doc;
        const char* error;
    } bad[] = {
        {"name: *x\n", "yaml: unknown anchor 'x' referenced"},
        {"name: *x\na: &x 1\n", "yaml: unknown anchor 'x' referenced"},
        {"a: &x [*x]\n", "yaml: anchor 'x' value contains itself"},
        {"a: &x {b: [1, *x]}\n", "yaml: anchor 'x' value contains itself"},
        {"a: &x {<<: *x}\n", "yaml: anchor 'x' value contains itself"},
    };
    for (const auto& c : bad) EXPECT_EQ(rejection(c.doc), c.error) << c.doc;
}

TEST(Yaml, AliasesAndMergesDecodeTheirNodesAnew) {
    const Merge cases[] = {
        {"base: &b {p: 1, q: [x, {r: 2}]}\nl: [*b, *b]\n",
         {{"base", Table{{"p", 1}, {"q", List{"x", Table{{"r", 2}}}}}},
          {"l", List{Table{{"p", 1}, {"q", List{"x", Table{{"r", 2}}}}}, Table{{"p", 1}, {"q", List{"x", Table{{"r", 2}}}}}}}}},
        {"m: &m {a: 1, <<: {b: 2}}\nt:\n  <<: [*m, {a: 3, c: 4}]\n  d: 5\n",
         {{"m", Table{{"a", 1}, {"b", 2}}}, {"t", Table{{"a", 1}, {"b", 2}, {"c", 4}, {"d", 5}}}}},
        {"m: &m {<<: &n {a: 1}, b: 2}\nt: {<<: [*n, *m]}\n", {{"m", Table{{"a", 1}, {"b", 2}}}, {"t", Table{{"a", 1}, {"b", 2}}}}},
        {"s: &s {a: [1, 2]}\nt: {<<: [*s, *s]}\nu: [*s]\n",
         {{"s", Table{{"a", List{1, 2}}}}, {"t", Table{{"a", List{1, 2}}}}, {"u", List{Table{{"a", List{1, 2}}}}}}},
        // Anchors inside a merge key's sequence count from where they stand.
        {"<<: [&x {a: 1}, {a: 2, b: 2}]\nc: *x\n", {{"a", 1}, {"b", 2}, {"c", Table{{"a", 1}}}}},
        {"t:\n  <<: [{a: 1}, &y {b: 2}]\n  c: *y\n", {{"t", Table{{"a", 1}, {"b", 2}, {"c", Table{{"b", 2}}}}}}},
        {"a: &a x\nt: {*a : 1, k: *a}\n*a : 2\n", {{"a", "x"}, {"t", Table{{"k", "x"}, {"x", 1}}}, {"x", 2}}},
        {"l: &l [{a: 1}]\nt: {<<: *l}\n", {}, "yaml: map merge requires map or sequence of maps as the value"},
        {"seq: &s [a, b]\nt: {<<: [*s]}\n", {}, "yaml: map merge requires map or sequence of maps as the value"},
        {"m: &m {a: !!int x}\nt: [*m]\n", {}, "yaml: cannot decode !!str `x` as a !!int"},
        {"k: &k {? [a, b] : v}\nt: *k\n", {}, "yaml: invalid map key: [\"a\", \"b\"]"},
        {"k: &k [x]\nt: {*k : 1}\n", {}, "yaml: invalid map key: [\"x\"]"},
        // Merged at the top, a collection key is noted each time.
        {"<<: &k {? [a] : v, x: 1}\n<<: *k\n", {},
         "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into a text key\n"
         "  line 1: cannot unmarshal !!seq into a text key"},
    };
    for (const auto& c : cases) expectOutcome(c.doc, c.want, c.error);
}

TEST(Yaml, WholeDocumentChecksOutrankDecoding) {
    // The value of `a` fails first, but the grammar, the anchors and the
    // nesting of the whole first document are checked before it counts.
    const struct {
        const char* doc;
        const char* error;
    } cases[] = {
        {"a: !!int x\nb: [1\n", "yaml: line 3: did not find expected ',' or ']'"},
        {"a: !!int x\nb: *nope\n", "yaml: unknown anchor 'nope' referenced"},
        {"t: {[a]: 1}\nb: *nope\n", "yaml: unknown anchor 'nope' referenced"},
        {"? [a]\n: 1\nb: [1\n", "yaml: line 4: did not find expected ',' or ']'"},
        {"a: !!binary a\nb: &b [*b]\n", "yaml: anchor 'b' value contains itself"},
        // Among decoding failures the first one counts, and later documents
        // are not looked at.
        {"t: {[a]: 1}\nb: !!int x\n", "yaml: invalid map key: [\"a\"]"},
        {"a: !!int x\n---\n[unclosed\n", "yaml: cannot decode !!str `x` as a !!int"},
    };
    for (const auto& c : cases) EXPECT_EQ(rejection(c.doc), c.error) << c.doc;
    EXPECT_EQ(rejection("a: !!int x\nb:\n" + repeat("- ", 10000) + "x\n"), "yaml: line 3: exceeded max depth of 10000");
}

// l0 is a list of two scalars and each further level a list of two aliases
// of the level before, so every level doubles what aliases expand to.
std::string doublingChain(int levels) {
    std::string doc = "l0: &l0 [x, x]\n";
    for (int k = 1; k <= levels; ++k)
        doc += "l" + std::to_string(k) + ": &l" + std::to_string(k) + " [*l" + std::to_string(k - 1) + ", *l" +
               std::to_string(k - 1) + "]\n";
    return doc;
}

// A list of 39 scalars, aliased `uses` times: about 97.5% of all decodings
// happen inside aliases, whatever `uses` is.
std::string manyUses(int uses) { return "a: &a [" + repeat("x, ", 38) + "x]\nb: [" + repeat("*a, ", uses) + "]\n"; }

TEST(Yaml, AliasingBudget) {
    // The laughs: expanded, this would be 10^9 nodes.
    std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char c = 'b'; c <= 'j'; ++c) {
        const char prev[] = {static_cast<char>(c - 1), 0};
        laughs += std::string(1, c) + ": &" + c + " [" + repeat(std::string("*") + prev + ", ", 9) + "*" + prev + "]\n";
    }
    EXPECT_EQ(rejection(laughs), "yaml: document contains excessive aliasing");

    // Up to 400000 decodings, up to 99% of them may be inside aliases:
    // 8 levels come to 98.8%, 9 levels to 99.3%.
    Table eight = accepted(doublingChain(8));
    EXPECT_EQ(eight["l8"].as<List>().size(), 2u);
    EXPECT_EQ(rejection(doublingChain(9)), "yaml: document contains excessive aliasing");

    // Beyond that the share allowed falls: 97.5% is fine at 410000
    // decodings and too much well before 615000.
    Table some = accepted(manyUses(10000));
    EXPECT_EQ(some["b"].as<List>().size(), 10000u);
    EXPECT_EQ(rejection(manyUses(15000)), "yaml: document contains excessive aliasing");
}

TEST(Yaml, TextCopiedThroughAliasesIsBounded) {
    // A small file may repeat one long text many times: here 15 KB copy
    // 1.5 MB.
    std::string often = "base: &b \"" + repeat("x", 1000) + "\"\n";
    for (int k = 1; k <= 1500; ++k) often += "k" + std::to_string(k) + ": *b\n";
    Table t = accepted(often + "name: Sam\n");
    EXPECT_EQ(t["name"], Value("Sam"));
    EXPECT_EQ(t["k1500"], Value(repeat("x", 1000)));
    EXPECT_EQ(t.size(), 1502u);

    // Few decodings, but each copies 1 MiB. A file may copy 64 MiB plus 16
    // times its own size: 80 copies here, not 81.
    const std::string big = "a: &a " + repeat("x", std::size_t{1} << 20) + "\nb: [";
    Table eighty = accepted(big + repeat("*a, ", 80) + "]\n");
    EXPECT_EQ(eighty["b"].as<List>().size(), 80u);
    EXPECT_EQ(rejection(big + repeat("*a, ", 81) + "]\n"), "yaml: document contains excessive aliasing");
}

TEST(Yaml, NestingLimit) {
    const struct {
        const char* what;
        std::string (*make)(std::size_t depth);  // a document whose collections nest `depth` deep
    } kinds[] = {
        {"flow sequences", [](std::size_t d) { return "a: " + repeat("[", d - 1) + repeat("]", d - 1) + "\n"; }},
        {"flow mappings", [](std::size_t d) { return "a: " + repeat("{a: ", d - 1) + "1" + repeat("}", d - 1) + "\n"; }},
        {"block sequences", [](std::size_t d) { return "a:\n" + repeat("- ", d - 1) + "x\n"; }},
        {"block mappings",
         [](std::size_t d) {
             std::string doc;
             for (std::size_t i = 0; i < d; ++i) doc += std::string(i, ' ') + "k:\n";
             return doc + std::string(d, ' ') + "v\n";
         }},
    };
    for (const auto& k : kinds) {
        Table t;
        ASSERT_EQ(read(k.make(10000), t), std::nullopt) << k.what;
        EXPECT_EQ(nestingDepth(Value(std::move(t))), 10000u) << k.what;
        const std::string r = rejection(k.make(10001));
        EXPECT_TRUE(r.starts_with("yaml: line ") && r.ends_with(": exceeded max depth of 10000")) << k.what << ": " << r;
    }
}

TEST(Yaml, NestingLimitCoversMergesAndAliases) {
    // Mappings merged into each other 10000 levels deep give one entry.
    EXPECT_EQ(accepted("<<: " + repeat("{<<: ", 9998) + "{a: 1}" + repeat("}", 9998) + "\n"), (Table{{"a", 1}}));

    const std::string deep = "a: &a " + repeat("[", 9999) + repeat("]", 9999) + "\n";
    Table same = accepted(deep + "b: *a\n");
    EXPECT_EQ(nestingDepth(Value(std::move(same))), 10000u);
    EXPECT_EQ(rejection(deep + "b: [*a]\n"), "yaml: exceeded max depth of 10000");
    const std::string deepMap = "a: &a " + repeat("{a: ", 9999) + "1" + repeat("}", 9999) + "\n";
    EXPECT_EQ(rejection(deepMap + "b: {<<: {c: *a}}\n"), "yaml: exceeded max depth of 10000");
    // A failure after a deep value frees it without deep recursion.
    EXPECT_EQ(rejection(deep + "b: !!int x\n"), "yaml: cannot decode !!str `x` as a !!int");
}

// "a: " and `depth` flow sequences around `items` scalars. Each event adds
// the number of flow collections open around it (an end counts inside the
// collection it closes), so the sum comes to depth * depth + items * depth.
std::string deepFlow(std::size_t depth, std::size_t items) {
    return "a: " + repeat("[", depth) + repeat("1, ", items) + repeat("]", depth) + "\n";
}

using config::formats::FlowNestingCost;

TEST(Yaml, FlowNestingCostIsBoundedByTheFloor) {
    // A bare 10,000-level nest comes to 100 million: read, and rejected
    // only for being a sequence.
    EXPECT_EQ(rejection(repeat("[", 10000) + repeat("]", 10000) + "\n"),
              "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into a mapping");
    EXPECT_EQ(rejection(repeat("[", 10001) + repeat("]", 10001) + "\n"), "yaml: line 1: exceeded max depth of 10000");
    // Scalars at 9,999 levels, up to the floor and one past it; the line
    // is where the sum passed.
    const std::size_t depth = 9999, items = (FlowNestingCost::kFloor - depth * depth) / depth;
    Table inside = accepted(deepFlow(depth, items));
    EXPECT_EQ(nestingDepth(Value(std::move(inside))), 10000u);
    EXPECT_EQ(rejection("b: 1\n" + deepFlow(depth, items + 1)),
              "yaml: line 2: document is too deeply nested for its size");
}

TEST(Yaml, FlowNestingCostIsBoundedPerEvent) {
    // Past the floor, an event may cost 64 levels on average: a file that
    // never nests deeper passes however long it is, one level more does not
    // once its sum passes the floor. (Through the reader, each of these
    // would take millions of events.)
    const auto eventsTillRejected = [](std::uint64_t depth, std::uint64_t most) {
        FlowNestingCost cost;
        for (std::uint64_t n = 1; n <= most; ++n)
            if (!cost.add(depth)) return n;
        return std::uint64_t{0};
    };
    EXPECT_EQ(FlowNestingCost::kFloor, 160'000'000u);
    EXPECT_EQ(FlowNestingCost::kPerEvent, 64u);
    EXPECT_EQ(eventsTillRejected(64, 10'000'000), 0u);
    EXPECT_EQ(eventsTillRejected(65, 10'000'000), 160'000'000 / 65 + 1);
    EXPECT_EQ(eventsTillRejected(10'000, 10'000'000), 16'001u);
    // A long shallow stretch pays for a deep one after it.
    FlowNestingCost cost;
    for (int n = 0; n < 3'000'000; ++n) ASSERT_TRUE(cost.add(1));
    std::uint64_t deep = 0;
    while (cost.add(10'000)) ++deep;
    EXPECT_EQ(deep, 19'021u);  // 3,000,000 + 10,000 * 19,022 passes 64 * (3,000,000 + 19,022)

    // Block collections cost nothing: 1,000 of them around 64 flow levels,
    // with 200,000 scalars 1,065 levels down.
    const std::string blocks =
        "a:\n" + repeat("- ", 1000) + repeat("[", 64) + repeat("1, ", 200000) + repeat("]", 64) + "\n";
    Table inBlocks = accepted(blocks);
    EXPECT_EQ(nestingDepth(Value(std::move(inBlocks))), 1065u);
}

TEST(Yaml, OnlyTheFirstDocumentIsRead) {
    EXPECT_EQ(accepted("a: 1\n---\nname: Sam\n"), (Table{{"a", 1}}));
    EXPECT_TRUE(accepted("---\n---\nname: Sam\n").empty());
    EXPECT_EQ(accepted("name: Sam\n...\n--- [unclosed\n"), (Table{{"name", "Sam"}}));
    EXPECT_EQ(accepted("name: Sam\n--- *undefined\n"), (Table{{"name", "Sam"}}));
    // A character outside the printable set rejects the file wherever it is.
    EXPECT_EQ(rejection("name: Sam\n---\n" + repeat("# padding\n", 50000) + "b: \x01\n"),
              "yaml: control characters are not allowed");
}

std::string utf16(std::u16string_view s, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t c : s) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

TEST(Yaml, Encodings) {
    const Table sam{{"name", "Sam\xF0\x9F\x98\x80"}};
    EXPECT_EQ(accepted("\xEF\xBB\xBFname: Sam\xF0\x9F\x98\x80\n"), sam);
    EXPECT_EQ(accepted(utf16(u"name: Sam\U0001F600\n", false)), sam);
    EXPECT_EQ(accepted(utf16(u"name: Sam\U0001F600\n", true)), sam);

    const struct {
        const char* what;
        std::string doc;
    } bad[] = {
        {"UTF-16 without a byte-order mark", utf16(u"name: Sam\n", false).substr(2)},
        {"odd length after a UTF-16 mark", utf16(u"name: Sam\n", false) + "x"},
        {"lone high surrogate", utf16(u"name: \xD83D\n", false)},
        {"lone low surrogate", utf16(u"name: \xDE00\n", true)},
        {"invalid UTF-8", "name: \xFF\n"},
        {"encoded surrogate", "name: \xED\xA0\x80\n"},
        {"control character", "name: a\x01z\n"},
        {"delete", "name: a\x7Fz\n"},
        {"NUL in a comment", std::string("name: a # \0\n", 12)},
        {"U+FFFE", "name: \xEF\xBF\xBE\n"},
        {"control character in UTF-16", utf16(u"name: \x01\n", true)},
    };
    for (const auto& c : bad) EXPECT_NE(rejection(c.doc), "") << c.what;
    EXPECT_EQ(rejection("name: a\x01z\n"), "yaml: control characters are not allowed");
    // Tabs and escapes of control characters are fine.
    EXPECT_EQ(accepted("name: \"a\\x01\"\t# tab before\n"), (Table{{"name", "a\x01"}}));
}

TEST(Yaml, CharactersAreCheckedWhereverTheyStand) {
    // Long runs of plain text are checked eight bytes at a time: every
    // character is tried at every place within such a run, in a comment.
    const struct {
        const char* what;
        std::string_view inserted;
        const char* error;  // empty: accepted
    } cases[] = {
        {"control character", "\x01", "yaml: control characters are not allowed"},
        {"unit separator", "\x1F", "yaml: control characters are not allowed"},
        {"delete", "\x7F", "yaml: control characters are not allowed"},
        {"NUL", std::string_view("\0", 1), "yaml: control characters are not allowed"},
        {"vertical tab", "\x0B", "yaml: control characters are not allowed"},
        {"invalid UTF-8", "\xFF", "yaml: invalid UTF-8"},
        {"a lead byte alone", "\xC3", "yaml: invalid UTF-8"},
        {"C1 control", "\xC2\x80", "yaml: control characters are not allowed"},
        {"U+FFFE", "\xEF\xBF\xBE", "yaml: control characters are not allowed"},
        {"tab", "\t", ""},
        {"two bytes", "\xC3\xA9", ""},
        {"three bytes", "\xE2\x82\xAC", ""},
        {"four bytes", "\xF0\x9F\x98\x80", ""},
    };
    for (const auto& c : cases) {
        for (std::size_t at = 0; at < 20; ++at) {
            const std::string doc = "name: x # " + repeat("a", at) + std::string(c.inserted) + repeat("b", 20) + "\n";
            if (*c.error) {
                EXPECT_EQ(rejection(doc), c.error) << c.what << " at " << at;
            } else {
                EXPECT_EQ(accepted(doc), (Table{{"name", "x"}})) << c.what << " at " << at;
            }
        }
    }
    // Line feeds and carriage returns at every place.
    for (std::size_t at = 0; at < 20; ++at) {
        const std::string pad = repeat("a", at);
        EXPECT_EQ(accepted("k: " + pad + "\nname: x\n"), (Table{{"k", pad.empty() ? Value() : Value(pad)}, {"name", "x"}}))
            << at;
        EXPECT_EQ(accepted("k: " + pad + "\r\nname: x\r\n"),
                  (Table{{"k", pad.empty() ? Value() : Value(pad)}, {"name", "x"}}))
            << at;
    }
}

TEST(Yaml, GrammarErrorsNameTheLine) {
    const struct {
        const char* doc;
        const char* error;
    } cases[] = {
        {"a: @b\n", "yaml: line 1: found character that cannot start any token"},
        {"a:\n  b: 1\n c: 2\n", "yaml: line 3: did not find expected key"},
        {"a: b: c\n", "yaml: line 1: mapping values are not allowed in this context"},
        {"a: [1, 2\n", "yaml: line 2: did not find expected ',' or ']'"},
    };
    for (const auto& c : cases) EXPECT_EQ(rejection(c.doc), c.error) << c.doc;
}

}  // namespace
