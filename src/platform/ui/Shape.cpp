/*
 * Keeps styles and outlines independent of size until a rectangle is known. A ShapeStyle holds one
 * kind of paint in a variant, and resolve() turns it into a Paint for given bounds and colour
 * scheme. A Shape wraps a function from rectangle to path; inset() and trim() wrap that function
 * in a new one, so modifiers nest and geometry is worked out when the path is asked for. The
 * factories at the end supply the innermost functions.
 */
#include "platform/ui/Shape.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/View.h"

namespace platform::ui {

ShapeStyle ShapeStyle::linearGradient(Gradient g, UnitPoint start, UnitPoint end) {
    ShapeStyle s;
    s.kind_ = Linear{std::move(g), start, end};
    return s;
}
ShapeStyle ShapeStyle::radialGradient(Gradient g, UnitPoint center, double startRadius, double endRadius) {
    ShapeStyle s;
    s.kind_ = Radial{std::move(g), center, startRadius, endRadius};
    return s;
}
ShapeStyle ShapeStyle::angularGradient(Gradient g, UnitPoint center, double startAngle, double endAngle) {
    ShapeStyle s;
    s.kind_ = Angular{std::move(g), center, startAngle, endAngle};
    return s;
}
ShapeStyle ShapeStyle::image(ImageRef image) {
    ShapeStyle s;
    s.kind_ = Img{std::move(image)};
    return s;
}

ShapeStyle ShapeStyle::scheme(Color light, Color dark) {
    ShapeStyle s;
    s.kind_ = Schemed{light, dark};
    return s;
}

// Gradient points are mapped into the bounds here, while radii and angles pass through unchanged.
// std::visit needs an overload for each alternative, so a new kind in the variant won't compile
// until it is handled here.
Paint ShapeStyle::resolve(const Rect& b, const Color& foreground, ColorScheme scheme) const {
    struct V {
        const Rect& b;
        const Color& fg;
        ColorScheme scheme;
        Paint operator()(const Schemed& s) const { return scheme == ColorScheme::light ? s.light : s.dark; }
        Paint operator()(const Foreground&) const { return fg; }
        Paint operator()(const Color& c) const { return c; }
        Paint operator()(const Linear& l) const { return LinearGradient{l.g, l.start.in(b), l.end.in(b)}; }
        Paint operator()(const Radial& r) const { return RadialGradient{r.g, r.center.in(b), r.r0, r.r1}; }
        Paint operator()(const Angular& a) const { return AngularGradient{a.g, a.center.in(b), a.a0, a.a1}; }
        Paint operator()(const Img& i) const { return ImagePaint{i.image, b}; }
    };
    return std::visit(V{b, foreground, scheme}, kind_);
}

std::optional<Color> ShapeStyle::color(ColorScheme scheme) const {
    if (auto c = std::get_if<Color>(&kind_)) return *c;
    if (auto s = std::get_if<Schemed>(&kind_)) return scheme == ColorScheme::light ? s->light : s->dark;
    return std::nullopt;
}

// A scheme pair counts as clear only when both colours are, since the scheme in use isn't known
// here. Writing !(a > 0) also counts a NaN alpha as clear.
bool ShapeStyle::isClear() const {
    if (auto s = std::get_if<Schemed>(&kind_)) return !(s->light.a > 0) && !(s->dark.a > 0);
    // The default light scheme doesn't matter, as pairs were handled above. Gradients, images and
    // the foreground give no colour and so are not clear.
    auto c = color();
    return c && !(c->a > 0);
}

namespace {
bool sameGradient(const Gradient& a, const Gradient& b) {
    // Both end iterators are passed, so lists of different lengths compare unequal instead of one
    // being read past its end.
    return std::equal(a.stops.begin(), a.stops.end(), b.stops.begin(), b.stops.end(),
                      [](const GradientStop& x, const GradientStop& y) { return x.color == y.color && x.location == y.location; });
}
}  // namespace

bool ShapeStyle::operator==(const ShapeStyle& other) const {
    // Must come first: the std::get calls below throw if the other style holds a different kind.
    if (kind_.index() != other.kind_.index()) return false;
    struct V {
        const ShapeStyle& other;
        bool operator()(const Foreground&) const { return true; }
        bool operator()(const Color& c) const { return c == std::get<Color>(other.kind_); }
        bool operator()(const Schemed& s) const {
            const auto& o = std::get<Schemed>(other.kind_);
            return s.light == o.light && s.dark == o.dark;
        }
        bool operator()(const Linear& l) const {
            const auto& o = std::get<Linear>(other.kind_);
            return sameGradient(l.g, o.g) && l.start == o.start && l.end == o.end;
        }
        bool operator()(const Radial& r) const {
            const auto& o = std::get<Radial>(other.kind_);
            return sameGradient(r.g, o.g) && r.center == o.center && r.r0 == o.r0 && r.r1 == o.r1;
        }
        bool operator()(const Angular& a) const {
            const auto& o = std::get<Angular>(other.kind_);
            return sameGradient(a.g, o.g) && a.center == o.center && a.a0 == o.a0 && a.a1 == o.a1;
        }
        bool operator()(const Img& i) const { return i.image == std::get<Img>(other.kind_).image; }
    };
    return std::visit(V{other}, kind_);
}

Shape Shape::inset(double amount) const {
    // Captured by value, so the new shape doesn't depend on this one staying alive.
    auto inner = path_;
    return Shape([inner, amount](const Rect& r) {
        Rect i = r.insetBy(amount, amount);
        // An inset larger than the shape would turn the rectangle inside out: a width of 10 inset
        // by 8 gives -6. It collapses to an empty rectangle at the centre instead.
        if (i.width() < 0 || i.height() < 0) i = Rect(r.center(), Size(0, 0));
        return inner ? inner(i) : Path();
    }, name_);
}

namespace {

// The stretch [from, to] (fractions of the whole length) of a path, as straight segments fine
// enough that a stroke of it shows no corners.
Path trimmedPath(const Path& path, double from, double to) {
    auto polys = path.flattened(0.02);
    // Closed subpaths end where they began.
    const auto& els = path.elements();
    // One flag per subpath, matched to the flattened polylines by index, so both must list the
    // subpaths in the same order.
    std::vector<bool> closed;
    bool open = false;
    for (const auto& e : els) {
        if (e.verb == Path::Verb::move) {
            if (open) closed.push_back(false);
            open = true;
        } else if (e.verb == Path::Verb::close) {
            if (open) closed.push_back(true);
            open = false;
        }
    }
    // The last subpath has no following move to record it when it was left open.
    if (open) closed.push_back(false);
    double total = 0;
    for (std::size_t i = 0; i < polys.size(); ++i) {
        auto& poly = polys[i];
        // Adds the closing edge as a real segment. A 10 by 10 square has four corners and would
        // measure 30 without it, 40 with it.
        if (i < closed.size() && closed[i] && poly.size() > 1 && !(poly.front() == poly.back())) poly.push_back(poly.front());
        for (std::size_t j = 1; j < poly.size(); ++j) total += poly[j - 1].distance(poly[j]);
    }
    Path out;
    // Also true for a NaN length, which gives an empty path.
    if (!(total > 0)) return out;
    // Distances run through the subpaths together, not per subpath. For the square of length 40,
    // 0.125 to 0.375 becomes 5 to 15: half of the first edge, then half of the second.
    double a = from * total, b = to * total, walked = 0;
    for (const auto& poly : polys) {
        // Reset for each polyline so that each starts with its own move; otherwise a line would
        // join separate subpaths.
        bool drawing = false;
        for (std::size_t j = 1; j < poly.size(); ++j) {
            Point p = poly[j - 1], q = poly[j];
            double len = p.distance(q);
            double s0 = walked, s1 = walked + len;
            // Advanced before the skip below, so skipped segments still count toward the distance.
            walked = s1;
            // Skips segments wholly outside the stretch, and those of zero length, which at()
            // would divide by.
            if (s1 < a || s0 > b || !(len > 0)) continue;
            auto at = [&](double s) {
                double f = std::clamp((s - s0) / len, 0.0, 1.0);
                return Point{p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f};
            };
            if (!drawing) {
                out.moveTo(at(std::max(a, s0)));
                drawing = true;
            }
            out.lineTo(at(std::min(b, s1)));
        }
    }
    return out;
}

}  // namespace

Shape Shape::trim(double from, double to) const {
    // A non-finite bound falls back to its own end of the outline, as clamp would let NaN through:
    // (0.25, NaN) becomes 0.25 to 1.
    double a = std::isfinite(from) ? std::clamp(from, 0.0, 1.0) : 0;
    double b = std::isfinite(to) ? std::clamp(to, 0.0, 1.0) : 1;
    auto inner = path_;
    return Shape([inner, a, b](const Rect& r) {
        // A start at or past the end draws nothing; the stretch doesn't wrap around.
        if (!(b > a) || !inner) return Path();
        Path p = inner(r);
        // The whole outline is returned as it is, keeping its curves and closed subpaths rather
        // than flattened segments.
        if (a == 0 && b == 1) return p;
        return trimmedPath(p, a, b);
    }, name_);
}

Shape Rectangle() {
    return Shape([](const Rect& r) { return Path::rect(r); }, "Rectangle");
}

Shape RoundedRectangle(double cornerRadius, RoundedCornerStyle style) {
    return Shape([cornerRadius, style](const Rect& r) {
        double radius = std::isfinite(cornerRadius) ? std::max(0.0, cornerRadius) : 0;
        return Path::roundedRect(r, radius, style);
    }, "RoundedRectangle");
}

Shape RoundedRectangle(Size cornerSize, RoundedCornerStyle style) {
    return Shape([cornerSize, style](const Rect& r) {
        Path p;
        // Each axis is cleaned by itself, so a size of (-3, 8) becomes (0, 8).
        Size s{std::isfinite(cornerSize.width) ? std::max(0.0, cornerSize.width) : 0,
               std::isfinite(cornerSize.height) ? std::max(0.0, cornerSize.height) : 0};
        p.addRoundedRect(r, s, style);
        return p;
    }, "RoundedRectangle");
}

Shape Capsule(RoundedCornerStyle style) {
    return Shape([style](const Rect& r) {
        Path p;
        p.addCapsule(r, style);
        return p;
    }, "Capsule");
}

Shape Circle() {
    return Shape([](const Rect& r) {
        // In a 100 by 40 rectangle at the origin the diameter is 40 and the circle starts at x =
        // 30.
        double d = std::min(r.width(), r.height());
        if (!(d > 0)) return Path();
        return Path::ellipse({r.midX() - d / 2, r.midY() - d / 2, d, d});
    }, "Circle");
}

Shape Ellipse() {
    return Shape([](const Rect& r) { return Path::ellipse(r); }, "Ellipse");
}

// An empty function is allowed: path() then returns an empty path.
Shape PathShape(Shape::PathFunction path) { return Shape(std::move(path), "Path"); }

}  // namespace platform::ui
