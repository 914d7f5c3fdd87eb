#pragma once
// What the settings window needs of the first-run flow: its setup steps and the release id of
// the current What's New notes.
#include <string_view>

namespace tolvin {

enum class OnboardingStep { welcome, permissions, look, done };

struct WhatsNew {
    static constexpr std::string_view release = "1.0";
};

}  // namespace tolvin
