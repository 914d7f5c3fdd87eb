/*
 * Drives PlaybackClock through short scripts of player readings, seeks and resets, then asks it
 * for the song position at chosen moments. Between readings the clock runs on by itself from its
 * last anchor. A new reading either corrects it gently over two seconds or re-anchors it, which
 * counts as a seek. Moments are passed in as plain numbers, so the outcome does not depend on the
 * machine's time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Lyrics/PlaybackClock.h"

namespace playbackclock_test {

using namespace tolvin;

namespace {

// position and duration are song seconds, while at is the moment on the outside clock when the
// reading was taken.
struct Reading {
    std::optional<std::string> track;
    double position;
    bool playing;
    double duration;
    double at;
    bool provisional = false;
};

// One step of a scenario: a reading, an explicit seek, or a reset.
struct Step {
    // A seek uses just the position and moment of r, and a reset ignores r altogether.
    enum Kind { update, seek, reset } kind;
    Reading r;
};

Step read(std::optional<std::string> track, double position, bool playing, double duration, double at,
          bool provisional = false) {
    return {Step::update, {std::move(track), position, playing, duration, at, provisional}};
}
Step seekTo(double position, double at) { return {Step::seek, {std::nullopt, position, false, 0, at}}; }
Step resetClock() { return {Step::reset, {}}; }

struct Check {
    double at;
    double position;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    std::vector<Check> checks;
    int seekCount;
    bool playing;
};

}  // namespace

TEST(PlaybackClock, Scenarios) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the drift case the clock predicts 20.0 at 110 and the player says 20.6. The missing 0.6
    // is fed in over two seconds: 21 + 0.3 = 21.3 at 111, 22 + 0.6 = 22.6 at 112, then normal
    // speed. A question about 105, before that reading, gets the anchor, 20.0. A difference of
    // exactly 1.5 s is still fed in this way; 1.6 s jumps.
    const std::vector<Scenario> scenarios = {
        {"new clock", {}, {{0, 0}, {1000, 0}}, 0, false},
        {"first reading", {read("A", 10, true, 200, 100)}, {{101, 11}, {100, 10}}, 1, true},
        {"drift slews over two seconds",
         {read("A", 10, true, 200, 100), read("A", 20.6, true, 200, 110)},
         {{110, 20.0}, {111, 21.3}, {112, 22.6}, {113, 23.6}, {105, 20.0}},
         1, true},
        {"1.6 s off is a seek", {read("A", 10, true, 200, 100), read("A", 21.6, true, 200, 110)},
         {{110, 21.6}, {111, 22.6}}, 2, true},
        {"exactly 1.5 s off slews", {read("A", 10, true, 200, 100), read("A", 21.5, true, 200, 110)},
         {{110, 20.0}, {111, 21.75}, {112, 23.5}}, 1, true},
        {"pause just behind the prediction holds",
         {read("A", 10, true, 200, 100), read("A", 30.0, false, 200, 120.3)},
         {{120.3, 30.3}, {200, 30.3}}, 1, false},
        {"pause just ahead of the prediction takes it",
         {read("A", 10, true, 200, 100), read("A", 31.0, false, 200, 120.3)},
         {{120.3, 31.0}, {130, 31.0}}, 1, false},
        {"firm reading replaces provisional, not a seek",
         {read("A", 10, true, 200, 100, true), read("A", 11, true, 200, 100.5)},
         {{100.5, 11}, {101.5, 12}}, 1, true},
        {"provisional then provisional drifts",
         {read("A", 10, true, 200, 100, true), read("A", 11, true, 200, 100.5, true)},
         {{100.5, 10.5}, {102.5, 13.0}}, 1, true},
        {"track change re-anchors", {read("A", 10, true, 200, 100), read("B", 10.5, true, 300, 100.5)},
         {{100.5, 10.5}}, 2, true},
        {"change to no track re-anchors", {read("A", 10, true, 200, 100), read(std::nullopt, 0, false, 0, 101)},
         {{101, 0}, {150, 0}}, 2, false},
        {"clamped to the duration", {read("A", 179.5, true, 180, 100)}, {{100.5, 180}, {500, 180}}, 1, true},
        {"no duration, no upper clamp", {read("A", 500, true, 0, 100)}, {{110, 510}}, 1, true},
        {"negative duration stored as none", {read("A", 500, true, -3, 100)}, {{110, 510}}, 1, true},
        {"negative position anchors at 0", {read("A", -5, true, 200, 100)}, {{100, 0}, {101, 1}}, 1, true},
        {"explicit seek", {read("A", 10, true, 200, 100), seekTo(50, 105)}, {{106, 51}, {104, 50}}, 2, true},
        {"reset", {read("A", 10, true, 200, 100), resetClock()}, {{200, 0}}, 0, false},
        {"not-a-number position counts as 0", {read("A", nan, true, 200, 100)}, {{101, 1}}, 1, true},
        {"not-a-number duration counts as none", {read("A", 10, true, nan, 100)}, {{110, 20}}, 1, true},
    };
    for (const Scenario& s : scenarios) {
        // Each scenario needs a fresh clock, as the seek count and the anchor would carry over.
        PlaybackClock clock;
        for (const Step& step : s.steps) {
            switch (step.kind) {
                case Step::update:
                    clock.update(step.r.track, step.r.position, step.r.playing, step.r.duration, step.r.at,
                                 step.r.provisional);
                    break;
                case Step::seek: clock.seek(step.r.position, step.r.at); break;
                case Step::reset: clock.reset(); break;
            }
        }
        // Checks run after the last step and may go back in time, so asking must not move the
        // clock.
        for (const Check& c : s.checks) {
            EXPECT_NEAR(clock.position(c.at), c.position, 1e-9) << s.name << " at " << c.at;
            EXPECT_NEAR(clock.lyricsTime(c.at), c.position, 1e-9) << s.name << " at " << c.at;
        }
        // The first reading and a change of track count as seeks too, while a firm reading that
        // replaces a provisional one does not. A reset takes the count back to 0.
        EXPECT_EQ(clock.seekCount(), s.seekCount) << s.name;
        EXPECT_EQ(clock.isPlaying(), s.playing) << s.name;
    }
}

TEST(PlaybackClock, OffsetAndReset) {
    PlaybackClock clock;
    clock.update("A", 10, true, 200, 100, false);
    clock.setOffset(0.5);
    EXPECT_DOUBLE_EQ(clock.lyricsTime(101), 11.5);
    clock.setOffset(-20);
    // The position is 11, so an offset of -20 would give -9 without the lower limit.
    EXPECT_DOUBLE_EQ(clock.lyricsTime(101), 0);  // never below 0
    EXPECT_EQ(*clock.trackID(), "A");
    EXPECT_DOUBLE_EQ(clock.duration(), 200);
    clock.reset();
    // Equality with a new clock covers the offset as well, so a reset must not keep the user's
    // shift.
    EXPECT_EQ(clock, PlaybackClock());
    EXPECT_DOUBLE_EQ(clock.offset(), 0);
    EXPECT_FALSE(clock.trackID());
}

TEST(PlaybackClock, QueriesAtOddTimesStayFinite) {
    PlaybackClock clock;
    // With a duration of 0 there is no upper clamp, so nothing but the clock's own handling keeps
    // the far times finite. This second reading also leaves a 0.3 s correction running.
    clock.update("A", 10, true, 0, 100, false);
    clock.update("A", 10.5, true, 0, 100.2, false);
    for (double t : {std::numeric_limits<double>::quiet_NaN(), -1e300, 1e300}) {
        EXPECT_TRUE(std::isfinite(clock.position(t))) << t;
    }
    // A moment that is not a number is answered with the anchor: 10.2, as predicted at the last
    // reading, with none of the correction fed in yet.
    EXPECT_NEAR(clock.position(std::numeric_limits<double>::quiet_NaN()), 10.2, 1e-9);
}

}  // namespace playbackclock_test
