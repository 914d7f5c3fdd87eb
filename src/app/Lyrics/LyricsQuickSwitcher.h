#pragma once
// The quick lyrics-look switcher: a right click, Control-click or long press on lyrics opens a
// panel over them that switches the lyrics style or preset in one click. The panel lives only
// while the switcher is open, so every opening starts afresh from the stores. Main thread.
#include <functional>
#include <memory>
#include <string>

#include "app/Lyrics/LyricsPresetStore.h"
#include "app/Lyrics/LyricsStillCache.h"
#include "platform/runtime/Observable.h"
#include "platform/ui/View.h"

namespace tolvin {

class LyricsQuickSwitcher {
public:
    static LyricsQuickSwitcher& shared();

    bool isOpen() const { return isOpen_.get(); }
    // Observers hear only real changes.
    void setOpen(bool open) { isOpen_.set(open); }
    void close() { setOpen(false); }
    platform::Observable<bool>& openState() { return isOpen_; }

    // Opens settings on the lyrics page at an anchor; nothing until the app hands one in.
    std::function<void(const std::string& anchor)> openSettings;
    void openSettingsAt(const std::string& anchor) const {
        if (openSettings) openSettings(anchor);
    }

private:
    platform::Observable<bool> isOpen_{false};
};

// The anchors of the lyrics settings page that the "More…" tiles lead to.
namespace LyricsSwitcherAnchors {
inline constexpr const char* styles = "lyrics.styles";
inline constexpr const char* presets = "lyrics.presets";
}  // namespace LyricsSwitcherAnchors

enum class LyricsSwitcherTab { presets, styles };
std::string title(LyricsSwitcherTab tab);  // "Looks", "Style"
std::string identifierSuffix(LyricsSwitcherTab tab);

// What the panel works with; null members mean the shared ones (which must outlive the views).
struct LyricsSwitcherServices {
    LyricsQuickSwitcher* switcher = nullptr;
    LyricsPresetStore* presets = nullptr;  // its look store is the one the style field edits
    LyricsStillCache* stills = nullptr;
    // The lyric card: the button shows only once the app hands these in.
    std::function<bool()> canMakeCard{};
    std::function<void()> makeCard{};
};

// The panel over the lyrics view: compact (two tabs, one row) or large (both rows).
platform::ui::View LyricsSwitcherSheet(bool large, LyricsSwitcherServices services = {});

// Wraps the lyrics view (only the lyrics, never the notice shown without them) so the ways
// above open the switcher and its panel shows over the view; leaving the screen closes it.
platform::ui::View LyricsQuickSwitcherHost(const platform::ui::View& lyrics, bool large,
                                          LyricsSwitcherServices services = {});

}  // namespace tolvin
