/*
 * Moves the timer between idle, running, paused and ringing, and formats seconds for display and
 * speech. The owner passes in the current moment, stores the state, carries out the returned
 * effects and can use the next deadline to choose when to send a tick. A countdown is kept as its
 * end instant while running and as remaining seconds while paused, so no per-second update is
 * needed. After a relaunch, restore settles what happened to the stored phase before further
 * events are handled.
 */
#include "core/Tools/TimerMachine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tolvin {

using platform::Date;

TimerState TimerMachine::defaultState() { return TimerState(TimerDuration(300.0), TimerPhase::idle()); }

TimerRestore TimerMachine::restore(const std::optional<TimerState>& stored, Date now) {
    if (!stored) return {TimerMachine(), {}};
    TimerMachine machine(*stored);
    std::vector<TimerEffect> effects;
    if (auto* r = stored->phase.as<TimerPhase::Running>()) {
        if (now >= r->endsAt) {
            // Up to 120 seconds late still rings: 90 does, 121 is reported as missed.
            const double late = now - r->endsAt;
            if (late <= lateRingWindow) {
                // Ringing counts from now, not from the end. With an end 90 seconds ago the
                // 60-second limit would already be over and the first tick would silence it.
                machine.state.phase = TimerPhase::ringing(now);
                effects.push_back(TimerEffect::startRinging());
            } else {
                machine.state.phase = TimerPhase::idle();
                effects.push_back(TimerEffect::missed(r->endsAt));
            }
        }
    } else if (stored->phase.as<TimerPhase::Ringing>()) {
        // A stored alarm does not resume; it turns idle without an effect.
        machine.state.phase = TimerPhase::idle();
    }
    return {std::move(machine), std::move(effects)};
}

std::vector<TimerEffect> TimerMachine::handle(const TimerEvent& event, Date now) {
    using K = TimerEvent::Kind;
    auto& phase = state.phase;
    // `add` takes only a positive amount (NaN compares false).
    const bool addsTime = event.kind == K::add && event.seconds > 0;

    if (phase.as<TimerPhase::Idle>()) {
        if (event.kind == K::setWheels) {
            state.wheels = event.wheels;
        } else if (event.kind == K::start) {
            // Wheels at 0:00:00, or with a total that overflows, leave the timer idle.
            const auto total = state.wheels.wholeTotal();
            if (total && *total >= 1) phase = TimerPhase::running(now + double(*total), double(*total));
        }
        return {};
    }
    if (auto* r = phase.as<TimerPhase::Running>()) {
        // A copy, because r points into the phase that the assignments below overwrite, and endsAt
        // is still read after one of them.
        const TimerPhase::Running running = *r;
        if (addsTime) {
            // End and total grow together, which keeps the fraction in step: 60 of 300 seconds
            // left plus 60 becomes 120 of 360.
            phase = TimerPhase::running(running.endsAt + event.seconds, running.total + event.seconds);
        } else if (event.kind == K::pause) {
            // A pause can arrive after the end but before the tick that notices it; the remaining
            // time is then 0, not negative.
            phase = TimerPhase::paused(std::max(running.endsAt - now, 0.0), running.total);
        } else if (event.kind == K::cancel) {
            phase = TimerPhase::idle();
        } else if (event.kind == K::tick && now >= running.endsAt) {
            // Ringing is counted from the end of the countdown, so a tick 45 seconds late leaves
            // 15 seconds of alarm, and one 60 seconds late has nothing left to ring.
            if (now - running.endsAt >= ringLimit) {
                phase = TimerPhase::idle();
                return {TimerEffect::missed(running.endsAt)};
            }
            phase = TimerPhase::ringing(running.endsAt);
            return {TimerEffect::startRinging()};
        }
        return {};
    }
    if (auto* p = phase.as<TimerPhase::Paused>()) {
        const TimerPhase::Paused paused = *p;
        if (addsTime) {
            phase = TimerPhase::paused(paused.remaining + event.seconds, paused.total + event.seconds);
        } else if (event.kind == K::resume) {
            // The end is set anew from now, so the time spent paused does not count.
            phase = TimerPhase::running(now + paused.remaining, paused.total);
        } else if (event.kind == K::cancel) {
            phase = TimerPhase::idle();
        }
        return {};
    }
    // The other three phases have returned above, so this pointer is not null.
    const Date since = phase.as<TimerPhase::Ringing>()->since;
    if (addsTime) {
        // The old countdown is over, so the added time is a new one with its own total: adding 60
        // starts at 60 of 60.
        phase = TimerPhase::running(now + event.seconds, event.seconds);
        return {TimerEffect::stopRinging()};
    }
    if ((event.kind == K::tick && now - since >= ringLimit) || event.kind == K::dismiss || event.kind == K::cancel) {
        phase = TimerPhase::idle();
        return {TimerEffect::stopRinging()};
    }
    return {};
}

