/*
 * Builds transitions as pairs of functions that map a view and a progress to a modified view,
 * where 1 is in place and 0 is absent. Nothing here keeps time or state: the caller supplies the
 * progress, falling from 1 to 0 for a removal. Edge moves go through relativeOffset, and push is
 * composed from move, opacity, combined and asymmetric.
 */
#include "platform/ui/Transition.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Element.h"
#include "platform/ui/Nodes.h"

namespace platform::ui {

namespace {

// NaN and either infinity count as 1, so a bad progress shows the view in place; overshoot past 0
// or 1 is cut off.
double clamp01(double p) { return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 1.0; }

Point edgeDirection(Edge e) {
    switch (e) {
    case Edge::top: return {0, -1};
    case Edge::leading: return {-1, 0};
    case Edge::bottom: return {0, 1};
    case Edge::trailing: return {1, 0};
    }
    return {};
}

Edge opposite(Edge e) {
    switch (e) {
    case Edge::top: return Edge::bottom;
    case Edge::leading: return Edge::trailing;
    case Edge::bottom: return Edge::top;
    case Edge::trailing: return Edge::leading;
    }
    return e;
}

}  // namespace

View relativeOffset(const View& v, double fx, double fy) {
    double x = std::isfinite(fx) ? fx : 0, y = std::isfinite(fy) ? fy : 0;
    // The fractions become points inside the callback because they scale the element's own frame,
    // which isn't known when the view is built.
    return View(std::make_shared<EffectNode>(v, [x, y](Element& e, const LayoutContext&) {
        e.transform = e.transform.concatenating(AffineTransform::translation(x * e.frame.width(), y * e.frame.height()));
    }, false));
}

Transition Transition::identity() {
    auto same = [](const View& v, double) { return v; };
    return {same, same};
}

Transition Transition::opacity() {
    auto fade = [](const View& v, double p) { return v.opacity(clamp01(p)); };
    return {fade, fade};
}

Transition Transition::scale(double from, UnitPoint anchor) {
    double s0 = std::isfinite(from) ? from : 1;
    auto grow = [s0, anchor](const View& v, double p) {
        // From 0.5, progress 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
        double k = s0 + (1 - s0) * clamp01(p);
        return v.scaleEffect(k, anchor);
    };
    return {grow, grow};
}

Transition Transition::move(Edge edge) {
    Point d = edgeDirection(edge);
    auto slide = [d](const View& v, double p) {
        double r = 1 - clamp01(p);
        return relativeOffset(v, d.x * r, d.y * r);
    };
    return {slide, slide};
}

Transition Transition::push(Edge from) {
    Transition in = move(from);
    // Pushing from leading, a removal at progress 0.25 sits 0.75 of its width toward trailing, at
    // opacity 0.25.
    Transition out = move(opposite(from)).combined(opacity());
    return asymmetric(in, out);
}

Transition Transition::asymmetric(Transition insertion, Transition removal) {
    return {std::move(insertion.insertion), std::move(removal.removal)};
}

Transition Transition::combined(const Transition& other) const {
    // The second effect wraps the first one's result; an empty function passes the view through
    // unchanged.
    auto chain = [](std::function<View(const View&, double)> a, std::function<View(const View&, double)> b) {
        return [a, b](const View& v, double p) {
            View x = a ? a(v, p) : v;
            return b ? b(x, p) : x;
        };
    };
    return {chain(insertion, other.insertion), chain(removal, other.removal)};
}

}  // namespace platform::ui
