/*
 * Works out where the settings window goes and how it reacts to a drag, with no state of its own.
 * A first frame comes from fittedSize, centred and then passed through fit. A remembered frame
 * goes from text through savedFrame to a rectangle, and restored either fits it to the screen it
 * overlaps most or gives the fallback. During a drag, edges turns the press into a set of edges,
 * and resized applies the movement to the frame as it was at the start.
 */
#include "core/Settings/SettingsWindowPlacement.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tolvin::SettingsWindowPlacement {

namespace {

double nearest(double x) { return std::round(x); }  // halves away from zero

double fittedLength(double visible, double preferred, double minimum) {
    // The margin counts on both sides. A visible width of 900 leaves 852, which is under 980 and
    // is used; 700 leaves 652, which the minimum raises to 760.
    double room = visible - 2 * margin;
    return room < preferred ? nearest(std::max(room, minimum)) : preferred;
}

std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    double x0 = std::max(a.minX(), b.minX()), x1 = std::min(a.maxX(), b.maxX());
    double y0 = std::max(a.minY(), b.minY()), y1 = std::min(a.maxY(), b.maxY());
    // Rectangles that merely touch have no overlap.
    if (!(x1 > x0 && y1 > y0)) return std::nullopt;
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

Size fittedSize(const Rect& v) {
    return {fittedLength(v.width(), preferredSize.width, minimumSize.width),
            fittedLength(v.height(), preferredSize.height, minimumSize.height)};
}

Rect initialFrame(const Rect& v) {
    Size s = fittedSize(v);
    return fit(Rect(v.midX() - s.width / 2, v.midY() - s.height / 2, s.width, s.height), v);
}

Rect fit(const Rect& r, const Rect& v) {
    // The size shrinks to the visible frame, but the minimum wins when the two conflict, so the
    // result can be larger than the screen.
    double w = std::min(std::max(v.width(), minimumSize.width), std::max(r.width(), minimumSize.width));
    double h = std::min(std::max(v.height(), minimumSize.height), std::max(r.height(), minimumSize.height));
    // When w exceeds the visible width, maxX - w falls left of minX. The inner max then pins the
    // window to the left edge, and it hangs over on the right; y is pinned to the bottom in the
    // same way.
    double x = std::min(std::max(v.minX(), v.maxX() - w), std::max(r.minX(), v.minX()));
    double y = std::min(std::max(v.minY(), v.maxY() - h), std::max(r.minY(), v.minY()));
    return Rect(std::floor(x), std::floor(y), nearest(w), nearest(h));
}

Rect restored(const std::optional<Rect>& saved, const std::vector<Rect>& screens, const Rect& fallback) {
    // The negated comparisons also turn away NaN sizes.
    if (!saved || !(saved->width() >= 1) || !(saved->height() >= 1) || screens.empty()) return fallback;
    const Rect& s = *saved;
    std::size_t best = 0;
    double bestArea = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        auto overlap = intersection(s, screens[i]);
        double area = overlap ? overlap->width() * overlap->height() : 0;
        // The strict comparison keeps the earlier screen on a tie. With no overlap at all, best
        // stays 0 and the intersection below comes out empty, which leads to the fallback.
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    auto visible = intersection(s, screens[best]);
    if (!visible) return fallback;
    // A window narrower than the required 160 passes only if its whole width is on the screen: one
    // 120 wide needs all 120 visible. The height is judged alike against 100.
    bool wide = visible->width() >= minimumVisible.width ||
                (s.width() < minimumVisible.width && visible->width() >= s.width());
    bool tall = visible->height() >= minimumVisible.height ||
                (s.height() < minimumVisible.height && visible->height() >= s.height());
    if (!wide || !tall) return fallback;
    return fit(s, screens[best]);
}

std::optional<std::size_t> screenIndex(Point p, const std::vector<Rect>& frames) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Rect& f = frames[i];
        if (f.minX() <= p.x && p.x <= f.maxX() && f.minY() <= p.y && p.y <= f.maxY()) return i;
    }
    return std::nullopt;
}

