#include <gtest/gtest.h>

#include <limits>

#include "platform/audio/RateCorrection.h"

namespace platform::rate_correction_test {

// Fills from `from` to `to` in steps of 1 ms, as a drifting clock fills a buffer.
std::vector<double> creeping(double from, double to) {
    std::vector<double> out;
    for (double f = from; f <= to; f += 0.001) out.push_back(f);
    out.insert(out.end(), 100, to);
    return out;
}

TEST(RateCorrection, SteersTowardsTheSettledFillWithinHalfAPercent) {
    struct Case {
        const char* name;
        std::vector<double> readings;  // fills in seconds, from the target of 100 ms
        std::uint32_t expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"on target", {0.100, 0.100}, 48000},
        // Creeping up by 10 ms over a few seconds: 10 ms over asks 100 ppm more (a tenth of each
        // reading is averaged in).
        {"fuller: faster", std::vector<double>(200, 0.110), 48005},
        {"emptier: slower", std::vector<double>(200, 0.090), 47995},
        {"creeping far too full: +0.5 % at most", creeping(0.100, 2.0), 48240},
        {"a jump is the new target", {0.100, 0.300, 0.300}, 48000},
        {"not finite or negative: ignored", {nan, inf, -0.5}, 48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RateCorrection correction{.nominal = 48000, .target = 0.100, .average = 0.100};
        std::uint32_t rate = correction.current();
        for (double fill : c.readings) rate = correction.next(fill);
        EXPECT_EQ(rate, c.expected);
    }
}

TEST(RateCorrection, TakesTheTargetFromTheSettledStreamAndNeedsARate) {
    RateCorrection correction{.nominal = 44100};
    for (int i = 0; i < RateCorrection::settleReadings - 1; ++i) {
        EXPECT_EQ(correction.next(0.002 + 0.001 * i), 44100u);  // filling up: no target yet
        EXPECT_FALSE(correction.target);
    }
    EXPECT_EQ(correction.next(0.012), 44100u);
    ASSERT_TRUE(correction.target);
    EXPECT_EQ(*correction.target, *correction.average);
    std::uint32_t rate = 0;
    for (double fill : creeping(0.012, 0.040)) rate = correction.next(fill);
    EXPECT_GT(rate, 44100u);

    RateCorrection none;
    EXPECT_EQ(none.next(0.01), 0u);
    EXPECT_EQ(none.current(), 0u);
}

}  // namespace platform::rate_correction_test
