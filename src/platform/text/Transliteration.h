#pragma once
// Script transforms over ICU transliterators. Each thread keeps its own instances (ICU's are not
// safe to share while transliterating). Whole texts are transformed at once, so kana digraphs
// stay together (キョウ → kyou).
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

enum class Transform {
    toLatin,          // "Any-Latin"
    stripDiacritics,  // "NFD; [:Nonspacing Mark:] Remove; NFC"
    katakanaToLatin,  // "Katakana-Latin": long vowels keep their macron (ラーメン → rāmen)
};

// The transformed text; nothing when the transform could not be built or produced an empty text.
std::optional<std::string> transliterate(std::string_view text, Transform transform);

}  // namespace platform::text
