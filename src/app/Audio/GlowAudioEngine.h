#pragma once
// The bridge between heard sound and the screen glow: owns the ring a tap fills, drains it on its
// own analysis queue through a beat detector, and keeps the result in one small snapshot that any
// thread copies under a lock. It can also make a demo beat (a synthetic kick) into its own ring,
// so the beat style shows without music.
//
// While a tap feeds the ring the analysis runs as soon as the detector's hop in progress is
// complete in the ring: a kick reaches the signal as soon as the detector can see it, not at the
// next look of a timer (which added 0-16 ms to every beat), and every analysis completes a hop, so
// the signal never reads silent between two deliveries. The demo, written on the queue itself, is
// analysed every 16 ms.
//
// The ring has one producer at a time: the tap's thread or the demo. Whoever stops a tap must
// call demo() only after the tap's stop() returned (for instance from the queue that stopped
// it), so the demo's first samples come after the tap's last.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/Audio/BeatDetector.h"
#include "core/Audio/RingBuffer.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/QueueTimer.h"

namespace tolvin {

// The analysis snapshot. Times are media times (platform::Clock::mediaTime).
struct GlowSignal {
    std::int64_t beatCount = 0;
    double lastBeatStrength = 0;
    double level = 0;
    double bass = 0;
    std::optional<double> tempo;
    bool isSilent = true;
    std::optional<double> lastSound;
    std::optional<double> lastNonZero;
    std::int64_t samplesAnalysed = 0;
    double sampleRate = 48000;

    friend bool operator==(const GlowSignal&, const GlowSignal&) = default;
};

class GlowAudioEngine : public std::enable_shared_from_this<GlowAudioEngine> {
public:
    static constexpr std::int64_t ringCapacity = 65536;
    static constexpr double analysisInterval = 0.016, analysisLeeway = 0.004;
    static constexpr double demoInterval = 0.010, demoLeeway = 0.002;
    static constexpr int demoRate = 48000, demoBlock = 480;

    // `onSound` runs on the main loop when the signal turns from silent to sounding; `onBeat`, when
    // an analysis of a tap's sound found a beat, so the glow can show it without waiting for its
    // next frame.
    static std::shared_ptr<GlowAudioEngine> make(std::function<void()> onSound, std::function<void()> onBeat = {});
    ~GlowAudioEngine();

    // The ring to hand to a tap.
    const std::shared_ptr<RingBuffer>& ring() const { return ring_; }
    // A copy of the snapshot, taken under the lock. Any thread.
    GlowSignal signal() const;

    // Each returns at once; the work runs on the analysis queue in call order.
    void start(double sampleRate);  // a tap now feeds the ring at this rate
    void pause();                   // the tap no longer feeds it; a demo goes on
    void stop();                    // neither the tap nor the demo feeds it
    void demo(std::optional<double> bpm);  // a positive tempo starts (or restarts) the demo; else stops it
    // Waits until the operations called so far have run (teardown, tests). Not on the queue.
    void flush();

    // One analysis: drains the ring through the detector into the signal. The queue runs it (on a
    // tap's deliveries, or the demo's timer); anyone else only while nothing feeds the engine (the
    // benchmark).
    void analyse();

    // One demo block: `count` samples of the kick from `phase` within a beat of `period`
    // samples at 48 kHz.
    static void synthesizeKick(std::int64_t phase, std::int64_t period, float* out, int count);
    // The demo's beat period in samples at 48 kHz: ⌊2,880,000 ÷ bpm⌋.
    static std::int64_t demoPeriod(double bpm);

private:
    GlowAudioEngine(std::function<void()> onSound, std::function<void()> onBeat);
    void updateAnalysisTimer();
    void generate();
    void resetSignal();
    void newHop();
    // The producer's thread, after each write into the ring.
    void arrived(std::int64_t available);

    const std::shared_ptr<RingBuffer> ring_;
    platform::SerialQueue queue_{"dev.tolvin.glow.analysis"};
    mutable std::mutex lock_;
    GlowSignal state_;
    std::function<void()> onSound_;
    std::function<void()> onBeat_;
    // On the queue only.
    std::unique_ptr<BeatDetector> detector_;
    std::shared_ptr<platform::QueueTimer> timer_;
    std::shared_ptr<platform::QueueTimer> demoTimer_;
    std::int64_t demoPhase_ = 0;
    std::int64_t demoPeriod_ = 0;
    bool tapping_ = false;
    std::int64_t intoHop_ = 0;  // samples the detector holds of its hop in progress
    std::unique_ptr<float[]> scratch_;
    std::unique_ptr<float[]> demoBlock_;
    // Read by the producer, written on the queue: whether deliveries wake the analysis, how many
    // samples complete the detector's hop in progress, and whether a wake is queued already.
    std::atomic<bool> onArrival_{false};
    std::atomic<std::int64_t> hopLeft_{512};
    std::atomic<bool> wakeQueued_{false};
};

}  // namespace tolvin
