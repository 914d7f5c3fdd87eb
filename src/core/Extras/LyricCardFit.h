#pragma once
// A quick guess, without any font, of the largest whole size at which a card's lines fit its
// text box: glyph widths from a small table of advances in ems, words wrapped into rows of the
// box's width, the size stepped down from the box's maximum. Always within the box's range.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Extras/LyricCard.h"

namespace tolvin::LyricCardFit {

// The estimated advance of one scalar, in ems.
double advance(char32_t scalar);
// Rows the line needs at `size` (at least 1).
int rows(std::string_view line, double size, const LyricCardTextBox& box);
// Height of the lyric block at `size`.
double height(const std::vector<std::string>& lines, const std::set<int>& runStarts, double size,
              const LyricCardTextBox& box);
// The estimated font size, a whole number within [minimumSize, maximumSize].
double fontSize(const std::vector<std::string>& lines, const std::set<int>& runStarts, const LyricCardTextBox& box);

}  // namespace tolvin::LyricCardFit
