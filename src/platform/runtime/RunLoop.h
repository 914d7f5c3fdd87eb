#pragma once
// The main run loop: one thread drives timers, posted work, before-waiting observers and file
// descriptor sources (epoll, with an eventfd for posts and a timerfd for timers).
//
// One turn of the loop:
//   1. before-waiting observers of the current mode, ascending by order (ties: oldest first)
//   2. wait: until the next timer, a post, a ready source, or a deadline (never blocks while
//      posted work is pending)
//   3. due timers in fire-date order (ties: scheduling order), then the posted work that was
//      queued when the drain began (work posted meanwhile runs on the next turn), then ready
//      sources
// Everything here is main-thread only except `post`, `stop` and `wakeUp`, which any thread may
// call. No exception escapes a callout: one thrown by a timer, observer, source or posted block
// is logged and swallowed.
//
// Modes: a timer, observer or source belongs to `defaultMode`, `eventTracking` or `common`
// (both). The loop runs in one mode at a time; a nested run (`runFor(…, eventTracking)` while a
// menu tracks or a window resizes) only services the items of its mode. Posted work runs in
// every mode.
//
// Timeline: timers use the continuous clock (it keeps counting through system sleep), in whole
// nanoseconds. With a VirtualTime alive the loop reads its virtual clock and never waits for a
// timer in real time (see VirtualTime.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/Clock.h"

namespace platform {

enum class RunLoopMode { defaultMode, eventTracking, common };

class RunLoop;

// A one-shot or repeating timer on a run loop. Returned as shared_ptr; the loop also keeps it
// until it is invalidated (a one-shot timer invalidates itself after firing). Dropping the
// shared_ptr does NOT stop a timer: call invalidate().
class Timer {
public:
    // Stops the timer and releases its action (and what the action captured). Safe from inside
    // the timer's own action and more than once.
    void invalidate();
    bool isValid() const { return valid_; }
    double interval() const { return static_cast<double>(intervalNs_) * 1e-9; }
    bool repeats() const { return repeats_; }
    // How late the loop may fire this timer to share a wake-up with another one; never early.
    double tolerance() const { return static_cast<double>(toleranceNs_) * 1e-9; }
    void setTolerance(double seconds);
    // Next fire date on the loop's timeline (continuous seconds).
    double fireDate() const { return static_cast<double>(fireNs_) * 1e-9; }
    RunLoopMode mode() const { return mode_; }

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

private:
    friend class RunLoop;
    Timer() = default;
    RunLoop* loop_ = nullptr;
    std::function<void(Timer&)> action_;
    std::int64_t fireNs_ = 0;
    std::int64_t intervalNs_ = 0;
    std::int64_t toleranceNs_ = 0;
    std::uint64_t seq_ = 0;
    RunLoopMode mode_ = RunLoopMode::common;
    bool repeats_ = false;
    bool valid_ = true;
    bool indexed_ = false;
};

struct TimerOptions {
    double tolerance = 0;
    RunLoopMode mode = RunLoopMode::common;
};

// A before-waiting observer. A non-repeating observer is removed after its first call.
class RunLoopObserver {
public:
    void invalidate();
    bool isValid() const { return valid_; }
    std::int64_t order() const { return order_; }
    bool repeats() const { return repeats_; }
    RunLoopMode mode() const { return mode_; }

    RunLoopObserver(const RunLoopObserver&) = delete;
    RunLoopObserver& operator=(const RunLoopObserver&) = delete;

private:
    friend class RunLoop;
    RunLoopObserver() = default;
    RunLoop* loop_ = nullptr;
    std::function<void(RunLoopObserver&)> action_;
    std::int64_t order_ = 0;
    std::uint64_t seq_ = 0;
    RunLoopMode mode_ = RunLoopMode::common;
    bool repeats_ = true;
    bool valid_ = true;
    bool firing_ = false;  // not re-entered by a nested run started from its own callback
};

struct ObserverOptions {
    RunLoopMode mode = RunLoopMode::common;
    bool repeats = true;
};

// Events of a file-descriptor source (a bit set).
namespace FdEvents {
constexpr std::uint32_t readable = 1;
constexpr std::uint32_t writable = 2;
constexpr std::uint32_t error = 4;    // always reported
constexpr std::uint32_t hangup = 8;   // always reported
}  // namespace FdEvents

// A file descriptor watched by the loop (level-triggered). The loop never closes the fd: the
// owner invalidates the source, then closes the fd. Handlers must tolerate spurious readiness
// (use non-blocking fds): a nested run may already have consumed what an outer turn saw.
class RunLoopSource {
public:
    void invalidate();
    bool isValid() const { return valid_; }
    int fd() const { return fd_; }
    // Changes the watched events (FdEvents bits), e.g. to add `writable` while output is queued.
    void setEvents(std::uint32_t events);
    std::uint32_t events() const { return events_; }

