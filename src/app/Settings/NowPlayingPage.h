#pragma once
// The first settings page: the card of the song playing now, up to three banners that ask for
// the user's attention once (What's New, moving into ~/Applications, the change of name), the
// shortcuts into the other pages, and a folded "Advanced" with the player choice, what is on,
// the try-it tiles, the Listening Log's settings and the equalizer's. It stores only the two
// banner dismissals; every other value belongs to the service it was handed.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Settings/SettingsActions.h"
#include "app/SettingsKit/SettingsKit.h"
#include "core/FirstRun/FirstRun.h"

namespace tolvin {

class CalendarService;
class DiaryController;
class GlowController;
class IslandAppearance;
class LoginItem;
class NowPlayingService;
class Preferences;
class SettingsNavigator;
class WeatherService;

// Where the running copy lives and how it moves; the running program's own by default.
struct AppPlace {
    std::optional<std::string> bundlePath;  // absent: not run from an application folder
    std::string home;
    std::string destination;  // the folder a move goes to
    std::function<std::optional<std::string>()> move;  // none when moved, else the message
    std::function<void()> showDestination;
    static AppPlace running();
    // What classify says of the bundle; absent without one.
    std::optional<AppLocation> location() const;
};

struct NowPlayingPage {
    std::shared_ptr<NowPlayingService> nowPlaying;
    std::shared_ptr<GlowController> glow;
    std::shared_ptr<CalendarService> calendar;
    std::shared_ptr<WeatherService> weather;
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<IslandAppearance> appearance;
    bool showsLyrics = false;
    bool showsLyricsStage = false;
    std::shared_ptr<DiaryController> diary;
    std::shared_ptr<Preferences> preferences;
    SettingsActions actions;
    std::shared_ptr<SettingsNavigator> navigator;
    AppPlace place = AppPlace::running();

    static constexpr const char* moveDismissedKey = "settings.moveBannerDismissed";
    static constexpr const char* renameDismissedKey = "settings.renameBannerDismissed";

    // The page's sections in order; a section whose condition fails is missing.
    std::vector<View> body() const;

    bool moveBannerDue() const;
    static bool renameBannerDue();
    // Made afresh for each dismissal.
    static Binding<bool> moveDismissedBinding();
    static Binding<bool> renameDismissedBinding();

    View shortcutGrid() const;
    View statusSection() const;
    View trySection() const;
};

// "New in this version", with the notes in a popover from "Show".
View WhatsNewBanner(std::function<void()> dismiss);
// The notes as the popover lists them.
View WhatsNewNotes();
// Offers the move ("elsewhere") or says how to move by hand ("translocated"); a failed move's
// message stays under it until the next try.
View MoveToApplicationsBanner(AppLocation location, const AppPlace& place, std::function<void()> dismiss);
View RenamedBanner(std::function<void()> review, std::function<void()> dismiss);

namespace NowPlayingTexts {
std::string moveText(AppLocation location);
std::string moveInfo(AppLocation location, const std::string& folder);
std::string moveAction(AppLocation location);
inline constexpr const char* renamedInfo =
    "Your settings, lyrics, diary, notes and wallpapers came along. Open at login needs turning on again.";
}  // namespace NowPlayingTexts

}  // namespace tolvin
