#pragma once
// Plane geometry in points (doubles), one set of types for the core and every
// platform layer. A point is 1/scale of a device pixel.
//
// Two conventions meet here. Screens and window frames are y-up: origin at the
// bottom-left of the main screen, so a screen's top edge is its frame's maxY.
// Window contents, canvases and views are y-down: origin at the top-left. The
// types carry no convention; code that crosses over says so with yDownFromYUp /
// yUpFromYDown below.

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

struct Point {
    double x = 0, y = 0;
    constexpr Point() = default;
    constexpr Point(double x_, double y_) : x(x_), y(y_) {}
    static constexpr Point zero() { return {}; }
    constexpr Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(Point o) const { return {x - o.x, y - o.y}; }
    constexpr Point operator*(double s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Point&) const = default;
    double distance(Point o) const { return std::hypot(x - o.x, y - o.y); }
};

struct Size {
    double width = 0, height = 0;
    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}
    static constexpr Size zero() { return {}; }
    constexpr bool operator==(const Size&) const = default;
    constexpr Size operator*(double s) const { return {width * s, height * s}; }
    constexpr bool isEmpty() const { return !(width > 0 && height > 0); }
};

// What a layout means by "unbounded" along one axis.
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
inline constexpr double kPi = 3.14159265358979323846;

struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(double t, double l, double b, double tr) : top(t), leading(l), bottom(b), trailing(tr) {}
    static constexpr EdgeInsets all(double v) { return {v, v, v, v}; }
    constexpr double horizontal() const { return leading + trailing; }
    constexpr double vertical() const { return top + bottom; }
    constexpr bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    static constexpr Rect zero() { return {}; }

    constexpr double minX() const { return origin.x; }
    constexpr double minY() const { return origin.y; }
    constexpr double maxX() const { return origin.x + size.width; }
    constexpr double maxY() const { return origin.y + size.height; }
    constexpr double midX() const { return origin.x + size.width / 2; }
    constexpr double midY() const { return origin.y + size.height / 2; }
    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }
    constexpr Point center() const { return {midX(), midY()}; }
    constexpr bool isEmpty() const { return size.isEmpty(); }
    constexpr bool operator==(const Rect&) const = default;

    // Half-open on the far edges so adjacent rects never both contain a point.
    constexpr bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    constexpr Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    constexpr Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    constexpr Rect inset(const EdgeInsets& e) const {
        return {origin.x + e.leading, origin.y + e.top, size.width - e.horizontal(), size.height - e.vertical()};
    }
    Rect unionWith(const Rect& o) const {
        if (o.isEmpty()) return *this;
        if (isEmpty()) return o;
        double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
        double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // Empty (zero) when the two do not overlap.
    Rect intersection(const Rect& o) const {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        if (!(x1 > x0 && y1 > y0)) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    bool intersects(const Rect& o) const { return !intersection(o).isEmpty(); }
    // Smallest rect on whole pixels that covers this one at the given scale.
    Rect integral(double scale = 1) const {
        double x0 = std::floor(minX() * scale) / scale, y0 = std::floor(minY() * scale) / scale;
        double x1 = std::ceil(maxX() * scale) / scale, y1 = std::ceil(maxY() * scale) / scale;
        return {x0, y0, x1 - x0, y1 - y0};
    }
};

// x' = a*x + c*y + tx ; y' = b*x + d*y + ty  (the usual 2-D affine matrix).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static constexpr AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians) {
        double s = std::sin(radians), co = std::cos(radians);
        return {co, s, -s, co, 0, 0};
    }
    constexpr bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    constexpr bool operator==(const AffineTransform&) const = default;

    // First this, then `next`.
    constexpr AffineTransform concatenating(const AffineTransform& n) const {
        return {a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c, c * n.b + d * n.d,
                tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
    }
    constexpr double determinant() const { return a * d - b * c; }
    // Identity when the matrix cannot be inverted (a zero scale), so callers never divide by zero.
    AffineTransform inverted() const {
        double det = determinant();
        if (det == 0 || !std::isfinite(det)) return identity();
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    constexpr Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Bounding box of the transformed corners.
    Rect apply(const Rect& r) const {
        Point p[4] = {apply(r.origin), apply(Point{r.maxX(), r.minY()}), apply(Point{r.minX(), r.maxY()}),
                      apply(Point{r.maxX(), r.maxY()})};
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (auto& q : p) {
            x0 = std::min(x0, q.x); x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y); y1 = std::max(y1, q.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }
};

// Converts between a y-up space and a y-down one hung from its line y = `top`
// (a screen's or a window frame's maxY). The mapping is its own inverse; the two
// names say which way the caller is going.
constexpr Point yDownFromYUp(Point p, double top) { return {p.x, top - p.y}; }
constexpr Point yUpFromYDown(Point p, double top) { return {p.x, top - p.y}; }
constexpr Rect yDownFromYUp(const Rect& r, double top) { return {r.minX(), top - r.maxY(), r.width(), r.height()}; }
constexpr Rect yUpFromYDown(const Rect& r, double top) { return {r.minX(), top - r.maxY(), r.width(), r.height()}; }

}  // namespace platform
