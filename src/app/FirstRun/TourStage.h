#pragma once
// The picture at the top of each tour stop: a 520 x 232 point miniature of a screen (a blue-to-rose
// desktop, a tray strip and the notch), the thing the stop is about drawn on it, and the mascot
// standing at the stop's spot pointing at its target. A pure view of its inputs: no live data, no
// clicks. A new stop cross-fades the scene and walks the mascot over (with `still`, the reduced
// motion setting, the mascot fades in at its spot instead).
#include <string_view>

#include "core/FirstRun/Tour.h"
#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

namespace tolvin {

struct TourStageMetrics {
    static constexpr double width = 520, height = 232;
    static constexpr double mascotSize = 50;
};

platform::ui::View TourStage(TourStep step, bool still);

// What assistive tools read for the stage of a stop.
std::string_view tourStageLabel(TourStep step);
// The mascot's centre and the point its arm aims at, in the stage's points.
platform::Point tourStageMascotCentre(TourStep step);
platform::Point tourStageTarget(TourStep step);

// How the tour moves between stops: the settings' step spring, or a short ease-out under reduced
// motion. Back, Next and the start of the tour change the stop inside it.
platform::ui::Animation tourStepAnimation(bool reduceMotion);
// The mascot's walk from spot to spot.
platform::ui::Animation tourWalkAnimation();

}  // namespace tolvin
