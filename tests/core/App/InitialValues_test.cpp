#include <gtest/gtest.h>

#include <cctype>
#include <limits>

#include "core/App/InitialValues.h"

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
    EXPECT_EQ(IV::PeekQueue::nextID, 1);
    EXPECT_EQ(IV::LyricsCache::positiveLifetime, 90 * 86400.0);
    EXPECT_EQ(IV::LyricsCache::negativeLifetime, 86400.0);
}
