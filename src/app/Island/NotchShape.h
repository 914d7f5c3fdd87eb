#pragma once
// The island's outline and its look's fill. NotchShape is a rectangle whose top corners either
// flare outwards into the screen's top edge (attached to the notch) or round inwards (a floating
// card), with rounded bottom corners. IslandBackground fills any shape in one of the looks and
// casts the island's shadow. Both are pure drawing pieces.
#include <array>

#include "core/Island/IslandLook.h"
#include "platform/graphics/Path.h"
#include "platform/ui/Shape.h"
#include "platform/ui/View.h"

namespace tolvin {

struct NotchShape {
    double topRadius = 0;
    double bottomRadius = 0;
    double topCorner = 0;

    // The three values interpolate together while the surface animates.
    using AnimatableData = std::array<double, 3>;
    AnimatableData animatableData() const { return {topRadius, bottomRadius, topCorner}; }
    static NotchShape fromAnimatableData(const AnimatableData& d) { return {d[0], d[1], d[2]}; }

    // The outline for `rect`; radii are clamped so every point and control point stays inside
    // it, whatever the values (negative or not-a-number values count as 0).
    platform::Path path(const platform::Rect& rect) const;
    platform::ui::Shape shape() const;
};

// The island's fill for a look with the black shadow below it (radius 16 for the floating look,
// 20 for the others, 10 points down). The translucent looks are drawn with a tinted fill and a
// highlight stroke: the panel cannot read what lies behind it, so there is no backdrop blur.
platform::ui::View IslandBackground(IslandLook look, const platform::ui::Shape& shape, double shadowOpacity);

// The colours of the look's fill, outermost first (for tests and the passive islands).
struct IslandFill {
    platform::Color base;              // the shape's fill
    platform::Color overlay;           // filled over it (clear for none)
    platform::Color stroke;            // the outline's highlight (clear for none)
    double strokeWidth = 0;
};
IslandFill islandFill(IslandLook look);
double islandShadowRadius(IslandLook look);

}  // namespace tolvin
