#include "core/Audio/EQEditorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Audio/EQSettings.h"

namespace tolvin::eqeditormath_test {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(EQGainVector, ArithmeticOverTheLongerList) {
    const EQGainVector a{{1, 2, 3}}, b{{10, 20}};
    EXPECT_EQ((a + b).values, (std::vector<double>{11, 22, 3}));
    EXPECT_EQ((b - a).values, (std::vector<double>{9, 18, -3}));
    EXPECT_EQ(a.scaled(-2).values, (std::vector<double>{-2, -4, -6}));
    EXPECT_DOUBLE_EQ(a.magnitudeSquared(), 14);
    EXPECT_TRUE(EQGainVector::zero().values.empty());
    EXPECT_EQ(a + EQGainVector::zero(), a);
    EXPECT_NE(a, (EQGainVector{{1, 2, 3, 0}}));
}

// Ten octave bands from 32 Hz: the axis runs half an octave either side of the outer bands.
TEST(EQAxis, BandsSitMidColumnAndTheEndsAreHalfAnOctaveOut) {
    EXPECT_DOUBLE_EQ(EQAxis::lowest(), 32);
    EXPECT_DOUBLE_EQ(EQAxis::columns(), 10);
    EXPECT_NEAR(EQAxis::frequency(0), 32 / std::sqrt(2.0), 1e-9);           // 22.6 Hz
    EXPECT_NEAR(EQAxis::frequency(1), 32 * 512 * std::sqrt(2.0), 1e-6);     // 23.2 kHz
    EXPECT_NEAR(EQAxis::frequency(0), 22.6, 0.05);
    EXPECT_NEAR(EQAxis::frequency(1), 23170, 5);
    for (int i = 0; i < int(EQLayout::bands.size()); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(EQAxis::position(EQLayout::bands[i].frequency), (i + 0.5) / 10, 0.01);
    }
    EXPECT_NEAR(EQAxis::position(EQAxis::frequency(0.37)), 0.37, 1e-12);
}

TEST(EQAxis, DecibelHeightsInThe112PointPanel) {
    const platform::Rect r{0, 0, 300, 112};
    struct Row { double db, y; } rows[] = {
        {0, 56}, {12, 8}, {-12, 104}, {6, 32}, {13, 4}, {20, 4}, {-40, 108}, {nan, 56}, {inf, 56},
    };
    for (auto row : rows) {
        SCOPED_TRACE(row.db);
        EXPECT_NEAR(EQAxis::y(row.db, r), row.y, 1e-9);
    }
}

TEST(EQAxis, PointsFollowTheBandResponse) {
    const platform::Rect r{10, 20, 300, 112};
    EXPECT_TRUE(EQAxis::points(EQLayout::flat, r, 0).empty());
    auto flat = EQAxis::points(EQLayout::flat, r, 120);
    ASSERT_EQ(flat.size(), 120u);
    EXPECT_DOUBLE_EQ(flat.front().x, 10);
    EXPECT_DOUBLE_EQ(flat.back().x, 310);
    for (auto p : flat) EXPECT_NEAR(p.y, r.midY(), 1e-9);
    // Every band at +12 sums past +13 somewhere in the middle: drawn flat at the top limit.
    auto loud = EQAxis::points(std::vector<double>(10, 12), r, 120);
    EXPECT_NEAR(loud[60].y, r.minY() + 4, 1e-9);
    // A lone band at the 1 kHz column peaks there, above the zero line.
    std::vector<double> one(10, 0);
    one[5] = 6;
    EXPECT_NEAR(EQAxis::drawnDB(one, 1000), 6, 0.05);
    // Bad gains give a flat curve, never NaN.
    for (auto p : EQAxis::points({nan, inf, -inf}, r, 12)) EXPECT_TRUE(std::isfinite(p.y));
}

TEST(EQFader, Texts) {
    struct Row { double gain; const char* text; const char* value; bool zero; } rows[] = {
        {3, "+3", "+3.0 dB", false},
        {2.5, "+2.5", "+2.5 dB", false},
        {-12, "\u221212", "\u221212.0 dB", false},
        {0.04, "0", "0 dB", true},
        {-0.04, "0", "0 dB", true},
        {0.05, "+0.1", "+0.1 dB", false},  // %+.1f of 0.05 rounds the binary value up
        {-1.5, "\u22121.5", "\u22121.5 dB", false},
        {nan, "0", "0 dB", true},
    };
    for (auto row : rows) {
        SCOPED_TRACE(row.gain);
        EXPECT_EQ(EQFader::gainText(row.gain), row.text);
        EXPECT_EQ(EQFader::accessibilityValue(row.gain), row.value);
        EXPECT_EQ(EQFader::readsZero(row.gain), row.zero);
    }
}

// The fader inside the editor is 122 points high: 106 points of travel.
TEST(EQFader, KnobAndRelativeDragInHalfDecibels) {
    EXPECT_DOUBLE_EQ(EQFader::knobY(12, 122), 8);
    EXPECT_DOUBLE_EQ(EQFader::knobY(-12, 122), 114);
    EXPECT_DOUBLE_EQ(EQFader::knobY(0, 122), 61);
    struct Row { double start, dy, expected; } rows[] = {
        {0, -53, 12},        // half the travel up is +12 dB
        {0, 53, -12},
        {0, -2.2, 0.5},      // 0.498 dB snaps to 0.5
        {0, -2.0, 0.5},      // 0.453 dB too
        {0, -1.0, 0},        // 0.226 dB snaps back to 0
        {3, 0, 3},
        {0.3, 0, 0.5},       // a value set elsewhere snaps at the first movement
        {0.2, 0, 0},
        {-0.25, 0, -0.5},    // halves away from zero
        {11.5, -200, 12},    // held to the range
        {-11, 200, -12},
        {nan, 0, 0},
        {0, nan, 0},
    };
    for (auto row : rows) {
        SCOPED_TRACE(testing::Message() << row.start << " " << row.dy);
        EXPECT_DOUBLE_EQ(EQFader::dragged(row.start, row.dy, 122), row.expected);
    }
    // A fader with no travel counts one point as half the range.
    EXPECT_DOUBLE_EQ(EQFader::dragged(0, -0.5, 10), 6);
}

TEST(EQFader, AccessibilityStepsAreWholeDecibels) {
    EXPECT_DOUBLE_EQ(EQFader::incremented(11.5), 12);
    EXPECT_DOUBLE_EQ(EQFader::incremented(12), 12);
    EXPECT_DOUBLE_EQ(EQFader::incremented(0.3), 1.3);
    EXPECT_DOUBLE_EQ(EQFader::decremented(-11.5), -12);
    EXPECT_DOUBLE_EQ(EQFader::decremented(2), 1);
}

TEST(EQResponseName, BuiltInPresetsByExactGains) {
    for (const auto& preset : EQPreset::builtIn()) EXPECT_EQ(eqResponseName(preset.gains), preset.name);
    auto nearly = EQPreset::bassBoost.gains;
    nearly[9] += 0.5;
    EXPECT_EQ(eqResponseName(nearly), "Custom");
    auto shorter = EQPreset::flat.gains;
    shorter.pop_back();
    EXPECT_EQ(eqResponseName(shorter), "Custom");
}

}  // namespace
}  // namespace tolvin::eqeditormath_test
