/*
 * Builds the shared set of first-run views on the first call of shared() and hands back that same
 * object afterwards, so a part replaced through the reference stays replaced for later callers.
 */
#include "app/FirstRun/FirstRunJoins.h"

#include "app/FirstRun/MascotView.h"
#include "app/FirstRun/TourView.h"

namespace tolvin {

FirstRunJoins& FirstRunJoins::shared() {
    static FirstRunJoins joins = [] {
        FirstRunJoins j;
        j.welcomeMascot = [](bool reduceMotion) { return Mascot(MascotPose::hang(66), 60, Vector{0, 0}, false, reduceMotion); };
        j.tourInvite = [](std::function<void()> start) { return TourInvite(std::move(start)); };
        j.tourView = [](std::function<void(bool)> finish, bool lockScreenPlayer) {
            return TourView(std::move(finish), lockScreenPlayer);
        };
        return j;
    }();
    return joins;
}

}  // namespace tolvin
