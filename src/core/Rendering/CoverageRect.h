#pragma once
#include <algorithm>

namespace tolvin {

// An axis-aligned rectangle for the coverage rules (any one coordinate space).
struct CoverageRect {
    double x = 0, y = 0, width = 0, height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    // Not positive in either direction (or NaN) is empty.
    bool isEmpty() const { return !(width > 0 && height > 0); }
    bool intersects(const CoverageRect& o) const {
        if (isEmpty() || o.isEmpty()) return false;
        return std::max(minX(), o.minX()) < std::min(maxX(), o.maxX()) &&
               std::max(minY(), o.minY()) < std::min(maxY(), o.maxY());
    }
    // Far edges excluded, so touching rectangles share no point.
    bool contains(double px, double py) const { return px >= minX() && px < maxX() && py >= minY() && py < maxY(); }

    friend bool operator==(const CoverageRect&, const CoverageRect&) = default;
};

}  // namespace tolvin
