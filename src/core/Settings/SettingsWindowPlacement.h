#pragma once
// The pure geometry of the settings window: the first frame, bringing a saved frame back onto a
// screen that still exists, and the edges a press grabs and the frame while one is dragged.
// Rectangles are in screen space: origin at the bottom left, y grows upwards.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/Geometry/Geometry.h"

namespace tolvin::SettingsWindowPlacement {

inline constexpr Size preferredSize{980, 700};
inline constexpr Size minimumSize{760, 520};
inline constexpr double margin = 24;
inline constexpr Size minimumVisible{160, 100};

// A set of window edges, one bit each.
struct Edges {
    std::uint8_t rawValue = 0;

    static constexpr std::uint8_t leftBit = 1, rightBit = 2, bottomBit = 4, topBit = 8;
    static constexpr Edges left() { return {leftBit}; }
    static constexpr Edges right() { return {rightBit}; }
    static constexpr Edges bottom() { return {bottomBit}; }
    static constexpr Edges top() { return {topBit}; }

    constexpr bool empty() const { return rawValue == 0; }
    constexpr bool contains(Edges e) const { return (rawValue & e.rawValue) == e.rawValue && !e.empty(); }
    constexpr bool isSuperset(Edges e) const { return (rawValue & e.rawValue) == e.rawValue; }
    constexpr Edges operator|(Edges e) const { return {std::uint8_t(rawValue | e.rawValue)}; }
    constexpr Edges& operator|=(Edges e) { return *this = *this | e; }
    constexpr Edges without(Edges e) const { return {std::uint8_t(rawValue & ~e.rawValue)}; }
    friend constexpr bool operator==(Edges, Edges) = default;
};

// The first-launch size on a screen with this visible frame.
Size fittedSize(const Rect& visible);
// The first-launch frame, centred on the visible frame.
Rect initialFrame(const Rect& visible);
// The rectangle moved (and resized only where it must be) into the visible frame, never below
// the minimum size; origin rounded down, size to the nearest point.
Rect fit(const Rect& r, const Rect& visible);
// The frame for a window whose last frame is known: the saved frame on the screen it overlaps
// most, when enough of it is still on that screen; else the fallback.
Rect restored(const std::optional<Rect>& saved, const std::vector<Rect>& screens, const Rect& fallback);
// The first screen whose frame contains the point (edges inside).
std::optional<std::size_t> screenIndex(Point p, const std::vector<Rect>& frames);
// The window frame from a saved-frame string "x y w h [screen x y w h]".
std::optional<Rect> savedFrame(std::optional<std::string_view> text);
// The edges a press at p (window coordinates) grabs.
Edges edges(Point p, Size size, double band, double corner);
// The frame while the grabbed edges are dragged by (dx, dy), never below the minimum and with
// the top held under the limit.
Rect resized(const Rect& start, Edges grabbed, Point by, Size minimum, std::optional<double> topLimit);

}  // namespace tolvin::SettingsWindowPlacement
