/*
 * Checks the JSON form of one cached lyrics lookup, from the hashed file name through encoding and
 * decoding to the test of its age. A query and an optional record go in with a save time, and the
 * same entry must come back, apart from the fraction of a second. Text that does not fit the form
 * decodes to nothing, while an entry that cannot be written throws.
 */
#include <gtest/gtest.h>

#include "core/Lyrics/LyricsCacheEntry.h"

namespace lyricscacheentry_test {

using namespace tolvin;

namespace {
platform::Data data(const std::string& s) { return platform::Data(s.begin(), s.end()); }
std::string text(const platform::Data& d) { return std::string(d.begin(), d.end()); }
}  // namespace

TEST(LyricsCacheEntry, FileNamesAreFNV1a) {
    // The expected names are fixed 64-bit hashes in sixteen lowercase hex digits. A change to the
    // hash would look for already saved entries under other names.
    EXPECT_EQ(LyricsCacheEntry::fileName(""), "cbf29ce484222325.json");
    EXPECT_EQ(LyricsCacheEntry::fileName("abc"), "e71fa2190541574b.json");
    EXPECT_EQ(LyricsCacheEntry::fileName("a"), "af63dc4c8601ec8c.json");
}

TEST(LyricsCacheEntry, EncodesSortedAndReadsBack) {
    const LyricsRecord record(LyricsSource::lrclib, "42", "T/1", "A", std::nullopt, "[00:01.00]la", std::nullopt, false);
    const LyricsCacheEntry entry({"Song", "Artist", "", 215}, record, platform::Date{1740853805.75});
    const std::string json = text(entry.encoded());
    // Keys are sorted inside each object, a slash is escaped, and a record field without a value
    // is left out instead of being written as null.
    EXPECT_EQ(json, R"({"query":{"album":"","artist":"Artist","duration":215,"title":"Song"},)"
                    R"("record":{"artist":"A","instrumental":false,"source":"lrclib","sourceID":"42",)"
                    R"("synced":"[00:01.00]la","title":"T\/1"},"savedAt":"2025-03-01T18:30:05Z","version":1})");
    const auto back = LyricsCacheEntry::decode(data(json));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->record, record);
    EXPECT_EQ(back->savedAt, platform::Date{1740853805});  // the fraction is not kept
    EXPECT_EQ(back->query, entry.query);

    // An entry without a record has no record key at all. Its save time is a whole second, so the
    // complete entry can be compared after the round trip.
    const LyricsCacheEntry negative({"Song", "Artist", "", 215}, std::nullopt, platform::Date{1740853805});
    EXPECT_EQ(text(negative.encoded()).find("record"), std::string::npos);
    EXPECT_EQ(LyricsCacheEntry::decode(negative.encoded()), negative);

    // Keys in any order are read.
    EXPECT_TRUE(LyricsCacheEntry::decode(data(
        R"({"version":1,"savedAt":"2025-03-01T18:30:05Z","query":{"title":"S","duration":1,"artist":"A","album":""}})")));
}

TEST(LyricsCacheEntry, MalformedFilesDoNotDecode) {
    // Near misses count as failures too: an empty album is accepted elsewhere but a missing one is
    // not, and the version must be a number, not the string "1".
    const std::vector<std::string> bad = {
        "",
        R"({"query":{"album":"","artist":"A","duration":1,"title":"S"},"savedAt":"2025-03-01T18:30)",
        R"({"query":{"album":"","artist":"A","duration":1,"title":"S"},"savedAt":"01/03/2025","version":1})",
        R"({"query":{"album":"","artist":"A","duration":1,"title":"S"},"savedAt":"2025-03-01T18:30:05Z"})",
        R"({"query":{"artist":"A","duration":1,"title":"S"},"savedAt":"2025-03-01T18:30:05Z","version":1})",
        R"({"query":{"album":"","artist":"A","duration":1,"title":"S"},"savedAt":"2025-03-01T18:30:05Z","version":"1"})",
        R"({"query":{"album":"","artist":"A","duration":1,"title":"S"},"record":{"source":"x"},"savedAt":"2025-03-01T18:30:05Z","version":1})",
        R"(["not","an","entry"])",
        "\x89PNG\r\n\x1a\n",
    };
    for (const auto& b : bad) EXPECT_FALSE(LyricsCacheEntry::decode(data(b))) << b;
}

TEST(LyricsCacheEntry, FreshnessIncludingClockSetBack) {
    const platform::Date saved{1'800'000'000};
    const LyricsCacheEntry e({"S", "A", "", 1}, std::nullopt, saved);
    // An entry is fresh while its age is below the limit, so 86399 passes and 86400 does not. The
    // skew bound is inclusive, and a NaN clock reading is not fresh.
    EXPECT_TRUE(e.isFresh(saved, 86400));
    EXPECT_TRUE(e.isFresh(saved + 86399, 86400));
    EXPECT_FALSE(e.isFresh(saved + 86400, 86400));
    EXPECT_TRUE(e.isFresh(saved - LyricsCacheEntry::futureSkew, 86400));     // small skew tolerated
    EXPECT_FALSE(e.isFresh(saved - LyricsCacheEntry::futureSkew - 1, 86400)); // saved far in the future
    EXPECT_FALSE(e.isFresh(platform::Date{std::numeric_limits<double>::quiet_NaN()}, 86400));
}

TEST(LyricsCacheEntry, UnwritableEntriesThrow) {
    // JSON has no form for NaN, and an infinite time has no calendar date.
    LyricsCacheEntry e({"S", "A", "", std::numeric_limits<double>::quiet_NaN()}, std::nullopt, platform::Date{0});
    EXPECT_ANY_THROW(e.encoded());
    LyricsCacheEntry f({"S", "A", "", 1}, std::nullopt, platform::Date{std::numeric_limits<double>::infinity()});
    EXPECT_ANY_THROW(f.encoded());
}

}  // namespace lyricscacheentry_test
