#pragma once
// Clocks the application reads, all injectable so timed code can be tested on a virtual clock.
//
// Four readings, as the system offers them:
//   now()        wall date (may jump when the user or NTP sets the time)
//   continuous() seconds on a monotonic clock that keeps counting while the system sleeps
//                (CLOCK_BOOTTIME); the main run loop's timers and task sleeps use this one
//   uptime()     seconds on a monotonic clock that stops while the system sleeps (CLOCK_MONOTONIC)
//   mediaTime()  the media clock (display links, audio); like uptime it stops during sleep
//
// Code that needs a clock takes a `std::shared_ptr<Clock>` (default `currentClock()`); a test's
// VirtualTime installs its VirtualClock as the current clock.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/foundation/Date.h"

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;

    virtual Date now() const = 0;
    // Nanosecond readings; the double forms below are derived from them. Exact integers let
    // a virtual clock add 0.1 ten times and land exactly on 1.0.
    virtual std::int64_t continuousNanoseconds() const = 0;
    virtual std::int64_t uptimeNanoseconds() const = 0;
    virtual std::int64_t mediaTimeNanoseconds() const { return uptimeNanoseconds(); }
    // True for a clock that only moves when a test moves it.
    virtual bool isVirtual() const { return false; }

    double continuous() const { return static_cast<double>(continuousNanoseconds()) * 1e-9; }
    double uptime() const { return static_cast<double>(uptimeNanoseconds()) * 1e-9; }
    double mediaTime() const { return static_cast<double>(mediaTimeNanoseconds()) * 1e-9; }
};

// The real clocks of this machine (one shared instance).
std::shared_ptr<Clock> systemClock();

// The clock services should read unless they were handed one: the system clock, or the
// virtual clock of a live VirtualTime. Thread-safe.
std::shared_ptr<Clock> currentClock();
// Replaces the current clock (null restores the system clock). VirtualTime calls this.
void setCurrentClock(std::shared_ptr<Clock> clock);

// A clock that moves only when told to. All readings are safe to take from any thread.
// Starts at 2026-01-01 00:00:00 UTC with continuous time, uptime and media time at 1000 s.
class VirtualClock final : public Clock {
public:
    static constexpr double defaultStartDate = 1767225600.0;  // 2026-01-01T00:00:00Z
    static constexpr std::int64_t defaultStartNanoseconds = 1000'000'000'000;

    explicit VirtualClock(Date start = Date{defaultStartDate},
                          std::int64_t monotonicStartNanoseconds = defaultStartNanoseconds);

    Date now() const override;
    std::int64_t continuousNanoseconds() const override { return continuous_.load(); }
    std::int64_t uptimeNanoseconds() const override { return uptime_.load(); }
    bool isVirtual() const override { return true; }

    // Moves every reading forward (negative or NaN amounts are ignored). Runs nothing; use
    // VirtualTime::advance to move time and run what falls due.
    void advance(double seconds);
    void advanceNanoseconds(std::int64_t ns);
    // The system slept for `seconds`: the wall date and continuous time move, uptime and media
    // time do not.
    void sleepSystem(double seconds);
    // The user (or NTP) set the wall clock; the monotonic readings do not move.
    void setDate(Date date);

private:
    std::atomic<double> wallOffset_;          // wall seconds at continuous == 0
    std::atomic<std::int64_t> continuous_;
    std::atomic<std::int64_t> uptime_;
};

namespace detail {
// Seconds -> nanoseconds for timers and sleeps: NaN and negatives are 0, anything beyond ~100
// years saturates to `neverNanoseconds` (a deadline that is never reached).
constexpr std::int64_t neverNanoseconds = INT64_MAX / 4;
std::int64_t secondsToNanoseconds(double seconds);
}  // namespace detail

}  // namespace platform
