#pragma once
// The four steps of the setup the settings window shows in setup mode. Holds no state.
#include <array>
#include <optional>
#include <string_view>

namespace tolvin {

enum class OnboardingStep { welcome, permissions, look, done };

inline constexpr std::array<OnboardingStep, 4> allOnboardingSteps{
    OnboardingStep::welcome, OnboardingStep::permissions, OnboardingStep::look, OnboardingStep::done};

std::string_view rawValue(OnboardingStep step);
// Exact raw values only.
std::optional<OnboardingStep> onboardingStepFromRawValue(std::string_view raw);
// Lenient: case and surrounding spaces or tabs are ignored; "1" to "4" (with an optional sign)
// name the steps in order, and each step has a few words ("perm", "lyrics", "finish"...).
std::optional<OnboardingStep> onboardingStepNamed(std::string_view name);

int index(OnboardingStep step);
std::optional<OnboardingStep> next(OnboardingStep step);
std::optional<OnboardingStep> previous(OnboardingStep step);

}  // namespace tolvin
