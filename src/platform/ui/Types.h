#pragma once
// Small layout values shared by the view layer: axes, alignments, anchors, proposals.

#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/foundation/Geometry.h"

namespace platform::ui {

enum class Axis { horizontal, vertical };

enum class HorizontalAlignment { leading, center, trailing };
// Baseline alignments line up text in an HStack; in frames and z-stacks they align tops.
enum class VerticalAlignment { top, center, bottom, firstTextBaseline, lastTextBaseline };

struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;
    bool operator==(const Alignment&) const = default;

    static constexpr Alignment center() { return {}; }
    static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
    static constexpr Alignment trailing() { return {HorizontalAlignment::trailing, VerticalAlignment::center}; }
    static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
    static constexpr Alignment bottom() { return {HorizontalAlignment::center, VerticalAlignment::bottom}; }
    static constexpr Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }
    static constexpr Alignment topTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::top}; }
    static constexpr Alignment bottomLeading() { return {HorizontalAlignment::leading, VerticalAlignment::bottom}; }
    static constexpr Alignment bottomTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::bottom}; }

    // Origin of a box of `inner` size aligned inside `outer`.
    Point place(Size inner, const Rect& outer) const {
        double x = outer.minX(), y = outer.minY();
        if (horizontal == HorizontalAlignment::center) x += (outer.width() - inner.width) / 2;
        if (horizontal == HorizontalAlignment::trailing) x += outer.width() - inner.width;
        if (vertical == VerticalAlignment::center) y += (outer.height() - inner.height) / 2;
        if (vertical == VerticalAlignment::bottom) y += outer.height() - inner.height;
        return {x, y};
    }
};

// A point in a view's own bounds as fractions of its size (the anchor of scale and rotation).
struct UnitPoint {
    double x = 0.5, y = 0.5;
    bool operator==(const UnitPoint&) const = default;
    static constexpr UnitPoint zero() { return {0, 0}; }
    static constexpr UnitPoint center() { return {0.5, 0.5}; }
    static constexpr UnitPoint leading() { return {0, 0.5}; }
    static constexpr UnitPoint trailing() { return {1, 0.5}; }
    static constexpr UnitPoint top() { return {0.5, 0}; }
    static constexpr UnitPoint bottom() { return {0.5, 1}; }
    static constexpr UnitPoint topLeading() { return {0, 0}; }
    static constexpr UnitPoint topTrailing() { return {1, 0}; }
    static constexpr UnitPoint bottomLeading() { return {0, 1}; }
    static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
    Point in(const Rect& r) const { return {r.minX() + x * r.width(), r.minY() + y * r.height()}; }
};

// What a parent offers a child along each axis: a length, kInfinity (take all you want),
// 0 (as small as you can), or nothing (your ideal size).
struct ProposedSize {
    std::optional<double> width, height;

    constexpr ProposedSize() = default;
    constexpr ProposedSize(std::optional<double> w, std::optional<double> h) : width(w), height(h) {}
    constexpr ProposedSize(Size s) : width(s.width), height(s.height) {}
    static constexpr ProposedSize unspecified() { return {}; }
    static constexpr ProposedSize zero() { return {0.0, 0.0}; }
    static constexpr ProposedSize infinity() { return {kInfinity, kInfinity}; }

    std::optional<double> along(Axis a) const { return a == Axis::horizontal ? width : height; }
    std::optional<double>& along(Axis a) { return a == Axis::horizontal ? width : height; }
    // Missing lengths replaced (the default of views that fill what they are given).
    Size replacingUnspecified(Size fallback = {10, 10}) const {
        return {width.value_or(fallback.width), height.value_or(fallback.height)};
    }
    bool operator==(const ProposedSize&) const = default;
};

inline double along(Size s, Axis a) { return a == Axis::horizontal ? s.width : s.height; }
inline double across(Size s, Axis a) { return a == Axis::horizontal ? s.height : s.width; }
inline Size makeSize(Axis a, double alongLength, double acrossLength) {
    return a == Axis::horizontal ? Size{alongLength, acrossLength} : Size{acrossLength, alongLength};
}

enum class ColorScheme { light, dark };

enum class ContentMode { fit, fill };

}  // namespace platform::ui
