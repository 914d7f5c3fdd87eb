/*
 * Asks CLD2 for the main language of a repaired copy of the text, then turns its answer into our
 * canonical code with the help of the language parser. Each doubtful step ends in no answer, not
 * in a default language.
 */
#include "platform/text/LanguageDetection.h"

#include <climits>
#include <cstdio>  // the CLD2 header needs FILE

#include <cld2/public/compact_lang_det.h>

#include "platform/text/Languages.h"
#include "platform/text/Unicode.h"

namespace platform::text {

std::optional<std::string> dominantLanguage(std::string_view text) {
    const std::string valid = unicode::repairUTF8(text);
    // CLD2 takes the length as an int, so a longer text is refused before the cast below could
    // wrap.
    if (valid.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    // The summary call answers "unknown" where the short form would guess English.
    CLD2::Language top3[3];
    int percent3[3];
    double scores3[3];
    int textBytes = 0;
    bool reliable = false;
    const CLD2::Language language =
        CLD2::ExtDetectLanguageSummary(valid.data(), static_cast<int>(valid.size()), true, nullptr, 0, top3, percent3,
                                       scores3, nullptr, &textBytes, &reliable);
    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE) return std::nullopt;
    const char* code = CLD2::LanguageCode(language);
    if (!code || !*code || std::string_view(code) == "un") return std::nullopt;
    // The canonical code holds the language alone, so "zh-Hant" gives "zh" here and the script is
    // put back below.
    std::string out = canonicalLanguageCode(code);
    if (out.empty()) return std::nullopt;
    // Keep a script CLD2 names ("zh-Hant").
    if (auto parts = parseLanguage(code); parts && !parts->script.empty()) out += "-" + parts->script;
    return out;
}

}  // namespace platform::text
