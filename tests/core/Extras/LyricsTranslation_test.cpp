/*
 * Checks the steps that put a second line, romanized or translated, under a lyric. Language codes
 * are reduced and compared, each line's script decides whether it needs romanizing, and the
 * romanizer joins words and marks into Latin text. For a whole song, the plan picks the distinct
 * lines to process, and a table gives back the result for each line. The stored settings choose
 * the mode, the target language and whether accents are dropped.
 */
#include <gtest/gtest.h>

#include "core/Extras/LyricsTranslation.h"
#include "platform/foundation/UserDefaults.h"

namespace lyricstranslation_test {

using namespace tolvin;

TEST(LanguageID, NormalizedKeepsLanguageAndScriptOnly) {
    // Both separators and any capitals are accepted, and regions are dropped. "12ab" has the
    // length of a script code but is not made of letters, so it is dropped too. Input without a
    // language, such as "-", comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"en_US", "en"},       {"pt-BR", "pt"},   {"ZH-HANT", "zh-Hant"}, {"zh_hant_TW", "zh-Hant"},
        {"sr-Latn-RS", "sr-Latn"}, {"es-419", "es"}, {"", ""},            {"-", "-"},
        {"__", "__"},          {"de--AT", "de"},  {"ja-12ab", "ja"},
    };
    for (auto [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(LanguageID::normalized(in), out);
    }
}

TEST(LanguageID, SameComparesCodeAndLikelyScript) {
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"en-US", "en-GB", true}, {"zh-Hans", "zh-Hant", false}, {"ja", "ja-JP", true},
        {"zh-TW", "zh-Hant", true}, {"sr-Cyrl", "sr-Latn", false}, {"de", "en", false},
        {"", "", false},          {"-", "-", false},             {"en_US", "en", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(LanguageID::same(c.a, c.b), c.same);
    }
}

TEST(LyricScript, ClassifiesLines) {
    struct Case {
        const char* text;
        bool letters, needs, kana;
    } cases[] = {
        {"Hello world", true, false, false},
        {"Ça va, señor? Où êtes-vous", true, false, false},
        {"Tiếng Việt có dấu", true, false, false},
        {"123 - 456!?", false, false, false},
        {"", false, false, false},
        {"Привет", true, true, false},
        {"Καλημέρα", true, true, false},
        {"東京", true, true, false},
        {"こんにちは", true, true, true},
        {"カタカナ", true, true, true},
        {"ｶﾀｶﾅ", true, true, true},
        {"・", false, false, true},
        {"\u0301\u0302", false, false, false},  // combining marks alone are no letters
        {"ｈｅｌｌｏ", true, false, false},      // fullwidth Latin
    };
    // Letters and kana are separate questions: "・" counts as kana but is no letter, so it needs no
    // romanizing. `isLatin` is the exact opposite of `needsRomanization`, so empty and numeric
    // lines count as Latin.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LyricScript::hasLetters(c.text), c.letters);
        EXPECT_EQ(LyricScript::needsRomanization(c.text), c.needs);
        EXPECT_EQ(LyricScript::isLatin(c.text), !c.needs);
        EXPECT_EQ(LyricScript::hasKana(c.text), c.kana);
    }
}

TEST(Romanizer, JoinLaysOutWordsAndMarks) {
    using Romanizer::Mark;
    using Romanizer::Word;
    // Words are separated by one space, and a closing mark sticks to the word before it.
    EXPECT_EQ(Romanizer::join({Word{"konnichiha"}, Mark{","}, Word{"sekai"}, Mark{"!"}}), "konnichiha, sekai!");
    // An opening mark takes the space before it and sticks to the word that follows.
    EXPECT_EQ(Romanizer::join({Mark{"\u201C"}, Word{"a"}, Mark{"\u201D"}, Word{"b"}}), "\u201C" "a\u201D b");
    // A number passed as a mark sticks to the word before it, but the next word still gets its
    // space.
    EXPECT_EQ(Romanizer::join({Word{"track"}, Mark{"2"}, Word{"next"}}), "track2 next");
    EXPECT_EQ(Romanizer::join({Word{"a"}, Mark{"("}, Word{"b"}, Mark{")"}}), "a (b)");
    EXPECT_EQ(Romanizer::join({Word{"a"}, Mark{""}, Word{"b"}}), "a b");
    EXPECT_EQ(Romanizer::join({}), "");
}

TEST(Romanizer, PunctuationMapsTheCJKMarks) {
    EXPECT_EQ(Romanizer::marks().size(), 22u);
    EXPECT_EQ(Romanizer::punctuation("「東京」。"), "\u201C東京\u201D.");
    // Characters outside the table pass through unchanged.
    EXPECT_EQ(Romanizer::punctuation("plain text, 123"), "plain text, 123");
    EXPECT_EQ(Romanizer::punctuation("a\u3000b・c〜"), "a b\u00B7c~");
}

