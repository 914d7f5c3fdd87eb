#pragma once
// The four setup steps the settings window shows in place of its pages: Welcome, Permissions,
// Look and Done, a footer with the step dots, and the tour over the last step while it runs.
// The view changes only the navigator's step and the tour's stop; it leaves setup through
// `finish(openSettings)`. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Settings/SettingsActions.h"
#include "core/FirstRun/OnboardingStep.h"
#include "platform/ui/Transition.h"
#include "platform/ui/View.h"

namespace tolvin {

class SettingsNavigator;

platform::ui::View OnboardingView(std::shared_ptr<SettingsNavigator> navigator, std::optional<SettingsActions> actions,
                                  std::function<void(bool openSettings)> finish);

// One capsule per step, the current one long and in the accent colour; "Step 3 of 4".
platform::ui::View StepDots(OnboardingStep current);
// The welcome step's card: the island grows out of the notch 0.45 s after it shows.
platform::ui::View NotchDemo();

// The texts and choices that depend on whether this computer's lock screen can show the player.
struct SetupText {
    static std::string detail(OnboardingStep step, bool lockScreenAvailable);
    static std::string title(OnboardingStep step);
    // The look step's checkbox, where the lock screen can show the words.
    static constexpr const char* lockCheckbox = "Show the words when my computer locks";
};

// How a new step comes in: from 28 points right going forwards, left going back; a fade under
// Reduce Motion. The old one fades out.
platform::ui::Transition setupStepTransition(bool forward, bool reduceMotion);

}  // namespace tolvin
