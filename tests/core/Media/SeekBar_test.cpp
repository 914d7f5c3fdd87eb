/*
 * Checks how a seek bar turns a track length and a seekable flag into fractions, positions, seek
 * targets and time labels. Construction comes first and matters most: an unusable length becomes 0
 * and switches seeking off, and the later results follow from those two values. Methods for
 * display clamp odd input and always give something to show, while those that name a place to seek
 * to give nullopt when seeking is off or the input is not finite. Snapshots built by a helper feed
 * the constructor and the tick calculation.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Media/SeekBar.h"

namespace seekbar_test {

using namespace tolvin;
using platform::Date;

namespace {
const double nan_ = std::nan("");

PlaybackSnapshot withDuration(double d, double position = 0) {
    PlaybackSnapshot s;
    s.app = PlayerApp::music;
    s.state = PlaybackState::playing;
    Track t;
    t.id = "x";
    t.duration = d;
    s.track = t;
    s.position = position;
    // The fixed capture time lets the tick test work out its expected dates by hand.
    s.capturedAt = Date{5000};
    return s;
}
}  // namespace

TEST(SeekBar, Construction) {
    struct Case { double d; bool flag; double duration; bool canSeek; };
    const Case cases[] = {
        {200, true, 200, true}, {200, false, 200, false}, {0, true, 0, false}, {-4, true, 0, false},
        {nan_, true, 0, false}, {INFINITY, true, 0, false}, {0.5, true, 0.5, true},
    };
    for (const auto& c : cases) {
        SeekBar b(c.d, c.flag);
        EXPECT_EQ(b.duration, c.duration) << c.d;
        EXPECT_EQ(b.canSeek, c.canSeek) << c.d;
    }
    EXPECT_EQ(SeekBar(std::optional<PlaybackSnapshot>()), SeekBar(0, false));
    auto trackless = withDuration(200);
    // A snapshot without a track gives the same bar as no snapshot, even though its state is
    // playing.
    trackless.track.reset();
    EXPECT_EQ(SeekBar(trackless), SeekBar(0, false));
    EXPECT_EQ(SeekBar(withDuration(200)), SeekBar(200, true));
    EXPECT_EQ(SeekBar(withDuration(nan_)), SeekBar(0, false));
    EXPECT_EQ(SeekBar(withDuration(-INFINITY)), SeekBar(0, false));
    EXPECT_TRUE(SeekBar(200, false).hasLength());
    EXPECT_FALSE(SeekBar(0, false).hasLength());
}

TEST(SeekBar, FractionsAndPositions) {
    SeekBar bar(200, true), live(0, false);
    EXPECT_EQ(bar.fraction(50), 0.25);
    EXPECT_EQ(bar.fraction(-5), 0);
    EXPECT_EQ(bar.fraction(500), 1);
    EXPECT_EQ(bar.fraction(nan_), 0);
    // Infinity goes to 0 and not to the end, although a large finite value such as 500 gives 1.
    EXPECT_EQ(bar.fraction(INFINITY), 0);
    EXPECT_EQ(live.fraction(75), 0);

    EXPECT_EQ(bar.position(0.25), 50);
    EXPECT_EQ(bar.position(1.5), 200);
    EXPECT_EQ(bar.position(-1.0), 0);
    EXPECT_EQ(bar.position(nan_), 0);
    EXPECT_EQ(live.position(0.5), 0);

    // The second argument is the width that the first is measured against: 25 of 100 is a quarter,
    // and a quarter of 200 is 50. A width of zero or less gives 0, which avoids the division.
    EXPECT_EQ(bar.position(25.0, 100.0), 50);
    EXPECT_EQ(bar.position(25.0, 0.0), 0);
    EXPECT_EQ(bar.position(25.0, -10.0), 0);
    EXPECT_EQ(bar.position(250.0, 100.0), 200);
    EXPECT_EQ(bar.position(INFINITY, 100.0), 0);
}

TEST(SeekBar, TargetsAndSteps) {
    SeekBar bar(200, true);
    // Targets stay one second short of the end, so 250 becomes 199 on a bar of 200.
    EXPECT_EQ(bar.target(250), 199);
    EXPECT_EQ(bar.target(-3), 0);
    EXPECT_EQ(bar.target(50), 50);
    EXPECT_EQ(bar.target(nan_), std::nullopt);
    EXPECT_EQ(bar.target(INFINITY), std::nullopt);
    EXPECT_EQ(SeekBar(200, false).target(50), std::nullopt);
    EXPECT_EQ(SeekBar(0, true).target(0), std::nullopt);

    // A step is 10 seconds and then follows the limits of target: 195 + 10 = 205 becomes 199, and
    // 5 - 10 = -5 becomes 0.
    EXPECT_EQ(bar.stepped(195, true), 199);
    EXPECT_EQ(bar.stepped(5, false), 0);
    EXPECT_EQ(bar.stepped(100, true), 110);
    EXPECT_EQ(bar.stepped(100, false), 90);
    EXPECT_EQ(bar.stepped(nan_, true), std::nullopt);
    EXPECT_EQ(bar.stepped(1.7e308, true), 199);  // huge but finite
    EXPECT_EQ(SeekBar(200, false).stepped(100, true), std::nullopt);

    SeekBar tiny(0.5, true);
    EXPECT_TRUE(tiny.canSeek);
    // One second before the end would be -0.5 here, so the upper limit must not drop below 0 and
    // each target is 0.
    EXPECT_EQ(tiny.target(0.4), 0);
    EXPECT_EQ(tiny.target(100), 0);
    EXPECT_EQ(tiny.stepped(0, true), 0);
}

TEST(SeekBar, LabelTexts) {
    struct Case { double duration; double position; const char* elapsed; const char* remaining; };
    // Elapsed time is rounded down and remaining time is counted from it: 65.4 shows 1:05 and
    // leaves 2:15. Infinity shows the end here, unlike in fraction, and NaN shows the start.
    const Case cases[] = {
        {200, 0, "0:00", "-3:20"},       {200, -5, "0:00", "-3:20"},  {200, 199.2, "3:19", "-0:01"},
        {200, 250, "3:20", "-0:00"},     {0, 75, "1:15", "Live"},     {4000, 3725, "1:02:05", "-4:35"},
        {200, 65.4, "1:05", "-2:15"},    {200, nan_, "0:00", "-3:20"}, {200, INFINITY, "3:20", "-0:00"},
    };
    for (const auto& c : cases) {
        SeekBar bar(c.duration, true);
        EXPECT_EQ(bar.elapsedText(c.position), c.elapsed) << c.duration << "/" << c.position;
        EXPECT_EQ(bar.remainingText(c.position), c.remaining) << c.duration << "/" << c.position;
    }
    EXPECT_EQ(SeekBar(200, true).accessibilityValue(65.4), "1:05 of 3:20");
    EXPECT_EQ(SeekBar(200, true).accessibilityValue(500), "3:20 of 3:20");
    EXPECT_EQ(SeekBar(200, true).accessibilityValue(-2), "0:00 of 3:20");
    EXPECT_EQ(SeekBar(0, false).accessibilityValue(75), "1:15, live");
    EXPECT_EQ(SeekBar(0, false).accessibilityValue(-75), "0:00, live");
}

TEST(SeekBar, TickStart) {
    auto s = withDuration(200, 12.3);
    // The start is moved back by the fraction of the position, 0.3 for 12.3, so one-second ticks
    // from there fall on whole seconds of playback. A whole or NaN position moves nothing.
    EXPECT_NEAR(SeekBar::tickStart(s).secondsSince1970, 5000 - 0.3, 1e-9);
    s.position = 12;
    EXPECT_EQ(SeekBar::tickStart(s), Date{5000});
    s.position = nan_;
    EXPECT_EQ(SeekBar::tickStart(s), Date{5000});
}

}  // namespace seekbar_test
