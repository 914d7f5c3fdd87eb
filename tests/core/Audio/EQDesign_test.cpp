/*
 * Covers the step from equaliser settings to what the audio code runs and the interface draws.
 * EQDesign::bank() designs one biquad per band and stores the coefficients by lane in an
 * EQCoefficientBank, next to a linear preamp and a band count. mix() blends two banks,
 * responseDB() gives the response of bands and preamp together, and curve() samples it over
 * frequency. Lanes without an effective band hold the identity filter, which many of the checks
 * rely on.
 */
#include "core/Audio/EQDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvin::eqdesign_test {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(EQCoefficientBank, IdentityLanesAndSubscript) {
    const EQCoefficientBank bank;
    EXPECT_EQ(bank, EQCoefficientBank::identity);
    for (int i = 0; i < EQCoefficientBank::capacity; ++i) EXPECT_EQ(bank[i], BiquadCoefficients::identity);
    EXPECT_EQ(bank.preamp, 1);
    EXPECT_EQ(bank.bandCount, 0);

    EQCoefficientBank b;
    b.set(7, {1, 2, 3, 4, 5});
    EXPECT_EQ(b[7], (BiquadCoefficients{1, 2, 3, 4, 5}));
    EXPECT_EQ(b.b2[7], 3);  // lane 7 of the b2 vector
    EXPECT_EQ(b[6], BiquadCoefficients::identity);
    // set() writes one lane and nothing else: bandCount stays 0, so whoever fills a bank has to
    // set the count as well.
    EXPECT_EQ(b.preamp, 1);
    EXPECT_EQ(b.bandCount, 0);
    EXPECT_NE(b, bank);
}

// Lane i of the bank is band i designed alone, for every preset.
TEST(EQDesign, BankLayoutIsOneBandPerLane) {
    for (const auto& preset : EQPreset::builtIn()) {
        EQSettings s;
        s.select(preset);
        const auto bank = EQDesign::bank(s, 48000);
        EXPECT_EQ(bank.bandCount, 10);
        EXPECT_NEAR(bank.preamp, std::pow(10.0, preset.preamp / 20), 1e-15);
        for (int i = 0; i < 16; ++i) {
            // The bank has 16 lanes but the layout only 10 bands. min() keeps the index valid for
            // lanes 10 to 15, where the band is not used because identity is expected.
            const auto& band = EQLayout::bands[static_cast<std::size_t>(std::min(i, 9))];
            // A gain of 0 has to give exact identity. Designing it would yield a flat filter with
            // other coefficients, and this comparison would fail.
            const auto expected = i < 10 && preset.gains[static_cast<std::size_t>(i)] != 0
                                      ? BiquadCoefficients::design(band.kind, band.frequency, band.q,
                                                                   preset.gains[static_cast<std::size_t>(i)], 48000)
                                      : BiquadCoefficients::identity;
            EXPECT_EQ(bank[i], expected) << preset.id << " lane " << i;
        }
    }
    auto flat = EQCoefficientBank::identity;
    // Bands at zero gain still count, so flat settings differ from the identity bank in this one
    // field.
    flat.bandCount = 10;
    EXPECT_EQ(EQDesign::bank(EQSettings(), 48000), flat);
}

TEST(EQDesign, PreampAndDegenerateInputs) {
    const struct {
        double db, linear;
    } preamps[] = {{-6, 0.501187233627}, {-20, 0.251188643151}, {nan, 1}, {15, 3.98107170553}, {0, 1}};
    for (auto p : preamps)
        EXPECT_NEAR(EQDesign::bank(EQLayout::flat, p.db, 48000, EQLayout::bands).preamp, p.linear, 1e-11) << p.db;

    auto tiny = EQLayout::flat;
    // Half a millionth of a dB is treated as no gain at all, in the bank and in the response
    // alike.
    tiny[4] = 0.0000005;
    EXPECT_EQ(EQDesign::bank(tiny, 0, 48000, EQLayout::bands)[4], BiquadCoefficients::identity);
    EXPECT_EQ(EQDesign::responseDB(tiny, 0, 500, 48000, EQLayout::bands), 0);

    // No filter can be designed at rate 0, but preamp and band count do not depend on the rate and
    // are kept.
    const auto zeroRate = EQDesign::bank(EQPreset::bassBoost.gains, -6, 0, EQLayout::bands);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(zeroRate[i], BiquadCoefficients::identity);
    EXPECT_EQ(zeroRate.bandCount, 10);
    EXPECT_NEAR(zeroRate.preamp, 0.501187233627, 1e-11);

    std::vector<EQBand> twenty(20, EQBand{1000, BiquadKind::peaking, 1});
    const auto wide = EQDesign::bank(std::vector<double>(20, 3.0), 0, 48000, twenty);
    // The count stops at the 16 lanes although 20 bands came in. Filters appear only in the first
    // ten lanes, even with a gain of 3 for each band.
    EXPECT_EQ(wide.bandCount, 16);
    EXPECT_NE(wide[9], BiquadCoefficients::identity);
    for (int i = 10; i < 16; ++i) EXPECT_EQ(wide[i], BiquadCoefficients::identity);

    const auto empty = EQDesign::bank(EQPreset::vocal.gains, -4, 48000, {});
    EXPECT_EQ(empty.bandCount, 0);
    // With no bands the surplus gains are ignored and the preamp alone remains.
    EXPECT_EQ(EQDesign::responseDB({1, 2}, -4, 1000, 48000, {}), -4);
}