    RunLoopSource(const RunLoopSource&) = delete;
    RunLoopSource& operator=(const RunLoopSource&) = delete;

private:
    friend class RunLoop;
    RunLoopSource() = default;
    RunLoop* loop_ = nullptr;
    std::function<void(std::uint32_t)> handler_;
    int fd_ = -1;
    std::uint32_t events_ = 0;
    std::uint64_t id_ = 0;
    RunLoopMode mode_ = RunLoopMode::common;
    bool valid_ = true;
    bool registered_ = false;  // in epoll now (a source of another mode is taken out entirely)
};

class RunLoop {
public:
    // The main thread's loop (created on first use, never destroyed).
    static RunLoop& main();

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Queues work to run on the loop's thread in a later turn, in posting order. Any thread.
    void post(std::function<void()> work);
    // Interrupts a blocking wait. Any thread.
    void wakeUp();

    // A timer that first fires `interval` seconds from now; a repeating one then every
    // `interval` seconds on the original schedule (a late firing does not shift later ones;
    // missed fire dates are skipped, not fired in a burst). A repeating interval <= 0 becomes
    // 0.1 ms. NaN delays count as 0; huge ones never fire.
    std::shared_ptr<Timer> addTimer(double interval, bool repeats, std::function<void(Timer&)> action,
                                    TimerOptions options = {});
    std::shared_ptr<Timer> addTimer(double interval, bool repeats, std::function<void()> action,
                                    TimerOptions options = {});

    // A before-waiting observer. Observers added or removed during a pass take effect from the
    // next pass.
    std::shared_ptr<RunLoopObserver> addObserver(std::int64_t order, std::function<void(RunLoopObserver&)> action,
                                                 ObserverOptions options = {});
    std::shared_ptr<RunLoopObserver> addObserver(std::int64_t order, std::function<void()> action,
                                                 ObserverOptions options = {});

    // Watches `fd` for FdEvents; the handler receives the events that are ready. One source per
    // fd. Throws std::system_error when epoll refuses the fd (closed, already watched, a regular
    // file).
    std::shared_ptr<RunLoopSource> addSource(int fd, std::uint32_t events, std::function<void(std::uint32_t)> handler,
                                             RunLoopMode mode = RunLoopMode::common);

    // Runs until stop().
    void run(RunLoopMode mode = RunLoopMode::defaultMode);
    // Ends the innermost run(), runFor() or runUntil() after its current turn. Any thread.
    void stop();
    // Runs for `seconds` of loop time (virtual seconds under a VirtualTime: no real waiting).
    void runFor(double seconds, RunLoopMode mode = RunLoopMode::defaultMode);
    // Runs until `predicate` holds (checked before waiting, after each turn and every 5 ms of
    // waiting, since it may read what another thread changes without waking the loop), stop(), or
    // `realTimeout` seconds of real time. For tests of work on real threads; under a VirtualTime
    // it does not advance virtual time, only runs what is already due. Returns predicate().
    bool runUntil(const std::function<bool()>& predicate, double realTimeout,
                  RunLoopMode mode = RunLoopMode::defaultMode);

    // The mode of the innermost running turn, defaultMode when not running.
    RunLoopMode currentMode() const;
    // Loop time in seconds (the clock's continuous reading).
    double now() const;
    std::int64_t nowNanoseconds() const;
    std::shared_ptr<Clock> clock() const { return clock_; }
    bool isVirtual() const;

    // When the loop would wake for its timers in `mode`: the latest fire date that does not pass
    // the earliest (fire date + tolerance), so timers whose tolerance reaches a later timer's
    // date share its wake-up. Absent when no timer is scheduled in that mode.
    std::optional<std::int64_t> nextTimerWakeNanoseconds(RunLoopMode mode) const;
    std::size_t timerCount() const;
    std::size_t observerCount() const;
    std::size_t sourceCount() const;
    bool hasPostedWork() const;
    // Grows each time a VirtualTime ends and the loop drops what was scheduled; work that comes
    // back later from another thread (a task's queue hop) can tell it belongs to a finished test.
    std::uint64_t generation() const { return generation_; }

private:
    friend class VirtualTime;
    friend class Timer;
    friend class RunLoopObserver;
    friend class RunLoopSource;
    struct Impl;
    struct RunControl;

    // VirtualTime: swaps the clock (re-basing scheduled timers), and on removal drops every
    // timer, observer, source and posted block left behind.
    void installClock(std::shared_ptr<Clock> clock);
    void resetAll();
    // One turn without blocking on timers: observers, poll sources, timers due now, posted work.
    // Returns whether any timer, posted block or source ran.
    bool turnNoWait(RunLoopMode mode);
    bool dueWorkPending(RunLoopMode mode) const;

    void runInternal(RunLoopMode mode, RunControl& control);
    bool handleTurn(RunLoopMode mode, int waitMs, bool blockOnTimers);
    void schedule(const std::shared_ptr<Timer>& timer);
    void unindex(Timer& timer);
    void reschedule(Timer& timer, std::int64_t fireNs);
    void removeObserver(RunLoopObserver& observer);
    void removeSource(RunLoopSource& source);
    void updateSource(RunLoopSource& source);
    void syncSource(RunLoopSource& source, std::optional<RunLoopMode> mode);

    std::shared_ptr<Clock> clock_;
    std::unique_ptr<Impl> impl_;
    std::uint64_t generation_ = 0;
};

// True on the thread that started the program (the main loop's thread).
bool isMainThread();

}  // namespace platform
