/*
 * Checks how parsed lyrics become words on a timeline and how the timeline answers questions about
 * time. WordStage::script trims the words and drops lines left empty, and LyricsTimeline then
 * finds the current word or line and how visible or how far typed it is. Word and line indexes run
 * over the lines that remain, so they can differ from the line number stored in a word.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/Lyrics/LRC.h"
#include "core/Lyrics/LyricsTimeline.h"

namespace lyricstimeline_test {

using namespace tolvin;

namespace {

ScriptWord word(double start, double end, int line = 0) { return {"w", start, end, line, true}; }

// Lines starting at 10, 20 and 40; each has two words of one second.
LyricsTimeline threeLines() {
    // The final word runs from 41 to 60, so the last line ends at 60, which Visibility depends on.
    return LyricsTimeline({{word(10, 11), word(11, 12)}, {word(20, 21, 1), word(21, 22, 1)}, {word(40, 41, 2), word(41, 60, 2)}});
}

}  // namespace

TEST(LyricsTimeline, ConstructionDropsEmptyLines) {
    const LyricsTimeline t({{}, {word(1, 2), word(2, 3)}, {}});
    EXPECT_EQ(t.lines().size(), 1u);
    EXPECT_EQ(t.words().size(), 2u);
    // Holds the index of each remaining line's first word; the two empty lines leave no entry.
    EXPECT_EQ(t.lineStarts(), std::vector<int>{0});
    const LyricsTimeline empty({});
    EXPECT_EQ(empty.lastStarted(100), std::nullopt);
    EXPECT_EQ(empty.line(100, 0), std::nullopt);
    // With one argument the call maps a word index to its line and always returns a number, 0
    // here. With a time and a lead it can return nothing.
    EXPECT_EQ(empty.line(5), 0);
    EXPECT_EQ(empty.lineVisibility(0, 0), 0);
}

TEST(LyricsTimeline, Lookups) {
    const LyricsTimeline t = threeLines();
    // A word counts as started 0.04 seconds early: the one at 10 from 9.96, the one at 11 from
    // 10.96. In the gap at 30 the last started word, index 3, still holds.
    const std::vector<std::pair<double, std::optional<int>>> started = {
        {9.95, std::nullopt}, {9.96, 0}, {10.5, 0}, {10.97, 1}, {30, 3}, {1000, 5}};
    for (const auto& [time, idx] : started) EXPECT_EQ(t.lastStarted(time), idx) << time;

    // The lead is added to the time, so 9.5 with a lead of 0.5 reaches the line starting at 10.
    const std::vector<std::tuple<double, double, std::optional<int>>> lines = {
        {9.4, 0.5, std::nullopt}, {9.5, 0.5, 0}, {19.9, 0, 0}, {19.5, 0.5, 1}, {39, 0, 1}, {500, 0, 2}};
    for (const auto& [time, lead, idx] : lines) EXPECT_EQ(t.line(time, lead), idx) << time << " lead " << lead;

    // Word indexes beyond either end are clamped to the first or last line.
    const std::vector<std::pair<int, int>> ofWord = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {99, 2}, {-1, 0}};
    for (const auto& [w, l] : ofWord) EXPECT_EQ(t.line(w), l) << w;
}

TEST(LyricsTimeline, Visibility) {
    const LyricsTimeline t = threeLines();
    // Line 0 ends at 12 and line 1 starts 8 s later: a long gap, so it lingers then fades.
    const std::vector<std::tuple<int, double, double>> cases = {
        {0, 0, 1}, {0, 16, 1}, {0, 16.5, 0.5}, {0, 17, 0}, {0, 100, 0},
        {2, 64, 1}, {2, 64.5, 0.5}, {2, 65, 0}, {2, 70, 0},  // the last line ends at 60
        {-1, 10, 0}, {3, 10, 0},
    };
    for (const auto& [i, time, v] : cases) EXPECT_NEAR(t.lineVisibility(i, time), v, 1e-12) << i << " at " << time;
    // Followed within 5 s: always fully visible.
    const LyricsTimeline close({{word(0, 1)}, {word(6, 7, 1)}});
    EXPECT_EQ(close.lineVisibility(0, 100), 1);
}

TEST(LyricsTimeline, ProgressTypingAndEase) {
    // A word of no length is treated as lasting 0.05 seconds, which avoids dividing by zero and
    // puts the halfway point at 5.025.
    const ScriptWord zero = word(5, 5);
    EXPECT_NEAR(LyricsTimeline::progress(zero, 5), 0, 1e-12);
    EXPECT_NEAR(LyricsTimeline::progress(zero, 5.025), 0.5, 1e-9);
    EXPECT_NEAR(LyricsTimeline::progress(zero, 5.05), 1, 1e-9);
    EXPECT_EQ(LyricsTimeline::progress(zero, std::numeric_limits<double>::quiet_NaN()), 0);

    // Typing also starts 0.04 early and takes at most the last argument: 9.96 + 0.5 = 10.46. The
    // 0.2-second word below takes only its own length and is done at 10.16.
    EXPECT_NEAR(LyricsTimeline::typed(word(10, 12), 10.46, 0.5), 1, 1e-9);
    EXPECT_LT(LyricsTimeline::typed(word(10, 12), 10.45, 0.5), 1);
    EXPECT_NEAR(LyricsTimeline::typed(word(10, 10.2), 10.16, 0.5), 1, 1e-9);
    EXPECT_NEAR(LyricsTimeline::typed(word(10, 10), 9.96, 0.5), 0, 1e-9);

    EXPECT_NEAR(LyricsTimeline::ease(0.5, 1), 0.5, 1e-12);
    EXPECT_EQ(LyricsTimeline::ease(2, 1), 1);
    EXPECT_NEAR(LyricsTimeline::ease(0.0005, 0), 0.5, 1e-12);  // divides by 0.001
    EXPECT_EQ(LyricsTimeline::ease(std::numeric_limits<double>::quiet_NaN(), 1), 0);
}

TEST(WordStage, ScriptFromLyrics) {
    // Covers outer quotes and punctuation, a word of dashes alone that vanishes, and a curly
    // apostrophe inside a word, which must stay.
    const Lyrics l = LRC::parse("[00:01.00]<00:01.00>\"Hello,<00:02.00> -- <00:02.50>don\xE2\x80\x99t!\n"
                                "[00:05.00]...\n[00:06.00]rock & roll");
    const auto script = WordStage::script(l);
    ASSERT_EQ(script.size(), 2u);  // the "..." line has no words left
    ASSERT_EQ(script[0].size(), 2u);
    EXPECT_EQ(script[0][0], (ScriptWord{"Hello", 1, 2, 0, true}));
    EXPECT_EQ(script[0][1].text, "don\xE2\x80\x99t");
    EXPECT_EQ(script[1][1].text, "&");
    // The word keeps its line number in the original lyrics, 2, although its line is now second in
    // the script.
    EXPECT_EQ(script[1][0].line, 2);
    // This line has only a line stamp, so its words are marked as not individually timed.
    EXPECT_FALSE(script[1][0].timed);
    EXPECT_TRUE(WordStage::script(LRC::parse("plain words")).empty());

    // End never before start.
    Lyrics odd{LyricsKind::synced, {{"a", 1, 2, {{"a", 1.5, 1.2}}, true}}, {}, 0};
    EXPECT_EQ(WordStage::script(odd)[0][0].end, 1.5);
    const LyricsTimeline timeline(WordStage::script(l));
    EXPECT_EQ(timeline.words().size(), 5u);
}

// Emoji are sung characters: trimming keeps them whole (joiners, skin tones, flags and keycaps
// included), and a line of emoji alone stays a line.
TEST(WordStage, ScriptKeepsEmoji) {
    struct Case {
        const char* word;
        const char* kept;
    };
    // A bare "#" is trimmed away, while the digit of a keycap stays, so trimming has to look at
    // the whole sequence and not at single code points.
    const Case cases[] = {
        {"\xE2\x9D\xA4\xEF\xB8\x8F", "\xE2\x9D\xA4\xEF\xB8\x8F"},                          // red heart with VS16
        {"(\xF0\x9F\x8E\xB6)", "\xF0\x9F\x8E\xB6"},                                          // in brackets
        {"love\xE2\x9D\xA4\xEF\xB8\x8F!", "love\xE2\x9D\xA4\xEF\xB8\x8F"},                 // after a word
        {"\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD", "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD"},         // skin tone
        {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"},         // flag
        {"1\xEF\xB8\x8F\xE2\x83\xA3", "1\xEF\xB8\x8F\xE2\x83\xA3"},                         // keycap one
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x8E\xA4", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x8E\xA4"},  // ZWJ
        {"*yeah*", "yeah"},                                                                   // not emoji
        {"#", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Built by hand, so the word reaches the script without passing through the LRC parser.
        Lyrics one{LyricsKind::synced, {{c.word, 1, 2, {{c.word, 1, 2}}, true}}, {}, 0};
        const auto script = WordStage::script(one);
        if (*c.kept == 0) {
            EXPECT_TRUE(script.empty());
            continue;
        }
        ASSERT_EQ(script.size(), 1u);
        ASSERT_EQ(script[0].size(), 1u);
        EXPECT_EQ(script[0][0].text, c.kept);
    }
    const Lyrics sung = LRC::parse("[00:01.00]I love you \xE2\x9D\xA4\xEF\xB8\x8F \xF0\x9F\x8E\xB6\n"
                                   "[00:04.00]\xF0\x9F\x8E\xB5\n[00:06.00]...");
    const auto script = WordStage::script(sung);
    ASSERT_EQ(script.size(), 2u);
    // Three words and two emoji, each emoji counted as a word of its own.
    EXPECT_EQ(script[0].size(), 5u);
    ASSERT_EQ(script[1].size(), 1u);
    EXPECT_EQ(script[1][0].text, "\xF0\x9F\x8E\xB5");
}

}  // namespace lyricstimeline_test
