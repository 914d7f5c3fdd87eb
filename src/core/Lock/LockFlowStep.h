#pragma once
// The three steps of the lock stage's flow: the glass card, the big cover, the lyrics.
#include <array>
#include <optional>
#include <string_view>

namespace tolvin {

enum class LockFlowStep { card, cover, lyrics };

std::string_view rawValue(LockFlowStep step);
// Exactly the three raw strings, case-sensitive.
std::optional<LockFlowStep> lockFlowStepFromRawValue(std::string_view raw);

namespace LockFlowSteps {
inline constexpr std::array<LockFlowStep, 3> allCases{LockFlowStep::card, LockFlowStep::cover, LockFlowStep::lyrics};
std::string_view title(LockFlowStep step);
}  // namespace LockFlowSteps

}  // namespace tolvin
