#pragma once
#include <optional>

#include "core/Geometry/Geometry.h"

namespace tolvin {

// What the island's model reads of a screen. The application fills it from the
// window layer's screen description, and tests make up their own.
struct ScreenInfo {
    Rect frame;
    Rect visibleFrame;  // the frame less the menu bar (and dock)
    double safeAreaTop = 0;
    // The strips left and right of a camera housing; absent on screens without one.
    std::optional<Rect> auxiliaryTopLeftArea;
    std::optional<Rect> auxiliaryTopRightArea;

    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

}  // namespace tolvin
