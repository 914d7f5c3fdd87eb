/*
 * Brings text into one comparable form. words and letters both pass their input through fold
 * first, so what they split or filter is already folded. featureTitle stands apart and looks a
 * title up in the feature catalogue.
 */
#include "core/Settings/SettingsText.h"

#include <stdexcept>

#include "core/Features/FeatureCatalog.h"
#include "platform/text/Unicode.h"

namespace tolvin::settingstext {

namespace u = platform::unicode;

std::string fold(std::string_view text) {
    std::string folded = u::fold(text, {.caseInsensitive = true, .diacriticInsensitive = true, .widthInsensitive = true});
    if (folded.find('&') == std::string::npos) return folded;
    std::string out;
    out.reserve(folded.size() + 8);
    // The spaces make the inserted word stand alone: "A&B" yields three words later, not one.
    for (char c : folded) {
        if (c == '&') out += " and ";
        else out += c;
    }
    return out;
}

std::vector<std::u32string> words(std::string_view text) {
    std::vector<std::u32string> out;
    std::u32string current;
    for (char32_t c : u::toUTF32(fold(text))) {
        if (u::isLetter(c) || u::isNumber(c)) {
            current += c;
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            // A moved-from string holds an unspecified value, so it is cleared before the next
            // word collects in it.
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::u32string letters(std::string_view text) {
    std::u32string out;
    for (char32_t c : u::toUTF32(fold(text)))
        if (u::isLetter(c)) out += c;
    return out;
}

const std::string& featureTitle(const FeatureID& id) {
    for (const auto& row : FeatureCatalog::all())
        if (row.id == id) return row.title;
    throw std::logic_error("no feature " + id.rawValue);  // a programming error: the ids are constants
}

}  // namespace tolvin::settingstext
