#pragma once
// What one frame of the desktop scene draws from: the view's size and scale, the motion, the
// (already crossfaded) colours, which texture slots hold covers, and the fade. Flattened into the
// 40 floats the scene's fragment functions read (shaders/Desktop.h lays them out).
#include <array>

#include "core/Desktop/DesktopScene.h"

namespace tolvin {

struct DesktopUniforms {
    static constexpr std::size_t floatCount = 40;

    Size size;
    double scale = 2;
    DesktopMotion motion;
    DesktopScenePalette palette = DesktopScenePalette::neutral();
    bool hasArt = false;
    double margin = 40;
    double fade = 1;
    bool outgoingHasArt = false;

    // The aura padded with the accent to three colours, the fade clamped to 0...1.
    std::array<float, floatCount> floats() const;
};

}  // namespace tolvin
