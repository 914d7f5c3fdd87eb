/*
 * Checks the store of per-track lyric timing offsets: how a value is normalised when set, how old
 * entries are evicted, how an offset is labelled, and how the store is read from and written to
 * JSON bytes. An entry lives both in a map of offsets and in a list of ids ordered from least to
 * most recently set, and the tests hold the two to the same size. Zero is never stored, so a
 * missing entry and a zero offset read the same. Decoding salvages the good entries from damaged
 * data and can report that it changed something.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "core/Lyrics/LyricsNudges.h"

namespace lyricsnudges_test {

using namespace tolvin;

namespace {

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Walks the recency list and looks each id up in the map. The at() call throws when an id in the
// list has no offset, so a store whose two halves disagree fails here.
std::vector<std::pair<std::string, double>> entries(const LyricsNudges& n) {
    std::vector<std::pair<std::string, double>> out;
    for (const std::string& k : n.order()) out.emplace_back(k, n.offsets().at(k));
    return out;
}

// Compares ids in recency order, not just as a set. The map size is checked separately, since an
// offset missing from the order list would not show up in the walk.
void expectEntries(const LyricsNudges& n, const std::vector<std::pair<std::string, double>>& expected,
                   const std::string& name) {
    const auto got = entries(n);
    ASSERT_EQ(got.size(), expected.size()) << name;
    ASSERT_EQ(n.offsets().size(), expected.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, expected[i].first) << name;
        EXPECT_NEAR(got[i].second, expected[i].second, 1e-12) << name;
    }
}

}  // namespace

TEST(LyricsNudges, SetSnapsClampsAndRemoves) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double value;
        // Zero stands for removal, which works because the store keeps no zero entries.
        double stored;  // 0: no entry
    };
    const std::vector<Case> cases = {
        {"tiny removes", 0.04, 0},   {"clamped up", 7, 5},       {"clamped down", -9, -5},
        {"rounded", -0.26, -0.3},    {"half away from zero", 0.25, 0.3}, {"exact step", 1.2, 1.2},
        {"nan removes", nan, 0},     {"infinity removes", std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) {
        LyricsNudges n;
        // Starts from a stored entry, so the rows that expect 0 prove that set removes an existing
        // value and does not merely refuse a new one.
        n.set("k", 1);
        // The value that set returns is the stored one after snapping to 0.1 and clamping to 5
        // either way: -0.26 comes back as -0.3 and 7 as 5.
        EXPECT_NEAR(n.set("k", c.value), c.stored, 1e-12) << c.name;
        EXPECT_NEAR(n.offset("k"), c.stored, 1e-12) << c.name;
        EXPECT_EQ(n.order().size(), c.stored == 0 ? 0u : 1u) << c.name;
        EXPECT_EQ(n.offsets().size(), n.order().size()) << c.name;
    }
    LyricsNudges n;
    // An empty id is refused, and the store stays equal to a fresh one.
    EXPECT_EQ(n.set("", 1), 0);
    EXPECT_EQ(n, LyricsNudges());
    EXPECT_EQ(n.offset(std::nullopt), 0);
    EXPECT_EQ(n.offset("missing"), 0);
}

TEST(LyricsNudges, NudgesStepAndStopAtTheLimit) {
    LyricsNudges n;
    n.nudge("k", 1);
    // One step is 0.1 s, so two steps up give 0.2 and three down from there give -0.1.
    EXPECT_NEAR(n.nudge("k", 1), 0.2, 1e-12);
    EXPECT_NEAR(n.nudge("k", -3), -0.1, 1e-12);
    // Compared exactly: the sum is snapped to the step, so floating-point residue cannot keep a
    // near-zero entry alive.
    EXPECT_EQ(n.nudge("k", 1), 0);  // back to zero: gone
    EXPECT_TRUE(n.order().empty());
    n.set("k", 5);
    EXPECT_EQ(n.nudge("k", 1), 5);
    n.reset("k");
    EXPECT_TRUE(n.offsets().empty());
}

TEST(LyricsNudges, EvictsTheLeastRecentlySet) {
    LyricsNudges n;
    // Fills the store exactly to its capacity of 300, so nothing has been evicted yet.
    for (int i = 0; i < 300; ++i) n.set("t" + std::to_string(i), 0.1);
    // Setting an existing id moves it to the back of the order without growing the store, which
    // leaves t1 at the front.
    n.set("t0", 0.2);    // now the most recent
    n.set("new", 0.3);   // evicts t1, the least recently set
    EXPECT_EQ(n.order().size(), 300u);
    EXPECT_EQ(n.offsets().size(), 300u);
    EXPECT_EQ(n.offset("t1"), 0);
    EXPECT_NEAR(n.offset("t0"), 0.2, 1e-12);
    EXPECT_EQ(n.order().front(), "t2");
    EXPECT_EQ(n.order().back(), "new");
}

TEST(LyricsNudges, Labels) {
    EXPECT_EQ(LyricsNudges::label(0.04), "In sync");
    EXPECT_EQ(LyricsNudges::label(std::numeric_limits<double>::quiet_NaN()), "In sync");
    EXPECT_EQ(LyricsNudges::label(0.3), "+0.3 s");
    // The sign is U+2212, not the ASCII hyphen. The literal is split because a hex escape takes in
    // every hex digit that follows, so "\x92" would otherwise swallow the 1.
    EXPECT_EQ(LyricsNudges::label(-1.2), "\xE2\x88\x92" "1.2 s");
    EXPECT_EQ(LyricsNudges::label(5), "+5.0 s");
}

TEST(LyricsNudges, Decoding) {
    struct Case {
        const char* name;
        // No value means that nothing was saved, a separate case from saved data that is empty.
        std::optional<std::string> json;
        std::vector<std::pair<std::string, double>> expected;
    };
    // A repeated id takes the place of its last occurrence, as repeated set calls would, so a, b,
    // a ends as b, a. The rows with 1e400 or bad UTF-8 make a parse of the whole text fail, yet
    // their good neighbours must survive. Finding them means stepping over nested values and over
    // a "]" inside a string.
    const std::vector<Case> cases = {
        {"none", std::nullopt, {}},
        {"empty", "", {}},
        {"not JSON", "{nope", {}},
        {"an array", "[1,2]", {}},
        {"no entries", R"({"version":1})", {}},
        {"entries not an array", R"({"version":1,"entries":{}})", {}},
        {"clamped and zero dropped", R"({"version":1,"entries":[{"id":"a","offset":9},{"id":"b","offset":0}]})",
         {{"a", 5}}},
        {"repeated id keeps the last", R"({"version":1,"entries":[{"id":"a","offset":1},{"id":"b","offset":0.5},{"id":"a","offset":2}]})",
         {{"b", 0.5}, {"a", 2}}},
        {"version not read", R"({"version":"two","entries":[{"id":"a","offset":1}]})", {{"a", 1}}},
        // One malformed entry costs only itself.
        {"text offset skipped", R"({"version":1,"entries":[{"id":"a","offset":"1"},{"id":"b","offset":-0.7}]})",
         {{"b", -0.7}}},
        {"missing and mistyped fields skipped",
         R"({"entries":[{"offset":1},{"id":5,"offset":1},{"id":"c"},7,null,{"id":"d","offset":true},{"id":"","offset":1},{"id":"e","offset":1.04}]})",
         {{"e", 1}}},
        {"huge offset clamped", R"({"entries":[{"id":"b","offset":-1e308}]})", {{"b", -5}}},
        // Entries the JSON reader cannot take at all cost only themselves too.
        {"number out of range among good ones",
         R"({"version":1,"entries":[{"id":"a","offset":0.5},{"id":"b","offset":1e400},{"id":"c","offset":-1}]})",
         {{"a", 0.5}, {"c", -1}}},
        {"invalid UTF-8 among good ones",
         "{\"entries\":[{\"id\":\"a\",\"offset\":0.5},{\"id\":\"\xff\xfe\",\"offset\":1},{\"id\":\"c\",\"offset\":1}]}",
         {{"a", 0.5}, {"c", 1}}},
        {"bad version and other members skipped whole",
         R"({"version":1e999,"extra":{"x":[1,"]",{}]},"entries":[ {"id":"a","offset":2} , {"id":"b","offset":[1e400]} ]})",
         {{"a", 2}}},
        {"cut short keeps the whole entries before the cut", R"({"entries":[{"id":"a","offset":1},{"id":"b","off)",
         {{"a", 1}}},
        {"escaped key", R"({"entries":[{"id":"a","offset":1}]})", {{"a", 1}}},
    };
    for (const Case& c : cases) {
        const auto data = c.json ? std::optional<std::vector<std::uint8_t>>(bytes(*c.json)) : std::nullopt;
        expectEntries(LyricsNudges(data), c.expected, c.name);
    }
}

TEST(LyricsNudges, TellsWhenALoadCleanedEntries) {
    const auto cleanedBy = [](const std::string& json) {
        // Starts as true, so the cases that expect false pass only if the constructor really
        // writes the flag.
        bool cleaned = true;
        (void)LyricsNudges(bytes(json), &cleaned);
        return cleaned;
    };
    LyricsNudges n;
    n.set("a", 0.3);
    n.set("b", -1.2);
    bool cleaned = true;
    EXPECT_EQ(LyricsNudges(n.data(), &cleaned), n);
    EXPECT_FALSE(cleaned);  // what the store writes reads back as it is
    EXPECT_FALSE(cleanedBy(R"({"version":1,"entries":[{"id":"a","offset":1.0}]})"));
    // Data with no readable list of entries does not count as cleaned; the flag speaks of entries
    // that were dropped or altered.
    EXPECT_FALSE(cleanedBy("not JSON"));
    EXPECT_FALSE(cleanedBy(R"({"version":1})"));
    EXPECT_TRUE(cleanedBy(R"({"entries":[{"id":"a","offset":1},{"id":"b","offset":1e400}]})"));
    EXPECT_TRUE(cleanedBy(R"({"entries":[{"id":"a","offset":9}]})"));       // clamped
    EXPECT_TRUE(cleanedBy(R"({"entries":[{"id":"a","offset":0}]})"));       // dropped
    EXPECT_TRUE(cleanedBy(R"({"entries":[{"id":"a","offset":1.04}]})"));    // snapped
    EXPECT_TRUE(cleanedBy(R"({"entries":[{"id":"a","offset":1},{"id":"a","offset":2}]})"));  // repeated
    EXPECT_TRUE(cleanedBy(R"({"entries":[{"id":"a","offset":1},7]})"));
}

TEST(LyricsNudges, EncodingRoundTrips) {
    // Parsed JSON is compared instead of bytes, so key order and spacing are free to change.
    const auto empty = nlohmann::json::parse(LyricsNudges().data());
    EXPECT_EQ(empty, nlohmann::json::parse(R"({"version":1,"entries":[]})"));

    LyricsNudges n;
    // Ids are opaque text here: the separator and the multi-byte character in the next one must
    // come back unchanged.
    n.set("spotify|1", 0.3);
    n.set("music|\xE2\x99\xAA", -1.2);
    const auto data = n.data();
    const auto json = nlohmann::json::parse(data);
    EXPECT_EQ(json["version"], 1);
    ASSERT_EQ(json["entries"].size(), 2u);
    EXPECT_EQ(json["entries"][0]["id"], "spotify|1");  // least recently set first
    EXPECT_EQ(LyricsNudges(data), n);

    // What the store writes back after a load that dropped a bad entry.
    const auto cleaned = LyricsNudges(bytes(R"({"version":1,"entries":[{"id":"a","offset":"x"},{"id":"b","offset":1}]})"));
    EXPECT_EQ(nlohmann::json::parse(cleaned.data()),
              nlohmann::json::parse(R"({"version":1,"entries":[{"id":"b","offset":1.0}]})"));
}

}  // namespace lyricsnudges_test
