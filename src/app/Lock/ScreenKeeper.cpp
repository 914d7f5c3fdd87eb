/*
 * Every update stores its inputs, asks the policy whether the display should stay awake, and takes
 * or drops one power assertion to match. Two timers replay the stored inputs: a single one for the
 * end of a pause's grace, and a repeating one, alive only while holding, that notices battery
 * changes. Both refer to the keeper weakly, so neither prolongs its life.
 */
#include "app/Lock/ScreenKeeper.h"

#include <algorithm>

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

std::shared_ptr<ScreenKeeper> ScreenKeeper::make(std::string reason, std::shared_ptr<platform::PowerAssertions> assertions,
                                                 std::shared_ptr<platform::PowerSources> power,
                                                 std::shared_ptr<platform::Clock> clock) {
    VANTOR_CHECK_MAIN_THREAD();
    return std::shared_ptr<ScreenKeeper>(new ScreenKeeper(std::move(reason), std::move(assertions), std::move(power), std::move(clock)));
}

ScreenKeeper::ScreenKeeper(std::string reason, std::shared_ptr<platform::PowerAssertions> assertions,
                           std::shared_ptr<platform::PowerSources> power, std::shared_ptr<platform::Clock> clock)
    : reason_(std::move(reason)), assertions_(std::move(assertions)), power_(std::move(power)), clock_(std::move(clock)) {}

// Destruction must happen on the main thread too, because release() checks for it.
ScreenKeeper::~ScreenKeeper() {
    deadline_.cancel();
    release();
}

bool ScreenKeeper::hasBatteryCheck() const { return batteryCheck_ && batteryCheck_->isValid(); }

// Both values come from one snapshot, so they describe the same moment.
ScreenKeeper::Power ScreenKeeper::power(const platform::PowerSources& sources) {
    platform::PowerSnapshot s = sources.read();
    return {s.onBattery(), s.charge()};
}

void ScreenKeeper::update(bool onStage, bool isPlaying, std::optional<platform::Date> pausedSince) {
    VANTOR_CHECK_MAIN_THREAD();
    last_ = {onStage, isPlaying, pausedSince};
    const platform::Date now = clock_->now();
    // Off stage the power source is not read; the policy then gets the defaults, not on battery
    // and charge unknown.
    const Power p = onStage && power_ ? power(*power_) : Power{};
    const bool keep = LockStagePolicy::keepsAwake(onStage, isPlaying, pausedSince, now, p.onBattery, p.charge);
    keep ? hold() : release();

    // The old deadline belongs to the previous inputs, so it goes even when no new one follows.
    deadline_.cancel();
    deadline_ = {};
    // While a pause is held, look again when its grace runs out.
    if (auto end = LockStagePolicy::nextDeadline(pausedSince, isPlaying); keep && end) {
        // The extra 0.05 s lands the check just after the end, and 0.1 s is the shortest wait. An
        // end 3 s away gives 3.05 s; one that passed 1 s ago gives 0.1 s instead of a negative
        // delay.
        const double delay = std::max(*end - now + 0.05, 0.1);
        std::weak_ptr<ScreenKeeper> weak = weak_from_this();
        deadline_ = platform::after(delay, platform::weakAction(weak, [](ScreenKeeper& self) {
            self.update(self.last_.onStage, self.last_.isPlaying, self.last_.pausedSince);
        }));
    }
}

void ScreenKeeper::hold() {
    // Repeated updates while holding keep the same assertion and let the battery timer run on
    // undisturbed.
    if (isHolding_) return;
    auto id = assertions_ ? assertions_->preventDisplaySleep(reason_) : std::nullopt;
    if (!id) return;  // refused: stay released; the next update tries again
    assertion_ = *id;
    isHolding_ = true;
    if (batteryCheck_) batteryCheck_->invalidate();
    std::weak_ptr<ScreenKeeper> weak = weak_from_this();
    batteryCheck_ = platform::RunLoop::main().addTimer(
        batteryCheckInterval, true,
        platform::weakAction(weak, [](ScreenKeeper& self) {
            self.update(self.last_.onStage, self.last_.isPlaying, self.last_.pausedSince);
        }),
        platform::TimerOptions{batteryCheckTolerance, platform::RunLoopMode::common});
}

void ScreenKeeper::release() {
    VANTOR_CHECK_MAIN_THREAD();
    // The flag, not the assertion number, tells whether there is something to release, so a second
    // call does nothing.
    if (!isHolding_) return;
    if (assertions_) assertions_->release(assertion_);
    assertion_ = 0;
    isHolding_ = false;
    if (batteryCheck_) batteryCheck_->invalidate();
    batteryCheck_.reset();
}

}  // namespace tolvin
