#pragma once
// The one record of the guided tour: which stop shows (none: no tour), whether a tour runs, and
// whether it was ever seen. Observers hear of real changes only. Main thread only.
//
//   auto& tour = tolvin::TourState::shared();
//   tour.setStep(tolvin::TourStep::notch);   // starts it
//   tour.end();                              // ends it and records it as seen
#include <memory>
#include <optional>

#include "core/FirstRun/Tour.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

class TourState {
public:
    // Made on first use with the standard defaults; kept for the life of the process.
    static TourState& shared();
    // `seen` is read once from `defaults` ("setup.tourSeen", false when absent or not a Bool).
    explicit TourState(std::shared_ptr<platform::UserDefaults> defaults);
    TourState(const TourState&) = delete;
    TourState& operator=(const TourState&) = delete;

    std::optional<TourStep> step() const { return step_.get(); }
    bool isRunning() const { return isRunning_.get(); }
    bool seen() const { return seen_.get(); }

    // Moves the tour to a stop, or stops it without marking it seen.
    void setStep(std::optional<TourStep> step);
    // Stops the tour and records it as seen (the key is written on every call).
    void end();

    const platform::Observable<std::optional<TourStep>>& stepProperty() const { return step_; }
    const platform::Observable<bool>& isRunningProperty() const { return isRunning_; }
    const platform::Observable<bool>& seenProperty() const { return seen_; }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Observable<std::optional<TourStep>> step_;
    platform::Observable<bool> isRunning_{false};
    platform::Observable<bool> seen_;
};

}  // namespace tolvin
