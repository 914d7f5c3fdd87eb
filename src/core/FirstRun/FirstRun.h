#pragma once
// What the settings window needs of the first-run flow: its setup steps and the release id of
// the current What's New notes.
#include <string_view>

#include "core/FirstRun/OnboardingStep.h"

namespace tolvin {

struct WhatsNew {
    static constexpr std::string_view release = "1.0";
};

}  // namespace tolvin
