#pragma once
// A speech bubble's outline: a rounded body (corner radius 14) with a small curved tail, 8 points
// deep and 18 wide at its base, on the top or the leading edge. The tail sits at a fraction of
// that edge, held 23 points from either end of the body (the corner plus half the base), so its
// base always clears the corners.
#include "platform/graphics/Path.h"
#include "platform/ui/Shape.h"

namespace tolvin {

struct BubbleShape {
    enum class Edge { top, leading };

    static constexpr double tailDepth = 8;
    static constexpr double tailHalfBase = 9;
    static constexpr double cornerRadius = 14;
    // The nearest the tail's centre comes to either end of the body.
    static constexpr double tailInset = cornerRadius + tailHalfBase;

    Edge edge = Edge::top;
    double at = 0.5;  // fraction along the edge; not a number counts as 0

    // The body's rectangle in `r` (the tail's depth taken off the edge).
    platform::Rect body(const platform::Rect& r) const;
    // Where the tail's centre sits along the edge (x for top, y for leading).
    double tailCentre(const platform::Rect& r) const;
    platform::Path path(const platform::Rect& r) const;
    // The shape, its tail sliding when `at` changes inside an animation (as a state slot: call it
    // from a body, unconditionally).
    platform::ui::Shape shape() const;
};

}  // namespace tolvin
