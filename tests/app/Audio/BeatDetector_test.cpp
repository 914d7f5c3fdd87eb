/*
 * Feeds synthetic signals at 48 kHz to the beat detector: decaying kicks, steady tones, silence,
 * noise and non-finite samples. kicks() renders a train at a given tempo, and feed() pushes a
 * signal through one detector in batches, gathering the beats of all calls and, if asked, the
 * tempo after each. A detector carries state from call to call, so the tests build fresh ones for
 * the signals they compare. Expected times follow from sample positions, with a hop of 512 samples
 * (about 10.7 ms) as the detector's step.
 */
#include "app/Audio/BeatDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace tolvin::beatdetector_test {
namespace {

constexpr double rate = 48000;

// The glow's demo kick: a decaying tone falling from 90 Hz to about 50 Hz, 0.2 s long.
std::vector<float> kicks(double bpm, double seconds) {
    // A whole number of samples, so the train never drifts: 2,880,000 is 60 s at 48 kHz, giving
    // 24,000 samples (0.5 s) at 120 bpm and 22,500 at 128. It must change together with `rate`.
    const auto period = static_cast<std::int64_t>(std::floor(2'880'000 / bpm));
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(static_cast<std::int64_t>(i) % period) / rate;
        out[i] = t < 0.2 ? static_cast<float>(0.6 * std::exp(-18 * t) *
                                              std::sin(2 * std::numbers::pi * t * (50 + 40 * std::exp(-30 * t))))
                         : 0.0f;
    }
    return out;
}

// `batch` must be above zero or the loop would never advance; the last batch is whatever remains.
// `tempos` gets one entry per call, so an index into it stands for a time in the stream.
std::vector<Beat> feed(BeatDetector& d, const std::vector<float>& samples, std::size_t batch,
                       std::vector<std::optional<double>>* tempos = nullptr) {
    std::vector<Beat> beats;
    for (std::size_t at = 0; at < samples.size(); at += batch) {
        const auto a = d.process(std::span(samples).subspan(at, std::min(batch, samples.size() - at)));
        beats.insert(beats.end(), a.beats.begin(), a.beats.end());
        if (tempos) tempos->push_back(a.tempo);
    }
    return beats;
}

TEST(BeatDetector, AnIncompleteHopGivesTheDefaultsButCountsTowardTheNextHop) {
    BeatDetector d(rate);
    const std::vector<float> few{0.1f, -0.7f, 0.3f};
    const auto a = d.process(few);
    EXPECT_TRUE(a.beats.empty());
    EXPECT_EQ(a.level, 0);
    EXPECT_EQ(a.bass, 0);
    EXPECT_TRUE(a.isSilent);
    EXPECT_FLOAT_EQ(a.peak, 0.7);
    EXPECT_FALSE(a.tempo);
    EXPECT_EQ(d.time(), 0);
    // 3 + 509 samples make exactly one hop, so the clock moves only now. The RMS over those 512
    // samples is about 0.4997.
    const auto rest = d.process(std::vector<float>(509, 0.5f));
    EXPECT_DOUBLE_EQ(d.time(), 512 / rate);
    EXPECT_GT(rest.level, 0.49);
    EXPECT_FALSE(rest.isSilent);
    EXPECT_EQ(d.process(std::span<const float>()), BeatAnalysis{});
}

TEST(BeatDetector, LevelsOfLowAndHighTones) {
    // The strict lower bound of -1 lets a bass of exactly 0 pass for the high tone.
    for (auto [frequency, bassAbove, bassBelow] : {std::tuple{94.0, 0.3, 1.01}, std::tuple{5000.0, -1.0, 0.01}}) {
        BeatDetector d(rate);
        std::vector<float> tone(4800);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
        const auto a = d.process(tone);
        EXPECT_NEAR(a.level, 0.5 / std::sqrt(2), 0.01) << frequency;
        EXPECT_NEAR(a.peak, 0.5, 1e-3);
        EXPECT_GT(a.bass, bassAbove) << frequency;
        EXPECT_LT(a.bass, bassBelow) << frequency;
        EXPECT_FALSE(a.isSilent);
    }
}

TEST(BeatDetector, SplittingTheStreamDifferentlyGivesTheSameResult) {
    auto samples = kicks(128, 6);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0, 0.02f);
    for (auto& s : samples) s += noise(rng);
    BeatDetector whole(rate), halves(rate), odd(rate);
    // One call with all 288,000 samples, then batches of one hop, then 333, which keeps shifting
    // against the hop boundaries. The comparisons are exact: how many samples arrive per call must
    // not touch the result.
    const auto a = feed(whole, samples, samples.size());
    const auto b = feed(halves, samples, 512);
    const auto c = feed(odd, samples, 333);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(whole.tempo(), odd.tempo());
    EXPECT_EQ(whole.beatCount(), odd.beatCount());
    EXPECT_EQ(whole.time(), odd.time());
}

