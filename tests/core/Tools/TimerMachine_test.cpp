/*
 * Runs the countdown timer through its phases with the current time passed in, so nothing here
 * waits on a real clock. The handle method takes an event and a date, updates the phase and
 * returns the effects the caller has to carry out, while nextDeadline gives the moment at which a
 * tick next matters. A machine can also be rebuilt from stored state, where time that passed in
 * between decides whether it runs on, rings or reports a miss. The last tests cover the values
 * derived from a phase and the text made from a number of seconds.
 */
#include <gtest/gtest.h>

#include "core/Tools/TimerMachine.h"

namespace tolvin::timer_machine_test {

using platform::Date;
using E = TimerEvent;
using Effects = std::vector<TimerEffect>;

// Dates here are offsets from this fixed instant, so expected end times do not depend on when the
// tests run.
const Date t0 = Date::fromReferenceDate(700000000);

// Puts a machine straight into a phase without the events that would lead there. The wheels are
// the duration the user has set, kept apart from the phase.
TimerMachine machineIn(TimerPhase phase, TimerDuration wheels = TimerDuration(300.0)) {
    return TimerMachine(TimerState(wheels, std::move(phase)));
}

// An event that has no meaning in the current phase must leave the phase as it was and return no
// effects.
TEST(TimerMachine, TransitionTable) {
    // These three starting points share t0: the running timer ends at t0, so a negative offset in
    // a row is time before the end. The paused one has 40 of 300 seconds left, and the ringing one
    // began at t0.
    const auto running = TimerPhase::running(t0, 300);
    const auto paused = TimerPhase::paused(40, 300);
    const auto ringing = TimerPhase::ringing(t0);
    struct Row {
        const char* what;
        TimerPhase from;
        TimerEvent event;
        double at;  // seconds after t0
        TimerPhase to;
        Effects effects;
    };
    // Ringing lasts 60 seconds counted from the planned end, so a tick 59.9 s late still rings,
    // with t0 as its start, but one 60 s late goes idle and reports a miss. Adding time to a
    // countdown raises both what is left and the total, 300 to 360. Adding 60 while ringing at t0
    // + 10 starts a new countdown from now, ending at t0 + 70 with a total of 60. Zero, negative
    // and NaN additions change nothing.
    const Row rows[] = {
        {"idle start", TimerPhase::idle(), E::start(), 0, TimerPhase::running(t0 + 300, 300), {}},
        {"idle pause ignored", TimerPhase::idle(), E::pause(), 0, TimerPhase::idle(), {}},
        {"idle add ignored", TimerPhase::idle(), E::add(60), 0, TimerPhase::idle(), {}},
        {"idle tick ignored", TimerPhase::idle(), E::tick(), 0, TimerPhase::idle(), {}},
        {"running tick 1 s early", running, E::tick(), -1, running, {}},
        {"running tick at the end", running, E::tick(), 0, TimerPhase::ringing(t0), {TimerEffect::startRinging()}},
        {"running tick 59.9 s late", running, E::tick(), 59.9, TimerPhase::ringing(t0), {TimerEffect::startRinging()}},
        {"running tick 60 s late", running, E::tick(), 60, TimerPhase::idle(), {TimerEffect::missed(t0)}},
        {"running add", running, E::add(60), -100, TimerPhase::running(t0 + 60, 360), {}},
        {"running add 0", running, E::add(0), -100, running, {}},
        {"running add negative", running, E::add(-5), -100, running, {}},
        {"running add NaN", running, E::add(std::nan("")), -100, running, {}},
        {"running pause", running, E::pause(), -100, TimerPhase::paused(100, 300), {}},
        {"running pause after the end", running, E::pause(), 5, TimerPhase::paused(0, 300), {}},
        {"running cancel", running, E::cancel(), -100, TimerPhase::idle(), {}},
        {"running resume ignored", running, E::resume(), -100, running, {}},
        {"running start ignored", running, E::start(), -100, running, {}},
        {"running setWheels ignored", running, E::setWheelsTo(TimerDuration(10.0)), -100, running, {}},
        {"running dismiss ignored", running, E::dismiss(), -100, running, {}},
        {"paused add", paused, E::add(60), 0, TimerPhase::paused(100, 360), {}},
        {"paused resume", paused, E::resume(), 0, TimerPhase::running(t0 + 40, 300), {}},
        {"paused cancel", paused, E::cancel(), 0, TimerPhase::idle(), {}},
        {"paused tick ignored", paused, E::tick(), 1000, paused, {}},
        {"paused pause ignored", paused, E::pause(), 0, paused, {}},
        {"ringing add", ringing, E::add(60), 10, TimerPhase::running(t0 + 70, 60), {TimerEffect::stopRinging()}},
        {"ringing tick at 59 s", ringing, E::tick(), 59, ringing, {}},
        {"ringing tick at 60 s", ringing, E::tick(), 60, TimerPhase::idle(), {TimerEffect::stopRinging()}},
        {"ringing dismiss", ringing, E::dismiss(), 3, TimerPhase::idle(), {TimerEffect::stopRinging()}},
        {"ringing cancel", ringing, E::cancel(), 3, TimerPhase::idle(), {TimerEffect::stopRinging()}},
        {"ringing pause ignored", ringing, E::pause(), 3, ringing, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // A new machine for each row keeps one transition from affecting the next.
        auto m = machineIn(r.from);
        EXPECT_EQ(m.handle(r.event, t0 + r.at), r.effects);
        EXPECT_EQ(m.state.phase, r.to);
        // No transition in the table may touch the wheels, not even setWheelsTo while running.
        EXPECT_EQ(m.state.wheels, TimerDuration(300.0));
    }
}

TEST(TimerMachine, WheelsChangeOnlyWhileIdleAndZeroDoesNotStart) {
    auto m = machineIn(TimerPhase::idle());
    m.handle(E::setWheelsTo(TimerDuration(0.0)), t0);
    // With the wheels at zero a start is ignored, so the timer does not begin a countdown that
    // ends at once and rings.
    EXPECT_EQ(m.handle(E::start(), t0), Effects{});
    EXPECT_TRUE(m.isIdle());
    m.handle(E::setWheelsTo(TimerDuration(1.0)), t0);
    m.handle(E::start(), t0);
    // The wheels are read at the moment of the start: one second gives an end at t0 + 1 and a
    // total of 1.
    EXPECT_EQ(m.state.phase, TimerPhase::running(t0 + 1, 1));
    // The wheels survive the countdown, so the same duration can be started again.
    m.handle(E::cancel(), t0);
    EXPECT_EQ(m.state.wheels, TimerDuration(1.0));
}

TEST(TimerMachine, LateTickLeavesTheRestOfTheRing) {
    // The ring is timed from the end of the countdown and not from the tick that noticed it, so
    // after a tick at 59.9 s only 0.1 s is left.
    auto m = machineIn(TimerPhase::running(t0, 300));
    m.handle(E::tick(), t0 + 59.9);
    ASSERT_TRUE(m.nextDeadline());
    // Near 700000000 a double steps by about 1.2e-7 s, so the difference cannot be compared
    // exactly.
    EXPECT_NEAR(*m.nextDeadline() - (t0 + 59.9), 0.1, 1e-6);
    // Paused after the end, resumed: ends now, and the next tick rings.
    auto p = machineIn(TimerPhase::running(t0, 300));
    // Pausing 2 s after the end keeps 0 seconds and not -2, which is why the resume at t0 + 10
    // puts the end at t0 + 10.
    p.handle(E::pause(), t0 + 2);
    p.handle(E::resume(), t0 + 10);
    EXPECT_EQ(p.nextDeadline(), t0 + 10);
    EXPECT_EQ(p.handle(E::tick(), t0 + 10), Effects{TimerEffect::startRinging()});
}

// A countdown that ended while no machine was running still rings if at most 120 s have passed,
// and this ring starts at the restore time, not at the old end. From 121 s on it goes idle and
// reports the old end as missed. A stored ring is dropped without an effect, and a paused timer
// keeps its remaining time however long it was stored.
TEST(TimerMachine, Restore) {
    struct Row {
        const char* what;
        std::optional<TimerPhase> stored;
        TimerPhase want;
        Effects effects;
    };
    const Date now = t0;
    const Row rows[] = {
        {"nothing stored", std::nullopt, TimerPhase::idle(), {}},
        {"running, end ahead", TimerPhase::running(now + 30, 60), TimerPhase::running(now + 30, 60), {}},
        {"running, ended 119 s ago", TimerPhase::running(now - 119, 60), TimerPhase::ringing(now), {TimerEffect::startRinging()}},
        {"running, ended 120 s ago", TimerPhase::running(now - 120, 60), TimerPhase::ringing(now), {TimerEffect::startRinging()}},
        {"running, ended 121 s ago", TimerPhase::running(now - 121, 60), TimerPhase::idle(), {TimerEffect::missed(now - 121)}},
        {"ringing", TimerPhase::ringing(now - 5), TimerPhase::idle(), {}},
        {"paused", TimerPhase::paused(12, 60), TimerPhase::paused(12, 60), {}},
        {"idle", TimerPhase::idle(), TimerPhase::idle(), {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::optional<TimerState> stored;
        // The stored wheels of 90 s differ from the default of 300 s, so the check below can tell
        // whether they were taken over or replaced.
        if (r.stored) stored = TimerState(TimerDuration(90.0), *r.stored);
        auto restored = TimerMachine::restore(stored, now);
        EXPECT_EQ(restored.machine.state.phase, r.want);
        EXPECT_EQ(restored.effects, r.effects);
        EXPECT_EQ(restored.machine.state.wheels, stored ? TimerDuration(90.0) : TimerDuration(300.0));
    }
}

// The fraction is the remaining time over the total, held to 0 to 1: 30 of 120 gives 0.25, and 500
// of 100 gives 1. A total of 0 gives 0 instead of a division by zero. An idle timer shows its full
// wheels, and idle or paused timers have no deadline because no passing of time changes them.
TEST(TimerMachine, RemainingFractionAndDeadline) {
    struct Row {
        const char* what;
        TimerPhase phase;
        double at;
        double remaining, fraction;
        std::optional<Date> deadline;
    };
    const Row rows[] = {
        {"idle", TimerPhase::idle(), 0, 300, 1, std::nullopt},
        {"running half", TimerPhase::running(t0 + 50, 100), 0, 50, 0.5, t0 + 50},
        {"running past the end", TimerPhase::running(t0, 100), 5, 0, 0, t0},
        {"running total 0", TimerPhase::running(t0 + 5, 0), 0, 5, 0, t0 + 5},
        {"running more than total", TimerPhase::running(t0 + 500, 100), 0, 500, 1, t0 + 500},
        {"paused", TimerPhase::paused(30, 120), 99, 30, 0.25, std::nullopt},
        {"paused total 0", TimerPhase::paused(30, 0), 0, 30, 0, std::nullopt},
        {"ringing", TimerPhase::ringing(t0), 10, 0, 0, t0 + 60},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto m = machineIn(r.phase);
        // The paused row asks 99 s after t0 and still expects 30, since the time passed in counts
        // only for a phase tied to a date.
        EXPECT_DOUBLE_EQ(m.remaining(t0 + r.at), r.remaining);
        EXPECT_DOUBLE_EQ(m.fraction(t0 + r.at), r.fraction);
        EXPECT_EQ(m.nextDeadline(), r.deadline);
    }
}

// Seconds are rounded up, so a running timer does not show zero before its end: 0.2 shows as 1 and
// 59.2 as a full minute. The spoken form leaves out parts that are zero, unless all are, and uses
// the singular for 1. Hours do not roll over into days, so 90000 s is 25 hours. NaN and negative
// values count as zero.
TEST(TimerFormat, ClockAndSpoken) {
    struct Row {
        double seconds;
        const char* clock;
        const char* spoken;
    };
    // The largest double below 2^63 is 9223372036854774784. Taking away 2562047788015215 hours
    // leaves 784 s, which is the 13:04 in the last two rows.
    const Row rows[] = {
        {0, "0:00", "0 seconds"},
        {0.2, "0:01", "1 second"},
        {59, "0:59", "59 seconds"},
        {59.2, "1:00", "1 minute"},
        {61, "1:01", "1 minute 1 second"},
        {300, "5:00", "5 minutes"},
        {3599, "59:59", "59 minutes 59 seconds"},
        {3599.1, "1:00:00", "1 hour"},
        {3600, "1:00:00", "1 hour"},
        {3661, "1:01:01", "1 hour 1 minute 1 second"},
        {3725, "1:02:05", "1 hour 2 minutes 5 seconds"},
        {86399, "23:59:59", "23 hours 59 minutes 59 seconds"},
        {90000, "25:00:00", "25 hours"},
        {-3, "0:00", "0 seconds"},
        {std::nan(""), "0:00", "0 seconds"},
        {-HUGE_VAL, "0:00", "0 seconds"},
        // Held at the largest whole count a 64-bit integer takes, never converted out of range.
        {HUGE_VAL, "2562047788015215:13:04", "2562047788015215 hours 13 minutes 4 seconds"},
        {1e300, "2562047788015215:13:04", "2562047788015215 hours 13 minutes 4 seconds"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.seconds);
        EXPECT_EQ(TimerFormat::clock(r.seconds), r.clock);
        EXPECT_EQ(TimerFormat::spoken(r.seconds), r.spoken);
    }
}

}  // namespace tolvin::timer_machine_test
