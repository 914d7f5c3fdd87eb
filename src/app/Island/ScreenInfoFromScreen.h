#pragma once
// The one place where a screen of the window layer becomes what the island's model reads of it.
#include "core/Island/ScreenInfo.h"
#include "platform/windows/Screen.h"

namespace tolvin {

// Frames as the window layer gives them (global points, y up); the notch's safe-area inset and
// its two side areas when the screen has one (a virtual notch counts as one).
ScreenInfo screenInfo(const platform::Screen& screen);

}  // namespace tolvin
