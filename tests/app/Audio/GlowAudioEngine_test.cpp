#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "app/Audio/GlowAudioEngine.h"
#include "platform/runtime/VirtualTime.h"

namespace tolvin::glow_audio_engine_test {

class GlowAudioEngineTest : public ::testing::Test {
protected:
    void make() {
        engine = GlowAudioEngine::make([this] { ++sounds; });
    }
    // Runs what the calls so far queued, then moves virtual time.
    void advance(double seconds) {
        engine->flush();
        vt.advance(seconds);
    }
    // The test stands in for a tap: it writes into the ring between ticks (one producer).
    void feed(const std::vector<float>& samples) { engine->ring()->write(samples); }

    platform::VirtualTime vt;
    std::shared_ptr<GlowAudioEngine> engine;
    int sounds = 0;
};

std::vector<float> sine(double frequency, double amplitude, int count, double rate) {
    std::vector<float> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out[std::size_t(i)] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate));
    return out;
}

TEST(GlowAudioEngineKick, PeriodAndShapeOfTheDemoBeat) {
    EXPECT_EQ(GlowAudioEngine::demoPeriod(116), 24827);
    EXPECT_EQ(GlowAudioEngine::demoPeriod(120), 24000);
    EXPECT_EQ(GlowAudioEngine::demoPeriod(0), 0);
    EXPECT_EQ(GlowAudioEngine::demoPeriod(-5), 0);
    EXPECT_EQ(GlowAudioEngine::demoPeriod(std::nan("")), 0);
    EXPECT_EQ(GlowAudioEngine::demoPeriod(1e12), 1);  // held to one sample, never 0
    std::vector<float> block(480);
    GlowAudioEngine::synthesizeKick(0, 24827, block.data(), 480);
    EXPECT_EQ(block[0], 0.0f);  // sin 0
    // t = 1 ms: 0.6 e^-0.018 sin(2π · 0.001 · (50 + 40 e^-0.03))
    EXPECT_NEAR(block[48], 0.6 * std::exp(-0.018) * std::sin(2 * std::numbers::pi * 0.001 * (50 + 40 * std::exp(-0.03))), 1e-6);
    // From 0.2 s into the beat until the next, silence.
    GlowAudioEngine::synthesizeKick(9600, 24827, block.data(), 480);
    for (float v : block) ASSERT_EQ(v, 0.0f);
    // The phase wraps into the next beat.
    GlowAudioEngine::synthesizeKick(24827 - 10, 24827, block.data(), 480);
    EXPECT_EQ(block[10], 0.0f);
    EXPECT_NE(block[58], 0.0f);
}

TEST_F(GlowAudioEngineTest, A116BpmDemoBeatsOncePerKickWithOnSoundEachTime) {
    make();
    engine->demo(116);
    std::vector<std::int64_t> beatSamples;  // samples analysed when each beat showed
    std::int64_t lastCount = 0;
    engine->flush();
    for (int tick = 0; tick < 1000; ++tick) {  // 16 s in analysis steps
        vt.advance(0.016);
        const auto s = engine->signal();
        EXPECT_EQ(s.sampleRate, 48000);
        if (s.beatCount > lastCount) {
            EXPECT_EQ(s.beatCount, lastCount + 1) << "one beat per kick";
            beatSamples.push_back(s.samplesAnalysed);
            lastCount = s.beatCount;
        }
    }
    // 16 s hold 30 or 31 kicks; the first needs a threshold history, so a few may pass unseen.
    ASSERT_GE(beatSamples.size(), 25u);
    for (std::size_t i = 1; i < beatSamples.size(); ++i) {
        SCOPED_TRACE(i);
        // One analysis tick (16 ms, up to 960 samples) of slack either side.
        EXPECT_NEAR(double(beatSamples[i] - beatSamples[i - 1]), 24827, 1000);
    }
    const double mean = double(beatSamples.back() - beatSamples.front()) / double(beatSamples.size() - 1);
    EXPECT_NEAR(mean, 24827, 100);
    // The kick sounds for 0.2 s of each 0.52 s: silent between kicks, so every kick rouses.
    EXPECT_GE(sounds, int(beatSamples.size()));
    EXPECT_LE(sounds, 32);
    const auto s = engine->signal();
    ASSERT_TRUE(s.tempo.has_value());
    EXPECT_NEAR(*s.tempo, 116, 2);
}

TEST_F(GlowAudioEngineTest, PauseKeepsTheDemoAndStopEndsBothAndResets) {
    make();
    engine->demo(116);
    advance(2);
    ASSERT_GT(engine->signal().beatCount, 0);
    engine->pause();
    advance(1.5);
    const auto paused = engine->signal();
    EXPECT_GT(paused.samplesAnalysed, 48000 * 3 - 2000);  // the demo goes on
    engine->stop();
    advance(0.1);
    EXPECT_EQ(engine->signal(), GlowSignal{});
    advance(1);
    EXPECT_EQ(engine->signal(), GlowSignal{});  // no timer left running
}

