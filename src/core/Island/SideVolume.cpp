/*
 * Turns a drag into a volume level and moves the bar's level and glow towards their targets over
 * time. Both snap to the target once close enough, which is what lets the motion count as settled.
 */
#include "core/Island/SideVolume.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

double SideVolume::level(double start, double translation, double height) {
    // Also catches a NaN height. Otherwise, a drag of -20 on a height of 100 takes 0.5 to 0.7.
    if (!(height > 0)) return start;
    return SideVolumeMotion::clamp(start - translation / height);
}

SideVolumeMotion::SideVolumeMotion(double level) : shown(clamp(level)), target(clamp(level)) {}

double SideVolumeMotion::clamp(double x) {
    if (!std::isfinite(x)) return 0;
    return std::clamp(x, 0.0, 1.0);
}

void SideVolumeMotion::jump() {
    shown = target;
    velocity = 0;
    glow = glowTarget;
}

double SideVolumeMotion::ripple() const { return std::min(std::abs(velocity) / 3, 1.0); }

void SideVolumeMotion::step(double dt) {
    if (!(dt > 0)) return;
    dt = std::min(dt, maxStep);

    // The small tolerance keeps a 60 Hz tick measured from timestamps as one piece.
    const int pieces = std::max(1, static_cast<int>(std::ceil(dt / maxSubstep - 1e-9)));
    const double h = dt / pieces;
    for (int i = 0; i < pieces; ++i) {
        // The velocity is updated first and the level then uses the new value; the step limit
        // depends on this order.
        velocity += h * (-stiffness * (shown - target) - damping * velocity);
        shown += h * velocity;
        if (std::abs(shown - target) < restDistance && std::abs(velocity) < restSpeed) {
            shown = target;
            velocity = 0;
        }
        shown = std::clamp(shown, -0.02, 1.02);
    }

    // The factor is capped at 1, so a long step cannot overshoot the target.
    glow += std::min(dt / 0.12, 1.0) * (glowTarget - glow);
    if (std::abs(glow - glowTarget) < 0.01) glow = glowTarget;
}

}  // namespace tolvin
