/*
 * Checks the filter section at the base of the equaliser in three layers. design() turns a kind,
 * frequency, Q, gain and sample rate into five coefficients, magnitudeDB() evaluates their
 * response in closed form, and BiquadState::process() runs them sample by sample. Fixed reference
 * values pin the design, known points such as the centre and the corner pin the formula, and a
 * measured sine ties the running filter to that formula.
 */
#include "core/Audio/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace tolvin::biquad_test {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(BiquadKind, RawValuesRoundTripAndOthersGiveNone) {
    for (auto kind : allBiquadKinds) EXPECT_EQ(biquadKindFromRawValue(rawValue(kind)), kind);
    EXPECT_EQ(rawValue(BiquadKind::lowShelf), "lowShelf");
    // Matching is exact, so a capital letter is enough to give no kind.
    EXPECT_FALSE(biquadKindFromRawValue("LowShelf"));
    EXPECT_FALSE(biquadKindFromRawValue(""));
}

// Reference values computed independently from the cookbook formulas.
TEST(BiquadCoefficients, DesignOfEachShape) {
    struct Case {
        BiquadKind kind;
        double f, q, gain, rate;
        // Order b0, b1, b2, a1, a2, already divided by a0, which is why a0 is not stored. The
        // low-pass row shows it: at 0 Hz the gain is (b0 + b1 + b2) / (1 + a1 + a2) = 0.0576058 /
        // 0.0576058 = 1.
        BiquadCoefficients expected;
    } cases[] = {
        {BiquadKind::peaking, 1000, 1.4142135623730951, 6, 48000,
         {1.03148680269, -1.92015766053, 0.9052398226, -1.92015766053, 0.936726625293}},
        {BiquadKind::lowShelf, 100, 0.7071067811865475, -6, 48000,
         {0.996792425902, -1.97805914106, 0.981386696058, -1.97799943483, 0.978238828194}},
        {BiquadKind::highShelf, 10000, 0.7071067811865475, 4, 44100,
         {1.28394938931, -0.390278379928, 0.241323128461, -0.0368183848922, 0.171812522739}},
        {BiquadKind::lowPass, 2000, 0.7071067811865475, 0, 48000,
         {0.0144014403465, 0.028802880693, 0.0144014403465, -1.63299316186, 0.690598923241}},
        {BiquadKind::highPass, 200, 2.0, 0, 48000,
         {0.993328087985, -1.98665617597, 0.993328087985, -1.98631572891, 0.986996623028}},
    };
    for (const auto& c : cases) {
        const auto got = BiquadCoefficients::design(c.kind, c.f, c.q, c.gain, c.rate);
        SCOPED_TRACE(std::string(rawValue(c.kind)));
        // The references are rounded to about 12 digits, so 1e-10 leaves room for that rounding
        // and little else.
        EXPECT_NEAR(got.b0, c.expected.b0, 1e-10);
        EXPECT_NEAR(got.b1, c.expected.b1, 1e-10);
        EXPECT_NEAR(got.b2, c.expected.b2, 1e-10);
        EXPECT_NEAR(got.a1, c.expected.a1, 1e-10);
        EXPECT_NEAR(got.a2, c.expected.a2, 1e-10);
        EXPECT_TRUE(got.isStable());
    }
}

TEST(BiquadCoefficients, InvalidInputDesignsIdentity) {
    // Each row is frequency, Q, gain, rate. A rate that is not positive, or any value that is not
    // finite, gives the identity filter; finite values out of range are limited instead, as the
    // next test shows.
    const double bad[][4] = {{1000, 1, 3, 0},   {1000, 1, 3, -48000}, {1000, 1, 3, nan}, {inf, 1, 3, 48000},
                             {nan, 1, 3, 48000}, {1000, nan, 3, 48000}, {1000, inf, 3, 48000}, {1000, 1, nan, 48000},
                             {1000, 1, -inf, 48000}};
    for (const auto& b : bad)
        EXPECT_EQ(BiquadCoefficients::design(BiquadKind::peaking, b[0], b[1], b[2], b[3]), BiquadCoefficients::identity);
}

TEST(BiquadCoefficients, FrequencyAndQAreKeptInRange) {
    const auto k = BiquadKind::peaking;
    EXPECT_EQ(BiquadCoefficients::design(k, 0.3, 1, 6, 48000), BiquadCoefficients::design(k, 1, 1, 6, 48000));
    // The upper limit is 0.49 × rate, here 0.49 × 48000 = 23520, just below half the rate. Exact
    // equality holds because both calls compute from the same limited input.
    EXPECT_EQ(BiquadCoefficients::design(k, 30000, 1, 6, 48000), BiquadCoefficients::design(k, 23520, 1, 6, 48000));
    for (double q : {0.0, -3.0, 0.05})
        EXPECT_EQ(BiquadCoefficients::design(k, 1000, q, 6, 48000), BiquadCoefficients::design(k, 1000, 0.05, 6, 48000));
    // Shows that 0.05 is the lower limit itself: 0.06 must still make a difference.
    EXPECT_NE(BiquadCoefficients::design(k, 1000, 0.06, 6, 48000), BiquadCoefficients::design(k, 1000, 0.05, 6, 48000));
    // A rate so low that 0.49 × rate is below 1 Hz: the upper limit wins and the design stays finite.
    const auto low = BiquadCoefficients::design(BiquadKind::lowPass, 100, 1, 0, 1.5);
    EXPECT_TRUE(std::isfinite(low.b0) && std::isfinite(low.a1));
}

