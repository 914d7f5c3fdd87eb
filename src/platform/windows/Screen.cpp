#include "platform/windows/Screen.h"

namespace platform {

void Screen::applyNotch(const std::optional<VirtualNotch>& notch) {
    if (!notch || !(notch->width > 0) || !(notch->height > 0) || notch->width >= frame.width()) {
        safeAreaTopInset = 0;
        auxiliaryTopLeftArea.reset();
        auxiliaryTopRightArea.reset();
        return;
    }
    double side = (frame.width() - notch->width) / 2;
    double top = frame.maxY() - notch->height;
    safeAreaTopInset = notch->height;
    auxiliaryTopLeftArea = Rect{frame.minX(), top, side, notch->height};
    auxiliaryTopRightArea = Rect{frame.maxX() - side, top, side, notch->height};
}

}  // namespace platform
