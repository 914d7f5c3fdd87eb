/*
 * Reads language identifiers by first rewriting them as BCP 47 tags and then letting ICU parse
 * them. The lookups share that one path, so POSIX and BCP 47 spellings get the same answers, and
 * an identifier ICU rejects yields an empty result. The preference list uses just the rewriting
 * step: it cleans and orders environment entries without asking ICU whether they name a language.
 */
#include "platform/text/Languages.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>

namespace platform::text {

namespace {

// A BCP 47 tag from our looser spelling: underscores become hyphens, POSIX suffixes go.
std::string asTag(std::string_view identifier) {
    // Without a "." or "@" the search gives npos and the whole identifier is kept. "sr_RS@latin"
    // becomes "sr-RS", so the modifier's script is lost.
    std::string tag(identifier.substr(0, identifier.find_first_of(".@")));
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

std::optional<icu::Locale> toLocale(std::string_view identifier) {
    const std::string tag = asTag(identifier);
    // An empty tag must stop here, so that it counts as no identifier and not as some locale.
    if (tag.empty() || tag.size() > 200) return std::nullopt;
    UErrorCode error = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, error);
    if (U_FAILURE(error) || locale.isBogus()) return std::nullopt;
    return locale;
}

}  // namespace

std::optional<LanguageParts> parseLanguage(std::string_view identifier) {
    auto locale = toLocale(identifier);
    if (!locale) return std::nullopt;
    LanguageParts parts{locale->getLanguage(), locale->getScript(), locale->getCountry()};
    // "und" is the tag for an undetermined language; callers see it as no language, though script
    // and region may still be set.
    if (parts.language == "und") parts.language.clear();
    return parts;
}

std::string likelyScript(std::string_view identifier) {
    auto locale = toLocale(identifier);
    if (!locale) return {};
    UErrorCode error = U_ZERO_ERROR;
    // Fills in the missing parts in place, so a script the identifier already names is kept.
    locale->addLikelySubtags(error);
    if (U_FAILURE(error)) return {};
    return locale->getScript();
}

std::string canonicalLanguageCode(std::string_view identifier) {
    auto locale = toLocale(identifier);
    if (!locale || std::string_view(locale->getLanguage()).empty()) return {};
    // Only the language: a region or script must not steer the alias ("sh" keeps its meaning).
    const icu::Locale canonical = icu::Locale::createCanonical(locale->getLanguage());
    std::string code = canonical.isBogus() ? std::string() : std::string(canonical.getLanguage());
    // When ICU offers no canonical form, the parsed code is still a usable answer.
    if (code.empty()) code = locale->getLanguage();
    return code == "und" ? std::string() : code;
}

std::optional<std::string> displayName(std::string_view identifier, std::string_view displayLocale) {
    auto locale = toLocale(identifier);
    if (!locale || std::string_view(locale->getLanguage()).empty()) return std::nullopt;
    auto in = toLocale(displayLocale);
    icu::UnicodeString name;
    // An unreadable display locale falls back to the root locale, where a name may be just the
    // code; the test below then turns that into no name.
    locale->getDisplayName(in ? *in : icu::Locale::getRoot(), name);
    std::string out;
    name.toUTF8String(out);
    // ICU answers an unknown code with the code itself (or its parts spelled out as codes).
    if (out.empty() || out == identifier || out == asTag(identifier) || out == locale->getLanguage() ||
        out.rfind(std::string(locale->getLanguage()) + " (", 0) == 0)
        return std::nullopt;
    return out;
}

std::vector<std::string> preferredLanguages(
    const std::function<std::optional<std::string>(const char*)>& environment) {
    std::vector<std::string> out;
    auto add = [&out](std::string_view entry) {
        const std::string tag = asTag(entry);
        if (tag.empty() || tag == "C" || tag == "POSIX") return;
        // The first mention keeps its place: LANGUAGE "de_AT:de" with LANG "de_AT.UTF-8" gives
        // "de-AT", "de".
        if (std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(tag);
    };
    if (auto list = environment("LANGUAGE")) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            // With no colon left, npos takes the whole remainder. Empty entries, as in "de::en",
            // are dropped by `add`.
            add(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = environment(name);
        if (value && !value->empty()) {
            add(*value);
            // The first variable with a value decides even when it adds nothing: LC_ALL set to "C"
            // hides LANG.
            break;
        }
    }
    return out;
}

// Reads the real process environment; the overload above takes the lookup as a parameter, so it
// can run on other values.
std::vector<std::string> preferredLanguages() {
    return preferredLanguages([](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    });
}

}  // namespace platform::text
