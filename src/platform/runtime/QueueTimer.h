#pragma once
// A timer whose handler runs on a serial queue rather than the main loop: work that lives on its
// own queue (an analysis every 16 ms, a generator every 10 ms) repeats there without a hop
// through the main thread.
//
//   timer = queue.addTimer(0, 0.016, 0.004, [weak] { if (auto e = weak.lock()) e->analyse(); });
//   ...
//   timer->cancel();   // no firing starts after this; the handler is released on the queue
//
// The first firing comes `delay` seconds after the call, then every `interval` seconds on the
// original schedule (0: once). The leeway lets a firing come that much later to share a wake-up
// with another timer; never earlier. Time is the monotonic clock (CLOCK_MONOTONIC). A firing
// that finds the previous one still waiting on its queue is skipped, so a busy queue never
// gathers a backlog. One shared "queue-timers" thread waits for every timer and ends when none is
// left; nothing polls.
//
// Under a VirtualTime (see VirtualTime.h) a timer created while the virtual clock is current
// is driven by the main loop's virtual timeline instead: VirtualTime::advance fires it at its
// virtual dates and waits for the handler to finish on its queue before it goes on, so a test
// sees the queue's work done in time order. Such a timer is registered on the main loop by a
// posted block (the next turn) and dropped with everything else when the VirtualTime ends.
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class QueueTimer {
public:
    ~QueueTimer();
    QueueTimer(const QueueTimer&) = delete;
    QueueTimer& operator=(const QueueTimer&) = delete;

    // Any thread; idempotent. A handler already running finishes; none starts afterwards.
    void cancel();
    bool isCancelled() const;
    // Firings whose handler ran (for tests and diagnostics).
    std::uint64_t firings() const;

    struct Impl;

private:
    friend class SerialQueue;
    explicit QueueTimer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