std::optional<Rect> savedFrame(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::vector<double> numbers;
    std::size_t i = 0;
    const std::string_view t = *text;
    // Reading stops at the fourth number, so the screen part of the string is never looked at.
    while (i < t.size() && numbers.size() < 4) {
        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
        std::size_t start = i;
        while (i < t.size() && !std::isspace(static_cast<unsigned char>(t[i]))) ++i;
        if (start == i) break;
        std::string token(t.substr(start, i - start));
        char* end = nullptr;
        double value = std::strtod(token.c_str(), &end);
        // The string comes from a file another program may have written: a token that is not a
        // whole finite number ("nan", "1e999", "12px") is skipped like any other bad token.
        if (end != token.c_str() + token.size() || !std::isfinite(value)) continue;
        numbers.push_back(value);
    }
    if (numbers.size() < 4 || !(numbers[2] > 0) || !(numbers[3] > 0)) return std::nullopt;
    return Rect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

Edges edges(Point p, Size size, double band, double corner) {
    if (!(p.x >= 0 && p.x <= size.width && p.y >= 0 && p.y <= size.height)) return {};
    bool nearLeft = p.x < band, nearRight = p.x > size.width - band;
    bool nearBottom = p.y < band, nearTop = p.y > size.height - band;
    if (!nearLeft && !nearRight && !nearBottom && !nearTop) return {};
    // The corner zones widen an edge press into a diagonal one. With a band of 6 and a corner of
    // 20, a press at (3, 15) is in the left band and the bottom zone, so it grabs left and bottom.
    bool leftZone = p.x < corner, rightZone = p.x > size.width - corner;
    bool bottomZone = p.y < corner, topZone = p.y > size.height - corner;
    bool horizontalBand = nearBottom || nearTop, verticalBand = nearLeft || nearRight;
    Edges e;
    if (nearLeft || (horizontalBand && leftZone)) e |= Edges::left();
    if (nearRight || (horizontalBand && rightZone)) e |= Edges::right();
    if (nearBottom || (verticalBand && bottomZone)) e |= Edges::bottom();
    if (nearTop || (verticalBand && topZone)) e |= Edges::top();
    // In a very small window the zones of opposite edges overlap. Only the nearer edge is kept;
    // the exact middle goes to the right, and below to the top.
    if (e.contains(Edges::left() | Edges::right()))
        e = e.without(p.x < size.width / 2 ? Edges::right() : Edges::left());
    if (e.contains(Edges::bottom() | Edges::top()))
        e = e.without(p.y < size.height / 2 ? Edges::top() : Edges::bottom());
    return e;
}

Rect resized(const Rect& f, Edges grabbed, Point by, Size m, std::optional<double> topLimit) {
    double minX = f.minX(), maxX = f.maxX(), minY = f.minY(), maxY = f.maxY();
    // The opposite edge stays put and limits the drag: a frame from 100 to 900 with a minimum
    // width of 760 lets its left edge go no further than 140.
    if (grabbed.contains(Edges::left())) minX = std::min(f.maxX() - m.width, f.minX() + by.x);
    if (grabbed.contains(Edges::right())) maxX = std::max(minX + m.width, f.maxX() + by.x);
    if (grabbed.contains(Edges::bottom())) minY = std::min(f.maxY() - m.height, f.minY() + by.y);
    if (grabbed.contains(Edges::top())) {
        double top = f.maxY() + by.y;
        // A top that already starts above the limit may stay there but not rise further, so the
        // window does not jump when the drag begins.
        if (topLimit) top = std::min(top, std::max(*topLimit, f.maxY()));
        maxY = std::max(top, minY + m.height);
    }
    // Edges are rounded rather than the size, so an edge that is not dragged lands on the same
    // point throughout the drag.
    double x0 = nearest(minX), y0 = nearest(minY);
    return Rect(x0, y0, nearest(maxX) - x0, nearest(maxY) - y0);
}

}  // namespace tolvin::SettingsWindowPlacement
