/*
 * Checks how a card's chosen lyric lines are picked, grouped and started from the playing
 * position. A small builder makes lyrics with known times and blank lines, and the tests feed
 * these, or plain index lists, to the selection. Toggling and setting must keep the indexes
 * sorted, unique, pickable and at most four. The last test follows a playback time to a current
 * line and on to the initial selection, which holds just that line.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Extras/LyricCardSelection.h"

namespace lyriccardselection_test {

using namespace tolvin;
using Change = LyricCardSelection::Change;

// Lines 0...n-1 starting at 10 s apart, each lasting 8 s; `blank` lines hold only white space.
Lyrics lyricsOf(int n, std::initializer_list<int> blank, LyricsKind kind = LyricsKind::synced) {
    Lyrics l;
    l.kind = kind;
    for (int i = 0; i < n; ++i) {
        LyricLine line;
        line.text = "line " + std::to_string(i);
        // Odd blank lines hold spaces and a tab, even ones nothing, so {7, 0} covers both kinds of
        // blank.
        for (int b : blank)
            if (b == i) line.text = i % 2 ? " \t " : "";
        line.start = 10.0 * (i + 1);
        line.end = line.start + 8;
        l.lines.push_back(line);
    }
    return l;
}

TEST(LyricCardSelection, TogglesFollowTheRules) {
    const std::vector<int> pickable{1, 2, 3, 4, 5, 7, 8, 9};
    struct Step {
        int line;
        Change change;
        std::vector<int> after;
        std::set<int> runStarts;
    };
    const Step steps[] = {
        {2, Change::added, {2, 9}, {1}},
        {5, Change::added, {2, 5, 9}, {1, 2}},
        {6, Change::unavailable, {2, 5, 9}, {1, 2}},
        {3, Change::added, {2, 3, 5, 9}, {2, 3}},
        {8, Change::full, {2, 3, 5, 9}, {2, 3}},
        {3, Change::removed, {2, 5, 9}, {1, 2}},
        {2, Change::removed, {5, 9}, {1}},
        {9, Change::removed, {5}, {}},
        {5, Change::keepsOne, {5}, {}},
        {-1, Change::unavailable, {5}, {}},
    };
    LyricCardSelection s(std::vector<int>{9});
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        EXPECT_EQ(s.toggle(step.line, pickable), step.change);
        EXPECT_EQ(s.lines, step.after);
        EXPECT_EQ(s.runStarts(), step.runStarts);
    }
    LyricCardSelection full(std::vector<int>{1, 2, 3, 4});
    EXPECT_EQ(full.toggle(8, pickable), Change::full);
    EXPECT_EQ(full.toggle(3, pickable), Change::removed);
    EXPECT_EQ(full.lines, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(full.runStarts(), (std::set<int>{2}));
    EXPECT_EQ(full.runs(), (std::vector<std::vector<int>>{{1, 2}, {4}}));
    LyricCardSelection empty;
    EXPECT_EQ(empty.toggle(7, pickable), Change::added);
    EXPECT_EQ(empty.lines, std::vector<int>{7});
}

TEST(LyricCardSelection, BuildingAndSetting) {
    // Sorting and removing the duplicate 1 gives {1, 3, 5, 7, 9}; the limit of four then drops 9.
    EXPECT_EQ(LyricCardSelection(std::vector<int>{9, 1, 1, 5, 3, 7}).lines, (std::vector<int>{1, 3, 5, 7}));
    EXPECT_EQ(LyricCardSelection(std::vector<int>{2, 3, 7}).runs(), (std::vector<std::vector<int>>{{2, 3}, {7}}));
    EXPECT_EQ(LyricCardSelection(std::vector<int>{2, 3, 7}).runStarts(), std::set<int>{2});
    EXPECT_TRUE(LyricCardSelection(std::vector<int>{5, 6}).runStarts().empty());
    EXPECT_TRUE(LyricCardSelection().runs().empty());
    LyricCardSelection s;
    // `set` reports whether the lines changed. Here the second 4 and the unpickable 11 fall away.
    EXPECT_TRUE(s.set({4, 4, 10, 11}, {4, 10}));
    EXPECT_EQ(s.lines, (std::vector<int>{4, 10}));
    EXPECT_FALSE(s.set({4, 10}, {4, 10}));
    EXPECT_TRUE(s.set({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}));
    EXPECT_EQ(s.lines, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(s.contains(3));
    EXPECT_FALSE(s.contains(5));
}

TEST(LyricCardSelection, PickableAndCurrentLine) {
    const Lyrics synced = lyricsOf(10, {7, 0});  // line 7 (after line 6) and line 0 are empty
    EXPECT_EQ(LyricCardSelection::pickable(synced), (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 9}));
    struct Case {
        const char* what;
        std::optional<double> time;
        std::optional<int> line;
    } cases[] = {
        {"before the first line", 1.0, 1},
        {"inside the empty first line", 12.0, 1},
        {"line 3 being sung", 41.0, 3},
        {"the gap after line 3", 49.0, 3},
        {"inside the empty line after line 6", 81.0, 6},
        {"past the end", 500.0, 9},
        {"no time", std::nullopt, 1},
        {"not a number", std::nan(""), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LyricCardSelection::currentLine(synced, c.time), c.line);
        EXPECT_EQ(LyricCardSelection::initial(synced, c.time).lines, std::vector<int>{*c.line});
    }
    const Lyrics plain = lyricsOf(5, {0}, LyricsKind::plain);
    EXPECT_EQ(LyricCardSelection::currentLine(plain, 41.0), 1);
    const Lyrics blank = lyricsOf(3, {0, 1, 2});
    EXPECT_TRUE(LyricCardSelection::pickable(blank).empty());
    EXPECT_EQ(LyricCardSelection::currentLine(blank, 15.0), std::nullopt);
    EXPECT_TRUE(LyricCardSelection::initial(blank, 15.0).lines.empty());
}

}  // namespace lyriccardselection_test
