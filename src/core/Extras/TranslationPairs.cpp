/*
 * Looks up which Apertium package would add translation from one language to another. package()
 * walks the fixed table from all() row by row and lets matches() compare both ends of a row with
 * the caller's codes, so the rows' mix of two- and three-letter codes does not matter to the
 * caller. The table is filled once and then only read, so no order of calls is needed.
 */
#include "core/Extras/TranslationPairs.h"

#include "core/Extras/LyricsTranslation.h"
#include "platform/text/Languages.h"

namespace tolvin::TranslationPairs {

// A function-local static: built on the first call and alive until the program ends, so the
// returned reference stays usable, as do the string views in it, which point at literals. A row is
// one direction; a package that works both ways takes two rows.
const std::vector<TranslationPair>& all() {
    // From the packages' mode files (usr/share/apertium/modes/<source>-<target>.mode); variant
    // modes (a suffix, a third part) are left out.
    static const std::vector<TranslationPair> pairs{
        {"afr", "nld", "apertium-afr-nld"},
        {"nld", "afr", "apertium-afr-nld"},
        {"arg", "cat", "apertium-arg-cat"},
        {"cat", "arg", "apertium-arg-cat"},
        {"bel", "rus", "apertium-bel-rus"},
        {"rus", "bel", "apertium-bel-rus"},
        {"br", "fr", "apertium-br-fr"},
        {"cat", "ita", "apertium-cat-ita"},
        {"ita", "cat", "apertium-cat-ita"},
        {"cat", "srd", "apertium-cat-srd"},
        {"dan", "nno", "apertium-dan-nor"},
        {"dan", "nob", "apertium-dan-nor"},
        {"nno", "dan", "apertium-dan-nor"},
        {"nob", "dan", "apertium-dan-nor"},
        {"en", "gl", "apertium-en-gl"},
        {"gl", "en", "apertium-en-gl"},
        {"cat", "eng", "apertium-eng-cat"},
        {"eng", "cat", "apertium-eng-cat"},
        {"eng", "spa", "apertium-eng-spa"},
        {"spa", "eng", "apertium-eng-spa"},
        {"ca", "eo", "apertium-eo-ca"},
        {"en", "eo", "apertium-eo-en"},
        {"eo", "en", "apertium-eo-en"},
        {"es", "eo", "apertium-eo-es"},
        {"fr", "eo", "apertium-eo-fr"},
        {"es", "gl", "apertium-es-gl"},
        {"gl", "es", "apertium-es-gl"},
        {"es", "pt", "apertium-es-pt"},
        {"pt", "es", "apertium-es-pt"},
        {"ro", "es", "apertium-es-ro"},
        {"eu", "en", "apertium-eu-en"},
        {"eu", "es", "apertium-eu-es"},
        {"es", "fr", "apertium-fr-es"},
        {"fr", "es", "apertium-fr-es"},
        {"cat", "fra", "apertium-fra-cat"},
        {"fra", "cat", "apertium-fra-cat"},
        {"fra", "frp", "apertium-fra-frp"},
        {"frp", "fra", "apertium-fra-frp"},
        {"eng", "hbs", "apertium-hbs-eng"},
        {"hbs", "eng", "apertium-hbs-eng"},
        {"hbs", "mkd", "apertium-hbs-mkd"},
        {"hbs", "slv", "apertium-hbs-slv"},
        {"slv", "hbs", "apertium-hbs-slv"},
        {"ind", "zlm", "apertium-ind-zlm"},
        {"zlm", "ind", "apertium-ind-zlm"},
        {"isl", "eng", "apertium-isl-eng"},
        {"isl", "swe", "apertium-isl-swe"},
        {"swe", "isl", "apertium-isl-swe"},
        {"bul", "mkd", "apertium-mkd-bul"},
        {"mkd", "bul", "apertium-mkd-bul"},
        {"mkd", "eng", "apertium-mkd-eng"},
        {"nno", "nob", "apertium-nno-nob"},
        {"nob", "nno", "apertium-nno-nob"},
        {"ca", "oc", "apertium-oc-ca"},
        {"oc", "ca", "apertium-oc-ca"},
        {"es", "oc", "apertium-oc-es"},
        {"oc", "es", "apertium-oc-es"},
        {"fra", "oci", "apertium-oci-fra"},
        {"oci", "fra", "apertium-oci-fra"},
        {"pol", "szl", "apertium-pol-szl"},
        {"szl", "pol", "apertium-pol-szl"},
        {"cat", "por", "apertium-por-cat"},
        {"por", "cat", "apertium-por-cat"},
        {"gl", "pt", "apertium-pt-gl"},
        {"pt", "gl", "apertium-pt-gl"},
        {"rus", "ukr", "apertium-rus-ukr"},
        {"ukr", "rus", "apertium-rus-ukr"},
        {"arg", "spa", "apertium-spa-arg"},
        {"spa", "arg", "apertium-spa-arg"},
        {"spa", "ast", "apertium-spa-ast"},
        {"cat", "spa", "apertium-spa-cat"},
        {"spa", "cat", "apertium-spa-cat"},
        {"ita", "spa", "apertium-spa-ita"},
        {"spa", "ita", "apertium-spa-ita"},
        {"ita", "srd", "apertium-srd-ita"},
        {"dan", "swe", "apertium-swe-dan"},
        {"swe", "dan", "apertium-swe-dan"},
        {"nno", "swe", "apertium-swe-nor"},
        {"nob", "swe", "apertium-swe-nor"},
        {"swe", "nno", "apertium-swe-nor"},
        {"swe", "nob", "apertium-swe-nor"},
        {"hin", "urd", "apertium-urd-hin"},
        {"urd", "hin", "apertium-urd-hin"},
    };
    return pairs;
}

bool matches(std::string_view code, std::string_view identifier) {
    // Both sides are made canonical because neither is known to be so: the table itself has "es"
    // in some rows and "spa" in others.
    const std::string a = platform::text::canonicalLanguageCode(code);
    // An empty canonical form matches nothing, not even another empty one; otherwise two codes
    // that both come out empty would count as the same language.
    return !a.empty() && a == platform::text::canonicalLanguageCode(identifier);
}

// The first row that fits both ends wins. For "es" to "en" that is the row spa, eng with
// "apertium-eng-spa": the order of languages in a package's name does not tell the direction. The
// result is a copy the caller owns.
std::optional<std::string> package(std::string_view source, std::string_view target) {
    for (const auto& pair : all())
        if (matches(pair.source, source) && matches(pair.target, target)) return std::string(pair.package);
    // The reverse of a listed direction is not tried: br to fr has a row, fr to br has none and
    // ends here.
    return std::nullopt;
}

}  // namespace tolvin::TranslationPairs
