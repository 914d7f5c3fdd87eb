#pragma once
// The island timer as values: the three wheels, where the countdown stands, and the stored
// record ("timer.state") that joins them with a format version.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"

namespace tolvin {

struct TimerDuration {
    // 23:59:59, the longest duration the wheels can show.
    static constexpr double maximum = 86399;

    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;

    TimerDuration() = default;
    // Carries out-of-range wheels over and clamps: 0 h 90 min is 1:30:00, 25 h is 23:59:59.
    TimerDuration(std::int64_t hours, std::int64_t minutes, std::int64_t seconds);
    // Rounds (halves away from zero), clamps to 0 … maximum, splits into the wheels.
    explicit TimerDuration(double total);
    // Wheels exactly as given, without normalising (a decoded record keeps what it stored).
    static TimerDuration stored(std::int64_t hours, std::int64_t minutes, std::int64_t seconds);

    // hours × 3600 + minutes × 60 + seconds, unclamped.
    double total() const;
    // The same sum in 64-bit integers; absent when it overflows.
    std::optional<std::int64_t> wholeTotal() const;

    friend bool operator==(const TimerDuration&, const TimerDuration&) = default;
};

struct TimerPhase {
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Running {
        platform::Date endsAt;
        double total = 0;
        friend bool operator==(const Running&, const Running&) = default;
    };
    struct Paused {
        double remaining = 0;
        double total = 0;
        friend bool operator==(const Paused&, const Paused&) = default;
    };
    struct Ringing {
        platform::Date since;
        friend bool operator==(const Ringing&, const Ringing&) = default;
    };

    std::variant<Idle, Running, Paused, Ringing> value;

    static TimerPhase idle() { return {Idle{}}; }
    static TimerPhase running(platform::Date endsAt, double total) { return {Running{endsAt, total}}; }
    static TimerPhase paused(double remaining, double total) { return {Paused{remaining, total}}; }
    static TimerPhase ringing(platform::Date since) { return {Ringing{since}}; }

    // "idle", "running", "paused" or "ringing": the case's coding key.
    std::string_view name() const;
    template <class T>
    const T* as() const { return std::get_if<T>(&value); }

    friend bool operator==(const TimerPhase&, const TimerPhase&) = default;
};

struct TimerState {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    TimerDuration wheels;
    TimerPhase phase = TimerPhase::idle();

    TimerState() = default;
    TimerState(TimerDuration wheels, TimerPhase phase) : wheels(wheels), phase(std::move(phase)) {}

    // The JSON record; absent when a number in it is not finite.
    std::optional<platform::Data> encoded() const;
    // Strict: any missing member, wrong type, unknown or ambiguous phase, another version, a
    // number that is not finite or wheels whose total overflows is no record at all.
    static std::optional<TimerState> decode(const std::optional<platform::Data>& bytes);

    friend bool operator==(const TimerState&, const TimerState&) = default;
};

}  // namespace tolvin
