/*
 * Builds a path as a list of move, line, quad, cubic and close elements, and answers geometric
 * queries on it. The shape helpers and addPath append through the basic verbs, so the current
 * point and subpath start are maintained in one place. Queries don't work on curves directly:
 * flattened turns the elements into polylines, which boundingRect and contains then walk. An
 * element with a non-finite coordinate is dropped whole, so stored points stay finite.
 */
#include "platform/graphics/Path.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// Continuous corners start this many radii from the corner and keep their control
// points along the edges, so curvature rises gradually instead of jumping to 1/r.
constexpr double kContinuousExtent = 1.52;
constexpr double kContinuousHandle = 0.82;  // fraction of the extent the handle reaches back
constexpr double kKappa = 0.5522847498307936;  // quarter circle as one cubic

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
}  // namespace

// A rejected move leaves the previous current point in force, so a following lineTo extends the
// earlier subpath.
void Path::moveTo(Point p) {
    if (!finite(p)) return;
    elements_.push_back({Verb::move, {p, {}, {}}});
    start_ = current_ = p;
    hasCurrent_ = true;
}

void Path::lineTo(Point p) {
    if (!finite(p)) return;
    // With no current point yet, the line degrades to a move: the first lineTo only sets the
    // start.
    if (!hasCurrent_) return moveTo(p);
    elements_.push_back({Verb::line, {p, {}, {}}});
    current_ = p;
}

void Path::quadTo(Point c, Point e) {
    if (!finite(c) || !finite(e)) return;
    // A curve with no current point starts at its own first control point, so there is always a
    // point to curve from.
    if (!hasCurrent_) moveTo(c);
    elements_.push_back({Verb::quad, {c, e, {}}});
    current_ = e;
}

void Path::cubicTo(Point c1, Point c2, Point e) {
    if (!finite(c1) || !finite(c2) || !finite(e)) return;
    if (!hasCurrent_) moveTo(c1);
    elements_.push_back({Verb::cubic, {c1, c2, e}});
    current_ = e;
}

// Closing an empty or just-closed path does nothing. Afterwards the current point is back at the
// subpath's start and hasCurrent_ stays true, so a lineTo may follow without a move.
void Path::closeSubpath() {
    if (!hasCurrent_ || elements_.empty() || elements_.back().verb == Verb::close) return;
    elements_.push_back({Verb::close, {}});
    current_ = start_;
}

// Clockwise here means increasing angle. The end angle is wrapped to suit the direction: from 0 to
// pi/2 with clockwise false, the sweep becomes -3pi/2 and the arc goes the long way round in three
// segments.
void Path::addArc(Point c, double radius, double a0, double a1, bool clockwise) {
    if (!finite(c) || !std::isfinite(radius) || !std::isfinite(a0) || !std::isfinite(a1) || radius < 0) return;
    double sweep = a1 - a0;
    if (clockwise) {
        while (sweep < 0) sweep += 2 * kPi;
        // A sweep of exactly 2 pi is kept as a full circle; only larger ones are reduced, so 5 pi
        // becomes pi.
        if (sweep > 2 * kPi) sweep = std::fmod(sweep, 2 * kPi);
    } else {
        while (sweep > 0) sweep -= 2 * kPi;
        if (sweep < -2 * kPi) sweep = -std::fmod(-sweep, 2 * kPi);
    }
    Point s{c.x + radius * std::cos(a0), c.y + radius * std::sin(a0)};
    // An open subpath is joined to the arc by a straight line. After a close, the arc begins a new
    // subpath instead, with no line from the old start point.
    if (hasCurrent_ && !(elements_.back().verb == Verb::close)) lineTo(s);
    else moveTo(s);
    // One cubic covers at most a quarter turn. The small subtraction keeps rounding noise from
    // adding a segment when the sweep is a whole number of quarters.
    int segments = std::max(1, int(std::ceil(std::abs(sweep) / (kPi / 2) - 1e-9)));
    double step = sweep / segments;
    // Handle length as a fraction of the radius; a quarter turn gives about 0.5523, the same as
    // kKappa. A negative step makes k negative, which turns the handles round, so both directions
    // share the formulas below.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = a0;
    for (int i = 0; i < segments; ++i) {
        double b = a + step;
        Point p0{c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
        Point p3{c.x + radius * std::cos(b), c.y + radius * std::sin(b)};
        Point c1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
        Point c2{p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b)};
        cubicTo(c1, c2, p3);
        a = b;
    }
}

