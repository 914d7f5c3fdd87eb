// How long a kick takes to light the glow, on the virtual clock: the capture's deliveries (of the
// real layer's length) into the real audio engine, its analysis and beat detector, the
// controller's frame loop on a 60 Hz screen, up to the first frame drawn brighter.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>

#include "GlowControllerFixture.h"
#include "app/Audio/GlowAudioEngine.h"
#include "platform/audio/AudioCapture.h"

namespace glow_controller_fixture {
namespace {

class RealEngine final : public GlowController::Engine {
public:
    RealEngine(std::function<void()> onSound, std::function<void()> onBeat)
        : engine_(GlowAudioEngine::make(std::move(onSound), std::move(onBeat))) {}
    std::shared_ptr<RingBuffer> ring() const override { return engine_->ring(); }
    GlowSignal signal() const override { return engine_->signal(); }
    void start(double rate) override { engine_->start(rate); }
    void pause() override { engine_->pause(); }
    void stop() override { engine_->stop(); }
    void demo(std::optional<double> bpm) override { engine_->demo(bpm); }
    void flush() { engine_->flush(); }

private:
    std::shared_ptr<GlowAudioEngine> engine_;
};

// A kick (the demo's shape) about every half second at 44.1 kHz, from `first` samples on. The
// period is no whole number of hops, blocks or frames, so the kicks meet them at every phase.
constexpr std::int64_t kickPeriod = 22147;
float kickTrain(std::int64_t sample, std::int64_t first) {
    constexpr std::int64_t period = kickPeriod;
    if (sample < first) return 0;
    const double t = double((sample - first) % period) / 44100;
    return t < 0.2 ? float(0.6 * std::exp(-18 * t) * std::sin(2 * std::numbers::pi * t * (50 + 40 * std::exp(-30 * t))))
                   : 0.0f;
}

TEST_F(GlowControllerTest, AKickLightsTheGlowWithinTheDetectorsReachAFrameAndABlock) {
    addScreen(kBuiltIn, 60);
    enable();
    std::shared_ptr<RealEngine> real;
    std::shared_ptr<RingBuffer> ring;
    engineMaker = [&](std::function<void()> onSound, std::function<void()> onBeat) {
        real = std::make_shared<RealEngine>(std::move(onSound), std::move(onBeat));
        return real;
    };
    tapMaker = [&](std::shared_ptr<RingBuffer> r) {
        ring = r;
        return std::make_unique<FakeTap>(taps);  // at 44.1 kHz
    };
    std::vector<std::pair<double, float>> frames;  // presented at, pulse
    studio.onFrame = [&](double at, const GlowUniforms& u) { frames.emplace_back(at, u.diduv); };
    make();
    glow->update([](GlowSettings& s) { s.mode = GlowMode::beat; });
    glow->start();
    glow->grantConsent();
    players = {{7, "org.mpris.MediaPlayer2.mpv", true}};
    vt.advance(GlowController::watchInterval + GlowController::watchTolerance);
    runTaps();
    ASSERT_TRUE(real && ring);
    real->flush();

    // The capture delivers what the monitor played in blocks, each as it completes. The kicks
    // begin 1.237 s in and go on for 12 s.
    constexpr int rate = 44100;
    const auto block = std::int64_t(std::lround(platform::AudioCapture::deliverySeconds * rate));
    constexpr std::int64_t first = 54552, kicks = 24;
    const double start = vt.clock().mediaTime();
    std::vector<float> samples(std::size_t(block), 0.0f);
    for (std::int64_t at = 0; at < first + kicks * kickPeriod; at += block) {
        vt.advance(double(block) / rate);
        for (std::int64_t i = 0; i < block; ++i) samples[std::size_t(i)] = kickTrain(at + i, first);
        ring->write(samples);
        real->flush();
        vt.runPending();  // what the analysis posted to the main loop runs as the block arrives
    }

    // Each kick's first brighter frame: the pulse rises above the frame before it.
    std::vector<double> latencies;
    for (std::int64_t k = 0; k < kicks; ++k) {
        const double kick = start + double(first + k * kickPeriod) / rate;
        for (std::size_t f = 1; f < frames.size(); ++f) {
            if (frames[f].first < kick || frames[f].first > kick + 0.25) continue;
            if (frames[f].second > frames[f - 1].second + 0.01f) {
                latencies.push_back(frames[f].first - kick);
                break;
            }
        }
    }
    // The first kicks build the detector's threshold history; the rest must all light.
    ASSERT_GE(latencies.size(), std::size_t(kicks - 2));
    std::sort(latencies.begin(), latencies.end());
    std::cout << "kick to brighter frame: " << latencies.front() * 1000 << " to " << latencies.back() * 1000
              << " ms, median " << latencies[latencies.size() / 2] * 1000 << " ms\n";
    // The detector takes 2-3 hops (23-35 ms at 44.1 kHz, less from a kick that begins late in a
    // hop) and the delivery that completes the hop up to a block more. The beat is drawn as soon as
    // the analysis finds it and shown once drawn: 19-39 ms, median 30 with 16 ms blocks (17-36,
    // median 28 with 12 ms ones). Waiting for the next tick and then for the refresh after it, it
    // was 35-64 ms, median 54.
    EXPECT_LE(latencies[latencies.size() / 2], 0.032);
    EXPECT_LE(latencies.back(), 0.040);
}

}  // namespace
}  // namespace glow_controller_fixture
