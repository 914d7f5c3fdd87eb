#pragma once
// Folding and word splitting shared by the page parser, the help words and the search.
#include <string>
#include <string_view>
#include <vector>

#include "core/Features/FeatureID.h"

namespace tolvin::settingstext {

// Case-, diacritic- and width-insensitive fold without a locale, then every "&" becomes " and ".
std::string fold(std::string_view text);
// The folded text split at every scalar that is neither a letter nor a number; empty pieces dropped.
std::vector<std::u32string> words(std::string_view text);
// Only the letters of the folded text.
std::u32string letters(std::string_view text);
// The title of a feature in the feature catalogue (page and row titles that name a feature).
const std::string& featureTitle(const FeatureID& id);

}  // namespace tolvin::settingstext
