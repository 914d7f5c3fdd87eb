/*
 * Checks the JSON writer, the strict parser and the typed lookups against exact expected text.
 * Reals are compared first with a fixed table and then with std::to_chars over thousands of
 * generated values, because their spelling depends on size. Whole documents follow, written under
 * different WriteOptions for key order, fractions, layout and slashes. The parser is fed both good
 * and bad text, and its result goes through the lookups, which give nothing when the key or the
 * type does not fit. Too deep a nesting is refused in both directions: the parser returns nothing
 * and the writer throws.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/JSON.h"

namespace jsontest {

using namespace platform;
using json::OrderedJson;

namespace {

TEST(JSON, RealsAreWrittenAsThePlatformWritesThem) {
    struct Row {
        double value;
        const char* platform;  // whole reals without ".0"
        const char* keepFraction;
    };
    // The form changes at two limits: 0.0001 is still positional while 0.00001 becomes 1e-05, and
    // 9007199254740992 (2^53) is still positional while 1e16 becomes 1e+16. Only whole reals in
    // positional form differ between the two columns, since an exponent already marks a real.
    // Negative zero keeps its sign.
    const Row rows[] = {
        {2.0, "2", "2.0"},
        {-3.0, "-3", "-3.0"},
        {0.0, "0", "0.0"},
        {-0.0, "-0", "-0.0"},
        {0.1, "0.1", "0.1"},
        {0.12, "0.12", "0.12"},
        {-1.5, "-1.5", "-1.5"},
        {1.0000000000000002, "1.0000000000000002", "1.0000000000000002"},
        {123456789.125, "123456789.125", "123456789.125"},
        {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
        {1e15, "1000000000000000", "1000000000000000.0"},
        {9007199254740992.0, "9007199254740992", "9007199254740992.0"},
        {1e16, "1e+16", "1e+16"},
        {1.5e300, "1.5e+300", "1.5e+300"},
        {0.0001, "0.0001", "0.0001"},
        {0.00001, "1e-05", "1e-05"},
        {-2.5e-7, "-2.5e-07", "-2.5e-07"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308", "1.7976931348623157e+308"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.platform);
        EXPECT_EQ(json::formatReal(r.value), r.platform);
        EXPECT_EQ(json::formatReal(r.value, false), r.keepFraction);
        // Whatever the form, it reads back to the same double.
        EXPECT_EQ(std::stod(r.platform), r.value);
    }
    // JSON has no spelling for NaN or infinity, so both the formatter and the whole-document
    // writer must throw instead of producing text that no strict parser takes back.
    EXPECT_THROW(json::formatReal(NAN), json::JSONError);
    EXPECT_THROW(json::write(OrderedJson(HUGE_VAL)), json::JSONError);
}

// The positional form is to_chars's shortest digits whatever way the writer finds them: short
// decimals, their neighbours one bit away, and values of seventeen digits, around the limits.
TEST(JSON, RealsMatchTheShortestDigitsEverywhere) {
    // Builds the expected text with std::to_chars, which without a precision gives the fewest
    // digits that read back to the same double. The notation is chosen here with the limits from
    // the table above, so a change to the writer's limits must be made here too.
    const auto expected = [](double v) {
        char buf[64];
        const bool exponent = std::fabs(v) < 1e-4 || std::fabs(v) > 9007199254740992.0;
        const auto end = std::to_chars(buf, buf + sizeof buf, v, exponent ? std::chars_format::scientific : std::chars_format::fixed).ptr;
        return std::string(buf, end);
    };
    std::vector<double> values = {0.0001, 0.00010000000000000002, 0.1, 0.3, 0.7, 0.95, 999999.99999999,
                                  999999.999999999, 1e6, 1e6 + 0.5, 1000000.0000000001, 123456.78901234,
                                  0.12345678, 0.123456789, 0.000123456789, 5e-9 + 0.0001, 4503599627370495.5};
    std::mt19937_64 rng(94);
    for (int places = 0; places <= 9; ++places) {
        // Dividing whole numbers below 10^11 by 10^places gives short decimals, such as 12345 with
        // three places giving 12.345.
        const double scale = std::pow(10.0, places);
        for (int i = 0; i < 400; ++i) {
            const double v = double(rng() % 100000000000ULL) / scale;
            values.push_back(v);
            // The doubles just below and above usually need many more digits than the short
            // decimal. A writer that rounded to the short form would print the same text for all
            // three.
            values.push_back(std::nextafter(v, 0.0));
            values.push_back(std::nextafter(v, 1e300));
        }
    }
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 4000; ++i) {
        values.push_back(unit(rng));
        // Scales by 10^-4 to 10^7, so values fall on both sides of the 0.0001 limit.
        values.push_back(unit(rng) * std::pow(10.0, int(rng() % 12) - 4));
    }
    // Loops over a copy, because push_back may move the vector's storage and would invalidate the
    // iterators of a loop over values itself.
    for (double v : std::vector<double>(values)) values.push_back(-v);
    for (double v : values) {
        // Zero lies below 1e-4, so the lambda would give it an exponent, while the writer prints
        // "0". The table test covers it.
        if (v == 0) continue;
        // Stops at the first mismatch and prints the value in hexadecimal, which shows its exact
        // bits.
        ASSERT_EQ(json::formatReal(v), expected(v)) << std::hexfloat << v;
    }
}

TEST(JSON, KeysExplicitOrSorted) {
    OrderedJson o;
    o["version"] = 1;
    o["b"] = 2.0;
    o["a"] = OrderedJson::array({1, 2.5, "x"});
    EXPECT_EQ(json::write(o), R"({"version":1,"b":2,"a":[1,2.5,"x"]})");
    json::WriteOptions sorted;
    sorted.sortedKeys = true;
    // Sorting affects only the order of the keys; the array keeps its own order.
    EXPECT_EQ(json::write(o, sorted), R"({"a":[1,2.5,"x"],"b":2,"version":1})");
    json::WriteOptions keep;
    keep.wholeRealsAsIntegers = false;
    EXPECT_EQ(json::write(o, keep), R"({"version":1,"b":2.0,"a":[1,2.5,"x"]})");
}

// The layout is compared byte for byte: two spaces per level, a space on both sides of the colon,
// empty containers closed on the same line and no newline at the end.
TEST(JSON, PrettyPrintedLayout) {
    OrderedJson o;
    o["name"] = "x";
    o["list"] = OrderedJson::array({1, 2});
    o["empty"] = OrderedJson::object();
    o["none"] = OrderedJson::array();
    json::WriteOptions p;
    p.prettyPrinted = true;
    EXPECT_EQ(json::write(o, p),
              "{\n  \"name\" : \"x\",\n  \"list\" : [\n    1,\n    2\n  ],\n  \"empty\" : {},\n  \"none\" : []\n}");
}

TEST(JSON, StringEscaping) {
    OrderedJson s = std::string("a/b \"q\" \\ \n\t\x01 \xE2\x82\xAC");
    EXPECT_EQ(json::write(s), R"("a\/b \"q\" \\ \n\t\u0001 €")");
    json::WriteOptions noSlash;
    noSlash.escapeSlashes = false;
    EXPECT_EQ(json::write(OrderedJson("chrome-extension://id/"), noSlash), R"("chrome-extension://id/")");
    // Ill-formed UTF-8 never reaches the output.
    EXPECT_EQ(json::write(OrderedJson(std::string("a\xFFz"))), "\"a\xEF\xBF\xBDz\"");
    // Keys are escaped too.
    OrderedJson o;
    o["k/\""] = 1;
    EXPECT_EQ(json::write(o), R"({"k\/\"":1})");
    // Text said to need no escape (printable ASCII) is written between its quotes as it stands; a
    // special byte is found in either half of an eight-byte word.
    const std::pair<std::string, bool> rows[] = {
        {"", true}, {"abc", true}, {"12345678901234567", true}, {"~~~~~~~~~\x7f", true}, {"a/b", false},
        {"abcdefgh\"", false}, {"abcdefghij\\", false}, {"abcdefgh\xC3\xA9", false}, {"\x1f", false},
        {"abcdefghijklmno\n", false}, {"abcdefg/", false}};
    for (const auto& [text, plain] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json::needsNoEscape(text), plain);
        std::string written;
        json::appendString(written, text);
        // The plain case must agree with the general writer: whatever needsNoEscape accepts has to
        // come out unchanged between the quotes.
        if (plain) EXPECT_EQ(written, '"' + text + '"');
    }
    // One special byte anywhere in texts of every length up to five words.
    for (std::size_t length = 1; length <= 40; ++length) {
        EXPECT_TRUE(json::needsNoEscape(std::string(length, 'a')));
        // Moves the special byte through every position, so whole words, both halves of a word and
        // the leftover bytes at the end are all exercised.
        for (std::size_t at = 0; at < length; ++at)
            for (char special : {'"', '\\', '/', '\x1f', '\x80', '\0'}) {
                std::string text(length, 'a');
                text[at] = special;
                EXPECT_FALSE(json::needsNoEscape(text)) << length << " " << at << " " << int(special);
            }
    }
}

TEST(JSON, ParseIsStrict) {
    EXPECT_TRUE(json::parse(R"( {"a": [1, 2.5, "x", null, true]} )"));
    std::string error;
    for (const char* bad : {"", "{", "{\"a\":1,}", "[1] x", "1e400", "{'a':1}", "\"\xFF\"", "NaN", "[01]"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(json::parse(bad, &error));
        EXPECT_FALSE(error.empty());
    }
    // The brackets are balanced, so depth is the only ground for refusing 600 levels. The 100
    // levels below must still pass.
    std::string deep(600, '[');
    deep += std::string(600, ']');
    EXPECT_FALSE(json::parse(deep));
    std::string fine(100, '[');
    fine += std::string(100, ']');
    EXPECT_TRUE(json::parse(fine));
    // Integers and reals stay apart after parsing.
    auto j = json::parse(R"({"i":2,"r":2.0,"u":18446744073709551615})");
    EXPECT_EQ(json::integer(*j, "i"), 2);
    // 2.0 stays a real although its value is whole, so the integer lookup gives nothing; number
    // takes both kinds.
    EXPECT_FALSE(json::integer(*j, "r"));
    // The value is above 9223372036854775807, the largest signed 64-bit integer, and must give
    // nothing instead of wrapping to -1.
    EXPECT_FALSE(json::integer(*j, "u"));
    EXPECT_EQ(json::number(*j, "i"), 2.0);
    EXPECT_EQ(json::number(*j, "r"), 2.0);
    EXPECT_FALSE(json::string(*j, "i"));
    EXPECT_FALSE(json::boolean(*j, "missing"));
}

TEST(JSON, WriterRefusesAbsurdNesting) {
    OrderedJson deep = 1;
    // Each pass wraps the value in a one-element array, which leaves the 1 under 600 arrays.
    for (int i = 0; i < 600; ++i) deep = OrderedJson::array({deep});
    EXPECT_THROW(json::write(deep), json::JSONError);
}

}  // namespace

}  // namespace jsontest
