#pragma once
// The island's lyrics page: the playing song's words around the line being sung, large in the
// big island (five rows and, for synced lyrics, the nudge row) and compact in the open one
// (three rows), or a short notice when there is nothing to show. It redraws only at line
// boundaries. While its lines are on screen the nudge hot keys (option+Left, option+Right) are
// live, and a right click or long press opens the quick look switcher over them. Main thread.
#include <memory>

#include "app/Lyrics/LyricsQuickSwitcher.h"
#include "platform/ui/View.h"

namespace tolvin {

class IslandController;
class LyricsLookStore;
class LyricsNudgeHotKeys;
class LyricsNudgeStore;

// What the page works with; null members mean the shared ones.
struct LyricsPageServices {
    LyricsNudgeStore* nudges = nullptr;
    LyricsNudgeHotKeys* hotKeys = nullptr;
    LyricsLookStore* look = nullptr;
    LyricsSwitcherServices switcher{};
};

platform::ui::View LyricsPage(const std::shared_ptr<IslandController>& island, bool large,
                              LyricsPageServices services = {});

// The help text of the nudge row.
inline constexpr const char* lyricsNudgeHelp =
    "Nudge the words for this song: \xE2\x8C\xA5\xE2\x86\x90 later, \xE2\x8C\xA5\xE2\x86\x92 sooner. "
    "Double-click the number to reset.";

}  // namespace tolvin