void Path::addRect(const Rect& r) {
    moveTo(r.origin);
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    closeSubpath();
}

void Path::addEllipse(const Rect& r) {
    double rx = r.width() / 2, ry = r.height() / 2, cx = r.midX(), cy = r.midY();
    double kx = rx * kKappa, ky = ry * kKappa;
    // Starts at the rightmost point and runs towards larger y, the same direction as a clockwise
    // addArc.
    moveTo({cx + rx, cy});
    cubicTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    cubicTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    cubicTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    cubicTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    closeSubpath();
}

void Path::addRoundedRect(const Rect& r, double radius, RoundedCornerStyle style) {
    addRoundedRect(r, Size{radius, radius}, style);
}

void Path::addRoundedRect(const Rect& rect, Size corner, RoundedCornerStyle style) {
    double w = rect.width(), h = rect.height();
    // Written as a negated test so that NaN sizes are rejected along with zero and negative ones.
    // It also keeps the upper bounds of the clamps below from going under zero.
    if (!(w > 0 && h > 0)) return;
    double rx = std::isfinite(corner.width) ? std::clamp(corner.width, 0.0, w / 2) : 0;
    double ry = std::isfinite(corner.height) ? std::clamp(corner.height, 0.0, h / 2) : 0;
    if (rx <= 0 || ry <= 0) return addRect(rect);
    double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
    // ex/ey: how far from each corner the curve starts; hx/hy: control point distance from the corner.
    double ex, ey, hx, hy;
    if (style == RoundedCornerStyle::continuous) {
        // The extent is capped at half the side so that neighbouring corners never overlap. On a
        // 100 by 40 rect with radius 20, ex is 30.4 but ey is cut from 30.4 to 20, so the corner
        // reaches further along the long side.
        ex = std::min(rx * kContinuousExtent, w / 2);
        ey = std::min(ry * kContinuousExtent, h / 2);
        hx = ex * (1 - kContinuousHandle);
        hy = ey * (1 - kContinuousHandle);
    } else {
        ex = rx;
        ey = ry;
        // The handle is measured from the corner, not from the curve's start, hence 1 - kKappa:
        // radius 10 puts it about 4.48 from the corner.
        hx = rx * (1 - kKappa);
        hy = ry * (1 - kKappa);
    }
    moveTo({x0 + ex, y0});
    lineTo({x1 - ex, y0});
    cubicTo({x1 - hx, y0}, {x1, y0 + hy}, {x1, y0 + ey});
    lineTo({x1, y1 - ey});
    cubicTo({x1, y1 - hy}, {x1 - hx, y1}, {x1 - ex, y1});
    lineTo({x0 + ex, y1});
    cubicTo({x0 + hx, y1}, {x0, y1 - hy}, {x0, y1 - ey});
    lineTo({x0, y0 + ey});
    cubicTo({x0, y0 + hy}, {x0 + hx, y0}, {x0 + ex, y0});
    closeSubpath();
}

void Path::addCapsule(const Rect& r, RoundedCornerStyle style) {
    double radius = std::min(r.width(), r.height()) / 2;
    if (style == RoundedCornerStyle::circular) {
        addRoundedRect(r, radius, RoundedCornerStyle::circular);
    } else {
        addRoundedRect(r, radius, RoundedCornerStyle::continuous);
    }
}

// Transforming the control points is enough, since an affine map of a Bezier curve is the curve of
// the mapped points. Going through the public verbs also drops elements that the transform makes
// non-finite.
void Path::addPath(const Path& o, const AffineTransform& t) {
    for (const auto& e : o.elements_) {
        switch (e.verb) {
        case Verb::move: moveTo(t.apply(e.points[0])); break;
        case Verb::line: lineTo(t.apply(e.points[0])); break;
        case Verb::quad: quadTo(t.apply(e.points[0]), t.apply(e.points[1])); break;
        case Verb::cubic: cubicTo(t.apply(e.points[0]), t.apply(e.points[1]), t.apply(e.points[2])); break;
        case Verb::close: closeSubpath(); break;
        }
    }
}

Path Path::applying(const AffineTransform& t) const {
    Path p;
    p.addPath(*this, t);
    return p;
}

