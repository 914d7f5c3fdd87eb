#pragma once
// Rows of the Lyrics page that pick the displays of desktop lyrics and the extra effects the
// lyric scenes draw. The display rows follow the connected screens while they are shown; the
// effects rows write the whole effects value back through the store, which saves only a change.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsPlacement.h"
#include "app/Lyrics/LyricsScreens.h"
#include "app/SettingsKit/SettingsKit.h"

namespace tolvin {

struct LyricsDisplayRows {
    using Source = std::function<std::vector<LyricsScreens::Entry>()>;
    LyricsPlacement& placement;
    // The connected screens (the window layer's, when empty); read when the rows are first
    // made and again at each change of the screens.
    Source source = {};

    // The displays that may show lyrics, fake ones left out, in the order given.
    static std::vector<LyricsScreens::Entry> realScreens(const std::vector<LyricsScreens::Entry>& entries);
    // A laptop's own panel: a physical notch, a panel connector, or "Built-in" in its name.
    static bool isBuiltIn(const LyricsScreens::Entry& entry);
    View body() const;
    // Inside a component: the real screens, read once and again at each change of the screens
    // while the component stays in the tree.
    static std::shared_ptr<const std::vector<LyricsScreens::Entry>> watchedScreens(Source source);
    // The rows for those screens, spliced into the card that holds them (none for one display
    // while every display shows the words).
    static View rows(LyricsPlacement& placement, const std::vector<LyricsScreens::Entry>& screens);
};

View LyricsFlowingColoursRow(LyricsEffectsStore& store);
View LyricsGlassRow(LyricsEffectsStore& store);
View LyricsFrameGlowRow(LyricsEffectsStore& store);
View LyricsDesktopBackdropRow(LyricsEffectsStore& store);

}  // namespace tolvin
