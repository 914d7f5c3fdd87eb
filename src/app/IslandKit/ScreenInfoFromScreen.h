#pragma once
// The one place where a screen of the window layer becomes what the island's model reads of it.
#include <vector>

#include "core/Island/DisplayPlan.h"
#include "core/Island/ScreenInfo.h"
#include "platform/windows/Screen.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

// Frames as the window layer gives them (global points, y up); the notch's safe-area inset and
// its two side areas when the screen has one (a virtual notch counts as one).
ScreenInfo screenInfo(const platform::Screen& screen);

// The server's screens as the island plans its displays: named, with stable unique ids and their
// notch, the first one main. The island's display fleet and the lyrics' screens read this one list.
std::vector<DisplayInfo> connectedDisplays(const platform::WindowServer& server);

}  // namespace tolvin