TEST(BeatDetector, SilenceAndASteadyToneGiveNoRunOfBeats) {
    BeatDetector quiet(rate);
    EXPECT_TRUE(feed(quiet, std::vector<float>(3 * 48000, 0.0f), 480).empty());
    EXPECT_FALSE(quiet.tempo());

    BeatDetector tone(rate);
    std::vector<float> sine(3 * 48000, 0.0f);
    // At sample 24,000 a 440 Hz sine has done 220 whole cycles, so it starts from zero without a
    // jump, and its onset at 0.5 s is the one beat expected.
    for (std::size_t i = 24000; i < sine.size(); ++i)
        sine[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / rate));
    const auto beats = feed(tone, sine, 480);
    ASSERT_EQ(beats.size(), 1u);
    EXPECT_NEAR(beats[0].time, 0.5, 0.03);
}

TEST(BeatDetector, DemoKicksAtOneHundredTwentyGiveOneBeatEachAndTheTempo) {
    BeatDetector d(rate);
    std::vector<std::optional<double>> tempos;
    const auto beats = feed(d, kicks(120, 10), 480, &tempos);
    ASSERT_EQ(beats.size(), 20u);
    for (std::size_t i = 0; i < beats.size(); ++i) {
        const double late = beats[i].time - 0.5 * static_cast<double>(i);
        EXPECT_GE(late, 0) << i;
        EXPECT_LT(late, 2 * 512 / rate) << i;
        EXPECT_GT(beats[i].strength, 0);
        EXPECT_LE(beats[i].strength, 1);
    }
    // 480-sample batches: batch k ends at 0.01·(k+1) s.
    for (std::size_t k = 0; k < tempos.size(); ++k) {
        const double end = 0.01 * static_cast<double>(k + 1);
        // Batches ending from about 4.40 to 4.42 s are left open for the switch. One 480-sample
        // call in sixteen finishes no hop, yet the tempo must be there after it too.
        if (end < 4.4) {
            EXPECT_FALSE(tempos[k]) << end;
        } else if (end > 4.42) {
            ASSERT_TRUE(tempos[k]) << end;
            EXPECT_NEAR(*tempos[k], 120, 0.2) << end;
        }
    }
}

TEST(BeatDetector, KicksInsideTheMinimumIntervalAreSkipped) {
    BeatDetector d(rate);
    // Kicks come 0.2 s apart: the one after a beat falls inside the interval, the next, at 0.4 s,
    // counts again. The tolerance is just over two hops (21.3 ms).
    const auto beats = feed(d, kicks(300, 4), 480);
    ASSERT_EQ(beats.size(), 10u);  // every second kick of 20
    for (std::size_t i = 0; i < beats.size(); ++i) EXPECT_NEAR(beats[i].time, 0.4 * static_cast<double>(i), 0.022);
}

// A non-finite sample counts as silence: levels stay finite and the beats are those of the
// same stream with a zero there.
TEST(BeatDetector, NonFiniteSamplesAreIgnored) {
    auto clean = kicks(120, 5);
    auto dirty = clean;
    // The even indices become NaN and 60001 infinity; all lie within the 240,000 samples.
    for (std::size_t i : {100u, 30000u, 60001u, 150000u}) {
        clean[i] = 0;
        dirty[i] = i % 2 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    }
    BeatDetector a(rate), b(rate);
    EXPECT_EQ(feed(a, clean, 480), feed(b, dirty, 480));
    EXPECT_EQ(a.tempo(), b.tempo());
    const auto last = b.process(std::vector<float>(512, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(std::isfinite(last.level) && std::isfinite(last.bass) && std::isfinite(last.peak));
}

TEST(BeatDetector, RejectsABadConfiguration) {
    BeatDetector::Configuration c;
    c.frameSize = 1000;
    EXPECT_THROW(BeatDetector(rate, c), std::invalid_argument);
    // Valid again, so that only the hop, longer than the frame, can be refused.
    c.frameSize = 1024;
    c.hopSize = 2048;
    EXPECT_THROW(BeatDetector(rate, c), std::invalid_argument);
    EXPECT_THROW(BeatDetector(0), std::invalid_argument);
}

}  // namespace
}  // namespace tolvin
