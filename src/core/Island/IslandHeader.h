#pragma once
#include "core/Island/Notch.h"

namespace tolvin {

// Metrics of the header row beside the notch in the open and big layouts.
struct IslandHeader {
    static constexpr double rowHeight = 24;
    static constexpr double topInset = 10;
    static constexpr double bottomInset = 4;
    static constexpr double edgeInset = 16;
    static constexpr double notchClearance = 12;
    static constexpr double buttonWidth = 26;
    static constexpr int maxButtons = 5;
    static constexpr double switcherSpacing = 2;
    static constexpr double switcherPadding = 2;
    static constexpr int maxPages = 6;

    static double itemWidth(int pages);
    static double switcherWidth(int pages);
    // Room beside each side of the notch for five buttons or the switcher, whichever is wider.
    static double earWidth(int pages);
    static double height(const NotchSpec& notch);
};

}  // namespace tolvin
