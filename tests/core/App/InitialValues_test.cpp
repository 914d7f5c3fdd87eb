#include <gtest/gtest.h>

#include <cctype>
#include <limits>

#include "core/App/InitialValues.h"
#include "core/Island/PeekQueue.h"
#include "core/Island/SideVolume.h"
#include "core/Island/SwipePager.h"
#include "core/Lyrics/PlaybackClock.h"

namespace initialvalues_test {

namespace IV = tolvin::InitialValues;

TEST(InitialValues, InfiniteTimesCompareOutsideEveryRealTime) {
    constexpr double lowest = std::numeric_limits<double>::lowest();
    constexpr double highest = std::numeric_limits<double>::max();
    for (double t : {IV::SwipePager::lastWheelStep, IV::BeatBars::lastBeat, IV::BeatDiduv::lastBeat}) {
        EXPECT_LT(t, lowest);
        EXPECT_LT(t, 0.0);
        EXPECT_FALSE(t - t == 0.0);  // not finite: a "time since" reads as not finite
    }
    EXPECT_GT(IV::LyricsGlassPoolFade::away, highest);
}

TEST(InitialValues, ColoursAreSixDigitHex) {
    for (auto hex : {IV::GlowSettings::defaultFirst, IV::GlowSettings::defaultSecond}) {
        ASSERT_EQ(hex.size(), 7u);
        EXPECT_EQ(hex[0], '#');
        for (char c : hex.substr(1)) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << hex;
    }
}

TEST(InitialValues, NeutralStartingPoints) {
    // A flat equalizer and an identity coefficient bank leave the sound untouched.
    for (double g : IV::EQSettings::customGains) EXPECT_EQ(g, 0.0);
    EXPECT_EQ(IV::EQSettings::customGains.size(), 10u);
    EXPECT_EQ(IV::EQCoefficientBank::b0, 1.0);
    EXPECT_EQ(IV::EQCoefficientBank::b1 + IV::EQCoefficientBank::b2 + IV::EQCoefficientBank::a1 +
                  IV::EQCoefficientBank::a2,
              0.0);
    EXPECT_EQ(IV::EQCoefficientBank::preamp, 1.0);
    // The processor starts at the end of its ramps, not in the middle of one.
    EXPECT_EQ(IV::EQProcessor::rampPosition, 512);
    EXPECT_EQ(IV::EQProcessor::levelPosition, 1024);
}

// The records that exist start where the table says, as their own new instances show.
TEST(InitialValues, NewRecordsStartFromTheTable) {
    const tolvin::PeekQueue queue(4);
    EXPECT_EQ(queue.nextID(), 1);
    EXPECT_EQ(queue.currentUntil(), 0);

    const tolvin::SwipePager pager(40, 0.3);
    EXPECT_EQ(pager.lastWheelStep, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(pager.travelX, 0);
    EXPECT_EQ(pager.travelY, 0);
    EXPECT_FALSE(pager.firedThisGesture);

    const tolvin::SideVolumeMotion motion;
    EXPECT_EQ(motion.velocity, 0);
    EXPECT_EQ(motion.glow, 0);
    EXPECT_EQ(motion.glowTarget, 0);

    const tolvin::PlaybackClock clock;
    EXPECT_EQ(clock.duration(), 0);
    EXPECT_EQ(clock.offset(), 0);
    EXPECT_EQ(clock.seekCount(), 0);
    EXPECT_FALSE(clock.isPlaying());
}

}  // namespace initialvalues_test
