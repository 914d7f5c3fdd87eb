#pragma once
// Vector paths in points: lines, quadratic and cubic curves, arcs, and the shapes
// the views use (rounded rectangles with circular or continuous corners, capsules, ellipses).

#include <vector>

#include "platform/foundation/Geometry.h"

namespace platform {

enum class RoundedCornerStyle { circular, continuous };
enum class FillRule { nonZero, evenOdd };

class Path {
public:
    enum class Verb { move, line, quad, cubic, close };
    struct Element {
        Verb verb;
        Point points[3];  // move/line: [0]; quad: control [0], end [1]; cubic: c1, c2, end
    };

    Path() = default;

    void moveTo(Point p);
    void lineTo(Point p);
    void quadTo(Point control, Point end);
    void cubicTo(Point c1, Point c2, Point end);
    // Angles in radians, 0 along +x, growing toward +y (clockwise on screen, y down).
    // Joins the current point to the arc's start with a line.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise = true);
    void closeSubpath();

    void addRect(const Rect& r);
    void addEllipse(const Rect& r);
    void addCircle(Point center, double radius) { addEllipse({center.x - radius, center.y - radius, 2 * radius, 2 * radius}); }
    // Radius is clamped to half the shorter side. Continuous corners blend into the
    // straight edges with a smooth change of curvature (a squircle-like corner).
    void addRoundedRect(const Rect& r, double cornerRadius, RoundedCornerStyle style = RoundedCornerStyle::continuous);
    void addRoundedRect(const Rect& r, Size cornerSize, RoundedCornerStyle style);
    void addCapsule(const Rect& r, RoundedCornerStyle style = RoundedCornerStyle::circular);
    void addPath(const Path& other, const AffineTransform& t = AffineTransform::identity());

    static Path rect(const Rect& r) { Path p; p.addRect(r); return p; }
    static Path ellipse(const Rect& r) { Path p; p.addEllipse(r); return p; }
    static Path circle(Point c, double radius) { Path p; p.addCircle(c, radius); return p; }
    static Path roundedRect(const Rect& r, double radius, RoundedCornerStyle s = RoundedCornerStyle::continuous) {
        Path p; p.addRoundedRect(r, radius, s); return p;
    }
    static Path capsule(const Rect& r) { Path p; p.addCapsule(r); return p; }

    Path applying(const AffineTransform& t) const;
    bool isEmpty() const { return elements_.empty(); }
    const std::vector<Element>& elements() const { return elements_; }
    // Bounds of the curve itself (not of the control points); zero for an empty path.
    Rect boundingRect() const;
    // Whether a point lies inside the filled path (for hit testing).
    bool contains(Point p, FillRule rule = FillRule::nonZero) const;
    // Straight-line approximation, each subpath a polygon (closed or not), within `tolerance` points.
    std::vector<std::vector<Point>> flattened(double tolerance = 0.1) const;

private:
    std::vector<Element> elements_;
    Point start_{}, current_{};
    bool hasCurrent_ = false;
};

}  // namespace platform
