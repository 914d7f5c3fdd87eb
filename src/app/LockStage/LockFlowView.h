#pragma once
// The player of the lock stage above its background: the glass card with the cover thumbnail
// (card step), the big cover or the turning record (cover step), the hint under them, and an
// invisible back area over the empty stage. On the lyrics step the player grows about the big
// cover, blurs and fades away. Every rectangle, scale, blur and opacity moves together on the
// motion the model set for the change; under reduce motion the two steps' groups cross-fade.
// Main thread.
#include <functional>
#include <memory>
#include <optional>

#include "app/LockStage/LockStageModel.h"
#include "core/Lock/LockCardGlass.h"
#include "core/Lock/LockFlow.h"
#include "core/Lock/LockLayout.h"
#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

namespace tolvin {

platform::ui::View LockFlowView(std::shared_ptr<LockStageModel> model, const LockLayout& layout, const CoverPalette& palette);

// The record of the vinyl style, turned by the model's spin (degrees) without rebuilding.
platform::ui::View VinylView(std::shared_ptr<LockStageModel> model, double diameter);

// A clear area over the stage's content that runs `action` on a click; it stops above the
// desktop's password field.
platform::ui::View BackTapArea(const LockLayout& layout, std::function<void()> action);

// Pieces the view is made of, for its tests and the stage.
namespace LockFlowGeometry {
// Where the big cover (or, on the card step, the small one) sits. Without a small cover slot the
// card-step cover collapses onto the card's thumbnail, 14k in from the card's corner.
platform::Rect coverRect(const LockFlowLayout& flow, LockFlowStep step);
// The back area's zone: the content, cut off at the password zone's top when they meet.
platform::Rect backZone(const LockLayout& layout);
// How far each background darkens the stage behind its texts.
double stageScrim(LockBackground background);
// The timing of a step change: a cubic Bézier from (0, 0) to (1, 1) through two control points.
struct Curve {
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
    double duration = 0;
    // The share of the way covered at a fraction (0...1) of the duration.
    double at(double fraction) const;
    bool operator==(const Curve&) const = default;
};
// The curve of a step change; none for an immediate one. Reduce motion eases in and out.
std::optional<Curve> curve(const LockFlowMotion& motion);
// True when the change swaps the two steps' groups in place instead of moving them.
bool crossFades(const LockFlowMotion& motion);
}  // namespace LockFlowGeometry

// The card's colours for the stage as it stands.
LockGlassLook lockFlowGlassLook(LockStageModel& model, const CoverPalette& palette);

}  // namespace tolvin
