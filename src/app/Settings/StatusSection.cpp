/*
 * Turns the state of the app's services into a list of on-off links. Data runs one way:
 * StatusSection::facts() reads the services into a plain StatusFacts, statusRows() decides which
 * rows appear, and StatusList draws each entry as a link to its settings. No result is kept
 * between builds: the list takes a function, not a value, and calls it afresh inside the
 * component.
 */
#include "app/Settings/StatusSection.h"

#include "app/App/LoginItem.h"
#include "app/App/Preferences.h"
#include "app/Audio/Equalizer.h"
#include "app/Browser/BrowserNowPlaying.h"
#include "app/Calendar/CalendarService.h"
#include "app/Desktop/DesktopSceneController.h"
#include "app/Diary/DiaryController.h"
#include "app/Glow/GlowController.h"
#include "app/LockStage/LockSettings.h"
#include "app/Lyrics/LyricsPlacement.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/SettingsView.h"
#include "app/Weather/WeatherService.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/ui/Kit.h"

namespace tolvin {

using namespace platform::ui;

// Rows come out in the order of the calls below. For the optional facts the test asks for
// presence, not for the value: an empty one drops its row, one holding false keeps it as "Off".
// Default facts give three rows: Island on, Island on every display off, Open at login off.
std::vector<StatusEntry> statusRows(const StatusFacts& f) {
    using P = SettingsPage;
    std::vector<StatusEntry> rows;
    // StatusList uses the title as the row's id and in its accessibility identifier, so two rows
    // must not share one.
    auto add = [&rows](std::string title, std::string symbol, bool on, P page, std::optional<std::string> anchor) {
        rows.push_back({std::move(title), std::move(symbol), on, page, std::move(anchor)});
    };
    add("Island", "capsule.fill", true, P::island, std::nullopt);
    if (f.showsLyrics && f.lockAvailable)
        add("Words when your computer locks", "lock.rectangle", f.wordsWhenLocked, P::lyrics, "lyrics.where");
    if (f.showsLyrics) {
        add("Lyrics on the desktop", "macwindow.on.rectangle", f.lyricsOnDesktop, P::lyrics, "lyrics.where");
        add("Lyrics translation", "character.bubble", f.translation, P::lyrics, "lyrics.translation");
    }
    add("Island on every display", "rectangle.on.rectangle", f.everyDisplay, P::island, "island.displays");
    if (f.glow) add("Diduv", "waveform", *f.glow, P::glow, "glow.beat");
    if (f.desktopScenes) add("Desktop scenes", "opticaldisc", *f.desktopScenes, P::desktop, "desktop.scenes");
    if (f.scenes) add("Scenes", "photo.on.rectangle", *f.scenes, P::desktop, "desktop.wallpapers");
    if (f.equalizer) add("Equalizer", "slider.vertical.3", *f.equalizer, P::nowPlaying, "now.equalizer");
    if (f.calendar) add("Calendar", "calendar", *f.calendar, P::island, "island.calendar");
    if (f.weather) add("Weather", "cloud.sun", *f.weather, P::island, "island.weather");
    if (f.diary) add("Listening Log", "book.closed", *f.diary, P::nowPlaying, "now.diary");
    if (f.browser) add("Browser video", "play.rectangle", *f.browser, P::island, "island.browser");
    add("Open at login", "power", f.openAtLogin, P::general, "general.login");
    return rows;
}

bool everyDisplayOn(bool everyDisplaySwitch, DisplayChoice choice) {
    return everyDisplaySwitch && (choice == DisplayChoice::every || choice == DisplayChoice::picked);
}

// The switch is read before the registry's null test, so that read happens even without a
// registry; while the switch is off the registry is not asked.
bool featureActive(const std::shared_ptr<FeatureRegistry>& registry, const FeatureID& feature) {
    return SettingsView::switchOn(feature) && registry && registry->isActive(feature);
}

// The tolvin:: prefix is needed: inside the class the bare name finds this method, which takes no
// arguments.
bool StatusSection::everyDisplayOn() const {
    return preferences && tolvin::everyDisplayOn(SettingsView::switchOn(FeatureCatalog::everyDisplay), preferences->displayChoice());
}

StatusFacts StatusSection::facts() const {
    StatusFacts f;
    f.showsLyrics = showsLyrics;
    f.lockAvailable = lockAvailable;
    if (showsLyrics) {
        f.wordsWhenLocked = LockSettings::shared().flowStart() == LockFlowStep::lyrics;
        f.lyricsOnDesktop = LyricsPlacement::shared().desktop();
        f.translation = SettingsView::switchOn(FeatureCatalog::lyricTranslation);
    }
    f.everyDisplay = everyDisplayOn();
    if (glow) f.glow = glow->isEnabled();
    // With no controller both facts stay empty and both rows go. With one, both are set: a
    // controller without wallpapers gives a null registry, so Scenes shows "Off" instead of
    // vanishing.
    if (auto desktop = DesktopSceneController::current()) {
        f.desktopScenes = featureActive(desktop->features(), FeatureCatalog::desktopScene);
        f.scenes = featureActive(desktop->wallpapers() ? desktop->wallpapers()->features : nullptr, FeatureCatalog::wallpapers);
    }
    if (auto equalizer = Equalizer::current()) f.equalizer = equalizer->isOn();
    if (calendar) f.calendar = calendar->isEnabled.get();
    if (weather) f.weather = weather->isEnabled.get();
    if (diary) f.diary = featureActive(diary->features(), FeatureCatalog::diary);
    if (auto browser = BrowserNowPlaying::current()) f.browser = browser->isEnabled().get();
    // A plain bool, so a missing login item leaves the row in place as "Off".
    f.openAtLogin = loginItem && loginItem->isEnabled();
    return f;
}

View StatusList(std::function<StatusFacts()> facts) {
    return settingsAnchor(Component([facts] {
                              // The navigator is held weakly: a row's action does not keep it
                              // alive, and does nothing once it is gone.
                              const Environment* env = platform::ui::detail::buildEnvironment();
                              std::weak_ptr<SettingsNavigator> nav = env ? env->get(settingsNavigatorKey) : nullptr;
                              std::vector<View> rows;
                              for (const auto& row : statusRows(facts ? facts() : StatusFacts{})) {
                                  // Page and anchor are copied because `row` lives only as long as
                                  // the loop's vector, while the action runs later.
                                  auto go = [nav, page = row.page, anchor = row.anchor] {
                                      if (auto n = nav.lock()) n->go(page, anchor);
                                  };
                                  rows.push_back(SettingsLinkRow(row.title, std::nullopt, row.symbol,
                                                                 std::string(row.on ? "On" : "Off"), go)
                                                     .accessibility({.label = row.spoken(), .hint = "Opens its settings"})
                                                     .accessibilityIdentifier("now.status." + row.title)
                                                     .id(row.title));
                              }
                              return SettingsSection(std::string("What's on"), std::nullopt, std::move(rows));
                          }),
                          "now.status");
}

View StatusSection::body() const {
    // The closure owns a copy with its shared pointers, since the list can call it after this
    // method has returned and the section itself may be gone.
    StatusSection copy = *this;
    return StatusList([copy] { return copy.facts(); });
}

}  // namespace tolvin
