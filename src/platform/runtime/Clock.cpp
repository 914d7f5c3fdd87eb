/*
 * Supplies the real clocks, the replaceable current clock and the arithmetic of the virtual one.
 * currentClock() returns the installed clock, or the shared system clock when none is installed.
 * The virtual clock stores its wall date as an offset from continuous time, so moving continuous
 * time moves the date with it.
 */
#include "platform/runtime/Clock.h"

#include <time.h>

#include <cmath>
#include <mutex>

namespace platform {

namespace {

std::int64_t readClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class SystemClock final : public Clock {
public:
    Date now() const override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return Date{static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9};
    }
    std::int64_t continuousNanoseconds() const override { return readClock(CLOCK_BOOTTIME); }
    std::int64_t uptimeNanoseconds() const override { return readClock(CLOCK_MONOTONIC); }
};

std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<Clock>& installedClock() {
    static std::shared_ptr<Clock> clock;
    return clock;
}

}  // namespace

std::shared_ptr<Clock> systemClock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

std::shared_ptr<Clock> currentClock() {
    {
        std::lock_guard lock(clockMutex());
        if (installedClock()) return installedClock();
    }
    return systemClock();
}

void setCurrentClock(std::shared_ptr<Clock> clock) {
    // Declared before the lock so that it is destroyed after the unlock: if this was the last
    // reference, the old clock's destructor runs without the mutex held.
    std::shared_ptr<Clock> old;
    std::lock_guard lock(clockMutex());
    old = std::move(installedClock());
    installedClock() = std::move(clock);
}

// With the defaults the offset is 1767225600 - 1000 = 1767224600, and now() adds the 1000 s back
// to give the start date.
VirtualClock::VirtualClock(Date start, std::int64_t monotonicStartNanoseconds)
    : wallOffset_(start.secondsSince1970 - static_cast<double>(monotonicStartNanoseconds) * 1e-9),
      continuous_(monotonicStartNanoseconds),
      uptime_(monotonicStartNanoseconds) {}

Date VirtualClock::now() const {
    return Date{wallOffset_.load() + static_cast<double>(continuous_.load()) * 1e-9};
}

void VirtualClock::advance(double seconds) { advanceNanoseconds(detail::secondsToNanoseconds(seconds)); }

void VirtualClock::advanceNanoseconds(std::int64_t ns) {
    if (ns <= 0) return;
    continuous_ += ns;
    uptime_ += ns;
}

void VirtualClock::sleepSystem(double seconds) {
    std::int64_t ns = detail::secondsToNanoseconds(seconds);
    if (ns <= 0) return;
    continuous_ += ns;
}

void VirtualClock::setDate(Date date) {
    if (!std::isfinite(date.secondsSince1970)) return;
    // Only the offset changes, so deadlines measured on the monotonic readings stay where they
    // were.
    wallOffset_ = date.secondsSince1970 - static_cast<double>(continuous_.load()) * 1e-9;
}

namespace detail {
std::int64_t secondsToNanoseconds(double seconds) {
    if (std::isnan(seconds) || seconds <= 0) return 0;
    // Checked before the conversion, because a huge or infinite value would not fit in 64 bits.
    // Rounding below turns 0.1 into exactly 100,000,000.
    if (seconds >= static_cast<double>(neverNanoseconds) * 1e-9) return neverNanoseconds;
    return static_cast<std::int64_t>(std::llround(seconds * 1e9));
}
}  // namespace detail

}  // namespace platform
