/*
 * Copies one screen's geometry, value by value, into the type the island's model reads, so the
 * model needs nothing of the window layer.
 */
#include "app/Island/ScreenInfoFromScreen.h"

namespace tolvin {

namespace {
Rect rect(const platform::Rect& r) { return Rect{r.minX(), r.minY(), r.width(), r.height()}; }
}  // namespace

ScreenInfo screenInfo(const platform::Screen& screen) {
    ScreenInfo info;
    info.frame = rect(screen.frame);
    info.visibleFrame = rect(screen.visibleFrame);
    info.safeAreaTop = screen.safeAreaTopInset;
    // A side area the screen lacks leaves the field as ScreenInfo initialised it.
    if (screen.auxiliaryTopLeftArea) info.auxiliaryTopLeftArea = rect(*screen.auxiliaryTopLeftArea);
    if (screen.auxiliaryTopRightArea) info.auxiliaryTopRightArea = rect(*screen.auxiliaryTopRightArea);
    return info;
}

}  // namespace tolvin
