#pragma once
#include <optional>

#include "core/Geometry/Geometry.h"
#include "core/Island/ScreenInfo.h"

namespace tolvin {

// The camera housing at a screen's top edge, or the notch drawn in its place on
// screens without one.
struct NotchSpec {
    Size size;  // width across the top edge, height down from it
    bool isPhysical = false;

    static constexpr double syntheticWidth = 190;
    // Only used when the menu bar takes no room.
    static constexpr double syntheticHeight = 32;

    static NotchSpec resolve(double screenWidth, double safeAreaTop, std::optional<double> leftAuxiliaryWidth,
                             std::optional<double> rightAuxiliaryWidth, double menuBarHeight);

    friend bool operator==(const NotchSpec&, const NotchSpec&) = default;
};

// The notch of a screen, by the same rule.
NotchSpec notchSpec(const ScreenInfo& screen);

}  // namespace tolvin
