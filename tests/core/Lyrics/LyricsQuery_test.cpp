/*
 * Checks how a playing track becomes a lyrics search query and a cache key. Cleaning strips
 * decorations from titles and guests from artists, and normalising folds case, accents, width and
 * punctuation. The cache key combines both with a rounded duration, so variants of one song share
 * an entry. The query itself keeps the raw text, and its equality, hash and JSON form work on
 * that.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <unordered_set>

#include "core/Lyrics/LyricsCoding.h"
#include "core/Lyrics/LyricsQuery.h"

namespace lyricsquery_test {

using namespace tolvin;

// Decorations go only when a known word stands whole inside brackets or after a spaced dash:
// "Mixtape" does not count as a mix, and a leading "Live" is part of the name. A title that would
// be left empty, such as "(Live)", is kept, with its spaces collapsed.
TEST(LyricsQuery, CleanTitleTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Song Name (feat. Artist B)", "Song Name"},
        {"Song Name [Remastered]", "Song Name"},
        {"Song Name - Remastered 2011", "Song Name"},
        {"Song Name \u2013 Live at the Arena", "Song Name"},
        {"Song Name \u2014 Radio Edit", "Song Name"},
        {"Song Name feat. Artist B", "Song Name"},
        {"Song (Mixtape)", "Song (Mixtape)"},
        {"Song (Edited Tales)", "Song (Edited Tales)"},
        {"Song (Club Remix)", "Song"},
        {"Song (Deluxe Edition)", "Song"},
        {"Live Wires Humming", "Live Wires Humming"},
        {"With a Silver Kettle", "With a Silver Kettle"},
        {"Song (Live) [Remastered]", "Song"},
        {"Theme (from Some Film)", "Theme"},
        {"Theme [Music From the Show]", "Theme"},
        {"(Live)", "(Live)"},
        {"  (Live)  ", "(Live)"},
        {"Song Name ft Someone", "Song Name ft Someone"},
        {"Song Name FT. Someone", "Song Name"},
        {"Song (Bonus Track)", "Song"},
        {"Song (LIVE)", "Song"},
        {"  Song\t\u00a0Name\u3000 ", "Song Name"},
        {"Song-Remix", "Song-Remix"},  // no spaces around the dash: not a suffix
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(LyricsQuery::cleanTitle(in), out) << in;
}

TEST(LyricsQuery, CleanAndPrimaryArtistTable) {
    // A bare "ft" is enough to cut an artist, whereas in a title it needs the full stop.
    EXPECT_EQ(LyricsQuery::cleanArtist("Artist ft Someone"), "Artist");
    EXPECT_EQ(LyricsQuery::cleanArtist("Artist (with Someone)"), "Artist");
    EXPECT_EQ(LyricsQuery::cleanArtist("Artist [ feat. B ]"), "Artist");
    EXPECT_EQ(LyricsQuery::cleanArtist("Featuring Only"), "Featuring Only");
    EXPECT_EQ(LyricsQuery::cleanArtist(" feat. B"), "feat. B");  // nothing left: the collapsed input

    // The text before the first separator wins. Word-like separators and the slash need spaces
    // around them, so "Ax B" and "A/B" stay whole, while the ideographic comma splits without any.
    // With nothing before the separator, the input is returned.
    const std::vector<std::pair<std::string, std::string>> primary = {
        {"Artist A, Artist B & Artist C", "Artist A"},
        {"Duo One & Duo Two", "Duo One"},
        {"A x B", "A"},
        {"A X B", "A"},
        {"Ax B", "Ax B"},
        {"Artist A feat. B", "Artist A"},
        {"\u6b4c\u624b\u7532\u3001\u6b4c\u624b\u4e59", "\u6b4c\u624b\u7532"},
        {", Artist", ", Artist"},
        {"A; B", "A"},
        {"A / B", "A"},
        {"A vs. B", "A"},
        {"A vs B", "A"},
        {"A/B", "A/B"},
        {"", ""},
    };
    for (const auto& [in, out] : primary) EXPECT_EQ(LyricsQuery::primaryArtist(in), out) << in;
}

// Punctuation becomes a space instead of vanishing, so "Don't" turns into two words, and "&"
// becomes "and" even without spaces around it. Text made only of punctuation ends up empty, so
// callers must expect that.
TEST(LyricsQuery, NormalizeTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Zo\u00eb & The Dust-Ups", "zoe and the dust ups"},
        {"Don't Stop", "don t stop"},
        {"\uff28\uff25\uff2c\uff2c\uff2f\uff01", "hello"},
        {"!!!", ""},
        {"\u041f\u0420\u0418\u0412\u0415\u0422", "\u043f\u0440\u0438\u0432\u0435\u0442"},
        {"\u0391\u0392\u0393", "\u03b1\u03b2\u03b3"},
        {"\u6b4c\u624b\u7532", "\u6b4c\u624b\u7532"},
        {"\uff8a\uff9d\uff76\uff78", "\u30cf\u30f3\u30ab\u30af"},  // half-width kana to full width
        {"Beyonc\u00e9\n\tLive", "beyonce live"},
        {"R&B", "r and b"},
        {"Track 2", "track 2"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(LyricsQuery::normalize(in), out) << in;
}

// Durations go to the nearest even second, with halves going up: 215 / 2 = 107.5 becomes 108 and
// gives 216, while 214.9 gives 214. Slightly different lengths often share a key, but two values
// on either side of an odd second do not. Zero, negative and non-finite durations all map to 0.
TEST(LyricsQuery, CacheKeyBucketsTheDuration) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double duration;
        std::string key;
    };
    const std::vector<Case> cases = {
        {215.0, "artist a|song|216"}, {213.9, "artist a|song|214"}, {0, "artist a|song|0"},
        {-1, "artist a|song|0"},      {215.4, "artist a|song|216"}, {215.6, "artist a|song|216"},
        {214.9, "artist a|song|214"}, {nan, "artist a|song|0"},     {inf, "artist a|song|0"},
        {0.4, "artist a|song|0"},     {1.0, "artist a|song|2"},
        // Far beyond any 64-bit integer: printed digits, never an integer conversion.
        {1e20, "artist a|song|100000000000000000000"},
    };
    for (const Case& c : cases) {
        // The decorated title and the guest artist show that the key is built from the cleaned
        // title and the primary artist, both normalised.
        LyricsQuery q("Song (Live)", "Artist A feat. B", "Album", c.duration);
        EXPECT_EQ(q.cacheKey(), c.key) << c.duration;
    }
    // The largest double has 309 digits before the decimal point, so a fixed small buffer would
    // not hold it.
    EXPECT_EQ(LyricsQuery::durationBucket(std::numeric_limits<double>::max()).size(), 309u);
    // The album does not take part.
    EXPECT_EQ(LyricsQuery("Song", "A", "x", 100).cacheKey(), LyricsQuery("Song", "A", "y", 100).cacheKey());
}

TEST(LyricsQuery, EqualityHashAndJSON) {
    // Zero and negative zero compare equal but differ in their bits. A hash taken from the raw
    // bits would break the rule that equal keys have equal hashes, and the set below would hold
    // both.
    LyricsQuery a("T", "A", "", 0.0), b("T", "A", "", -0.0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(LyricsQueryHash()(a), LyricsQueryHash()(b));
    std::unordered_set<LyricsQuery, LyricsQueryHash> set{a, b, LyricsQuery("T", "A", "", 1)};
    EXPECT_EQ(set.size(), 2u);

    Track t;
    t.id = "x";
    t.title = "Song (Live)";
    t.artist = "A & B";
    t.album = "Al";
    t.duration = 201.5;
    const LyricsQuery q(t);
    EXPECT_EQ(q, LyricsQuery("Song (Live)", "A & B", "Al", 201.5));  // nothing cleaned when built

    nlohmann::json j = q;
    // Keys come out in alphabetical order because the JSON library sorts them. The raw string
    // needs its own delimiter, since the title's closing bracket and quote would otherwise end it
    // early.
    EXPECT_EQ(j.dump(), R"J({"album":"Al","artist":"A & B","duration":201.5,"title":"Song (Live)"})J");
    EXPECT_EQ(decodeLyricsQuery(j), q);
    j.erase("album");
    EXPECT_THROW(decodeLyricsQuery(j), LyricsDecodingError);
    // Restores the full object first, so the mistyped duration is the only reason left to throw.
    // Text holding a number is not converted.
    j = q;
    j["duration"] = "201";
    EXPECT_THROW(decodeLyricsQuery(j), LyricsDecodingError);
}

}  // namespace lyricsquery_test
