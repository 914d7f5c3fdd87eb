/*
 * Derives isRunning from the step in one setter, so the two agree once setStep returns; only end()
 * writes the seen flag.
 */
#include "app/FirstRun/TourState.h"

namespace tolvin {

TourState& TourState::shared() {
    static TourState* state = new TourState(platform::UserDefaults::standard());
    return *state;
}

TourState::TourState(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(defaults ? std::move(defaults) : platform::UserDefaults::ephemeral()),
      seen_(defaults_->boolValue(TourStepKeys::seenKey).value_or(false)) {}

void TourState::setStep(std::optional<TourStep> step) {
    // The step goes first, so an observer of isRunning already finds the new stop.
    step_.set(step);
    isRunning_.set(step_.peek().has_value());
}

void TourState::end() {
    setStep(std::nullopt);
    seen_.set(true);
    defaults_->set(TourStepKeys::seenKey, true);
}

}  // namespace tolvin
