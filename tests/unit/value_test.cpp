/*
 * Pins down the text that config::toText gives for each kind of value and the map-like behaviour
 * of Table. The text tests run tables of input and expected output through toText, with small
 * helpers building long zero runs and date-times that share one fixed moment. The Table tests mix
 * appends with map-style inserts, then check size, key order and which of several equal keys
 * survived.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "config/value.h"
#include "text/number.h"
#include "unit/support.h"

namespace {

using config::DateTime;
using config::List;
using config::Table;
using config::Value;

std::string zeros(std::size_t n) { return std::string(n, '0'); }

// Digits are the fewest that read back as the same double, written without an exponent however
// long that gets: the largest double is 17 digits and 292 zeros. The literal 9007199254740993 has
// no double of its own and is already 9007199254740992 before toText sees it.
TEST(ValueText, FloatsInShortestPositionalForm) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double in;
        std::string out;
    } cases[] = {
        {2.5, "2.5"},
        {2.50, "2.5"},
        {3.0, "3"},
        {100.0, "100"},
        {0.0, "0"},
        {-0.0, "-0"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {123.456, "123.456"},
        {1e-7, "0.0000001"},
        {-0.000125, "-0.000125"},
        {1e21, "1" + zeros(21)},
        // Stored slightly below ten to the twenty-third: the shortest digits
        // are a 1 and zeros, not the exact expansion 99999999999999991611392.
        {1e23, "1" + zeros(23)},
        {-1e23, "-1" + zeros(23)},
        {9007199254740993.0, "9007199254740992"},
        {123456789012345680000.0, "123456789012345680000"},
        {std::numeric_limits<double>::max(), "17976931348623157" + zeros(292)},
        // Every one-digit run from 3 to 7 reads back as the smallest
        // subnormal; the nearest, 5, is taken.
        {std::numeric_limits<double>::denorm_min(), "0." + zeros(323) + "5"},
        {std::numeric_limits<double>::min(), "0." + zeros(307) + "22250738585072014"},
        {std::nan(""), "NaN"},
        {-std::nan(""), "NaN"},
        {inf, "+Inf"},
        {-inf, "-Inf"},
    };
    // Comparing text rather than numbers is what tells -0 from 0 and lets NaN match, since NaN
    // never equals itself.
    for (const auto& c : cases) EXPECT_EQ(config::toText(Value(c.in)), c.out) << c.out;
}

TEST(ValueText, IntegersInPlainDecimal) {
    const struct {
        // Held as a Value because the rows mix signed and unsigned integers, which no single
        // integer type could hold across both extremes.
        Value in;
        std::string out;
    } cases[] = {
        {Value(0), "0"},
        {Value(42), "42"},
        {Value(-17), "-17"},
        {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
        {Value(std::uint64_t{0}), "0"},
        {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(config::toText(c.in), c.out) << c.out;
}

TEST(ValueText, OtherKinds) {
    const struct {
        Value in;
        std::string out;
    } cases[] = {
        {Value("Alice"), "Alice"},
        {Value(""), ""},
        {Value("  a\nb\t"), "  a\nb\t"},
        {Value(true), "true"},
        {Value(false), "false"},
        {Value(), ""},
        {Value(List{"a", "b"}), ""},
        {Value(List{}), ""},
        {Value(Table{{"name", "Sam"}}), ""},
    };
    // Several rows expect empty text, so the input, not the output, labels a failure.
    for (const auto& c : cases) EXPECT_EQ(config::toText(c.in), c.out) << describe(c.in);
}

// The offset is in signed minutes: 330 prints as +0530 and -420 as -0700. At -30 the hour part is
// zero, so the sign has to come from the whole offset to give -0030.
DateTime offsetDateTime(std::int16_t offsetMinutes, std::uint32_t ns) {
    return {DateTime::Kind::OffsetDateTime, 2021, 3, 4, 5, 6, 7, ns, offsetMinutes};
}

// Fills date and time whatever the kind, so the LocalDate and LocalTime rows also show that the
// fields foreign to the kind stay out of the text.
DateTime local(DateTime::Kind kind, std::uint32_t ns = 0) { return {kind, 2021, 3, 4, 5, 6, 7, ns, 0}; }

// Fractions differ by kind: 250000000 ns prints as .25 with an offset but as .250000000 in local
// kinds, and zero prints no fraction in either. A zero offset is named UTC; others repeat the
// offset in the name's place.
TEST(ValueText, DatesAndTimes) {
    using K = DateTime::Kind;
    const struct {
        DateTime in;
        std::string out;
    } cases[] = {
        {offsetDateTime(0, 0), "2021-03-04 05:06:07 +0000 UTC"},
        {offsetDateTime(-420, 250000000), "2021-03-04 05:06:07.25 -0700 -0700"},
        {offsetDateTime(330, 0), "2021-03-04 05:06:07 +0530 +0530"},
        {offsetDateTime(-30, 0), "2021-03-04 05:06:07 -0030 -0030"},
        {offsetDateTime(0, 1), "2021-03-04 05:06:07.000000001 +0000 UTC"},
        {offsetDateTime(60, 123456789), "2021-03-04 05:06:07.123456789 +0100 +0100"},
        {offsetDateTime(0, 100000000), "2021-03-04 05:06:07.1 +0000 UTC"},
        {local(K::LocalDate), "2021-03-04"},
        {DateTime{K::LocalDate, 987, 1, 2}, "0987-01-02"},
        {local(K::LocalTime), "05:06:07"},
        {local(K::LocalTime, 250000000), "05:06:07.250000000"},
        {local(K::LocalTime, 1), "05:06:07.000000001"},
        {DateTime{K::LocalTime, 0, 0, 0, 0, 0, 0}, "00:00:00"},
        {local(K::LocalDateTime), "2021-03-04T05:06:07"},
        {local(K::LocalDateTime, 500000000), "2021-03-04T05:06:07.500000000"},
        {DateTime{K::LocalDateTime, 9999, 12, 31, 23, 59, 59, 999999999}, "9999-12-31T23:59:59.999999999"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(config::toText(c.in), c.out);
        EXPECT_EQ(config::toText(Value(c.in)), c.out);
    }
}

}  // namespace

namespace {

// Tables built by appending look like maps: in key order, each key once,
// the last one appended counting.
TEST(TableEntries, AppendsLookLikeAMap) {
    Table t;
    t.append("b", 1);
    t.append("a", "first");
    t.append("c", true);
    t.append("a", "last");
    EXPECT_EQ(t.size(), 3u);
    std::string keys;
    // Joining the keys checks order and uniqueness together: a surviving duplicate would give
    // "aabc".
    for (const auto& [key, value] : t) keys += key;
    EXPECT_EQ(keys, "abc");
    EXPECT_EQ(t.at("a"), Value("last"));
    EXPECT_FALSE(t.contains("d"));
    EXPECT_EQ(t, (Table{{"c", true}, {"a", "last"}, {"b", 1}}));
    EXPECT_EQ((Table{{"k", 1}, {"k", 2}}), (Table{{"k", 2}}));
}

TEST(TableEntries, ManyAppendsInAnyOrder) {
    // Keys in a scrambled order, each appended three times: the values say
    // which time, and the last must count.
    Table t;
    // 7919 shares no factor with 1000, so each round visits every key from 0 to 999 exactly once,
    // in the order 0, 919, 838 and so on.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 1000; ++i) t.append(std::to_string(i * 7919 % 1000), round);
    ASSERT_EQ(t.size(), 1000u);
    std::string previous;
    for (const auto& [key, value] : t) {
        // Strictly less also rules out repeated keys. The order is that of text, so "10" comes
        // before "2"; the empty starting string sorts before them all.
        EXPECT_LT(previous, key);
        EXPECT_EQ(value, Value(2)) << key;
        previous = key;
    }
}

TEST(TableEntries, MapLikeInsertsKeepTheOrder) {
    Table t{{"b", 1}, {"d", 2}};
    t["c"] = 3;
    // An existing key is left alone, so "b" must still be 1 in the final comparison.
    EXPECT_FALSE(t.try_emplace("b").second);
    EXPECT_TRUE(t.insert_or_assign("a", 4).second);
    // False means only that no entry was added; the value still changes from 2 to 5.
    EXPECT_FALSE(t.insert_or_assign("d", 5).second);
    t.append("e", 6);
    EXPECT_EQ(t, (Table{{"a", 4}, {"b", 1}, {"c", 3}, {"d", 5}, {"e", 6}}));
}

}  // namespace
