/*
 * Checks the texts and fill of a song's time line and the schedule that redraws it each second.
 * The clock formats a single time; the elapsed, remaining and spoken texts are tested on top of it
 * with odd positions and durations. The schedule is tested apart, as a function from a start and a
 * given date to the next one.
 */
#include "core/Settings/TimeLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvin::time_line_test {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();


TEST(TimeLine, ClockTexts) {
    // Fractions of a second are dropped, negative times show as zero, and minutes run on past an
    // hour: 3725 = 62 * 60 + 5. Huge values are capped, here at 9e15 seconds, so that they still
    // give a text.
    struct Case {
        std::optional<double> seconds;
        const char* text;
    } cases[] = {
        {std::nullopt, "\u2013:\u2013\u2013"}, {nan, "\u2013:\u2013\u2013"}, {inf, "\u2013:\u2013\u2013"},
        {0, "0:00"}, {0.99, "0:00"}, {-61, "0:00"}, {65.7, "1:05"}, {210, "3:30"}, {3725, "62:05"}, {1e300, "150000000000000:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TimeLine::clock(c.seconds), c.text);
    }
}

TEST(TimeLine, SidesFillAndLabel) {
    // What remains is duration minus position, 210 - 65 = 145 or "2:25". The position isn't
    // clamped first: -3 leaves 213, or "3:33", although the elapsed side shows zero. An infinite
    // duration is not treated as "No song".
    struct Case {
        double position, duration;
        const char *elapsed, *remaining, *label;
        double fraction;
    } cases[] = {
        {65, 210, "1:05", "-2:25", "1:05 of 3:30", 65.0 / 210},
        {0, 0, "\u2013:\u2013\u2013", "\u2013:\u2013\u2013", "No song", 0},      // nothing playing
        {12, -5, "\u2013:\u2013\u2013", "\u2013:\u2013\u2013", "No song", 0},
        {12, nan, "\u2013:\u2013\u2013", "\u2013:\u2013\u2013", "No song", 0},
        {250, 210, "4:10", "-0:00", "4:10 of 3:30", 1},                          // past the end
        {0, 3725, "0:00", "-62:05", "0:00 of 62:05", 0},                         // no hours
        {nan, 210, "\u2013:\u2013\u2013", "-0:00", "\u2013:\u2013\u2013 of 3:30", 0},
        {-3, 210, "0:00", "-3:33", "0:00 of 3:30", 0},  // a reading before the start
        {inf, inf, "\u2013:\u2013\u2013", "-0:00", "\u2013:\u2013\u2013 of \u2013:\u2013\u2013", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TimeLine t{c.position, c.duration};
        EXPECT_EQ(t.elapsedText(), c.elapsed);
        EXPECT_EQ(t.remainingText(), c.remaining);
        EXPECT_EQ(t.accessibilityLabel(), c.label);
        EXPECT_DOUBLE_EQ(t.fraction(), c.fraction);
    }
    EXPECT_EQ(TimeLine({0, 0}).filledWidth(300), 4);  // the 4-point stub
    // Half of the song fills half of the 300 points; a position past the end, as in the next line,
    // stops at the full width.
    EXPECT_EQ(TimeLine({105, 210}).filledWidth(300), 150);
    EXPECT_EQ(TimeLine({999, 210}).filledWidth(300), 300);
}

TEST(EverySecond, TicksOnlyWhileRunning) {
    const platform::Date start{1000};
    const EverySecond on{true}, off{false};
    EXPECT_EQ(on.next(start, start), start + 1);
    EXPECT_EQ(on.next(start, start + 0.4), start + 1);
    // The answer is later than the date asked about even when that falls exactly on a tick;
    // otherwise the same tick would come back again and again.
    EXPECT_EQ(on.next(start, start + 1), start + 2);
    EXPECT_EQ(on.next(start, start + 59.9), start + 60);
    EXPECT_EQ(on.next(start, start - 5), start);  // the schedule begins at its start
    EXPECT_FALSE(on.next(start, platform::Date{nan}));
    EXPECT_FALSE(off.next(start, start));  // drawn once at the start, then waits
    EXPECT_EQ(off.next(start, start - 5), start);
}

}  // namespace
}  // namespace tolvin::time_line_test
