/*
 * Maps setup steps to and from text through one table, and finds a step's neighbours through the
 * ordered list of steps. Lenient lookup cleans the text first, then tries it as a number, then as
 * a word.
 */
#include "core/FirstRun/OnboardingStep.h"

#include "core/FirstRun/NameParsing.h"

namespace tolvin {

namespace {

struct StepNames {
    OnboardingStep step;
    std::string_view raw;
    std::array<std::string_view, 4> names;
};

// Rows must stay in the order of `allOnboardingSteps`, because `rawValue` uses a step's index
// there as its row here.
constexpr std::array<StepNames, 4> table{{
    {OnboardingStep::welcome, "welcome", {"welcome", "hello", "start", "1"}},
    {OnboardingStep::permissions, "permissions", {"permissions", "perm", "access", "2"}},
    {OnboardingStep::look, "look", {"look", "lyrics", "style", "3"}},
    {OnboardingStep::done, "done", {"done", "finish", "end", "4"}},
}};

}  // namespace

std::string_view rawValue(OnboardingStep step) { return table[static_cast<std::size_t>(index(step))].raw; }

std::optional<OnboardingStep> onboardingStepFromRawValue(std::string_view raw) {
    for (const auto& row : table)
        if (row.raw == raw) return row.step;
    return std::nullopt;
}

std::optional<OnboardingStep> onboardingStepNamed(std::string_view name) {
    const std::string text = first_run::cleanedName(name);
    if (const auto n = first_run::decimalInteger(text)) {
        // Forms such as "+2" or "02" match no word and succeed only here; a number outside 1 to 4
        // falls through and finds nothing.
        if (*n >= 1 && *n <= 4) return allOnboardingSteps[static_cast<std::size_t>(*n - 1)];
    }
    for (const auto& row : table)
        for (std::string_view word : row.names)
            if (word == text) return row.step;
    return std::nullopt;
}

int index(OnboardingStep step) { return first_run::indexIn(allOnboardingSteps, step); }
std::optional<OnboardingStep> next(OnboardingStep step) { return first_run::stepped(allOnboardingSteps, step, 1); }
std::optional<OnboardingStep> previous(OnboardingStep step) { return first_run::stepped(allOnboardingSteps, step, -1); }

}  // namespace tolvin
