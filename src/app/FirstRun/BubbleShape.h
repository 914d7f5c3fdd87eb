#pragma once
// A speech bubble's outline: a rounded body (corner radius 14) with a small curved tail, 8 points
// deep and 18 wide at its base, on the top or the leading edge. The tail sits at a fraction of
// that edge, held 23 points from either end of the body (the corner plus half the base), so its
// base always clears the corners.
#include "platform/graphics/Canvas.h"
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
    // The tail and the body as two overlapping pieces (the tail's base runs a point inside the
    // body), filled together with the non-zero rule.
    platform::Path path(const platform::Rect& r) const;
    platform::ui::Shape shape() const;
    // The outline of the two pieces together: each piece's stroke where it lies outside the other.
    void strokeOutline(platform::Canvas& canvas, const platform::Rect& r, const platform::Color& color,
                       double lineWidth) const;

private:
    platform::Path tail(const platform::Rect& r) const;
};

}  // namespace tolvin
