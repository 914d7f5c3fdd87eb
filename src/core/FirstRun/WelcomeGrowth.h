#pragma once
// The geometry of a panel that grows out of the notch: the window hanging from the screen's top
// edge and, inside it, the notch-sized and the grown shape, both flush with the top and centred.
// The welcome, the face-unlock badge and the notch sheets share it with sizes of their own.
#include "core/Geometry/Geometry.h"

namespace tolvin {

struct WelcomeGrowth {
    Rect window;  // screen coordinates (origin bottom-left, as the screen frame)
    Rect closed;  // inside the window, origin at its top-left corner, y down
    Rect open;    // the same space as `closed`

    // The welcome panel's open size.
    static constexpr Size panelSize{380, 296};
    // Room kept around the shape for its shadow: this width on each side, this height below.
    static constexpr Size shadowMargin{28, 36};

    // Pure. Only the window's x is rounded (halves away from zero). Sizes that are negative or
    // not numbers count as 0, so a broken screen report still gives finite rectangles.
    static WelcomeGrowth layout(const Rect& screen, Size notch, Size panel, Size margin);

    friend bool operator==(const WelcomeGrowth&, const WelcomeGrowth&) = default;
};

}  // namespace tolvin
