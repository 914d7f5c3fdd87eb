// libFuzzer target for the second line's text handling: any bytes as a lyric line or a stored
// target go through the script tests, the romanizer and the language identifier functions
// without a crash, and what comes out is valid UTF-8.
// fuzz-libs: tolvin_core_Extras platform_text
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Extras/LyricsTranslation.h"
#include "platform/text/Languages.h"
#include "platform/text/Unicode.h"

namespace second_line_fuzz {

using fuzzinput::check;

VANTOR_FUZZ_TARGET(second_line_fuzz) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool needs = tolvin::LyricScript::needsRomanization(text);
    check(tolvin::LyricScript::isLatin(text) == !needs);
    if (needs) check(tolvin::LyricScript::hasLetters(text));
    if (size <= 512) {
        if (auto latin = tolvin::Romanizer::romanize(platform::unicode::repairUTF8(text), size % 2 == 0))
            check(!latin->empty() && platform::unicode::isValidUTF8(*latin) && latin->front() != ' ' && latin->back() != ' ');
        check(platform::unicode::isValidUTF8(tolvin::Romanizer::punctuation(platform::unicode::repairUTF8(text))));
    }
    const std::string normal = tolvin::LanguageID::normalized(text);
    check(tolvin::LanguageID::normalized(normal) == normal || normal == text);
    (void)tolvin::LanguageID::same(text, "en");
    (void)platform::text::canonicalLanguageCode(text);
    if (auto name = platform::text::displayName(text, "en")) check(platform::unicode::isValidUTF8(*name));
    const auto plan = tolvin::TranslationPlan::lines({text, text}, tolvin::LyricsTranslationMode::translate);
    check(plan.size() <= 1);
    check(tolvin::TranslationPlan::sample({text}, 7).size() <= size);
    return 0;
}

}  // namespace second_line_fuzz
