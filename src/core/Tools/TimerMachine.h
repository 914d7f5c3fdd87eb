#pragma once
// The island timer's state machine: every user action and every deadline is an event stamped
// with the moment it happened, and the machine answers with the next state and what its owner
// must do (ring, stop ringing, note a countdown that ended unseen). It has no clock of its own.
#include <optional>
#include <string>
#include <vector>

#include "core/Tools/TimerState.h"

namespace tolvin {

struct TimerEvent {
    enum class Kind { setWheels, add, start, pause, resume, cancel, tick, dismiss };
    Kind kind = Kind::tick;
    TimerDuration wheels;  // setWheels
    double seconds = 0;    // add

    static TimerEvent setWheelsTo(TimerDuration d) { return {Kind::setWheels, d, 0}; }
    static TimerEvent add(double s) { return {Kind::add, {}, s}; }
    static TimerEvent start() { return {Kind::start, {}, 0}; }
    static TimerEvent pause() { return {Kind::pause, {}, 0}; }
    static TimerEvent resume() { return {Kind::resume, {}, 0}; }
    static TimerEvent cancel() { return {Kind::cancel, {}, 0}; }
    static TimerEvent tick() { return {Kind::tick, {}, 0}; }
    static TimerEvent dismiss() { return {Kind::dismiss, {}, 0}; }

    friend bool operator==(const TimerEvent&, const TimerEvent&) = default;
};

struct TimerEffect {
    enum class Kind { missed, startRinging, stopRinging };
    Kind kind = Kind::startRinging;
    platform::Date endedAt;  // missed

    static TimerEffect missed(platform::Date endedAt) { return {Kind::missed, endedAt}; }
    static TimerEffect startRinging() { return {Kind::startRinging, {}}; }
    static TimerEffect stopRinging() { return {Kind::stopRinging, {}}; }

    friend bool operator==(const TimerEffect&, const TimerEffect&) = default;
};

struct TimerRestore;

struct TimerMachine {
    // How long the alarm rings, counted from the end of the countdown; an end noticed this
    // late counts as missed.
    static constexpr double ringLimit = 60;
    // At launch, a countdown that ended at most this long ago still rings.
    static constexpr double lateRingWindow = 120;

    TimerState state;

    TimerMachine() : state(defaultState()) {}
    explicit TimerMachine(TimerState state) : state(std::move(state)) {}

    // Version 1, wheels 0:05:00, idle.
    static TimerState defaultState();
    static TimerRestore restore(const std::optional<TimerState>& stored, platform::Date now);

    // Applies `event` at `now`; at most one effect. Events that do not apply change nothing.
    std::vector<TimerEffect> handle(const TimerEvent& event, platform::Date now);

    double remaining(platform::Date now) const;
    double fraction(platform::Date now) const;
    std::optional<platform::Date> nextDeadline() const;
    bool isRinging() const { return state.phase.as<TimerPhase::Ringing>() != nullptr; }
    bool isRunning() const { return state.phase.as<TimerPhase::Running>() != nullptr; }
    bool isIdle() const { return state.phase.as<TimerPhase::Idle>() != nullptr; }

    friend bool operator==(const TimerMachine&, const TimerMachine&) = default;
};

struct TimerRestore {
    TimerMachine machine;
    std::vector<TimerEffect> effects;
};

namespace TimerFormat {
// "0:59", "59:59", "1:00:00": seconds rounded up; negatives and NaN are 0, values past what a
// 64-bit count holds (+∞ too) are held at that count.
std::string clock(double seconds);
// "1 hour 1 minute 1 second", "0 seconds".
std::string spoken(double seconds);
}  // namespace TimerFormat

}  // namespace tolvin
