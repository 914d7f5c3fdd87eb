#include "core/Island/Notch.h"

namespace tolvin {

NotchSpec NotchSpec::resolve(double screenWidth, double safeAreaTop, std::optional<double> leftAuxiliaryWidth,
                             std::optional<double> rightAuxiliaryWidth, double menuBarHeight) {
    // Comparisons are written so that a NaN from the screen gives the drawn notch.
    if (safeAreaTop > 0 && leftAuxiliaryWidth && rightAuxiliaryWidth) {
        // The notch is what the two side areas leave free: 1512 - 656 - 656 = 200. A result of
        // zero or less falls through to the drawn notch.
        const double width = screenWidth - *leftAuxiliaryWidth - *rightAuxiliaryWidth;
        if (width > 0) return {{width, safeAreaTop}, true};
    }
    return {{syntheticWidth, menuBarHeight > 0 ? menuBarHeight : syntheticHeight}, false};
}

NotchSpec notchSpec(const ScreenInfo& screen) {
    auto width = [](const std::optional<Rect>& area) -> std::optional<double> {
        if (!area) return std::nullopt;
        return area->width();
    };
    // The menu bar height is the distance between the tops of the full and the visible frame.
    return NotchSpec::resolve(screen.frame.width(), screen.safeAreaTop, width(screen.auxiliaryTopLeftArea),
                              width(screen.auxiliaryTopRightArea), screen.frame.maxY() - screen.visibleFrame.maxY());
}

}  // namespace tolvin
