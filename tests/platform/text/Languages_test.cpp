/*
 * Checks language tags, locale lookup, transliteration, Japanese tokens and language detection by
 * comparing plain calls with expected values. Tables drive the larger tests, and SCOPED_TRACE
 * names the row so that a failure inside a loop can be placed. The locale test hands in a lookup
 * over a map instead of setting environment variables. The tokenizer test takes its answers from a
 * live mecab run: it parses the printed rows, then holds the tokenizer to the same surfaces and
 * readings.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/runtime/Process.h"
#include "platform/text/JapaneseTokenizer.h"
#include "platform/text/LanguageDetection.h"
#include "platform/text/Languages.h"
#include "platform/text/Transliteration.h"

namespace languages_test {

using namespace platform::text;

TEST(Languages, ParseCanonicalLikelyAndNames) {
    auto parts = parseLanguage("zh_Hant_TW");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->language, "zh");
    EXPECT_EQ(parts->script, "Hant");
    EXPECT_EQ(parts->region, "TW");
    // The codeset after the dot is dropped, so the region is "BR" and not "BR.UTF-8".
    EXPECT_EQ(parseLanguage("pt_BR.UTF-8")->region, "BR");
    EXPECT_FALSE(parseLanguage(""));
    EXPECT_FALSE(parseLanguage("-"));
    EXPECT_FALSE(parseLanguage(std::string(300, 'a')));

    // A three-letter code shrinks only where a two-letter one exists: "spa" becomes "es", while
    // "frp" has none and stays. The retired "iw" maps to "he", and letter case is normalised too.
    const std::pair<const char*, const char*> canonical[] = {
        {"spa", "es"}, {"nob", "nb"}, {"iw", "he"}, {"eng", "en"}, {"srd", "sc"}, {"frp", "frp"}, {"ES", "es"}, {"", ""},
    };
    for (auto [in, out] : canonical) {
        SCOPED_TRACE(in);
        EXPECT_EQ(canonicalLanguageCode(in), out);
    }
    EXPECT_EQ(likelyScript("ja"), "Jpan");
    // The region settles the script here, and in the next line a script written in the tag is
    // taken as it stands.
    EXPECT_EQ(likelyScript("zh-TW"), "Hant");
    EXPECT_EQ(likelyScript("sr-Latn"), "Latn");
    EXPECT_EQ(likelyScript(""), "");

    EXPECT_EQ(displayName("ja", "en"), "Japanese");
    EXPECT_EQ(displayName("ja", "de"), "Japanisch");
    // An unknown code gives no name at all; it is not echoed back as if it were one.
    EXPECT_EQ(displayName("qqx", "en"), std::nullopt);
    EXPECT_EQ(displayName("", "en"), std::nullopt);
}

TEST(Languages, PreferredFromTheLocaleEnvironment) {
    // LANGUAGE is a colon-separated list that comes before the locale: "de_AT:de::en" with LANG
    // "fr_FR.UTF-8" gives de-AT, de, en, fr-FR, the empty entry skipped. The locale itself comes
    // from LC_ALL, then LC_MESSAGES, then LANG. "C" and "POSIX" name no language yet still stop
    // the search, whereas an empty LC_ALL counts as unset.
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> preferred;
    } cases[] = {
        {{{"LANG", "pt_BR.UTF-8"}}, {"pt-BR"}},
        {{{"LANGUAGE", "de_AT:de::en"}, {"LANG", "fr_FR.UTF-8"}}, {"de-AT", "de", "en", "fr-FR"}},
        {{{"LC_ALL", "C"}, {"LANG", "de_DE"}}, {}},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "POSIX"}, {"LANG", "de_DE"}}, {}},
        {{{"LC_MESSAGES", "sv_SE.UTF-8@euro"}, {"LANG", "de_DE"}}, {"sv-SE"}},
        {{{"LANGUAGE", "en:en"}}, {"en"}},
        {{}, {}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& env = cases[i].env;
        // An absent name gives nullopt and a variable set to nothing gives an empty string, so
        // both situations reach the code under test.
        EXPECT_EQ(preferredLanguages([&env](const char* name) -> std::optional<std::string> {
                      auto found = env.find(name);
                      if (found == env.end()) return std::nullopt;
                      return found->second;
                  }),
                  cases[i].preferred);
    }
}

TEST(Transliteration, WholeTextsStayTogether) {
    // The small ョ must be read together with the キ before it; letter by letter the result could
    // not be "kyou".
    EXPECT_EQ(transliterate("キョウ", Transform::toLatin), "kyou");
    EXPECT_EQ(transliterate("トウキョウ", Transform::katakanaToLatin), "toukyou");
    // The long-vowel mark becomes a macron, while a vowel written out, as in トウキョウ above, stays a
    // separate "u".
    EXPECT_EQ(transliterate("ラーメン", Transform::katakanaToLatin), "rāmen");
    EXPECT_EQ(transliterate("Kalēméra", Transform::stripDiacritics), "Kalemera");
    EXPECT_EQ(transliterate("", Transform::toLatin), std::nullopt);
    EXPECT_TRUE(transliterate("\xff\xfe", Transform::toLatin));  // ill-formed bytes read as U+FFFD
}

// Our tokens and readings agree with what the mecab command prints for the same line.
TEST(JapaneseTokenizer, ReadingsMatchTheMecabCommand) {
    for (std::string line : {"東京へ行きたい", "ラーメンを食べた", "今日は良い天気ですね"}) {
        SCOPED_TRACE(line);
        auto run = platform::runAndCapture("/usr/bin/mecab", {}, platform::Data(line.begin(), line.end()), 30);
        // There is no skip here, so the machine running this test needs a working mecab at that
        // path.
        ASSERT_TRUE(run.succeeded());
        std::vector<std::pair<std::string, std::string>> expected;  // surface, reading
        std::string out(run.standardOutput.begin(), run.standardOutput.end());
        std::size_t at = 0;
        // Walks the output row by row. If the last row has no newline, end is npos, substr stops
        // at the end of the string, and setting at to the size ends the loop.
        while (at < out.size()) {
            std::size_t end = out.find('\n', at);
            std::string row = out.substr(at, end - at);
            at = end == std::string::npos ? out.size() : end + 1;
            // EOS marks the end of the sentence and has no token on it.
            if (row == "EOS" || row.empty()) continue;
            const auto tab = row.find('\t');
            std::vector<std::string> fields;
            std::size_t f = tab + 1;
            while (true) {
                auto comma = row.find(',', f);
                fields.push_back(row.substr(f, comma == std::string::npos ? std::string::npos : comma - f));
                if (comma == std::string::npos) break;
                f = comma + 1;
            }
            // The reading is the eighth feature. Rows for words the dictionary lacks can be
            // shorter, and "*" then stands for no reading, matching value_or("*") below.
            expected.emplace_back(row.substr(0, tab), fields.size() > 7 ? fields[7] : "*");
        }
        auto tokens = tokenizeJapanese(line);
        ASSERT_TRUE(tokens);
        // Must stop the test on a mismatch, since the loop indexes both lists up to the expected
        // size.
        ASSERT_EQ(tokens->size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ((*tokens)[i].text, expected[i].first);
            EXPECT_EQ((*tokens)[i].reading.value_or("*"), expected[i].second);
        }
    }
    // The space yields no token of its own; it survives only as a flag on the token after it.
    auto spaced = tokenizeJapanese("東京 大阪");
    ASSERT_TRUE(spaced && spaced->size() == 2);
    EXPECT_FALSE((*spaced)[0].spaceBefore);
    EXPECT_TRUE((*spaced)[1].spaceBefore);
    EXPECT_TRUE(tokenizeJapanese("")->empty());
}

TEST(LanguageDetection, DominantLanguage) {
    // Chinese is answered with its script, unlike the other languages here. Digits, meaningless
    // letters, empty text and ill-formed bytes give nullopt, not a best guess.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Hola amigo, el coche rojo es mío y la casa también", "es"},
        {"Я люблю тебя, моя дорогая", "ru"},
        {"東京へ行きたい", "ja"},
        {"שלום עולם מה שלומך היום", "he"},
        {"我愛你台灣的朋友們", "zh-Hant"},
        {"123 456", std::nullopt},
        {"zzkq xqw prr", std::nullopt},
        {"", std::nullopt},
        {"\xff\xfe\xfd", std::nullopt},
    };
    for (const auto& [text, language] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(dominantLanguage(text), language);
    }
}

}  // namespace languages_test
