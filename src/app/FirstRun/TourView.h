#pragma once
// The guided tour as the setup pane shows it: the invitation on the last setup step, and the
// overlay that takes its place while a tour runs (TourState::isRunning): the stop's stage, a
// speech bubble with its title and message, and a footer with "Skip Tour" (Escape), the progress
// dots, "Back" and "Next" (Return), which reads "Open Settings" on the last stop.
//
//   // The setup's last step, in its body:
//   if (tour.isRunning()) return TourView(finishSetup, lockScreenPlayer);
//   return VStack({..., TourInvite([reduceMotion] { startTour(TourState::shared(), reduceMotion); })});
//
// "Skip Tour" and "Open Settings" end the tour (recorded as seen) and call `finish(true)`; Back on
// the first stop stops the tour unseen, which brings the invitation back.
#include <functional>

#include "app/FirstRun/TourState.h"
#include "core/FirstRun/Tour.h"
#include "platform/ui/View.h"

namespace tolvin {

// What "Show Me Around" (and "Show Me Again") does: the first stop, with the step's motion.
void startTour(TourState& tour, bool reduceMotion);

// `lockScreenPlayer`: whether this copy has a lock-screen player; without one the third stop
// speaks of the full-screen lyrics instead.
platform::ui::View TourView(std::function<void(bool)> finish, bool lockScreenPlayer,
                            TourState& tour = TourState::shared());
platform::ui::View TourDots(TourStep current);
platform::ui::View TourBubble(TourStep step, bool lockScreenPlayer);
// The waving mascot offering the tour, in the words of TourOffer for whether it was seen.
platform::ui::View TourInvite(std::function<void()> start, TourState& tour = TourState::shared());

}  // namespace tolvin
