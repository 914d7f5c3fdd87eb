/*
 * Turns the window layer's screens into the plain values the island plans with. A screen is first
 * reduced to a ScreenInfo, its notch is worked out from that, and the finished list passes through
 * one step that settles the ids.
 */
#include "app/IslandKit/ScreenInfoFromScreen.h"

#include "core/Island/Notch.h"

namespace tolvin {

namespace {
Rect rect(const platform::Rect& r) { return Rect{r.minX(), r.minY(), r.width(), r.height()}; }
}  // namespace

ScreenInfo screenInfo(const platform::Screen& screen) {
    ScreenInfo info;
    info.frame = rect(screen.frame);
    info.visibleFrame = rect(screen.visibleFrame);
    info.safeAreaTop = screen.safeAreaTopInset;
    // A side area the screen lacks is skipped, and info keeps its default there.
    if (screen.auxiliaryTopLeftArea) info.auxiliaryTopLeftArea = rect(*screen.auxiliaryTopLeftArea);
    if (screen.auxiliaryTopRightArea) info.auxiliaryTopRightArea = rect(*screen.auxiliaryTopRightArea);
    return info;
}

std::vector<DisplayInfo> connectedDisplays(const platform::WindowServer& server) {
    std::vector<DisplayInfo> screens;
    const auto& list = server.screens();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& s = list[i];
        DisplayInfo info;
        info.name = s.localizedName;
        info.id = DisplayInfo::stableID(s.displayUUID, s.localizedName);
        info.notch = notchSpec(screenInfo(s));
        // Position alone decides this: index 0 is main, so the order of the server's list matters.
        info.isMain = i == 0;
        info.frame = s.frame;
        screens.push_back(std::move(info));
    }
    return DisplayPlanner::uniquingIDs(std::move(screens));
}

}  // namespace tolvin
