#pragma once
// Deterministic time for tests. A test creates one VirtualTime; while it lives, RunLoop::main()
// and currentClock() read its VirtualClock, and nothing waits in real time for a timer:
//
//   platform::VirtualTime vt;
//   service->start();            // schedules timers, spawns tasks, posts work
//   vt.runPending();             // runs what is due now (posted work, task starts, observers)
//   vt.advance(1.5);             // moves time forward, running everything due in time order
//
// `advance` visits each wake-up of the loop in time order (timers and task sleeps by fire date,
// ties in scheduling order), and at each one runs full turns of the loop — due timers, posted
// work, ready fd sources, before-waiting observers — until nothing more is due, then moves on.
// Timers with a tolerance coalesce exactly as on the real loop (see RunLoop::nextTimerWake…).
// Destroying the VirtualTime restores the system clock and drops every timer, observer, source
// and posted block left in the main loop, so one test cannot leak work into the next (holders can
// see it: isValid() turns false). Only one VirtualTime may live at a time; main thread only.
#include <cstdint>
#include <memory>

#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"

namespace platform {

class VirtualTime {
public:
    explicit VirtualTime(Date start = Date{VirtualClock::defaultStartDate});
    ~VirtualTime();
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    // Moves time forward by `seconds`, running everything that falls due on the way (in
    // `mode`, default mode as when the app idles). Throws std::runtime_error when the loop never
    // goes idle (work that keeps posting itself), rather than hanging the test.
    void advance(double seconds, RunLoopMode mode = RunLoopMode::defaultMode);
    // Runs everything due now without moving time.
    void runPending(RunLoopMode mode = RunLoopMode::defaultMode);
    // The system slept `seconds`: the wall date and continuous time jump without running anything
    // on the way, uptime and media time stand still; then what is due runs once, as after a wake
    // (a repeating timer fires once and keeps its original schedule).
    void sleepSystem(double seconds);
    // Sets the wall date only (the user changed the time); runs nothing. Live time-change
    // notices hear the set on the next turn.
    void setDate(Date date);

    // Loop time (continuous seconds) and the wall date.
    double now() const;
    Date date() const;
    VirtualClock& clock() { return *clock_; }
    const std::shared_ptr<VirtualClock>& sharedClock() const { return clock_; }

private:
    std::shared_ptr<VirtualClock> clock_;
};

}  // namespace platform
