#pragma once
// The feature cards of the settings window's lyrics page: lyrics translation (with the
// translation settings card as its options) and lyric cards; and the one rule for the key of a
// feature's on/off switch.
#include <string>

#include "core/Features/FeatureID.h"
#include "platform/ui/View.h"

namespace tolvin {

namespace ExtrasSettingsSection {
// The catalogue's key for the feature, else "feature.<id>.enabled".
std::string key(const FeatureID& feature);
}  // namespace ExtrasSettingsSection

namespace ExtrasTexts {
inline constexpr const char* translationSummary =
    "Adds a smaller second line under the lyric: in Latin letters, or translated on this computer.";
inline constexpr const char* translationNote =
    "Nothing is downloaded. Translate uses the Apertium language pairs installed on this computer.";
inline constexpr const char* cardSummary = "Turns the lines playing now into an image to save or copy.";
inline constexpr const char* cardNote =
    "Right-click the lyrics page in the island, or use the status menu, to make a card from the lines playing now.";
}  // namespace ExtrasTexts

platform::ui::View LyricTranslationSection();
platform::ui::View LyricCardSection();

}  // namespace tolvin
