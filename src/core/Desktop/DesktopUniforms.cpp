/*
 * Flattens one frame's values into the fixed float slots that the shaders read, narrowing doubles
 * to floats on the way.
 */
#include "core/Desktop/DesktopUniforms.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

std::array<float, DesktopUniforms::floatCount> DesktopUniforms::floats() const {
    // Zero-filled first, so the slots not written below (3, 15, 38 and 39) hold 0.
    std::array<float, floatCount> f{};
    f[0] = float(size.width);
    f[1] = float(size.height);
    f[2] = float(scale);
    f[4] = float(motion.turn);
    f[5] = float(motion.swing.value);
    f[6] = float(motion.lift.value);
    f[7] = float(motion.groove.value);
    f[8] = float(motion.slide.value);
    f[9] = float(motion.energy.value);
    f[10] = float(motion.phase);
    f[11] = float(motion.glow.value);
    f[12] = float(motion.appear.value);
    f[13] = hasArt ? 1.0f : 0.0f;
    f[14] = float(margin);
    auto colour = [&](std::size_t at, const PaletteColor& c) {
        f[at] = float(c.r);
        f[at + 1] = float(c.g);
        f[at + 2] = float(c.b);
        f[at + 3] = 1;
    };
    colour(16, palette.body);
    colour(20, palette.accent);
    // An aura of one colour fills slots 24 to 27 and leaves the accent in 28 to 35.
    for (std::size_t i = 0; i < 3; ++i) colour(24 + 4 * i, i < palette.aura.size() ? palette.aura[i] : palette.accent);
    // NaN is tested first because std::clamp would hand it back.
    f[36] = std::isnan(fade) ? 0.0f : float(std::clamp(fade, 0.0, 1.0));
    f[37] = outgoingHasArt ? 1.0f : 0.0f;
    return f;
}

}  // namespace tolvin
