/*
 * Works out the header row's widths and height from the page count and the notch, with narrower
 * switcher items from five pages on.
 */
#include "core/Island/IslandHeader.h"

#include <algorithm>

namespace tolvin {

double IslandHeader::itemWidth(int pages) { return pages < 5 ? 30 : 26; }

double IslandHeader::switcherWidth(int pages) {
    // Counted in doubles so no page count can overflow.
    const double n = pages < 2 ? 1 : double(pages);
    // Six pages give 6 * 26 + 5 * 2 + 2 * 2 = 170, wider than the 130 of five buttons.
    return n * itemWidth(pages) + (n - 1) * switcherSpacing + 2 * switcherPadding;
}

double IslandHeader::earWidth(int pages) {
    return std::max(maxButtons * buttonWidth, switcherWidth(pages)) + edgeInset + notchClearance;
}

double IslandHeader::height(const NotchSpec& notch) {
    return std::max(topInset + rowHeight, notch.size.height) + bottomInset;
}

}  // namespace tolvin
