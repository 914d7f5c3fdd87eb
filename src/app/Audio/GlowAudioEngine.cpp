/*
 * Turns samples from a ring buffer into a small signal of level, bass, tempo and beats, and posts
 * callbacks to the main run loop when sound begins or a tap's beat is found. Control calls only
 * queue work, so the detector, the timers and the hop position are touched on the queue and need
 * no lock; the published state has one, because readers copy it from outside. A tap's writes wake
 * the analysis once a hop is complete, while the demo feeds synthetic kicks into the same ring and
 * has it read on a timer.
 */
#include "app/Audio/GlowAudioEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"

namespace tolvin {

std::shared_ptr<GlowAudioEngine> GlowAudioEngine::make(std::function<void()> onSound, std::function<void()> onBeat) {
    auto engine = std::shared_ptr<GlowAudioEngine>(new GlowAudioEngine(std::move(onSound), std::move(onBeat)));
    // Set after construction because a weak reference needs the shared pointer to exist. Being
    // weak, it neither keeps the engine alive through its own ring nor reaches a destroyed one.
    engine->ring_->setOnWritten([weak = std::weak_ptr<GlowAudioEngine>(engine)](std::int64_t available) {
        if (auto self = weak.lock()) self->arrived(available);
    });
    return engine;
}

GlowAudioEngine::GlowAudioEngine(std::function<void()> onSound, std::function<void()> onBeat)
    : ring_(std::make_shared<RingBuffer>(ringCapacity)),
      onSound_(std::move(onSound)),
      onBeat_(std::move(onBeat)),
      detector_(std::make_unique<BeatDetector>(48000.0)),
      scratch_(new float[ringCapacity]()),
      demoBlock_(new float[demoBlock]()) {}

GlowAudioEngine::~GlowAudioEngine() {
    if (timer_) timer_->cancel();
    if (demoTimer_) demoTimer_->cancel();
}

GlowSignal GlowAudioEngine::signal() const {
    std::lock_guard lock(lock_);
    return state_;
}

// The empty block runs behind everything queued earlier, so on return those control calls have
// taken effect. Calling it from the queue itself would wait on itself.
void GlowAudioEngine::flush() { queue_.sync([] {}); }

// Samples between kicks, or 0 for a tempo that is zero, negative, infinite or NaN, which demo()
// takes as off. For example, 120 beats a minute gives 2,880,000 / 120 = 24,000.
std::int64_t GlowAudioEngine::demoPeriod(double bpm) {
    if (!(bpm > 0) || !std::isfinite(bpm)) return 0;
    // A tempo so slow or fast that the period leaves a sane range is held inside it.
    const double period = std::floor(2'880'000.0 / bpm);
    return static_cast<std::int64_t>(std::clamp(period, 1.0, 2'880'000.0 * 60));
}

// Each sample depends only on its position in the period, so consecutive blocks join without a
// seam as long as the caller advances the phase by count. A kick fades for 0.2 seconds while its
// pitch falls, then silence follows; a shorter period cuts it off at the next kick.
void GlowAudioEngine::synthesizeKick(std::int64_t phase, std::int64_t period, float* out, int count) {
    if (period <= 0) return;
    for (int i = 0; i < count; ++i) {
        const double t = double((phase + i) % period) / double(demoRate);
        out[i] = t < 0.2 ? float(0.6 * std::exp(-18 * t) *
                                 std::sin(2 * std::numbers::pi * t * (50 + 40 * std::exp(-30 * t))))
                         : 0.0f;
    }
}

void GlowAudioEngine::start(double sampleRate) {
    queue_.async([weak = weak_from_this(), sampleRate] {
        auto self = weak.lock();
        if (!self || !(sampleRate > 0) || !std::isfinite(sampleRate)) return;
        // An unchanged rate keeps the detector and its place in the hop; the samples drained below
        // never reach it, so that place stays right.
        if (self->detector_->sampleRate() != sampleRate) {
            self->detector_ = std::make_unique<BeatDetector>(sampleRate);
            self->newHop();
        }
        {
            std::lock_guard lock(self->lock_);
            self->state_.sampleRate = sampleRate;
        }
        // What a previous tap or the demo left is not this tap's sound.
        while (self->ring_->read(std::span<float>(self->scratch_.get(), ringCapacity)) > 0) {
        }
        self->tapping_ = true;
        self->updateAnalysisTimer();
    });
}

// Ends only the tap's part: a running demo goes on being analysed, whereas stop() ends both.
void GlowAudioEngine::pause() {
    queue_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->tapping_ = false;
            self->updateAnalysisTimer();
        }
    });
}

void GlowAudioEngine::stop() {
    queue_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->tapping_ = false;
            if (self->demoTimer_) self->demoTimer_->cancel();
            self->demoTimer_.reset();
            self->updateAnalysisTimer();
        }
    });
}