TEST(BiquadCoefficients, MagnitudeResponse) {
    for (auto kind : {BiquadKind::peaking, BiquadKind::lowShelf, BiquadKind::highShelf}) {
        // With no gain the numerator equals the denominator. The coefficients are not those of
        // identity, but the response is flat up to rounding.
        const auto flat = BiquadCoefficients::design(kind, 500, 0.7, 0, 48000);
        for (double f : {20.0, 500.0, 9000.0, 23000.0}) EXPECT_NEAR(flat.magnitudeDB(f, 48000), 0, 1e-9);
    }
    for (double f : {0.0, 100.0, 24000.0}) EXPECT_EQ(BiquadCoefficients::identity.magnitudeDB(f, 48000), 0);
    // A low-pass has a true zero at half the rate and a high-pass at 0 Hz, where a plain logarithm
    // would give minus infinity. The result stops at -240 dB, an amplitude of 1e-12.
    EXPECT_EQ(BiquadCoefficients::design(BiquadKind::lowPass, 1000, 0.7, 0, 48000).magnitudeDB(24000, 48000), -240);
    EXPECT_EQ(BiquadCoefficients::design(BiquadKind::highPass, 1000, 0.7, 0, 48000).magnitudeDB(0, 48000), -240);

    // "at" is the frequency measured, separate from the design frequency f. With Q = 1/√2 the pass
    // filters are at 20·log10(1/√2) = -3.0103 dB at their corner.
    const struct {
        BiquadKind kind;
        double f, q, gain, at, db;
    } values[] = {
        {BiquadKind::peaking, 1000, 1.4142135623730951, 6, 1000, 6},      // centre: the full gain
        {BiquadKind::peaking, 1000, 1.4142135623730951, -9, 1000, -9},
        {BiquadKind::lowShelf, 100, 0.7071067811865475, 8, 5, 8},         // deep in the shelf
        {BiquadKind::lowShelf, 100, 0.7071067811865475, 8, 100, 4},       // half the gain at the corner
        {BiquadKind::highShelf, 5000, 0.7071067811865475, -6, 5000, -3},
        {BiquadKind::lowPass, 1000, 0.7071067811865475, 0, 1000, -3.0103}, // Butterworth corner
        {BiquadKind::highPass, 1000, 0.7071067811865475, 0, 1000, -3.0103},
        {BiquadKind::lowPass, 1000, 0.7071067811865475, 0, 10, 0},
    };
    for (const auto& v : values)
        EXPECT_NEAR(BiquadCoefficients::design(v.kind, v.f, v.q, v.gain, 48000).magnitudeDB(v.at, 48000), v.db, 0.01)
            << rawValue(v.kind) << " at " << v.at;
}

TEST(BiquadCoefficients, StabilityTest) {
    const struct {
        double a1, a2;
        // Stable means both poles lie inside the unit circle: |a2| < 1 and |a1| < 1 + a2. With a2
        // = 0.5 the limit for a1 is 1.5, so 1.5 itself fails and 1.49 passes. NaN must count as
        // unstable.
        bool stable;
    } cases[] = {{0, 0, true}, {0, 1, false}, {0, -1, false}, {1.5, 0.5, false}, {-1.5, 0.5, false},
                 {1.49, 0.5, true}, {-1.9, 0.95, true}, {0, 0.999, true}, {nan, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ((BiquadCoefficients{1, 0, 0, c.a1, c.a2}.isStable()), c.stable) << c.a1 << ", " << c.a2;
}

TEST(BiquadState, IdentityPassesSamplesAndKeepsRegistersAtZero) {
    BiquadState state;
    for (double x : {0.5, -1.0, 3.25, 0.0}) EXPECT_EQ(state.process(x, BiquadCoefficients::identity), x);
    // With b1, b2, a1 and a2 all zero nothing is carried to the next sample, so the state still
    // equals a new one.
    EXPECT_EQ(state, BiquadState{});
}

// The update rule and the closed-form response agree: a steady sine comes out scaled by the
// formula's magnitude.
TEST(BiquadState, SteadySineMatchesTheMagnitudeFormula) {
    const double rate = 48000;
    const auto c = BiquadCoefficients::design(BiquadKind::peaking, 1000, 1.4142135623730951, 9, rate);
    for (double f : {200.0, 1000.0, 3000.0}) {
        // A new state for each tone, so that the ringing of the previous one does not leak into
        // the measurement.
        BiquadState state;
        double squares = 0;  // over the last 24000 samples, whole periods of every test tone
        for (int n = 0; n < 48000; ++n) {
            const double y = state.process(std::sin(2 * std::numbers::pi * f * n / rate), c);
            // The first half second is left out so that the start-up transient has died away. The
            // rest holds 100, 500 and 1500 whole periods of the three tones.
            if (n >= 24000) squares += y * y;
        }
        // The mean square of a sine of amplitude A is A²/2, hence the factor 2. The input has
        // amplitude 1, so the output amplitude is the gain itself.
        const double amplitude = std::sqrt(2 * squares / 24000);
        EXPECT_NEAR(20 * std::log10(amplitude), c.magnitudeDB(f, rate), 0.001) << f;
    }
}

}  // namespace
}  // namespace tolvin
