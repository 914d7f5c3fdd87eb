/*
 * Places a notch on a screen and keeps window frames inside the visible area, by plain arithmetic
 * on global points with y up.
 */
#include "platform/windows/Screen.h"

#include <algorithm>
#include <cmath>

namespace platform {

void Screen::applyNotch(const std::optional<VirtualNotch>& notch) {
    // The form !(x > 0) refuses NaN as well as zero and negative sizes.
    if (!notch || !(notch->width > 0) || !(notch->height > 0) || notch->width >= frame.width()) {
        safeAreaTopInset = 0;
        auxiliaryTopLeftArea.reset();
        auxiliaryTopRightArea.reset();
        return;
    }
    // A 200-point notch on a 1920-point screen leaves 860 on each side.
    double side = (frame.width() - notch->width) / 2;
    double top = frame.maxY() - notch->height;
    safeAreaTopInset = notch->height;
    auxiliaryTopLeftArea = Rect{frame.minX(), top, side, notch->height};
    auxiliaryTopRightArea = Rect{frame.maxX() - side, top, side, notch->height};
}

Rect keptOnScreen(const Rect& frame, Point probe, const std::vector<Screen>& screens) {
    const Screen* on = nullptr;
    for (const auto& s : screens)
        if (!on && s.frame.contains(probe)) on = &s;
    if (!on && !screens.empty()) on = &screens.front();
    if (!on) return frame;
    const Rect& a = on->visibleFrame;
    // The outer max wins, so a frame wider than the area starts at its left edge and runs over on
    // the right.
    const double x = std::max(a.minX(), std::min(frame.minX(), a.maxX() - frame.width()));
    const double y = std::max(a.minY(), std::min(frame.minY(), a.maxY() - frame.height()));
    return Rect{std::round(x), std::round(y), frame.width(), frame.height()};
}

}  // namespace platform
