#pragma once
// The first-run character drawn from its model (core/FirstRun/Mascot.h): a grey ring with a dark
// hole, two white eyes, a coral lace hanging behind and another as its arm. It plays its pose's
// one-shot script (MascotMotion) when it appears and on every new pose, and is hidden from
// assistive tools: the places that show it say what it does.
//
//   Mascot(MascotPose::wave(), 60, {0, 0}, /*happy*/ true, reduceMotion)
//
// The view takes `size` x `size` points in layout; the laces (and a hanging mascot's swing) draw
// beyond that square.
#include <optional>

#include "core/FirstRun/Mascot.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Shape.h"
#include "platform/ui/View.h"

namespace tolvin {

// `change`: the curve a new pointing angle or gaze moves with (absent: the change's own
// transaction, else at once).
platform::ui::View Mascot(MascotPose pose, double size, Vector gaze, bool happy, bool reduceMotion,
                          std::optional<platform::ui::Animation> change = std::nullopt);

// The happy eye: an upward arch from the bottom corners whose top touches the top edge.
platform::ui::Shape HappyEye();

// What one picture of the mascot shows, in points around its centre.
struct MascotDrawing {
    double size = 0;
    MascotLace back, arm;
    Vector gaze;
    bool happy = false;
    double eyesScaleY = 1;  // MascotModel::blinkScaleY while blinking
    double swing = 0;       // degrees about the pivot
    double pivotAbove = 0;  // points above the centre
};
// How far beyond the `size` square the drawing may reach on any side.
double mascotReach(const MascotDrawing& d);
void drawMascot(platform::Canvas& canvas, platform::Point centre, const MascotDrawing& d);

}  // namespace tolvin
