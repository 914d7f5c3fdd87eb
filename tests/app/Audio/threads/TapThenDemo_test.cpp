// Built with ThreadSanitizer (the engine, detector and ring compiled in, instrumented) unless the
// whole build is already sanitized another way.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "app/Audio/GlowAudioEngine.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"

namespace tolvin::tap_then_demo_test {

// The sound layer's thread, as a tap stands for it: writes a tone into the ring until stopped;
// stop() returns once it has written its last sample.
class ToneProducer {
public:
    explicit ToneProducer(RingBuffer& ring) : thread_([this, &ring] { run(ring); }) {}
    ~ToneProducer() { stop(); }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    std::int64_t written() const { return written_; }

private:
    void run(RingBuffer& ring) {
        std::vector<float> block(441);
        std::int64_t n = 0;
        while (running_) {
            for (auto& v : block) v = float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(n++) / 44100));
            written_ += ring.write(block);
            std::this_thread::yield();
        }
    }
    std::atomic<bool> running_{true};
    std::atomic<std::int64_t> written_{0};
    std::thread thread_;
};

// The tap-control queue stops the tap and only then asks for the demo, so the ring's writers
// never overlap; the hand-off and back run here under ThreadSanitizer, which checks the engine's
// state, its queue and timers across it. (It cannot see two writers of the ring itself: the
// reader's acquire and release of the counters orders them in its model.)
TEST(GlowAudioEngineThreads, ATapStoppedBeforeTheDemoLeavesTheRingOneProducer) {
    std::atomic<int> sounds{0};
    auto engine = GlowAudioEngine::make([&] { ++sounds; });
    platform::SerialQueue tapControl("dev.tolvin.glow.tap-control");
    auto producer = std::make_unique<ToneProducer>(*engine->ring());
    engine->start(44100);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return sounds.load() >= 1; }, 20));
    EXPECT_EQ(engine->signal().sampleRate, 44100);

    tapControl.async([&] {
        producer->stop();  // the tap's stop returned …
        engine->pause();
        engine->demo(116);  // … before the demo is asked for
    });
    tapControl.sync([] {});
    engine->flush();  // the pause reset the signal; the demo set its rate
    EXPECT_EQ(engine->signal().sampleRate, 48000);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return engine->signal().beatCount >= 2; }, 30));

    // And back: the demo ends on the analysis queue before a tap writes again.
    engine->stop();
    engine->flush();
    ToneProducer again(*engine->ring());
    engine->start(44100);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return engine->signal().samplesAnalysed > 44100; }, 20));
    again.stop();
    engine->stop();
    engine->flush();
}

}  // namespace tolvin::tap_then_demo_test
