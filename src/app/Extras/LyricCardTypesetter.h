#pragma once
// Sets a card's picked lyric lines in rows for its look's text box: the face of each look,
// rows broken by the text layer at the face, size and kern that draw them, the largest size
// at which the block fits (preferring a slightly smaller one that saves rows), and the rows
// of each line balanced to similar lengths. Main thread.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Extras/LyricCard.h"
#include "platform/graphics/Text.h"

namespace tolvin {

struct LyricCardLayout {
    double size = 0;
    std::vector<std::vector<std::string>> rows;  // per picked line, its rows
    double height = 0;

    bool operator==(const LyricCardLayout&) const = default;
};

namespace LyricCardTypesetter {

// Stands in for a condensed width, which the UI family does not have.
inline constexpr const char* condensedFamily = "Nimbus Sans Narrow";

platform::Font font(LyricCardStyle style, double size);
// Kern in points per point of size.
double trackingFactor(LyricCardStyle style);
// The rows of one text at `width`: each the text's next line as the text layer breaks it,
// trimmed of spaces and tabs; empty segments are dropped; an empty text is one empty row.
std::vector<std::string> rows(std::string_view text, const platform::Font& font, double kern, double width);
// Every text's rows at the box's full width and the block's height at `size`.
LyricCardLayout measure(const std::vector<std::string>& texts, const std::set<int>& runStarts, LyricCardStyle style,
                        double size);
// The first size measured: 10 above the estimate, never above the box's maximum, rounded
// (halves away from zero).
double startingSize(double estimate, const LyricCardTextBox& box);
// The largest size up to 14 % (and 2-point steps) below `m`'s, not below the minimum, whose
// rows are strictly fewer; `m` itself when none is.
LyricCardLayout fewerRows(const std::vector<std::string>& texts, const std::set<int>& runStarts, LyricCardStyle style,
                          LyricCardLayout m);
// The card's layout of the picked lines.
LyricCardLayout layout(const std::vector<std::string>& lines, const std::set<int>& runStarts, LyricCardStyle style);

}  // namespace LyricCardTypesetter
}  // namespace tolvin
