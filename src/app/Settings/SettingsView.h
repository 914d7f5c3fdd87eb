#pragma once
// The settings view: one copy renders one page (the pages area sets `fixedPage` on each copy).
// It places every page's sections in their order, hands each the stores it edits, scrolls to the
// navigator's pending anchor and tells the sidebar each page's status. It keeps no settings of
// its own. Absent services leave their sections out, or put an `UnavailableCard` in the page.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Settings/SettingsActions.h"
#include "app/SettingsKit/SettingsKit.h"
#include "app/Settings/SettingsSidebar.h"
#include "core/Features/FeatureID.h"
#include "core/Settings/SettingsPage.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/PropertyList.h"
#include "platform/text/Calendar.h"

namespace tolvin {

class CalendarService;
class DiaryController;
class FaceUnlockController;
class DiaryService;
class DiaryStore;
class GlowController;
class IslandAppearance;
class LoginItem;
class NowPlayingService;
class Preferences;
class SettingsNavigator;
class ShelfStore;
class UpdateModel;
class WeatherService;

struct SettingsView {
    struct CalendarWeather {
        std::shared_ptr<CalendarService> calendar;
        std::shared_ptr<WeatherService> weather;
    };
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<ShelfStore> shelf;
    bool brightnessAvailable = false;
    std::function<void()> onDisplayChange;
    std::shared_ptr<NowPlayingService> nowPlaying;
    std::shared_ptr<GlowController> glow;  // absent: the Diduv page is unavailable
    bool showsLyrics = false;
    bool showsLyricsStage = false;
    std::shared_ptr<IslandAppearance> appearance;  // absent: the Headphones page is unavailable
    std::optional<CalendarWeather> calendarWeather;
    std::shared_ptr<DiaryController> diary;
    // Face unlock's page over this controller when it was made with shipping on; the coming-soon
    // card otherwise (the delegate hands none).
    std::shared_ptr<FaceUnlockController> faceUnlock;
    std::optional<SettingsActions> actions;
    std::shared_ptr<UpdateModel> updates;
    std::optional<SettingsPage> fixedPage;

    // Anchors the search index names whose sections have no place on their page yet.
    static const std::vector<std::string>& anchorsWithoutPlace();

    // The fixed page, else the navigator's, else Now Playing.
    SettingsPage shownPage(const std::shared_ptr<SettingsNavigator>& navigator) const;
    View body(const std::shared_ptr<SettingsNavigator>& navigator) const;
    // The sections of one page, in order, without the page's scroll.
    std::vector<View> pageContent(SettingsPage page) const;
    SidebarHooks sidebarHooks() const;

    // One builder per page.
    std::vector<View> nowPlayingPage() const;
    std::vector<View> islandPage() const;
    std::vector<View> lockScreenPage() const;
    std::vector<View> faceUnlockPage() const;
    std::vector<View> desktopPage() const;
    std::vector<View> lyricsPage() const;
    std::vector<View> glowPage() const;
    std::vector<View> headphonesPage() const;
    std::vector<View> generalPage() const;

    // The user's own switch of a feature (the catalogue's default until one is stored); neither
    // asks whether the feature is available.
    static bool switchOn(const FeatureID& feature);
    static Binding<bool> switchBinding(const FeatureID& feature);
    // Today's listening time ("59m", "1h 0m"); none under one minute.
    static std::optional<std::string> listened(const DiaryService& today);
    static std::optional<std::string> listened(const DiaryStore& store, const platform::text::Calendar& calendar, platform::Date now);
    // "1.4 (140)" from the main bundle; "dev (0)" for what it lacks.
    static std::string version();
    static std::string version(const platform::PlistDictionary& info);
};

// The card a page shows in place of a feature this copy lacks; search jumps to `anchor` land on it.
View UnavailableCard(const std::string& title, const std::string& symbol, const std::string& anchor, const std::string& reason);

// A clear view that runs `action` when it comes on screen and each time the navigator starts
// showing `page` again. Without a navigator, only on appearance.
View PageShownProbe(SettingsPage page, std::function<void()> action, const std::shared_ptr<SettingsNavigator>& navigator);

// A page in its scroll reader: when the navigator's pending scroll is set while `page` shows,
// waits 0.08 s for anchors in folded sections (and "general.permissions"), else 0.03 s, then
// puts the anchored view at the top and clears the pending scroll. A newer value cancels it.
View scrollToPending(std::function<View()> page, SettingsPage on, const std::shared_ptr<SettingsNavigator>& navigator);
double pendingScrollDelay(const std::string& anchor);

// The head card of a page.
View SettingsPageHero(SettingsPage page);

}  // namespace tolvin
