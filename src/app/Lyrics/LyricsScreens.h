#pragma once
// Each connected display paired with the window layer's screen, and the screen the lyrics stage
// opens on. The displays are the island's (`connectedDisplays`), so the ids the
// lyrics choice stores are the ones the display rows of the settings list. Frames and the
// pointer are global points, y up, as the planner reads them. Main thread.
#include <optional>
#include <vector>

#include "core/Lyrics/LyricsDisplays.h"
#include "platform/windows/Screen.h"
#include "platform/windows/WindowServer.h"

namespace tolvin::LyricsScreens {

struct Entry {
    DisplayInfo info;
    platform::Screen screen;
};

// Position by position; the shorter list sets the length.
std::vector<Entry> paired(const std::vector<DisplayInfo>& displays, const std::vector<platform::Screen>& screens);
std::vector<Entry> connected(const platform::WindowServer& server);
std::vector<Entry> connected();

LyricsDisplayTargets targets(const std::vector<Entry>& entries, const LyricsDisplayChoice& choice);

// The target under the pointer, else the first target; none without a target.
std::optional<platform::Screen> stageScreen(const LyricsDisplayChoice& choice, const platform::WindowServer& server);
std::optional<platform::Screen> stageScreen(const LyricsDisplayChoice& choice);

}  // namespace tolvin::LyricsScreens
