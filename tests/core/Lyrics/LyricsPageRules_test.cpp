// The island lyrics page's schedule, current line, row brightness and word pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Lyrics/LyricsPageRules.h"
#include "core/Lyrics/WordPictures.h"

namespace lyricspagerules_test {

using namespace tolvin;
using platform::Date;

namespace {

std::shared_ptr<const Lyrics> synced(std::vector<std::pair<double, double>> times, LyricsKind kind = LyricsKind::synced) {
    Lyrics l;
    l.kind = kind;
    int i = 0;
    for (auto [start, end] : times) l.lines.push_back({"line " + std::to_string(i++), start, end, {}, false});
    return std::make_shared<const Lyrics>(l);
}

// Playing at 10 s of a 200 s song, read at wall-clock 1000.
PlaybackSnapshot reading(bool playing = true, double position = 10) {
    PlaybackSnapshot s;
    s.state = playing ? PlaybackState::playing : PlaybackState::paused;
    Track t;
    t.id = "t";
    t.duration = 200;
    s.track = t;
    s.position = position;
    s.capturedAt = Date{1000};
    return s;
}

// Unwraps dates to plain seconds so they can be compared with a tolerance.
std::vector<double> seconds(const std::vector<Date>& dates) {
    std::vector<double> out;
    for (auto d : dates) out.push_back(d.secondsSince1970);
    return out;
}

}  // namespace

// A schedule starts with the requested time itself, followed by the wall-clock moments of the line
// starts and ends still to come. Where one line ends as the next begins, the moment is listed
// twice, so the row of three lines gives six entries. Paused, untimed or missing lyrics leave only
// the first.
TEST(LineChanges, EntriesFallJustAfterEachBoundaryStillAhead) {
    const auto lyrics = synced({{5, 12}, {12, 14.5}, {14.5, 20}});
    struct Case {
        const char* name;
        PlaybackSnapshot snapshot;
        std::shared_ptr<const Lyrics> lyrics;
        double nudge;
        double from;
        std::vector<double> expected;
    };
    // Entries fall a millisecond after the boundary, so a lookup at that moment lands inside the
    // new line and not on its edge.
    const double ms = 0.001;
    const std::vector<Case> cases = {
        // Track time 10 at 1000: the boundaries 12, 14.5 and 20 are at 1002, 1004.5 and 1010.
        {"playing", reading(), lyrics, 0, 1000, {1000, 1002 + ms, 1002 + ms, 1004.5 + ms, 1004.5 + ms, 1010 + ms}},
        // A nudge of +0.5 s brings every boundary half a second sooner.
        {"nudged", reading(), lyrics, 0.5, 1000, {1000, 1001.5 + ms, 1001.5 + ms, 1004 + ms, 1004 + ms, 1009.5 + ms}},
        {"from later", reading(), lyrics, 0, 1004.6, {1004.6, 1010 + ms}},
        {"after the last line", reading(), lyrics, 0, 1011, {1011}},
        {"paused", reading(false), lyrics, 0, 1000, {1000}},
        {"plain lyrics", reading(), synced({{0, 0}, {0, 0}}, LyricsKind::plain), 0, 1000, {1000}},
        {"no lyrics", reading(), nullptr, 0, 1000, {1000}},
    };
    for (const auto& c : cases) {
        LineChanges changes{c.snapshot, c.lyrics, c.nudge};
        const auto got = seconds(changes.entries(Date{c.from}));
        // Checked before the loop, which indexes the expected list by the length of the result.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-9) << c.name << " #" << i;
    }
}

// Ties the two halves together: the line looked up at a scheduled moment must be the one that has
// just begun. If the schedule and the lookup applied the nudge differently, this would fail.
TEST(LineChanges, EachEntryAfterAStartShowsThatLine) {
    const auto lyrics = synced({{5, 12}, {12, 14.5}, {14.5, 20}});
    for (double nudge : {0.0, 0.3, -1.2}) {
        LineChanges changes{reading(), lyrics, nudge};
        const auto entries = changes.entries(Date{995});
        // Skips the first entry, which is the requested time and not a boundary.
        for (std::size_t i = 1; i < entries.size(); ++i) {
            const auto line = changes.current(entries[i]);
            // Turns wall-clock time back into track time. With no nudge, the entry at 1002.001
            // gives 12.001, and the line found must start at 12.
            const double t = 10 + (entries[i].secondsSince1970 - 1000) + nudge;
            if (t < 20) {
                ASSERT_TRUE(line) << nudge << " #" << i;
                EXPECT_NEAR(lyrics->lines[std::size_t(*line)].start, t - 0.001, 1e-6) << "the line that just began";
            } else {
                // The last entry is at track time 20.001, past the end of the final line, so it
                // clears the current line.
                EXPECT_FALSE(line) << "past the last line's end";
            }
        }
    }
    // Before the first line and for lyrics without timing there is no current line.
    EXPECT_FALSE((LineChanges{reading(true, 1), lyrics, 0}.current(Date{1000})));
    // The position lies inside the line's times, yet the plain kind alone is enough to have no
    // current line.
    EXPECT_FALSE((LineChanges{reading(), synced({{5, 12}}, LyricsKind::plain), 0}.current(Date{1000})));
    // Paused: the line at the paused position, whatever the time.
    EXPECT_EQ((LineChanges{reading(false, 13), lyrics, 0}.current(Date{5000})), 1);
}

// Values that are not finite must not reach the schedule. A bad line costs only its own
// boundaries, while a bad position or nudge affects them all and leaves just the requested time.
TEST(LineChanges, BadTimesFromOutsideAreLeftOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto lyrics = synced({{5, 12}, {nan, inf}, {14.5, 20}});
    LineChanges changes{reading(), lyrics, 0};
    const auto got = seconds(changes.entries(Date{1000}));
    for (double d : got) EXPECT_TRUE(std::isfinite(d));
    // The moments 12 and 14.5 appear once each now, because the middle line that shared them is
    // the one left out.
    EXPECT_EQ(got.size(), 4u);  // from, 12, 14.5, 20
    PlaybackSnapshot broken = reading();
    broken.position = nan;
    EXPECT_EQ(seconds(LineChanges{broken, lyrics, 0}.entries(Date{1000})), std::vector<double>{1000});
    EXPECT_EQ(seconds(LineChanges{reading(), lyrics, inf}.entries(Date{1000})), std::vector<double>{1000});
}

TEST(LyricsPageRows, BrightnessFallsWithDistanceToAFloor) {
    const std::vector<std::pair<double, double>> cases = {
        {0, 1}, {1, 0.42}, {-1, 0.42}, {2, 0.24}, {3, 0.12}, {7, 0.12}, {0.5, 0.71}, {1.5, 0.33}};
    for (auto [distance, opacity] : cases) EXPECT_NEAR(LyricsPageRows::opacity(distance), opacity, 1e-9) << distance;
    EXPECT_NEAR(LyricsPageRows::opacity(std::numeric_limits<double>::quiet_NaN()), 0.12, 1e-9);
    EXPECT_EQ(LyricsPageRows::reach(true), 2);
    EXPECT_EQ(LyricsPageRows::reach(false), 1);
}

TEST(LyricsPageRows, EachPictureFollowsTheLineOnceInTheOrderOfItsWords) {
    // The word lookup is passed in as a function, so splitting the line and removing repeats stay
    // apart from the table of pictures.
    auto symbols = [](std::string_view text) { return LyricsPageRows::lineSymbols(text, &WordIcons::symbol); };
    using V = std::vector<std::string>;
    // "Love" and "heart" share one picture, so it appears once, at the place of the first word.
    // The double space adds no empty word.
    EXPECT_EQ(symbols("Love my heart  under the sun"), (V{"heart.fill", "sun.max.fill"}));
    EXPECT_EQ(symbols("sun, love and sunshine"), (V{"sun.max.fill", "heart.fill"}));
    EXPECT_EQ(symbols("a table for two"), V{});
    EXPECT_EQ(symbols(""), V{});
    EXPECT_EQ(symbols("   "), V{});
}

}  // namespace lyricspagerules_test
