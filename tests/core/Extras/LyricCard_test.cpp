/*
 * Checks the constants of the card styles and the file names made for saved cards. Title and
 * artist are each cleaned and cut to 80 characters, then joined with a fixed suffix, and shortened
 * again if the whole name is too long in bytes. Characters here are grapheme clusters, so the
 * helpers build long strings from multi-byte clusters and test that no cut falls inside one.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Extras/LyricCard.h"
#include "platform/text/Unicode.h"

namespace lyriccard_test {

using namespace tolvin;
namespace uni = platform::unicode;

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Whether `prefix` is `whole` up to one of its cluster boundaries.
bool onBoundary(const std::string& whole, const std::string& prefix) {
    // Anything that is not a byte prefix is refused first; after that only the length has to match
    // a boundary.
    if (whole.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t at = 0;
    for (auto g : uni::graphemes(whole)) {
        if (at == prefix.size()) return true;
        at += g.size();
    }
    // The loop compares before it adds a cluster, so the end of `whole` is tested only here. This
    // also accepts an empty prefix of an empty string.
    return at == prefix.size();
}

TEST(LyricCardStyle, RawValuesTitlesSymbolsAndBoxes) {
    struct Case {
        LyricCardStyle style;
        const char *raw, *title, *symbol;
        LyricCardTextBox box;
    } cases[] = {
        {LyricCardStyle::aura, "aura", "Aura", "sparkles", {880, 600, 84, 38, 1.16, 0.42, 0.55, 1.0, false}},
        {LyricCardStyle::poster, "poster", "Poster", "textformat", {904, 640, 136, 44, 1.02, 0.26, 0.5, 0.8, true}},
        {LyricCardStyle::paper, "paper", "Paper", "text.quote", {880, 700, 96, 36, 1.28, 0.5, 0.7, 0.98, false}},
    };
    // The loop indexes `allCases` up to 2, so a wrong size has to stop the test here.
    ASSERT_EQ(lyric_card_style::allCases.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(lyric_card_style::allCases[i], c.style);
        EXPECT_EQ(lyric_card_style::rawValue(c.style), c.raw);
        EXPECT_EQ(lyric_card_style::fromRawValue(c.raw), c.style);
        EXPECT_EQ(lyric_card_style::title(c.style), c.title);
        EXPECT_EQ(lyric_card_style::symbol(c.style), c.symbol);
        EXPECT_EQ(lyric_card_style::textBox(c.style), c.box);
    }
    // Raw values must match exactly: other capitals or a stray space give no style.
    for (const char* bad : {"Aura", "AURA", " aura", "", "paper "}) EXPECT_FALSE(lyric_card_style::fromRawValue(bad)) << bad;
    EXPECT_EQ(LyricCard::width, 1080);
    EXPECT_EQ(LyricCard::height, 1350);
    EXPECT_EQ(LyricCard::maximumLines, 4);
}

TEST(LyricCardName, CleanAndFileName) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 👨‍👩‍👧
    const std::string hundred = repeat("abcdefghij", 10);
    struct Case {
        std::string title, artist, name;
    } cases[] = {
        {"AC/DC: Live?", "", "AC-DC- Live (lyric card).png"},
        {". . .", "", "Lyric card.png"},
        {"", "", "Lyric card.png"},
        {"a\t  b", "", "a b (lyric card).png"},
        {"-x-", "", "-x (lyric card).png"},
        {"Song", "Band", "Band - Song (lyric card).png"},
        {"", "Band", "Band (lyric card).png"},
        {"\"Quoted\" <*>", "back\\slash|pipe", "back-slash-pipe - Quoted (lyric card).png"},
        {"  ..hidden  ", " new\nline\r", "new line - hidden (lyric card).png"},
        {hundred, "", hundred.substr(0, 80) + " (lyric card).png"},
        {repeat("ab", 39) + "x. . . .y", "", repeat("ab", 39) + "x (lyric card).png"},
        {family + " " + family, "", family + " " + family + " (lyric card).png"},
        {std::string("nul\0byte", 8), "", "nul byte (lyric card).png"},
    };
    // In the row with 39 × "ab" and "x", the text before the dots has 79 characters, so the cut at
    // 80 leaves a dot at the end. It has to be trimmed after the cut as well as before. The NUL
    // row passes its length, since a plain literal would end at the NUL.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + " / " + c.artist);
        EXPECT_EQ(LyricCard::fileName(c.title, c.artist), c.name);
    }
}

TEST(LyricCardName, CleanKeepsCharactersNotScalarsAndNeverEndsBadly) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string cleaned = LyricCard::clean(repeat(family, 100));
    // One family is five scalars and 18 bytes but a single cluster, so a limit counted in scalars
    // or bytes would keep far fewer than 80.
    EXPECT_EQ(uni::graphemeCount(cleaned), 80u);
    EXPECT_EQ(cleaned, repeat(family, 80));
    for (const char* text : {"...a", " .a.", "a - ", "-", "a b\xC2\xA0", "bad\xFF\xFEutf8."}) {
        SCOPED_TRACE(text);
        const std::string c = LyricCard::clean(text);
        EXPECT_TRUE(uni::isValidUTF8(c));
        // A text such as "-" may leave nothing, and `front()` and `back()` must not be called on
        // an empty string.
        if (c.empty()) continue;
        EXPECT_NE(c.front(), '.');
        EXPECT_NE(c.front(), ' ');
        EXPECT_EQ(std::string(".- ").find(c.back()), std::string::npos);
    }
}

TEST(LyricCardName, LongNamesAreShortenedToFitTheFileSystem) {
    const std::string cjk = repeat("\xE6\xBC\xA2", 80);                                             // 80 × 漢, 240 bytes
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
    struct Case {
        const char* what;
        std::string title, artist;
    } cases[] = {
        {"CJK title and artist", cjk, cjk},
        {"ZWJ family emoji", repeat(family, 80), ""},
        {"emoji artist, CJK title", cjk, repeat(family, 80)},
        {"cuts land on dots and spaces", repeat("\xE6\xBC\xA2. ", 26), cjk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = LyricCard::fileName(c.title, c.artist);
        // Many file systems limit a name to 255 bytes, not characters. The first case would need
        // 240 + 3 + 240 + 17 = 500 bytes without shortening.
        EXPECT_LE(name.size(), 255u);
        EXPECT_GT(name.size(), 200u);  // shortened only as far as needed
        EXPECT_TRUE(uni::isValidUTF8(name));
        // The suffix is 17 bytes long. A shorter name would make the unsigned subtraction below
        // wrap around, so the test stops first.
        ASSERT_GE(name.size(), 17u);
        EXPECT_EQ(name.substr(name.size() - 17), " (lyric card).png");
        const std::string stem = name.substr(0, name.size() - 17);
        EXPECT_FALSE(stem.ends_with(".") || stem.ends_with(" ") || stem.ends_with("-"));
        // Whole characters only: each part is the cleaned part cut at a cluster boundary.
        const std::string artist = LyricCard::clean(c.artist), title = LyricCard::clean(c.title);
        // The first " - " separates the two parts, which works only because no artist or title in
        // these cases contains that sequence.
        const std::string shownArtist = artist.empty() ? "" : stem.substr(0, stem.find(" - "));
        const std::string shownTitle = artist.empty() ? stem : stem.substr(stem.find(" - ") + 3);
        EXPECT_TRUE(onBoundary(artist, shownArtist));
        EXPECT_TRUE(onBoundary(title, shownTitle));
    }
    // Both 80 × 漢: the longer part is cut first, so the two stay within a character's bytes.
    const std::string name = LyricCard::fileName(cjk, cjk);
    const auto dash = name.find(" - ");
    ASSERT_NE(dash, std::string::npos);
    // What is left after the dash position, the three bytes of " - " and the 17 of the suffix is
    // the title.
    const std::size_t artistBytes = dash, titleBytes = name.size() - 17 - dash - 3;
    // Sizes are unsigned, so the smaller is taken from the larger. One 漢 is 3 bytes, the most by
    // which the parts may differ.
    EXPECT_LE(artistBytes > titleBytes ? artistBytes - titleBytes : titleBytes - artistBytes, 3u);
    // Names that fit are left alone.
    const std::string fits = repeat("t", 80);
    // 80 + 3 + 80 + 17 = 180 bytes, below the limit, so both parts stay whole.
    EXPECT_EQ(LyricCard::fileName(fits, repeat("a", 80)), repeat("a", 80) + " - " + fits + " (lyric card).png");
}

}  // namespace lyriccard_test