// Returns one polyline per subpath. A closed subpath doesn't get its start point repeated at the
// end, so callers must supply the closing edge themselves.
std::vector<std::vector<Point>> Path::flattened(double tolerance) const {
    // Non-finite tolerances and those of 1e-4 or less fall back to 0.1, which keeps the division
    // below meaningful.
    tolerance = std::isfinite(tolerance) && tolerance > 1e-4 ? tolerance : 0.1;
    std::vector<std::vector<Point>> out;
    Point cur{}, start{};
    // The control polygon's length stands in for the curve's size: length 40 at tolerance 0.1
    // gives sqrt(400) = 20 pieces. The count is capped at 256.
    auto segmentsFor = [&](double hull) {
        // Enough pieces that the chord error stays within the tolerance.
        return std::clamp(int(std::ceil(std::sqrt(hull / tolerance))), 1, 256);
    };
    for (const auto& e : elements_) {
        switch (e.verb) {
        case Verb::move:
            out.push_back({e.points[0]});
            cur = start = e.points[0];
            break;
        case Verb::line:
            if (out.empty()) out.push_back({cur});
            out.back().push_back(e.points[0]);
            cur = e.points[0];
            break;
        case Verb::quad: {
            if (out.empty()) out.push_back({cur});
            Point c = e.points[0], p = e.points[1];
            int n = segmentsFor(cur.distance(c) + c.distance(p));
            for (int i = 1; i <= n; ++i) {
                double t = double(i) / n, u = 1 - t;
                out.back().push_back({u * u * cur.x + 2 * u * t * c.x + t * t * p.x,
                                      u * u * cur.y + 2 * u * t * c.y + t * t * p.y});
            }
            cur = p;
            break;
        }
        case Verb::cubic: {
            if (out.empty()) out.push_back({cur});
            Point c1 = e.points[0], c2 = e.points[1], p = e.points[2];
            int n = segmentsFor(cur.distance(c1) + c1.distance(c2) + c2.distance(p));
            for (int i = 1; i <= n; ++i) {
                double t = double(i) / n, u = 1 - t;
                double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
                out.back().push_back({b0 * cur.x + b1 * c1.x + b2 * c2.x + b3 * p.x,
                                      b0 * cur.y + b1 * c1.y + b2 * c2.y + b3 * p.y});
            }
            cur = p;
            break;
        }
        case Verb::close:
            cur = start;
            // A following segment without a move starts a new subpath at the start point.
            out.push_back({start});
            break;
        }
    }
    // Removes single points left by a lone move or by the polyline opened after each close.
    std::erase_if(out, [](const auto& poly) { return poly.size() < 2; });
    return out;
}

// Measures the flattened curve rather than the control points, so handles that lie outside the
// shape don't enlarge the result.
Rect Path::boundingRect() const {
    auto polys = flattened(0.01);
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const auto& poly : polys)
        for (Point p : poly) {
            if (!any) { x0 = x1 = p.x; y0 = y1 = p.y; any = true; }
            x0 = std::min(x0, p.x); x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y); y1 = std::max(y1, p.y);
        }
    if (!any) {
        // A lone moveTo still has a position.
        for (const auto& e : elements_)
            if (e.verb == Verb::move) return {e.points[0], {}};
        return {};
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// Casts a ray from p towards larger x and counts the edges it meets. Two nested squares drawn in
// the same direction give winding 2 and two crossings around the inner one: filled by winding, a
// hole under even-odd.
bool Path::contains(Point p, FillRule rule) const {
    int winding = 0, crossings = 0;
    for (const auto& poly : flattened(0.05)) {
        std::size_t n = poly.size();
        for (std::size_t i = 0; i < n; ++i) {
            Point a = poly[i], b = poly[(i + 1) % n];  // every subpath fills as if closed
            // The half-open test counts a vertex shared by a rising and a falling edge
            // consistently, and skips horizontal edges, so the division below never has a zero
            // divisor.
            if ((a.y <= p.y) != (b.y <= p.y)) {
                double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
                if (x > p.x) {
                    ++crossings;
                    winding += b.y > a.y ? 1 : -1;
                }
            }
        }
    }
    return rule == FillRule::evenOdd ? (crossings % 2 == 1) : winding != 0;
}

}  // namespace platform
