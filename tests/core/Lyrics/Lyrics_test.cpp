/*
 * Checks how lyrics answer questions about a moment in the song: which line is sung, which word,
 * how far each has run and which line comes next. Lyrics come from LRC::parse or are built field
 * by field, then lineIndex and position are asked at chosen seconds. Spans are half-open, so a
 * line owns its start but not its end, and a time outside the lines gives an empty optional rather
 * than a nearest line.
 */
#include <gtest/gtest.h>

#include "core/Lyrics/LRC.h"

namespace lyrics_test {

using namespace tolvin;

TEST(LyricsLineIndex, StartInclusiveEndExclusive) {
    const Lyrics l = LRC::parse("[00:10.00]A\n[00:14.00]\n[00:20.00]B\n[00:22.00]C", 30);
    const std::vector<std::pair<double, std::optional<int>>> cases = {
        {0, std::nullopt}, {9.999, std::nullopt}, {10, 0},  {13.99, 0}, {14, std::nullopt},
        {15, std::nullopt}, {20, 1},            {21.9, 1}, {22, 2},    {29.9, 2},
        {30, std::nullopt}, {1e9, std::nullopt}, {-5, std::nullopt},
    };
    for (const auto& [t, expected] : cases) EXPECT_EQ(l.lineIndex(t), expected) << t;
}

TEST(LyricsLineIndex, NoneForPlainAndInstrumental) {
    EXPECT_EQ(LRC::parse("just words").lineIndex(0), std::nullopt);
    EXPECT_EQ(Lyrics::instrumental().lineIndex(0), std::nullopt);
    EXPECT_EQ(Lyrics::instrumental().position(5), LyricsPosition{});
    EXPECT_EQ(LRC::parse("just words").position(0), LyricsPosition{});
}

TEST(LyricsPosition, LinesWordsAndProgress) {
    // No space parts "Hel" and "lo", so they make one word from 1 to 2 s. At 1.5 s that word is
    // half done, while its line, 1 to 4 s, is 0.5 / 3 = 1/6 done.
    const Lyrics l = LRC::parse(
        "[00:01.00]<00:01.00>Hel<00:01.40>lo <00:02.00>world\n[00:04.00]next\n[00:08.00]\n[00:20.00]last", 30);
    struct Case {
        double t;
        LyricsPosition expected;
    };
    const std::vector<Case> cases = {
        {0.5, {std::nullopt, std::nullopt, 0, 0, 0}},
        {1.0, {0, 0, 1, 0, 0}},
        {1.5, {0, 0, 1, 1.0 / 6, 0.5}},
        {3.0, {0, 1, 1, 2.0 / 3, 0.5}},
        {4.0, {1, 0, 2, 0, 0}},
        {9.0, {std::nullopt, std::nullopt, 2, 0, 0}},  // in the gap after "next"
        {25.0, {2, 0, std::nullopt, 0.5, 1}},            // "last": one word, estimated short
        {31.0, {std::nullopt, std::nullopt, std::nullopt, 0, 0}},
    };
    for (const Case& c : cases) {
        const LyricsPosition p = l.position(c.t);
        EXPECT_EQ(p.lineIndex, c.expected.lineIndex) << c.t;
        EXPECT_EQ(p.wordIndex, c.expected.wordIndex) << c.t;
        EXPECT_EQ(p.nextLineIndex, c.expected.nextLineIndex) << c.t;
        EXPECT_NEAR(p.lineProgress, c.expected.lineProgress, 1e-9) << c.t;
        EXPECT_NEAR(p.wordProgress, c.expected.wordProgress, 1e-9) << c.t;
    }
}

TEST(LyricsPosition, ZeroLengthLineAndWords) {
    Lyrics l{LyricsKind::synced, {{"a", 5, 5, {{"a", 5, 5}}, false}, {"b", 5.5, 6, {}, false}}, {}, 0};
    // A line of no length is never sung (t < end fails); a line with no words has no word index.
    EXPECT_EQ(l.lineIndex(5), std::nullopt);
    // 5.7 s lies in b, from 5.5 to 6. The line of no length before it still takes its place, so
    // the index is 1.
    const LyricsPosition p = l.position(5.7);
    EXPECT_EQ(p.lineIndex, 1);
    EXPECT_EQ(p.wordIndex, std::nullopt);
    EXPECT_EQ(p.wordProgress, 0);
}

TEST(LyricsModel, DerivedProperties) {
    EXPECT_TRUE(LRC::parse("").isEmpty());
    // Instrumental lyrics hold no lines yet are not empty, so emptiness cannot be judged by the
    // line list alone.
    EXPECT_FALSE(Lyrics::instrumental().isEmpty());
    EXPECT_TRUE(LRC::parse("[00:01.00]x").isTimed());
    EXPECT_FALSE(LRC::parse("[00:01.00]x").hasWordTags());
    EXPECT_EQ(Lyrics::instrumental(), (Lyrics{LyricsKind::instrumental, {}, {}, 0}));
    for (LyricsKind k : {LyricsKind::synced, LyricsKind::plain, LyricsKind::instrumental}) {
        EXPECT_EQ(lyricsKindFromRawValue(rawValue(k)), k);
    }
    EXPECT_EQ(lyricsKindFromRawValue("Synced"), std::nullopt);
}

}  // namespace lyrics_test
