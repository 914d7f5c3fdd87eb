#pragma once
// The pieces of the first run that are drawn elsewhere: the mascot and the tour's invitation and
// overlay. Each is one function the application sets once at start; an unset one leaves its place
// empty (the mascot's room stays, the tour button hides).
#include <functional>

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

    // Joined to the mascot's drawing and the tour's views; tests may replace a part.
    static FirstRunJoins& shared();
};

}  // namespace tolvin