void GlowAudioEngine::demo(std::optional<double> bpm) {
    queue_.async([weak = weak_from_this(), bpm] {
        auto self = weak.lock();
        if (!self) return;
        if (self->demoTimer_) self->demoTimer_->cancel();
        // Any earlier demo ends first, so a missing or unusable tempo switches the demo off and a
        // new one starts over from phase 0.
        self->demoTimer_.reset();
        const std::int64_t period = bpm ? demoPeriod(*bpm) : 0;
        if (period > 0) {
            if (self->detector_->sampleRate() != demoRate) {
                self->detector_ = std::make_unique<BeatDetector>(demoRate);
                self->newHop();
            }
            {
                std::lock_guard lock(self->lock_);
                self->state_.sampleRate = demoRate;
            }
            self->demoPeriod_ = period;
            self->demoPhase_ = 0;
            self->demoTimer_ = self->queue_.addTimer(0, demoInterval, demoLeeway, [weak] {
                if (auto engine = weak.lock()) engine->generate();
            });
        }
        self->updateAnalysisTimer();
    });
}

// On the queue: a new detector starts its first hop.
void GlowAudioEngine::newHop() {
    intoHop_ = 0;
    // Held to at least 1, as analyse() does, so that an empty hop size can't make every delivery
    // look complete.
    hopLeft_.store(std::max(detector_->configuration().hopSize, 1), std::memory_order_relaxed);
}

// On the queue.
void GlowAudioEngine::generate() {
    synthesizeKick(demoPhase_, demoPeriod_, demoBlock_.get(), demoBlock);
    // The remainder is defined because the demo timer exists only once a period above 0 has been
    // set.
    demoPhase_ = (demoPhase_ + demoBlock) % demoPeriod_;
    ring_->write(std::span<const float>(demoBlock_.get(), demoBlock));
}

// On the queue.
void GlowAudioEngine::updateAnalysisTimer() {
    // The demo takes precedence: while it runs, a tap's deliveries wake nothing and the timer does
    // the reading.
    const bool onArrival = tapping_ && !demoTimer_;
    onArrival_.store(onArrival, std::memory_order_release);
    if (!demoTimer_ && !tapping_) {
        if (timer_) timer_->cancel();
        timer_.reset();
        resetSignal();
        return;
    }
    if (onArrival) {
        if (timer_) timer_->cancel();
        timer_.reset();
        // What came before deliveries woke the analysis.
        if (ring_->available() >= hopLeft_.load(std::memory_order_relaxed)) analyse();
        return;
    }
    if (timer_) return;
    timer_ = queue_.addTimer(0, analysisInterval, analysisLeeway, [weak = weak_from_this()] {
        if (auto engine = weak.lock()) engine->analyse();
    });
}

// Returns everything to its defaults except the sample rate, so the beat count starts again from 0
// once neither source is active.
void GlowAudioEngine::resetSignal() {
    std::lock_guard lock(lock_);
    const double rate = state_.sampleRate;
    state_ = GlowSignal{};
    state_.sampleRate = rate;
}

// The producer's thread: a wake once the hop in progress is complete, one queued at a time. It
// costs a queued block per hop (about 86 a second at 44.1 kHz), in place of a timer's 62.5.
void GlowAudioEngine::arrived(std::int64_t available) {
    if (!onArrival_.load(std::memory_order_acquire) || available < hopLeft_.load(std::memory_order_relaxed)) return;
    if (wakeQueued_.exchange(true, std::memory_order_acq_rel)) return;
    queue_.async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before analysing, so samples that land during the read can queue another wake;
        // cleared afterwards, their wake would be lost until a later delivery.
        self->wakeQueued_.store(false, std::memory_order_release);
        if (self->onArrival_.load(std::memory_order_relaxed)) self->analyse();
    });
}

// On the queue: each 16 ms while the demo feeds the ring, else as a tap's hops arrive.
void GlowAudioEngine::analyse() {
    const auto count = ring_->read(std::span<float>(scratch_.get(), ringCapacity));
    if (count <= 0) return;
    const auto analysis = detector_->process(std::span<const float>(scratch_.get(), std::size_t(count)));
    const std::int64_t hop = std::max(detector_->configuration().hopSize, 1);
    // With a hop of 512 and 700 samples read from its start, 188 are into the next hop and 324 are
    // left, which is what arrived() waits for.
    intoHop_ = (intoHop_ + count) % hop;
    hopLeft_.store(hop - intoHop_, std::memory_order_relaxed);
    const double now = platform::currentClock()->mediaTime();
    bool wasSilent;
    bool isSilent;
    {
        std::lock_guard lock(lock_);
        wasSilent = state_.isSilent;
        state_.beatCount += std::int64_t(analysis.beats.size());
        // Several beats in one read all count, but only the last one's strength is kept, and
        // onBeat_ is posted once for them together.
        if (!analysis.beats.empty()) state_.lastBeatStrength = analysis.beats.back().strength;
        state_.level = analysis.level;
        state_.bass = analysis.bass;
        state_.tempo = detector_->tempo();
        state_.isSilent = analysis.isSilent;
        if (!analysis.isSilent) state_.lastSound = now;
        // Kept apart from lastSound: a signal the detector calls silent can still have a peak
        // above zero.
        if (analysis.peak > 0) state_.lastNonZero = now;
        state_.samplesAnalysed += count;
        isSilent = state_.isSilent;
    }
    // Posted only on the change from silence to sound, and after the lock is released.
    if (wasSilent && !isSilent && onSound_) platform::RunLoop::main().post(onSound_);
    // The demo's beats keep to the frame loop; a tap's reach the screen as soon as found.
    if (!analysis.beats.empty() && onBeat_ && onArrival_.load(std::memory_order_relaxed))
        platform::RunLoop::main().post(onBeat_);
}

}  // namespace tolvin
