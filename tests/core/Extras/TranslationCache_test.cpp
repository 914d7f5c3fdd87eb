/*
 * Checks how a cache key is reduced to the fields that matter, which entry a full cache drops, how
 * a status turns into text, and which Apertium package serves a language pair. The key tests
 * matter to the cache tests, which look entries up again with freshly built but equal keys. Each
 * cache block starts with its own cache, fills it past or up to its capacity, and then reads what
 * is left and in which order. Tables differ by value, so a replaced entry can be told from the old
 * one.
 */
#include <gtest/gtest.h>

#include "core/Extras/TranslationCache.h"
#include "core/Extras/TranslationPairs.h"

namespace translationcache_test {

using namespace tolvin;
using Mode = LyricsTranslationMode;

// Keys made here differ by track alone, so a second key("A") finds what was inserted under the
// first.
TranslationCacheKey key(const std::string& track) { return {track, {"line"}, Mode::romanize, "", false}; }
TranslationTable table(const std::string& v) { return TranslationTable({{"line", v}}); }

TEST(TranslationCacheKey, FingerprintAndDescription) {
    // The exact value also ends description(), as sixteen hex digits, so another hash would change
    // that text too.
    EXPECT_EQ(TranslationCacheKey::fingerprintOf({"abc"}), 0xfc17b183ee074373ULL);
    EXPECT_EQ(TranslationCacheKey::fingerprintOf({}), 0xcbf29ce484222325ULL);
    // One trailing space changes the result: lines are not trimmed before hashing.
    EXPECT_NE(TranslationCacheKey::fingerprintOf({"abc"}), TranslationCacheKey::fingerprintOf({"abc "}));
    // The lines are hashed as one text joined by line feeds.
    EXPECT_EQ(TranslationCacheKey::fingerprintOf({"a", "b"}), TranslationCacheKey::fingerprintOf({"a\nb"}));
    // romanize drops the language, hence the empty part between two bars, and keeps the flag as
    // "plain".
    EXPECT_EQ(TranslationCacheKey("T1", {"abc"}, Mode::romanize, "de", true).description(),
              "T1|romanize||plain|fc17b183ee074373");
    // translate does the reverse: "de" stays, and the flag passed as true is cleared during
    // construction, so the text says "marks".
    TranslationCacheKey translating("T1", {"abc"}, Mode::translate, "de", true);
    EXPECT_FALSE(translating.plainLetters);
    EXPECT_EQ(translating.description(), "T1|translate|de|marks|fc17b183ee074373");
}

TEST(TranslationCacheKey, BlankedFieldsDecideEquality) {
    // A language that romanize ignores must not split the cache, or the same romanized song would
    // be stored once per language.
    EXPECT_EQ(TranslationCacheKey("t", {"x"}, Mode::romanize, "de", false),
              TranslationCacheKey("t", {"x"}, Mode::romanize, "fr", false));
    EXPECT_NE(TranslationCacheKey("t", {"x"}, Mode::translate, "de", false),
              TranslationCacheKey("t", {"x"}, Mode::translate, "fr", false));
    EXPECT_EQ(TranslationCacheKey("t", {"x"}, Mode::translate, "de", true),
              TranslationCacheKey("t", {"x"}, Mode::translate, "de", false));
    // Equal keys must hash equally, or a hash table could look in the wrong bucket and miss the
    // entry.
    TranslationCacheKeyHash hash;
    EXPECT_EQ(hash(TranslationCacheKey("t", {"x"}, Mode::romanize, "de", false)),
              hash(TranslationCacheKey("t", {"x"}, Mode::romanize, "fr", false)));
}

TEST(TranslationCache, EvictsTheLeastRecentlyUsed) {
    {
        SCOPED_TRACE("value() refreshes");
        TranslationCache cache(2);
        cache.insert(table("a"), key("A"));
        cache.insert(table("b"), key("B"));
        // Reading A leaves B as the oldest, so C pushes out B. order() runs from least to most
        // recently used: A, then C.
        EXPECT_EQ(cache.value(key("A")), table("a"));
        cache.insert(table("c"), key("C"));
        EXPECT_FALSE(cache.contains(key("B")));
        EXPECT_EQ(cache.order(), (std::vector<TranslationCacheKey>{key("A"), key("C")}));
    }
    {
        SCOPED_TRACE("peek() does not");
        TranslationCache cache(2);
        cache.insert(table("a"), key("A"));
        cache.insert(table("b"), key("B"));
        EXPECT_EQ(cache.peek(key("A")), table("a"));
        cache.insert(table("c"), key("C"));
        EXPECT_FALSE(cache.contains(key("A")));
        EXPECT_EQ(cache.order(), (std::vector<TranslationCacheKey>{key("B"), key("C")}));
    }
    {
        SCOPED_TRACE("replacing a key evicts nothing");
        TranslationCache cache(2);
        cache.insert(table("a"), key("A"));
        cache.insert(table("b"), key("B"));
        // The key is already present, so the count stays at 2 and B survives. Writing counts as a
        // use, which moves A behind B.
        cache.insert(table("a2"), key("A"));
        EXPECT_EQ(cache.count(), 2u);
        EXPECT_EQ(cache.peek(key("A")), table("a2"));
        EXPECT_EQ(cache.order(), (std::vector<TranslationCacheKey>{key("B"), key("A")}));
    }
    {
        SCOPED_TRACE("capacity 0 behaves as 1");
        // A capacity of 0 is raised to 1, so the newest entry is still kept: B replaces A.
        TranslationCache cache(0);
        EXPECT_EQ(cache.capacity(), 1);
        cache.insert(table("a"), key("A"));
        cache.insert(table("b"), key("B"));
        EXPECT_EQ(cache.count(), 1u);
        EXPECT_TRUE(cache.contains(key("B")));
        cache.removeAll();
        EXPECT_EQ(cache.count(), 0u);
        EXPECT_TRUE(cache.order().empty());
        EXPECT_EQ(cache.value(key("B")), std::nullopt);
    }
}

TEST(LyricsTranslationStatus, TokensAndLabels) {
    using S = LyricsTranslationStatus;
    // The token ignores the payload while the label uses it: 1 gives "line", 0 and 12 give
    // "lines", and language codes become names. A code without a known name, such as qqx, is shown
    // as it stands.
    struct Case {
        S status;
        const char* token;
        const char* label;
    } cases[] = {
        {S::ready(1), "ready", "Ready: 1 line."},
        {S::ready(0), "ready", "Ready: 0 lines."},
        {S::ready(12), "ready", "Ready: 12 lines."},
        {S::notInstalled("ru", "uk"), "not-installed",
         "Russian to Ukrainian is not installed. Install the package apertium-rus-ukr."},
        {S::notInstalled("es", "en"), "not-installed",
         "Spanish to English is not installed. Install the package apertium-eng-spa."},
        {S::unsupported("ja", "en"), "unsupported", "Japanese to English is not supported on this computer."},
        {S::unsupported("qqx", "en"), "unsupported", "qqx to English is not supported on this computer."},
        {S::failed("boom"), "failed", "Translation failed: boom"},
        {S::off(), "off", "Off."},
        {S::idle(), "idle", "Waiting for lyrics."},
        {S::working(), "working", "Preparing this song\u2026"},
        {S::notNeeded(), "not-needed", "This song is already in Latin letters."},
        {S::sameLanguage(), "same-language", "This song is already in the target language."},
        {S::unknownLanguage(), "unknown-language", "Could not tell which language this song is in."},
        {S::noTranslator(), "no-translator", "On-device translation needs Apertium (the apertium package)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.status.token(), c.token);
        EXPECT_EQ(c.status.label("en"), c.label);
    }
    // The argument of label() changes the language names; the sentence around them stays English.
    EXPECT_EQ(S::notInstalled("ru", "uk").label("de"),
              "Russisch to Ukrainisch is not installed. Install the package apertium-rus-ukr.");
    EXPECT_NE(S::ready(1), S::ready(2));
    EXPECT_EQ(S::failed("x"), S::failed("x"));
}

TEST(TranslationPairs, TheDebianPackagesDirections) {
    // Two-letter and three-letter codes find the same package, whose name need not follow the
    // direction asked for.
    EXPECT_EQ(TranslationPairs::package("es", "en"), "apertium-eng-spa");
    EXPECT_EQ(TranslationPairs::package("spa", "eng"), "apertium-eng-spa");
    EXPECT_EQ(TranslationPairs::package("br", "fr"), "apertium-br-fr");
    EXPECT_EQ(TranslationPairs::package("fr", "br"), std::nullopt);  // one direction only
    EXPECT_EQ(TranslationPairs::package("nb", "nn"), "apertium-nno-nob");
    EXPECT_EQ(TranslationPairs::package("ja", "en"), std::nullopt);
    EXPECT_EQ(TranslationPairs::package("", ""), std::nullopt);
    // Rules for the whole table: the package name starts with the nine characters "apertium-", and
    // no language is paired with itself.
    for (const auto& pair : TranslationPairs::all()) {
        SCOPED_TRACE(std::string(pair.source) + "-" + std::string(pair.target));
        EXPECT_TRUE(pair.package.substr(0, 9) == "apertium-");
        EXPECT_NE(pair.source, pair.target);
    }
}

}  // namespace translationcache_test
