/*
 * Boils two poses of an element down to a distance moved and a fade, which merged combines by
 * taking the larger of each. step, soft and merged return new values and keep no state. A change
 * of kind skips the measuring and is flagged as restructured.
 */
#include "core/Rendering/FrameMotion.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {
float pairChange(const std::array<float, 2>& a, const std::array<float, 2>& b) {
    return std::max(std::fabs(b[0] - a[0]), std::fabs(b[1] - a[1]));
}
}  // namespace

FrameMotion FrameMotion::step(const ElementPose& a, const ElementPose& b, float scale) {
    if (a.kind != b.kind) return {0, 0, true};
    float centre = pairChange(a.centre, b.centre);
    float half = pairChange(a.half, b.half);
    float radius = std::max({a.half[0], a.half[1], b.half[0], b.half[1]});
    // Turning moves the rim further on a larger element: radius 50 and a turn change of 0.1 give
    // 5.
    float turn = radius * (std::fabs(b.turn[0] - a.turn[0]) + std::fabs(b.turn[1] - a.turn[1]));
    float clip = (a.clip < ElementPose::noClip && b.clip < ElementPose::noClip) ? std::fabs(b.clip - a.clip) : 0.0f;
    float move = std::max({centre, half, turn, clip});
    if (scale > 1) move /= scale;
    float colour = 0;
    for (int i = 0; i < 4; ++i) colour = std::max(colour, std::fabs(b.colour[i] - a.colour[i]));
    // Colour change is weighted by the higher opacity, so an invisible element adds none.
    float fade = std::max(std::fabs(b.opacity - a.opacity), std::max(a.opacity, b.opacity) * colour);
    // Not "move > cutPoints" on NaN: a NaN move counts as a cut too.
    float points = (move <= cutPoints) ? move : 0.0f;
    return {points, fade, false};
}

FrameMotion FrameMotion::soft(float step, float fall) {
    return {0, step / std::max(fall, 1.0f), false};
}

FrameMotion FrameMotion::merged(const FrameMotion& o) const {
    return {std::max(points, o.points), std::max(fade, o.fade), restructured || o.restructured};
}

}  // namespace tolvin
