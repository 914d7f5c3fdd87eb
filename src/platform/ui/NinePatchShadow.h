#pragma once
// The soft shadow of a solid shape whose outline is straight between its corners (a rounded
// card, a notch's outline). Such a shape casts the same blurred corners at any size, so they are
// blurred once, kept, and each frame places nine pieces: the corners as they are, the edges and
// the middle stretched from one pixel. A card growing over many frames pays for copying its
// shadow, not for blurring it again.
#include "platform/graphics/Canvas.h"
#include "platform/ui/Shape.h"

namespace platform::ui {

struct ShadowCorners {
    // How far the outline's curves reach in from each edge, in points; straight beyond.
    double top = 0, leading = 0, bottom = 0, trailing = 0;
};

// Draws the shadow `shape` filled solid in `rect` would cast (`radius` as the shadow modifier
// takes it, offset by `offset`), in the canvas's current coordinates. Drawn directly, blurred
// each time, when the transform turns or the rect is smaller than its corners.
void drawNinePatchShadow(platform::Canvas& canvas, const Shape& shape, const Rect& rect, const ShadowCorners& corners,
                         const Color& color, double radius, Point offset);

// A view filling the space offered that draws that shadow for `rect` (in its own coordinates).
View NinePatchShadow(Shape shape, Rect rect, ShadowCorners corners, Color color, double radius, Point offset = {});

}  // namespace platform::ui
