/*
 * Checks how a lyric word becomes a picture, either an icon symbol or an emoji, and how that emoji
 * is timed and placed. A word is reduced to candidate keys, the keys are looked up in separate
 * icon and emoji tables, and a hit is wrapped in a prefixed atlas key. The later tests cover which
 * words of a list keep their emoji, then its age, scale, opacity and offset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Lyrics/WordPictures.h"

namespace wordpictures_test {

using namespace tolvin;
using Keys = std::vector<std::string>;

TEST(WordPictures, TablesHoldEveryListedWord) {
    EXPECT_EQ(WordIcons::tableSize(), 239u);
    EXPECT_EQ(WordGlyphs::tableSize(), 283u);
    EXPECT_EQ(WordGlyphs::blockedSize(), 64u);
}

// Key order matters because the first key found wins. The cleaned, lower-cased word comes first,
// then its singular guesses: "stories" tries "story" before "stori" and "storie". A double s is
// left alone, so "glass" has one key, while single letters and words without letters have none.
TEST(WordPictures, CandidateKeys) {
    const std::vector<std::pair<std::string, Keys>> cases = {
        {"Stories", {"stories", "story", "stori", "storie"}},
        {"Kisses", {"kisses", "kiss", "kisse"}},
        {"glass", {"glass"}},
        {"it\u2019s", {"it's", "it", "it'"}},
        {"LOVE!!!", {"love"}},
        {"Killers", {"killers", "killer"}},
        {"flies", {"flies", "fly", "fli", "flie"}},
        {"Dreamin\u2019", {"dreamin"}},
        {"\"(Éclair)\"", {"éclair"}},
        {"I", {}},
        {"a", {}},
        {"24/7", {}},
        {"", {}},
    };
    for (const auto& [word, keys] : cases) EXPECT_EQ(WordIcons::keys(word), keys) << word;
}

TEST(WordPictures, LookupsFirstKeyWinsAndBlockedWordsGetNoEmoji) {
    struct Case {
        const char* word;
        std::optional<std::string> symbol, emoji;
    };
    const std::vector<Case> cases = {
        {"LOVE!!!", "heart.fill", "\u2764\uFE0F"},
        {"Killers", std::nullopt, std::nullopt},
        {"Tears", "drop.fill", std::nullopt},
        {"flies", "bird.fill", "\U0001F54A\uFE0F"},
        {"Dreamin\u2019", std::nullopt, std::nullopt},
        {"Roses", "camera.macro", "\U0001F339"},
        {"war", "shield.fill", std::nullopt},
        {"Forever,", "infinity", "\u267E\uFE0F"},
        {"table", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WordIcons::symbol(c.word), c.symbol) << c.word;
        EXPECT_EQ(WordGlyphs::emoji(c.word), c.emoji) << c.word;
    }
    // Atlas keys start with U+F8FF, a private-use character, which keeps them apart from ordinary
    // lyric text. Reading one back gives nullopt for a foreign prefix but an empty string for a
    // bare "icon:" prefix, so callers must not treat the two alike.
    EXPECT_EQ(WordIcons::atlasKey("Roses"), "\uF8FFicon:camera.macro");
    EXPECT_EQ(WordGlyphs::atlasKey("Roses"), "\uF8FFemoji:\U0001F339");
    EXPECT_EQ(WordIcons::symbolName("\uF8FFicon:camera.macro"), "camera.macro");
    EXPECT_EQ(WordIcons::symbolName("\uF8FFicon:"), "");
    EXPECT_EQ(WordIcons::symbolName("\uF8FFemoji:x"), std::nullopt);
    EXPECT_EQ(WordGlyphs::emojiInAtlasKey("\uF8FFemoji:\U0001F339"), "\U0001F339");
    EXPECT_EQ(WordGlyphs::emojiInAtlasKey("camera"), std::nullopt);
    EXPECT_EQ(WordIcons::atlasKeys({"sun", "Sunny", "table", "moon"}),
              (std::set<std::string>{"\uF8FFicon:sun.max.fill", "\uF8FFicon:moon.fill"}));
}

// The result holds spellings, not positions, so a chosen spelling stands for each place it occurs.
// The cases fit a minimum gap of three positions: "fire" at 0 and 2 rules itself out, while "Love"
// at 0 and "love" at 3 are both kept.
TEST(WordPictures, ChosenEmojiWordsStayRare) {
    using Words = std::vector<std::string>;
    using Chosen = std::set<std::string>;
    EXPECT_EQ(WordGlyphs::chosen(Words{"love", "love"}), Chosen{});
    EXPECT_EQ(WordGlyphs::chosen(Words{"fire", "a", "b", "c", "fire"}), Chosen{"fire"});
    EXPECT_EQ(WordGlyphs::chosen(Words{"sun", "rain"}), Chosen{"sun"});
    EXPECT_EQ(WordGlyphs::chosen(Words{"Love", "x", "love"}), Chosen{"Love"});
    EXPECT_EQ(WordGlyphs::chosen(Words{"Love", "x", "y", "love"}), (Chosen{"Love", "love"}));
    EXPECT_EQ(WordGlyphs::chosen(Words{"fire", "x", "fire", "y", "y", "moon"}), Chosen{"moon"});
    EXPECT_EQ(WordGlyphs::chosen(Words{}), Chosen{});
}

TEST(WordPictures, EmojiTimingAndPlacement) {
    const std::vector<double> starts{10, 20};
    // Age counts from the latest start already reached and ends after 5 seconds, inclusive: 15
    // gives 5, but 16 gives nothing.
    EXPECT_EQ(WordGlyphs::age(starts, 14), 4);
    EXPECT_EQ(WordGlyphs::age(starts, 16), std::nullopt);
    EXPECT_EQ(WordGlyphs::age(starts, 15), 5);
    EXPECT_EQ(WordGlyphs::age(starts, 9), std::nullopt);
    EXPECT_EQ(WordGlyphs::age(starts, 25), 5);
    EXPECT_EQ(WordGlyphs::age({}, 1), std::nullopt);
    EXPECT_DOUBLE_EQ(WordGlyphs::scale(0, true), 0.6);
    EXPECT_DOUBLE_EQ(WordGlyphs::scale(0.2, true), 1);
    EXPECT_DOUBLE_EQ(WordGlyphs::scale(0, false), 1);
    EXPECT_DOUBLE_EQ(WordGlyphs::opacity(0.075, false), 0.5);
    EXPECT_DOUBLE_EQ(WordGlyphs::opacity(0.1, true), 0.5);
    const auto o = WordGlyphs::offset(100, 20, 10);
    EXPECT_NEAR(o.x, -56.1, 1e-12);
    EXPECT_NEAR(o.y, 1.8, 1e-12);

    int beat = 0;
    // Each bool adds 0 or 1, so the sum is the number of styles that hear the beat.
    for (LyricsStyle s : lyrics_style::allCases()) beat += lyrics_style::hearsBeat(s);
    EXPECT_EQ(beat, 4);
    EXPECT_TRUE(lyrics_style::hearsBeat(LyricsStyle::marker));
    EXPECT_FALSE(lyrics_style::hearsBeat(LyricsStyle::dust));
}

}  // namespace wordpictures_test
