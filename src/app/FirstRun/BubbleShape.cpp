#include "app/FirstRun/BubbleShape.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/View.h"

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
    if (edge == Edge::top)
        return std::min(std::max(r.minX() + f * r.width(), b.minX() + tailInset), b.maxX() - tailInset);
    return std::min(std::max(r.minY() + f * r.height(), b.minY() + tailInset), b.maxY() - tailInset);
}

platform::Path BubbleShape::tail(const platform::Rect& r) const {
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
    return p;
}

platform::Path BubbleShape::path(const platform::Rect& r) const {
    platform::Path p = tail(r);
    p.addRoundedRect(body(r), cornerRadius, platform::RoundedCornerStyle::continuous);
    return p;
}

platform::ui::Shape BubbleShape::shape() const {
    const BubbleShape s = *this;
    return platform::ui::PathShape([s](const platform::Rect& r) { return s.path(r); });
}

void BubbleShape::strokeOutline(platform::Canvas& canvas, const platform::Rect& r, const platform::Color& color,
                                double lineWidth) const {
    const platform::Path tailPiece = tail(r);
    const platform::Path bodyPiece =
        platform::Path::roundedRect(body(r), cornerRadius, platform::RoundedCornerStyle::continuous);
    const platform::Rect around = r.insetBy(-lineWidth - 2, -lineWidth - 2);
    const platform::StrokeStyle style{.lineWidth = lineWidth};
    // Outside a piece: the whole area with that piece cut out (even-odd).
    auto outside = [&](const platform::Path& piece) {
        platform::Path p = platform::Path::rect(around);
        p.addPath(piece);
        return p;
    };
    canvas.save();
    canvas.clip(outside(tailPiece), platform::FillRule::evenOdd);
    canvas.stroke(bodyPiece, color, style);
    canvas.restore();
    canvas.save();
    canvas.clip(outside(bodyPiece), platform::FillRule::evenOdd);
    canvas.stroke(tailPiece, color, style);
    canvas.restore();
}

}  // namespace tolvin
