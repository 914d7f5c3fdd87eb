#pragma once
// Two tile groups of the Now Playing page. The shortcut grid names four areas with their state in a
// word or two and opens their pages; "Try it" shows a feature at once without changing a setting.
// Nothing is stored: the values are read observably, so a tile follows its area while shown.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Settings/SettingsActions.h"
#include "app/SettingsKit/SettingsKit.h"
#include "core/Desktop/DesktopScene.h"
#include "core/Glow/GlowSettings.h"
#include "core/Island/IslandLook.h"

namespace tolvin {

class DiaryController;
class GlowController;
class IslandAppearance;

namespace ShortcutValues {
// "Not in this copy" without lyrics or a lock screen that can show the player; "Off" while the
// lock-screen switch is off; "Words when locked" when the flow starts on the words; else "On".
std::string lock(bool showsLyrics, bool lockAvailable, bool lockSwitchOn, bool wordsWhenLocked);
struct Glow {
    bool isEnabled = false;
    GlowMode mode = GlowMode::calm;
};
// "Not in this copy", "Off", "On the beat" or "Calm".
std::string glow(const std::optional<Glow>& glow);
// The look's title; "On" without island looks.
std::string island(const std::optional<IslandLook>& look);
struct Desktop {
    std::optional<DesktopSceneStyle> scene;  // present while the scene is active
    bool scenes = false;                     // the Scenes gallery is active
};
// "Lyrics, Vinyl, Scenes"; "Off" when nothing shows. `desktop` is absent without a scene controller.
std::string desktop(bool showsLyrics, bool lyricsOnDesktop, const std::optional<Desktop>& desktop);
}  // namespace ShortcutValues

// The lyrics stage's and the Listening Log's hot keys as the tiles spell them.
inline constexpr const char* lyricsStageHotKey = "Ctrl+Alt+Super+L";
inline constexpr const char* diaryHotKey = "Ctrl+Alt+Super+N";

// A tile that opens an area: the symbol in a disc, the title over the value.
View ShortcutTile(const std::string& title, const std::string& value, const std::string& symbol, std::function<void()> action);
// A tile that shows a feature; without an action it is disabled and drawn at half opacity.
View TryTile(const std::string& title, const std::string& detail, const std::string& symbol, std::function<void()> action);

struct ShortcutGrid {
    std::shared_ptr<GlowController> glow;
    std::shared_ptr<IslandAppearance> appearance;
    bool showsLyrics = false;
    // This computer's lock screen can show the player.
    bool lockAvailable = false;

    // Observed reads.
    std::string lockValue() const;
    std::string glowValue() const;
    std::string islandValue() const;
    std::string desktopValue() const;
    // Two rows of two tiles (anchor "now.shortcuts"); the navigator comes from the environment.
    View body() const;
};

struct TrySection {
    bool showsLock = false;
    bool showsLyricsStage = false;
    std::shared_ptr<DiaryController> diary;
    SettingsActions actions;

    bool diaryActive() const;
    // "Try it", two rows of two tiles and the footnote (anchor "now.try").
    View body() const;
};

}  // namespace tolvin
