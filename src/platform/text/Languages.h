#pragma once
// Language identifiers over ICU: parsing ("pt_BR" and "pt-BR" alike), likely subtags, the
// canonical form of a code ("iw" → "he", "spa" → "es"), display names, and the user's preferred
// languages from the locale environment.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

struct LanguageParts {
    std::string language;  // lower case; empty when the identifier names none
    std::string script;    // title case ("Hant"); empty when none
    std::string region;    // upper case or digits; empty when none
};

// The identifier's parts; nothing when it cannot be read as a language identifier at all.
std::optional<LanguageParts> parseLanguage(std::string_view identifier);

// The script of the identifier expanded with likely subtags ("ja" → "Jpan", "zh-TW" → "Hant");
// empty when ICU has none.
std::string likelyScript(std::string_view identifier);

// The identifier's language code in canonical form: three-letter and deprecated codes become
// the two-letter code where one exists ("spa" → "es", "nob" → "nb", "iw" → "he"); the rest
// comes back lower-cased. Empty when the identifier names no language.
std::string canonicalLanguageCode(std::string_view identifier);

// The identifier's name in `displayLocale` ("ja" in "en" → "Japanese"); nothing when ICU has no
// name for it (a name that only repeats the code counts as none).
std::optional<std::string> displayName(std::string_view identifier, std::string_view displayLocale);

// The user's preferred languages, most preferred first: the entries of LANGUAGE (colon
// separated), then the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
// "pt_BR.UTF-8" → "pt-BR"; "C" and "POSIX" give none; duplicates are dropped.
std::vector<std::string> preferredLanguages(
    const std::function<std::optional<std::string>(const char*)>& environment);
std::vector<std::string> preferredLanguages();

}  // namespace platform::text