TEST(Romanizer, RomanizesLinesOfEachScript) {
    struct Case {
        const char* line;
        bool plain;
        std::optional<std::string> latin;
    } cases[] = {
        {"Привет, мир", false, "Privet, mir"},
        {"Καλημέρα κόσμε", false, "Kalēméra kósme"},
        {"Καλημέρα κόσμε", true, "Kalemera kosme"},
        {"안녕하세요", false, "annyeonghaseyo"},
        {"東京", false, "dōng jīng"},
        {"東京", true, "dong jing"},
        {"東京へ行きたい", false, "toukyou he iki tai"},
        {"ラーメン", false, "rāmen"},
        {"ラーメン", true, "ramen"},
        {"「こんにちは」、世界！", false, "\u201Ckon'nichiha\u201D, sekai!"},
        {"  hello  ", false, std::nullopt},
        {"Ça va", false, std::nullopt},
        {"", false, std::nullopt},
        {"123", false, std::nullopt},
    };
    // Kana decides how Han characters are read: "東京" alone is read as Chinese, "dōng jīng", but as
    // Japanese "toukyou" in a line with kana. Particles are spelled as written, so へ gives "he"
    // and は gives "ha". With `plain`, the accents go: "rāmen" becomes "ramen". Lines that need no
    // romanizing give no value rather than a copy.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Romanizer::romanize(c.line, c.plain), c.latin);
    }
}

TEST(TranslationPlan, LinesAndSample) {
    const std::vector<std::string> song{"a", " a ", "", "123", "Привет", "Hello"};
    EXPECT_EQ(TranslationPlan::lines(song, LyricsTranslationMode::romanize), std::vector<std::string>{"Привет"});
    // " a " is trimmed to "a" and dropped as a duplicate, and "123" has no letters. The rest keep
    // the order of the song.
    EXPECT_EQ(TranslationPlan::lines(song, LyricsTranslationMode::translate),
              (std::vector<std::string>{"a", "Привет", "Hello"}));
    EXPECT_TRUE(TranslationPlan::lines(song, LyricsTranslationMode::off).empty());

    // The line break counts towards the limit: "ab", the break and "c" make four, so "d" is cut
    // off.
    EXPECT_EQ(TranslationPlan::sample({"ab", "cd"}, 4), "ab\nc");
    EXPECT_EQ(TranslationPlan::sample({"ab", "cd"}, 100), "ab\ncd");
    EXPECT_EQ(TranslationPlan::sample({"e\u0301te\u0301"}, 2), "e\u0301t");  // clusters, not scalars
    EXPECT_EQ(TranslationPlan::sample({}, 3), "");
}

TEST(TranslationTable, SecondLine) {
    // The lookup trims the line, so " hola\n" finds "hola". A translation that differs from its
    // line only in capitals, or is blank, would add nothing and is not shown, though `count` still
    // includes it.
    TranslationTable table({{"hola", "Hello"}, {"Hello", "hello"}, {"blank", "   "}});
    EXPECT_EQ(table.secondLine(" hola\n"), "Hello");
    EXPECT_EQ(table.secondLine("Hello"), std::nullopt);
    EXPECT_EQ(table.secondLine("blank"), std::nullopt);
    EXPECT_EQ(table.secondLine("missing"), std::nullopt);
    EXPECT_EQ(table.count(), 3u);
}

TEST(LyricsTranslationSettings, ReadsTheStoredChoice) {
    auto defaults = platform::UserDefaults::ephemeral("translation.settings.test");
    EXPECT_EQ(LyricsTranslationSettings::fromDefaults(*defaults), LyricsTranslationSettings::standard());
    // "Translate" is the title of the mode, not its raw value, so it reads as unknown and the mode
    // falls back to off.
    defaults->set(LyricsTranslationKeys::mode, std::string("Translate"));
    EXPECT_EQ(LyricsTranslationSettings::fromDefaults(*defaults).mode, LyricsTranslationMode::off);
    // The same store is used throughout, so this replaces the unknown mode set above.
    defaults->set(LyricsTranslationKeys::mode, std::string("romanize"));
    defaults->set(LyricsTranslationKeys::target, std::string("de"));
    defaults->set(LyricsTranslationKeys::plainLetters, true);
    EXPECT_EQ(LyricsTranslationSettings::fromDefaults(*defaults),
              (LyricsTranslationSettings{LyricsTranslationMode::romanize, "de", true}));
    defaults->set(LyricsTranslationKeys::plainLetters, std::string("yes"));  // another kind reads as absent
    EXPECT_FALSE(LyricsTranslationSettings::fromDefaults(*defaults).plainLetters);
    EXPECT_EQ(lyrics_translation_mode::fromRawValue("Romanize"), std::nullopt);
    EXPECT_EQ(lyrics_translation_mode::title(LyricsTranslationMode::translate), "Translate");
}

TEST(LyricsTranslationSettings, ResolvedTarget) {
    auto with = [](std::string target) { return LyricsTranslationSettings{LyricsTranslationMode::translate, std::move(target), false}; };
    EXPECT_EQ(with(" de\t").resolvedTarget({"en"}), "de");
    // An empty target takes the first preferred language, reduced to language and script, and
    // English if the list is empty.
    EXPECT_EQ(with("").resolvedTarget({"pt-BR", "en"}), "pt");
    EXPECT_EQ(with("").resolvedTarget({"zh-Hant-TW"}), "zh-Hant");
    EXPECT_EQ(with("").resolvedTarget({}), "en");
    // A target the user chose is trimmed but not reduced, so its region stays.
    EXPECT_EQ(with("de-AT").resolvedTarget({"en"}), "de-AT");
    EXPECT_EQ(with("\nde").resolvedTarget({"en"}), "\nde");  // line breaks are not trimmed
}

}  // namespace lyricstranslation_test
