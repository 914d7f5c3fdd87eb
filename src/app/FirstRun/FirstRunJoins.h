#pragma once
// The pieces of the first run that are drawn elsewhere: the mascot, the tour's invitation and
// overlay, and a player's automation row. Each is one function the application sets once at
// start; an unset one leaves its place empty (the mascot's room stays, the tour button hides,
// the permissions step lists the players with its own short rows).
#include <functional>

#include "core/Media/PlaybackModel.h"
#include "platform/ui/View.h"

namespace tolvin {

struct FirstRunJoins {
    // The mascot hanging by its thread in the welcome panel (60 points, swinging unless
    // `reduceMotion`).
    std::function<platform::ui::View(bool reduceMotion)> welcomeMascot;
    // The last setup step's invitation; `start` starts the tour.
    std::function<platform::ui::View(std::function<void()> start)> tourInvite;
    // The tour over the setup while it runs; `finish(openSettings)` ends the setup.
    // `lockScreenPlayer`: this copy's lock screen can show the player.
    std::function<platform::ui::View(std::function<void(bool)> finish, bool lockScreenPlayer)> tourView;
    // One player's automation row without a purpose line.
    std::function<platform::ui::View(PlayerApp app)> automationRow;

    // Joined to the mascot's drawing, the tour's views and the settings' automation rows; tests
    // may replace a part.
    static FirstRunJoins& shared();
};

}  // namespace tolvin
