/*
 * Turns a pose and a size into the points and laces to draw, and into the timed steps that animate
 * them. The starting wave angle and swing are where the script's springs set off from, so take
 * both with the same pose and reduced-motion flag.
 */
#include "core/FirstRun/Mascot.h"

#include <cmath>
#include <numbers>

namespace tolvin::MascotModel {

// Reduced motion has no script, so the arm starts at -45, the angle where the wave would end.
double initialWaveAngle(bool reduceMotion) { return reduceMotion ? -45 : 25; }

double initialSwing(const MascotPose& pose, bool reduceMotion) {
    return pose.kind == MascotPose::Kind::hang && !reduceMotion ? 9 : 0;
}

MascotLace backLace(const MascotPose& pose, double size) {
    double angle = 112;
    switch (pose.kind) {
        case MascotPose::Kind::hang: angle = 96; break;
        case MascotPose::Kind::wave: angle = 112; break;
        case MascotPose::Kind::point:
            // An arm pointing right leaves this lace down on the left at 112; one pointing left,
            // such as 180 with cosine -1, puts it on the right at 68.
            angle = std::cos(pose.value * std::numbers::pi / 180.0) >= 0 ? 112 : 68;
            break;
    }
    return {angle, 0.85 * size, true};
}

MascotLace arm(const MascotPose& pose, double size, double waveAngle) {
    switch (pose.kind) {
        case MascotPose::Kind::point: return {pose.value, 1.05 * size, true};
        case MascotPose::Kind::hang: return {-90, 0.5 * size + pose.value, false};
        case MascotPose::Kind::wave: break;
    }
    return {waveAngle, 0.95 * size, true};
}

// Keep these lengths equal to those in `arm`: hanging by 40 at size 100 gives 90 in both.
double pivotAbove(const MascotPose& pose, double size) {
    switch (pose.kind) {
        case MascotPose::Kind::point: return 1.05 * size;
        case MascotPose::Kind::hang: return 0.5 * size + pose.value;
        case MascotPose::Kind::wave: break;
    }
    return 0.95 * size;
}

Point pupilOffset(Vector gaze, double size) { return {gaze.dx * 0.025 * size, gaze.dy * 0.025 * size}; }

// A quadratic curve peaks halfway between its chord and its control point: for y from 10 to 14 the
// control is 6 and the peak 10.
Point happyEyeControl(const Rect& r) { return {r.midX(), r.minY() - r.height()}; }

std::vector<MascotScriptStep> script(const MascotPose& pose, bool reduceMotion) {
    using K = MascotScriptStep::Kind;
    if (reduceMotion) return {};
    const auto wait = [](int ms) { return MascotScriptStep{K::wait, ms}; };
    const auto spring = [](K kind, double to, double response, double damping) {
        return MascotScriptStep{kind, 0, to, response, damping};
    };
    const MascotScriptStep blink{K::blink};
    switch (pose.kind) {
        case MascotPose::Kind::point: return {wait(600), blink};
        case MascotPose::Kind::hang: return {wait(30), spring(K::animateSwing, 0, 1.1, 0.55), wait(900), blink};
        case MascotPose::Kind::wave: break;
    }
    return {wait(250), spring(K::animateWave, -45, 0.45, 0.7), wait(420), spring(K::animateWave, -15, 0.3, 0.8),
            wait(280), spring(K::animateWave, -45, 0.4, 0.7), wait(600), blink};
}

}  // namespace tolvin::MascotModel
