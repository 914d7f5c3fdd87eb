#pragma once
// The dominant language of a text, over CLD2.
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// The language's code in canonical form ("he", not "iw"; "zh-Hant" for traditional Chinese);
// nothing when the text gives no language. Invalid UTF-8 is repaired first.
std::optional<std::string> dominantLanguage(std::string_view text);

}  // namespace platform::text
