#include "app/FirstRun/BubbleShape.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Kit.h"

namespace tolvin {

platform::Rect BubbleShape::body(const platform::Rect& r) const {
    if (edge == Edge::top) return {r.minX(), r.minY() + tailDepth, r.width(), std::max(0.0, r.height() - tailDepth)};
    return {r.minX() + tailDepth, r.minY(), std::max(0.0, r.width() - tailDepth), r.height()};
}

double BubbleShape::tailCentre(const platform::Rect& r) const {
    const double f = std::isfinite(at) ? at : 0;
    const platform::Rect b = body(r);
    // The lower bound first, then the upper: a body narrower than 46 points puts the tail at
    // its far end's bound.
    if (edge == Edge::top) return std::min(std::max(r.minX() + f * r.width(), b.minX() + tailInset), b.maxX() - tailInset);
    return std::min(std::max(r.minY() + f * r.height(), b.minY() + tailInset), b.maxY() - tailInset);
}

platform::Path BubbleShape::path(const platform::Rect& r) const {
    const platform::Rect b = body(r);
    const double c = tailCentre(r);
    platform::Path p;
    // The tail's base runs a point inside the body so the two pieces overlap.
    if (edge == Edge::top) {
        p.moveTo({c - tailHalfBase, b.minY() + 1});
        p.lineTo({c - 2.5, r.minY() + 1.2});
        p.quadTo({c, r.minY() - 0.6}, {c + 2.5, r.minY() + 1.2});
        p.lineTo({c + tailHalfBase, b.minY() + 1});
    } else {
        p.moveTo({b.minX() + 1, c - tailHalfBase});
        p.lineTo({r.minX() + 1.2, c - 2.5});
        p.quadTo({r.minX() - 0.6, c}, {r.minX() + 1.2, c + 2.5});
        p.lineTo({b.minX() + 1, c + tailHalfBase});
    }
    p.closeSubpath();
    p.addRoundedRect(b, cornerRadius, platform::RoundedCornerStyle::continuous);
    return p;
}

platform::ui::Shape BubbleShape::shape() const {
    const Edge e = edge;
    return platform::ui::AnimatableShape<double>(
        std::isfinite(at) ? at : 0, [e](const double& shown, const platform::Rect& r) { return BubbleShape{e, shown}.path(r); });
}

}  // namespace tolvin
