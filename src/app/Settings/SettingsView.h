#pragma once
// The settings view: one copy renders one page (the pages area sets `fixedPage` on each copy).
// The pages' own sections arrive with their areas; each page has its scroll with the pending
// jump, its hero, and the feature cards and sections that exist so far.
#include <functional>
#include <memory>
#include <optional>

#include "app/Settings/SettingsKit.h"
#include "app/Settings/SettingsSidebar.h"
#include "core/Features/FeatureID.h"
#include "core/Settings/SettingsPage.h"

namespace tolvin {

class CalendarService;
class FaceUnlockController;
class GlowController;
class NowPlayingService;
class SettingsNavigator;
class WeatherService;

struct SettingsView {
    struct CalendarWeather {
        std::shared_ptr<CalendarService> calendar;
        std::shared_ptr<WeatherService> weather;
    };
    std::shared_ptr<NowPlayingService> nowPlaying;
    // With both services, the Island page's "Advanced" holds the calendar and weather cards.
    std::optional<CalendarWeather> calendarWeather;
    // With the glow, the Diduv page holds its card and, under "Advanced", its "Glow" section.
    std::shared_ptr<GlowController> glow;
    std::optional<SettingsPage> fixedPage;
    // The Listening Log's card, between the Now Playing page's hero and its "Advanced", and the
    // sidebar's "Listening Log" row; neither shows without them.
    std::function<View()> diaryCard;
    std::function<void(const std::shared_ptr<SettingsNavigator>&)> openDiary;
    // Face unlock's page over this controller when it was made with shipping on; the coming-soon
    // card otherwise (the delegate hands none).
    std::shared_ptr<FaceUnlockController> faceUnlock;

    // A feature's switch in the shared defaults switches: under the catalogue row's key (else
    // "feature.<id>.enabled"), defaulting to the row's default (on for a feature not in it).
    static Binding<bool> switchBinding(const FeatureID& feature);

    // The sidebar's hooks: "Soon" beside face unlock while it is held back; no badges, no
    // alerts, no Scenes row until that window exists, the Listening Log row with `openDiary`.
    SidebarHooks sidebarHooks() const;
    // The fixed page, else the navigator's.
    View body(const std::shared_ptr<SettingsNavigator>& navigator) const;
};

// A page in its scroll reader: when the navigator's pending scroll is set while `page` shows,
// waits 0.08 s for anchors in folded sections (and "general.permissions"), else 0.03 s, then
// puts the anchored view at the top and clears the pending scroll. A newer value cancels it.
View scrollToPending(std::function<View()> page, SettingsPage on, const std::shared_ptr<SettingsNavigator>& navigator);
double pendingScrollDelay(const std::string& anchor);

// The head card of a page.
View SettingsPageHero(SettingsPage page);

}  // namespace tolvin