TEST(EQCoefficientBank, MixIsLinearPerLane) {
    auto a = EQDesign::bank(EQPreset::bassBoost.gains, -6, 48000, EQLayout::bands);
    auto b = EQDesign::bank(EQPreset::treble.gains, 3, 48000, EQLayout::bands);
    // Makes the two counts differ. Both count checks below have a as their end point, once as
    // first and once as second argument, so its 10 must come through.
    b.bandCount = 4;
    EXPECT_EQ(EQCoefficientBank::mix(a, b, 0).b1[0], a.b1[0]);
    EXPECT_EQ(EQCoefficientBank::mix(a, b, 0).preamp, a.preamp);
    EXPECT_EQ(EQCoefficientBank::mix(a, b, 1).a2[9], b.a2[9]);
    EXPECT_EQ(EQCoefficientBank::mix(a, b, 1).preamp, b.preamp);
    EXPECT_EQ(EQCoefficientBank::mix(a, b, 0).bandCount, 10);
    EXPECT_EQ(EQCoefficientBank::mix(b, a, 1).bandCount, 10);
    const auto half = EQCoefficientBank::mix(a, b, 0.5);
    // Compared within a few units in the last place, since blending and averaging may round
    // differently.
    for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(half.a1[i], (a.a1[i] + b.a1[i]) / 2);
}

TEST(EQDesign, ResponseCurveOfThePresets) {
    // Reference values evaluated independently from H(e^jw) of each designed section.
    const struct {
        const EQPreset* preset;
        double at, db;
    } values[] = {
        {&EQPreset::flat, 1000, 0},
        {&EQPreset::bassBoost, 20, -0.4742},
        {&EQPreset::bassBoost, 1000, -5.6880},
        {&EQPreset::treble, 16000, -2.6060},
        {&EQPreset::vocal, 2000, 0.4412},
        {&EQPreset::loudness, 8000, -1.4076},
        {&EQPreset::loudness, 200, -3.6975},
    };
    for (const auto& v : values)
        EXPECT_NEAR(EQDesign::responseDB(v.preset->gains, v.preset->preamp, v.at, 48000, EQLayout::bands), v.db, 6e-5)
            << v.preset->id << " at " << v.at;
    // With flat gains only the preamp is left, the same at every frequency.
    for (double f : {20.0, 700.0, 19000.0})
        EXPECT_NEAR(EQDesign::responseDB(EQLayout::flat, -3, f, 48000, EQLayout::bands), -3, 1e-12);

    const auto two = EQDesign::curve(EQPreset::vocal.gains, -4, 2, 48000);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[0].frequency, 20, 1e-9);
    EXPECT_NEAR(two[1].frequency, 20000, 1e-9);
    // A curve needs two end points, so a count below 2 gives no points at all.
    EXPECT_TRUE(EQDesign::curve(EQLayout::flat, 0, 1, 48000).empty());
    EXPECT_TRUE(EQDesign::curve(EQLayout::flat, 0, 0, 48000).empty());
    const auto many = EQDesign::curve(EQPreset::loudness.gains, -4.5, 7, 48000);
    ASSERT_EQ(many.size(), 7u);
    // Points are spaced evenly on a logarithmic axis, both ends included. Seven points make six
    // steps over three decades, so index 2 is 20 × 10^(3 × 2/6) = 200 Hz.
    EXPECT_NEAR(many[2].frequency, 200, 1e-9);
    EXPECT_NEAR(many[2].db, EQDesign::responseDB(EQPreset::loudness.gains, -4.5, many[2].frequency, 48000, EQLayout::bands), 1e-12);
}

TEST(EQDesign, AxisPosition) {
    EXPECT_NEAR(EQDesign::axisPosition(20), 0, 1e-15);
    // The position is log10(f / 20) / 3, as 20 Hz to 20 kHz spans three decades: 200 Hz gives 1/3.
    EXPECT_NEAR(EQDesign::axisPosition(200), 1.0 / 3, 1e-15);
    EXPECT_NEAR(EQDesign::axisPosition(2000), 2.0 / 3, 1e-15);
    EXPECT_NEAR(EQDesign::axisPosition(20000), 1, 1e-15);
    EXPECT_EQ(EQDesign::axisPosition(1), -0.4336766652213271);
    // Frequencies below 1 Hz are raised to 1 before the logarithm, so -5 gives log10(1/20) / 3
    // like the line above instead of NaN. The result itself is not limited to 0.
    EXPECT_EQ(EQDesign::axisPosition(-5), -0.4336766652213271);
}

}  // namespace
}  // namespace tolvin
