/*
 * Checks how lyrics search hits are compared with the playing song. Text similarity feeds a
 * weighted score, and the score with the duration gap decides which hit is picked. The tests
 * follow that path: first the text measures alone, then one hit against one query, then a choice
 * from a list. An empty score means a hit is rejected outright, which differs from a low score
 * that only loses at the final choice.
 */
#include <gtest/gtest.h>

#include "core/Lyrics/LyricsMatch.h"

namespace lyricsmatch_test {

using namespace tolvin;

namespace {

// Builds a hit with an empty album and two opposite flags after the duration, so a hit that is not
// synced is marked as the other kind. The id matters only where several hits compete.
LyricsCandidate hit(std::string title, std::string artist, std::optional<double> duration, bool synced = false,
                    std::string id = "1") {
    return LyricsCandidate{std::move(id), std::move(title), std::move(artist), "", duration, synced, !synced, false};
}

}  // namespace

TEST(LyricsMatch, SimilarityDiceAndWords) {
    EXPECT_DOUBLE_EQ(LyricsMatch::similarity("Hello-World", "hello world"), 1);
    EXPECT_DOUBLE_EQ(LyricsMatch::similarity("HelloWorld", "Hello World"), 0.98);
    EXPECT_DOUBLE_EQ(LyricsMatch::similarity("abc", "!!!"), 0);
    EXPECT_DOUBLE_EQ(LyricsMatch::similarity("Song Name", "Song Name Acoustic"), 0.9);
    // Dice counts shared pairs of neighbouring characters: 8 pairs against 17, all 8 shared, gives
    // 2*8/25 = 0.64. The similarity of the same two titles is 0.9, so whole-word containment lifts
    // it above the plain dice value.
    EXPECT_NEAR(LyricsMatch::dice("song name", "song name acoustic"), 0.64, 1e-12);
    // Containment does not lift this one: 1 pair against 4 with 1 shared stays at 2*1/5 = 0.4.
    EXPECT_DOUBLE_EQ(LyricsMatch::similarity("ab", "ab cd"), 0.4);

    EXPECT_DOUBLE_EQ(LyricsMatch::dice("a", "b"), 0);
    EXPECT_DOUBLE_EQ(LyricsMatch::dice("a", "a"), 1);
    EXPECT_DOUBLE_EQ(LyricsMatch::dice("", ""), 1);
    // Repeated pairs are matched one for one. "aaa" holds "aa" twice and "aa" holds it once, so
    // one match gives 2*1/3, the same in either order.
    EXPECT_DOUBLE_EQ(LyricsMatch::dice("aaa", "aa"), 2.0 / 3);
    EXPECT_DOUBLE_EQ(LyricsMatch::dice("aa", "aaa"), 2.0 / 3);
    // Characters are grapheme clusters: an accent or a flag is one character.
    EXPECT_DOUBLE_EQ(LyricsMatch::dice("e\u0301x", "e\u0301x"), 1);
    // Counted by code point, the two halves of the flag would form a shared pair and give 0.5.
    EXPECT_DOUBLE_EQ(LyricsMatch::dice("\U0001F1EF\U0001F1F5a", "\U0001F1EF\U0001F1F5b"), 0);

    EXPECT_TRUE(LyricsMatch::containsWord("Artist A & Artist B", "artist b"));
    EXPECT_FALSE(LyricsMatch::containsWord("Artistic", "artist"));
    EXPECT_FALSE(LyricsMatch::containsWord("anything", "!!!"));
    EXPECT_TRUE(LyricsMatch::containsWord("Zo\u00eb Band", "zoe"));
}

// The expected values break down as 0.65 for the title plus 0.35 for the artist, 0.08 more when
// synced, 0.05 less without a duration and 0.03 less for a decorated title. A duration more than 2
// s off rejects the hit.
TEST(LyricsMatch, ScoreTable) {
    const LyricsQuery q("Song Name", "Artist", "", 215);
    struct Case {
        const char* name;
        LyricsCandidate c;
        std::optional<double> score;
    };
    const std::vector<Case> cases = {
        {"exact synced", hit("Song Name", "Artist", 215, true), 1.08},
        {"exact plain", hit("Song Name", "Artist", 215), 1.0},
        {"no duration synced", hit("Song Name", "Artist", std::nullopt, true), 1.03},
        {"zero duration is none", hit("Song Name", "Artist", 0.0), 0.95},
        {"edge of tolerance", hit("Song Name", "Artist", 217), 1.0},
        {"just beyond", hit("Song Name", "Artist", 217.01), std::nullopt},
        {"short", hit("Song Name", "Artist", 212.9), std::nullopt},
        {"decorated hit", hit("Song Name (Live)", "Artist", 215), 0.97},
        {"other title", hit("Completely Different", "Artist", 215), std::nullopt},
        {"other artist", hit("Song Name", "Zzyzx Qwv", 215), std::nullopt},
        {"artist among many", hit("Song Name", "Other, Artist", 215), 0.65 + 0.35 * 0.9},
    };
    for (const Case& c : cases) {
        const auto s = LyricsMatch::score(c.c, q);
        // Must stop the test on a mismatch, because the next step dereferences both optionals.
        ASSERT_EQ(s.has_value(), c.score.has_value()) << c.name;
        if (s) {
            EXPECT_NEAR(*s, *c.score, 1e-9) << c.name;
        }
    }
    // The decoration penalty applies only when the playing title is plain.
    EXPECT_NEAR(*LyricsMatch::score(hit("Song Name (Live)", "Artist", 215), {"Song Name (Live)", "Artist", "", 215}),
                1.0, 1e-9);
    // Without a query duration nothing is compared and nothing is subtracted.
    EXPECT_NEAR(*LyricsMatch::score(hit("Song Name", "Artist", 999), {"Song Name", "Artist", "", 0}), 1.0, 1e-9);
    // An empty playing artist accepts every artist.
    EXPECT_NEAR(*LyricsMatch::score(hit("Song Name", "Anyone", 215), {"Song Name", " \t", "", 215}), 1.0, 1e-9);
}

TEST(LyricsMatch, BestPicksHighestThenNearestThenEarliest) {
    const LyricsQuery q("Song", "Artist", "", 215);
    EXPECT_EQ(LyricsMatch::best({hit("Song", "Artist", 216, false, "a"), hit("Song", "Artist", 214.5, false, "b")}, q)->id,
              "b");
    // Both are 1 s away with equal scores, so the earlier hit stays.
    EXPECT_EQ(LyricsMatch::best({hit("Song", "Artist", 216, false, "a"), hit("Song", "Artist", 214, false, "b")}, q)->id,
              "a");
    EXPECT_EQ(LyricsMatch::best({hit("Song", "Artist", 215, false, "a"), hit("Song", "Artist", 215, true, "b")}, q)->id,
              "b");
    // A held hit without a duration is infinitely far; equal scores need a real duration to win.
    const LyricsQuery none("Song", "Artist", "", 0);
    EXPECT_EQ(LyricsMatch::best({hit("Song", "Artist", std::nullopt, false, "a"), hit("Song", "Artist", 215, false, "b")},
                                none)
                  ->id,
              "a");
    EXPECT_FALSE(LyricsMatch::best({hit("Nope", "Artist", 215), hit("Song", "Artist", 300)}, q));
    EXPECT_FALSE(LyricsMatch::best({}, q));
    // Scored, but below the minimum: title 8/14, artist 0.4.
    const LyricsQuery weak("abcdefgh", "Qrstuv", "", 215);
    // Title pairs ab, bc, cd and de are shared out of 7 on each side; artist pairs qr and rs out
    // of 5. The total is about 0.511, enough to be scored but not to be picked.
    const auto low = hit("abcdexyz", "Qrsxyz", 215);
    EXPECT_NEAR(*LyricsMatch::score(low, weak), 0.65 * 8 / 14 + 0.35 * 0.4, 1e-9);
    EXPECT_FALSE(LyricsMatch::best({low}, weak));
}

}  // namespace lyricsmatch_test
