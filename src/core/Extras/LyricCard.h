#pragma once
// The fixed vocabulary of lyric cards: a card's size and line limit, its three looks with the
// box each sets its lyrics in, and the name its image is saved or dragged out under.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvin {

// Where a look sets its lyric lines. Lengths are card points; leading, spacing and runGap are
// multiples of the font size.
struct LyricCardTextBox {
    double width = 0;
    double height = 0;
    double maximumSize = 0;
    double minimumSize = 0;
    double leading = 0;
    double spacing = 0;
    double runGap = 0;
    double glyphScale = 1;  // fits the estimated glyph widths to the look's face
    bool uppercase = false;

    bool operator==(const LyricCardTextBox&) const = default;
};

enum class LyricCardStyle { aura, poster, paper };

namespace lyric_card_style {
inline constexpr std::array<LyricCardStyle, 3> allCases{LyricCardStyle::aura, LyricCardStyle::poster,
                                                        LyricCardStyle::paper};
std::string_view rawValue(LyricCardStyle style);
// Exact and case-sensitive: "Aura" is no style.
std::optional<LyricCardStyle> fromRawValue(std::string_view raw);
std::string_view title(LyricCardStyle style);
std::string_view symbol(LyricCardStyle style);
const LyricCardTextBox& textBox(LyricCardStyle style);
}  // namespace lyric_card_style

namespace LyricCard {
inline constexpr double width = 1080;
inline constexpr double height = 1350;
inline constexpr int maximumLines = 4;

// The text made safe as one part of a file name: no path or shell-hostile characters, no
// control characters, single spaces, no leading dots or spaces, at most 80 characters, no
// trailing dots, spaces or hyphens. May be empty.
std::string clean(std::string_view text);
// "Artist - Title (lyric card).png" from the cleaned parts, or "Lyric card.png" when both are
// empty. The name is valid UTF-8 and at most 255 bytes: the longer part is shortened at a
// character boundary until it fits.
std::string fileName(std::string_view title, std::string_view artist);
inline constexpr std::size_t maximumFileNameBytes = 255;
}  // namespace LyricCard

}  // namespace tolvin
