/*
 * Turns user events and deadline ticks into steps of the timer machine and carries out the effects
 * each step returns. A step runs in a fixed order: the next machine is published, the state is
 * saved, the effects are applied and the deadline is armed again, whose firing sends the tick for
 * a later step. Volume lowering rests on a reading that answers through a callback, and
 * ringGeneration_ ties that reading to the ring that asked for it. start() has to come first,
 * since send() and stop() return early without it.
 */
#include "app/Tools/TimerService.h"

#include <algorithm>

#include "platform/runtime/Clock.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

using platform::Date;

std::shared_ptr<TimerService> TimerService::make(std::shared_ptr<platform::UserDefaults> defaults) {
    VANTOR_CHECK_MAIN_THREAD();
    return std::shared_ptr<TimerService>(new TimerService(std::move(defaults)));
}

TimerService::~TimerService() {
    if (deadline_) deadline_->invalidate();
}

Date TimerService::currentDate() const { return now ? now() : platform::currentClock()->now(); }

void TimerService::start() {
    VANTOR_CHECK_MAIN_THREAD();
    if (started_) return;
    started_ = true;
    // A previous run that ended while the music was lowered gives it back before anything else.
    ducking_ = AlarmDucking::decode(defaults_->data(duckingKey));
    if (ducking_.isDucked()) restoreVolumes();
    auto restored = TimerMachine::restore(TimerState::decode(defaults_->data(stateKey)), currentDate());
    machine.set(std::move(restored.machine));
    persist();
    apply(restored.effects);
    schedule();
}

void TimerService::send(const TimerEvent& event) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!started_) return;
    // The event works on a copy, so watchers see the machine only once it has fully handled the
    // event. The callback in duck() tests whether the machine is ringing, so the new machine has
    // to be set before apply().
    TimerMachine next = machine.get();
    auto effects = next.handle(event, currentDate());
    machine.set(std::move(next));
    // Cleared before apply(), so a missed effect from this same event still sets its date. A tick
    // is no user action and leaves the note standing.
    if (event.kind != TimerEvent::Kind::tick) missedAt.set(std::nullopt);
    persist();
    apply(effects);
    schedule();
}

void TimerService::setWheels(const TimerDuration& wheels) {
    VANTOR_CHECK_MAIN_THREAD();
    const auto& m = machine.get();
    if (!m.isIdle() || m.state.wheels == wheels) return;
    send(TimerEvent::setWheelsTo(wheels));
    if (sounds) sounds->playTick();
}

// The machine itself is not changed here, so the state saved by the last step stays stored for the
// next launch.
void TimerService::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    if (!started_) return;
    if (deadline_) deadline_->invalidate();
    deadline_.reset();
    if (machine.get().isRinging() && sounds) sounds->stopAlarm();
    // Outdates a level reading still under way, so its answer cannot lower the players after they
    // got their levels back.
    ++ringGeneration_;
    auto levels = ducking_.end();
    musicLowered.set(false);
    persistDucking();
    if (!levels.empty() && volume) volume->setNow(levels);
}

std::optional<double> TimerService::armedFireDate() const {
    VANTOR_CHECK_MAIN_THREAD();
    if (!deadline_ || !deadline_->isValid()) return std::nullopt;
    return deadline_->fireDate();
}

void TimerService::persist() {
    // A state that yields no bytes removes the key, so an older stored timer cannot come back at
    // the next start.
    if (auto bytes = machine.get().state.encoded()) defaults_->set(stateKey, std::move(*bytes));
    else defaults_->removeObject(stateKey);
}

void TimerService::persistDucking() {
    if (!persistsDucking) return;
    if (!ducking_.isDucked()) {
        defaults_->removeObject(duckingKey);
        return;
    }
    if (auto bytes = ducking_.encoded()) defaults_->set(duckingKey, std::move(*bytes));
    else defaults_->removeObject(duckingKey);
}

void TimerService::apply(const std::vector<TimerEffect>& effects) {
    for (const auto& effect : effects) {
        switch (effect.kind) {
            case TimerEffect::Kind::missed: missedAt.set(effect.endedAt); break;
            case TimerEffect::Kind::startRinging: {
                if (sounds) sounds->startAlarm();
                const std::int64_t generation = ++ringGeneration_;
                duck(generation);
                if (onRing) onRing();
                break;
            }
            case TimerEffect::Kind::stopRinging:
                if (sounds) sounds->stopAlarm();
                restoreVolumes();
                break;
        }
    }
}

void TimerService::duck(std::int64_t generation) {
    auto players = playingApps ? playingApps() : std::vector<PlayerApp>{};
    // With no players or no volume control the alarm simply rings, and nothing is recorded as
    // lowered.
    if (players.empty() || !volume) return;
    volume->levels(std::move(players), platform::weakAction(weak_from_this(), [generation](TimerService& self, PlayerLevels levels) {
        // A stop, or another ring, while the levels were read: this ring no longer lowers anything.
        if (self.ringGeneration_ != generation || !self.machine.get().isRinging()) return;
        auto lowered = self.ducking_.begin(levels);
        self.musicLowered.set(self.ducking_.isDucked());
        // The record is written before the volume goes down: if the process ends between the two,
        // the next start() still knows which levels to give back.
        self.persistDucking();
        if (!lowered.empty() && self.volume) self.volume->set(std::move(lowered));
    }));
}

void TimerService::restoreVolumes() {
    ++ringGeneration_;
    auto levels = ducking_.end();
    musicLowered.set(false);
    persistDucking();
    if (!levels.empty() && volume) volume->set(std::move(levels));
}

void TimerService::schedule() {
    // The old timer goes first, so at most one deadline is armed; a machine without a next
    // deadline leaves none.
    if (deadline_) deadline_->invalidate();
    deadline_.reset();
    const auto due = machine.get().nextDeadline();
    if (!due) return;
    const Date now = currentDate();
    // An overdue deadline counts as now, so the interval is never below the slack. Due in 10 s
    // gives 10.02 s, and overdue by 3 s gives 0.02 s.
    const double interval = (std::max(*due, now) + deadlineSlack) - now;
    platform::TimerOptions options;
    options.tolerance = deadlineTolerance;
    options.mode = platform::RunLoopMode::common;
    deadline_ = platform::RunLoop::main().addTimer(
        interval, false, platform::weakAction(weak_from_this(), [](TimerService& self) { self.send(TimerEvent::tick()); }),
        options);
}

}  // namespace tolvin
