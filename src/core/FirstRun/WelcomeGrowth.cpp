/*
 * Sizes a window to hold the larger of notch and panel plus margins, hangs it from the screen's
 * top centre, and places both shapes inside it. Inputs are sanitized before any arithmetic.
 */
#include "core/FirstRun/WelcomeGrowth.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {
double length(double v) { return std::isfinite(v) && v > 0 ? v : 0; }
Size sane(Size s) { return {length(s.width), length(s.height)}; }
double coordinate(double v) { return std::isfinite(v) ? v : 0; }
}  // namespace

WelcomeGrowth WelcomeGrowth::layout(const Rect& screen, Size notch, Size panel, Size margin) {
    notch = sane(notch);
    panel = sane(panel);
    margin = sane(margin);
    const double w = std::max(notch.width, panel.width) + 2 * margin.width;
    const double h = std::max(notch.height, panel.height) + margin.height;
    const double midX = coordinate(screen.minX()) + length(screen.width()) / 2;
    const double top = coordinate(screen.minY()) + length(screen.height());
    WelcomeGrowth g;
    // With a 1440 by 900 screen at the origin, a 380 by 296 panel, a smaller notch and margins of
    // 28 and 36, this is x 502, y 568, 436 by 332.
    g.window = Rect{std::round(midX - w / 2), top - h, w, h};
    g.closed = Rect{(w - notch.width) / 2, 0, notch.width, notch.height};
    g.open = Rect{(w - panel.width) / 2, 0, panel.width, panel.height};
    return g;
}

}  // namespace tolvin
