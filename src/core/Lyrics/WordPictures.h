#pragma once
// Pictures beside sung words: the word -> symbol name and word -> emoji tables, the candidate
// keys a sung word is looked up under, the rule that keeps emoji rare, the glyph-atlas keys and
// the timing and placement of an emoji beside its word. Tables are built once; any thread.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Lyrics/LyricsLook.h"

namespace tolvin {

namespace WordIcons {
// U+F8FF (private use) then "icon:".
inline const std::string atlasPrefix = "\xEF\xA3\xBF" "icon:";
// Lower-cased, typographic apostrophes made plain, non-letters trimmed from both ends; then the
// word, and its forms without "'s", "ies" -> "y", "es" and "s". Empty under two characters.
std::vector<std::string> keys(std::string_view word);
std::optional<std::string> symbol(std::string_view word);
std::optional<std::string> atlasKey(std::string_view word);
std::set<std::string> atlasKeys(const std::vector<std::string>& words);
std::optional<std::string> symbolName(std::string_view atlasKey);
std::size_t tableSize();
}  // namespace WordIcons

namespace WordGlyphs {
inline const std::string atlasPrefix = "\xEF\xA3\xBF" "emoji:";
inline constexpr int spacing = 3;
inline constexpr double size = 0.92;  // em
inline constexpr double gap = 0.15;   // em
inline constexpr double from = 0.6;
inline constexpr double grow = 0.2;
inline constexpr double fade = 0.15;
inline constexpr float waiting = 0.35f;

struct Offset {
    double x = 0;
    double y = 0;
};

// None when any candidate key is blocked, else the first key in the table.
std::optional<std::string> emoji(std::string_view word);
bool isBlocked(std::string_view key);
std::optional<std::string> atlasKey(std::string_view word);
std::set<std::string> atlasKeys(const std::vector<std::string>& words);
// The emoji after the prefix of an atlas key; none for any other key.
std::optional<std::string> emojiInAtlasKey(std::string_view atlasKey);
// The word texts of a song that show an emoji: no repeats closer than `spacing`, and no two
// emoji words within two words of each other; earlier words win.
std::set<std::string> chosen(const std::vector<std::string>& words);
// Seconds since the occurrence that owns the moment: the latest start, until past the middle
// to the next one.
std::optional<double> age(const std::vector<double>& starts, double at);
double scale(double age, bool motion);
double opacity(double age, bool motion);
Offset offset(double width, double height, double em);
std::size_t tableSize();
std::size_t blockedSize();
}  // namespace WordGlyphs

namespace lyrics_style {
// The looks that follow the music's beat.
inline bool hearsBeat(LyricsStyle s) {
    return s == LyricsStyle::constellation || s == LyricsStyle::kinetic || s == LyricsStyle::cascade ||
           s == LyricsStyle::marker;
}
}  // namespace lyrics_style

}  // namespace tolvin