double TimerMachine::remaining(Date now) const {
    if (auto* r = state.phase.as<TimerPhase::Running>()) return std::max(r->endsAt - now, 0.0);
    if (auto* p = state.phase.as<TimerPhase::Paused>()) return p->remaining;
    if (isRinging()) return 0;
    // Idle shows what the wheels would start with.
    return state.wheels.total();
}

double TimerMachine::fraction(Date now) const {
    double total = 0;
    if (auto* r = state.phase.as<TimerPhase::Running>()) total = r->total;
    else if (auto* p = state.phase.as<TimerPhase::Paused>()) total = p->total;
    else return isRinging() ? 0 : 1;
    // Written as a negation so that a NaN total is caught along with zero and negative ones before
    // the division.
    if (!(total > 0)) return 0;
    const double f = remaining(now) / total;
    // Infinity divided by infinity is NaN, which the clamp would pass on.
    if (std::isnan(f)) return 0;
    return std::clamp(f, 0.0, 1.0);
}

// Ringing has a deadline too, the moment a tick ends it; idle and paused wait for the user.
std::optional<Date> TimerMachine::nextDeadline() const {
    if (auto* r = state.phase.as<TimerPhase::Running>()) return r->endsAt;
    if (auto* g = state.phase.as<TimerPhase::Ringing>()) return g->since + ringLimit;
    return std::nullopt;
}

namespace TimerFormat {

namespace {
// The largest double below 2^63, so the conversion below is always defined.
constexpr double largestWhole = 9223372036854774784.0;

std::int64_t wholeSeconds(double seconds) {
    if (std::isnan(seconds) || seconds < 0) return 0;
    // Rounding up keeps a running countdown from showing zero early: 0.2 seconds left counts as 1.
    const double up = std::ceil(seconds);
    if (up >= largestWhole) return static_cast<std::int64_t>(largestWhole);
    return static_cast<std::int64_t>(up);
}
}  // namespace

std::string clock(double seconds) {
    const std::int64_t s = wholeSeconds(seconds);
    char buf[64];
    // The layout is chosen after rounding, so 3599.2 becomes 3600 and reads "1:00:00", not
    // "60:00".
    if (s < 3600) std::snprintf(buf, sizeof buf, "%lld:%02lld", (long long)(s / 60), (long long)(s % 60));
    else std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", (long long)(s / 3600), (long long)((s % 3600) / 60), (long long)(s % 60));
    return buf;
}

std::string spoken(double seconds) {
    const std::int64_t s = wholeSeconds(seconds);
    const std::int64_t parts[] = {s / 3600, (s % 3600) / 60, s % 60};
    const char* units[] = {"hour", "minute", "second"};
    std::string out;
    for (int i = 0; i < 3; ++i) {
        // Zero parts are skipped wherever they stand: 3601 gives "1 hour 1 second".
        if (parts[i] < 1) continue;
        if (!out.empty()) out += ' ';
        out += std::to_string(parts[i]) + ' ' + units[i];
        if (parts[i] != 1) out += 's';
    }
    return out.empty() ? "0 seconds" : out;
}

}  // namespace TimerFormat

}  // namespace tolvin