TEST_F(GlowAudioEngineTest, TappingAtARateAndDemoOffLeavesTheAnalysisRunning) {
    make();
    engine->start(44100);
    advance(0.016);
    // A delivery is analysed as it arrives, not at a later look.
    const double delivered = vt.clock().mediaTime();
    feed(sine(220, 0.5, 4410, 44100));
    advance(0.016);
    const auto heard = engine->signal();
    EXPECT_EQ(heard.sampleRate, 44100);
    EXPECT_FALSE(heard.isSilent);
    EXPECT_NEAR(heard.level, 0.5 / std::sqrt(2), 0.02);
    EXPECT_EQ(heard.samplesAnalysed, 4410);
    ASSERT_TRUE(heard.lastSound && heard.lastNonZero);
    EXPECT_EQ(*heard.lastSound, delivered);
    engine->demo(std::nullopt);
    engine->demo(0);
    advance(0.1);
    EXPECT_EQ(engine->signal(), heard);  // nothing new to analyse: the signal stands
    feed(sine(220, 0.5, 4410, 44100));
    advance(0.016);
    EXPECT_EQ(engine->signal().samplesAnalysed, 8820);
}

TEST_F(GlowAudioEngineTest, OnSoundOnlyOnATurnFromSilenceAndSamplesShortOfAHopWait) {
    make();
    engine->start(48000);
    advance(0.016);
    const auto loud = sine(300, 0.4, 1024, 48000);
    feed(loud);
    advance(0.016);
    EXPECT_EQ(sounds, 1);
    feed(loud);
    advance(0.016);
    EXPECT_EQ(sounds, 1);  // staying loud
    feed(std::vector<float>(2048, 0.0f));
    advance(0.016);
    EXPECT_TRUE(engine->signal().isSilent);
    feed(loud);
    advance(0.016);
    EXPECT_EQ(sounds, 2);  // silent, then sounding again
    // Fewer samples than the rest of a hop wait in the ring for the next delivery: the signal
    // stands (a look that completed no hop read as silence, and roused the glow again).
    const auto loudSignal = engine->signal();
    feed(std::vector<float>(100, 0.5f));
    advance(0.5);
    EXPECT_EQ(engine->signal(), loudSignal);
    feed(sine(300, 0.4, 412, 48000));  // the hop's rest
    const double completed = vt.clock().mediaTime();
    advance(0.016);
    const auto s = engine->signal();
    EXPECT_EQ(s.samplesAnalysed, loudSignal.samplesAnalysed + 512);
    EXPECT_FALSE(s.isSilent);
    ASSERT_TRUE(s.lastNonZero);
    EXPECT_EQ(*s.lastNonZero, completed);
    EXPECT_EQ(sounds, 2);
}

TEST_F(GlowAudioEngineTest, StartEmptiesTheRingAndRestartsTheHistoryOnlyForAnotherRate) {
    make();
    engine->demo(116);
    advance(10);
    ASSERT_TRUE(engine->signal().tempo.has_value());
    engine->pause();
    engine->demo(std::nullopt);
    advance(0.1);
    EXPECT_EQ(engine->signal(), GlowSignal{});
    feed(std::vector<float>(5000, 0.3f));  // left over: the next tap must not hear it
    engine->start(48000);
    advance(0.05);
    EXPECT_EQ(engine->signal().samplesAnalysed, 0);
    // Same rate: the tempo the demo taught stays in the detector.
    feed(std::vector<float>(512, 0.0f));
    advance(0.016);
    EXPECT_TRUE(engine->signal().tempo.has_value());
    engine->start(44100);
    engine->flush();  // the ring is emptied first; then the tap's samples come
    feed(std::vector<float>(512, 0.0f));
    advance(0.05);
    EXPECT_FALSE(engine->signal().tempo.has_value());
    EXPECT_EQ(engine->signal().sampleRate, 44100);
}

// Rates and tempos from outside that no detector or generator can take leave the engine as it
// was: no timer, no thrown detector, no division by a zero period.
TEST_F(GlowAudioEngineTest, ImpossibleRatesAndTemposChangeNothing) {
    make();
    for (double rate : {0.0, -44100.0, std::nan(""), std::numeric_limits<double>::infinity()}) engine->start(rate);
    for (double bpm : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) engine->demo(bpm);
    advance(0.1);
    EXPECT_EQ(engine->signal(), GlowSignal{});
    feed(std::vector<float>(2048, 0.5f));
    advance(0.1);
    EXPECT_EQ(engine->signal().samplesAnalysed, 0);  // nothing feeds it, so nothing analyses
    engine->demo(1e12);  // a period held to one sample
    advance(0.1);
    EXPECT_EQ(engine->signal().sampleRate, 48000);
    EXPECT_GT(engine->signal().samplesAnalysed, 0);
}

}  // namespace tolvin::glow_audio_engine_test
