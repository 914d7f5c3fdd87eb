/*
 * Builds the settings page for the playing song as a list of views and wires its banners to the
 * places that keep their state. On each build body() asks the navigator and the two due checks
 * which banners to show, then appends the shortcuts and the folded advanced group. A dismissal
 * travels the other way, through the navigator or a binding into DefaultsSwitches, and the next
 * build leaves that banner out. AppPlace supplies both the facts and the callbacks for the move
 * banner, so a page can be given another place than the running program's.
 */
#include "app/Settings/NowPlayingPage.h"

#include "app/Audio/Equalizer.h"
#include "app/Diary/DiarySettingsSection.h"
#include "app/SettingsKit/AdvancedSections.h"
#include "app/SettingsKit/DefaultsSwitches.h"
#include "app/Settings/EqualizerSettingsSection.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/Settings/MusicPlayerSection.h"
#include "app/Settings/PlayerCard.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/ShortcutGrid.h"
#include "app/Settings/StatusSection.h"
#include "app/Update/AppMover.h"
#include "core/App/LegacyMigration.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/URL.h"
#include "platform/workspace/Workspace.h"

namespace tolvin {

using namespace platform::ui;

// --- Where the copy lives -------------------------------------------------------------------

AppPlace AppPlace::running() {
    AppPlace place;
    // The bundle is the folder that holds the contents folder, hence the parent path. Without a
    // contents folder bundlePath stays absent, location() then gives nothing and the move banner
    // is not due.
    if (const auto contents = platform::paths::bundleContents()) place.bundlePath = contents->parent_path().string();
    place.home = platform::paths::home().string();
    place.destination = AppMover::destinationFolder().string();
    place.move = [] { return AppMover::moveAndRelaunch(); };
    // The folder string is copied into the closure because place is a local that the closure may
    // outlive.
    place.showDestination = [folder = place.destination] {
        platform::Workspace::shared()->open(platform::URL::fileURL(folder, true));
    };
    return place;
}

std::optional<AppLocation> AppPlace::location() const {
    if (!bundlePath) return std::nullopt;
    return AppLocations::classify(*bundlePath, home);
}

// --- Texts ----------------------------------------------------------------------------------

std::string NowPlayingTexts::moveText(AppLocation location) {
    // A translocated copy gets wording for a move by hand; every other location gets the wording
    // for the automatic move. moveInfo and moveAction split the same way, so title, text and
    // button must change together.
    return location == AppLocation::translocated ? "Drag Vantor into ~/Applications" : "Move Vantor to ~/Applications";
}

std::string NowPlayingTexts::moveInfo(AppLocation location, const std::string& folder) {
    if (location == AppLocation::translocated)
        return "This computer opened a temporary copy, so Vantor cannot move itself. Quit Vantor, drag it into "
               "~/Applications with your file manager, then open it from there.";
    return "There it can update itself and open at login. Vantor quits and opens again from " + folder + ".";
}

std::string NowPlayingTexts::moveAction(AppLocation location) {
    return location == AppLocation::translocated ? "Show in Files" : "Move";
}

// --- Banners --------------------------------------------------------------------------------

View WhatsNewNotes() {
    // A note's title doubles as its row id, so titles have to stay distinct for the rows to be
    // told apart.
    std::vector<View> rows;
    for (const auto& note : WhatsNew::notes)
        rows.push_back(settingsHelpHidden(SettingsRow(std::string(note.title), std::string(note.detail), std::string(note.symbol), View()))
                           .id(std::string(note.title)));
    return VStack(HorizontalAlignment::leading, 10, rows)
        .padding(14)
        .frame(Frame{.width = 320})
        .accessibilityIdentifier("settings.now.whatsnew.notes");
}

View WhatsNewBanner(std::function<void()> dismiss) {
    // The popover's open state lives in the component and is separate from the dismissal: closing
    // the notes leaves the banner in place.
    return settingsAnchor(Component([dismiss] {
                              auto shown = state<bool>(false);
                              return SettingsBanner("sparkles", "New in this version", std::nullopt, "Show",
                                                    [shown] { shown.set(true); }, dismiss)
                                  .popover(shown.get(), [shown] { shown.set(false); }, [] { return WhatsNewNotes(); })
                                  .accessibilityIdentifier("settings.now.whatsnew");
                          }),
                          "now.whatsnew");
}

View MoveToApplicationsBanner(AppLocation location, const AppPlace& place, std::function<void()> dismiss) {
    // The component's closure runs after this call returns, so it takes its own copy of place
    // instead of the caller's reference.
    const AppPlace p = place;
    return settingsAnchor(Component([location, p, dismiss] {
                              auto result = state<std::optional<std::string>>(std::nullopt);
                              std::function<void()> action;
                              if (location == AppLocation::translocated) {
                                  action = [p] {
                                      if (p.showDestination) p.showDestination();
                                  };
                              } else {
                                  // Each try overwrites result. A returned message shows as the
                                  // warning note below, and an empty result clears the message of
                                  // an earlier try.
                                  action = [p, result] {
                                      if (p.move) result.set(p.move());
                                  };
                              }
                              std::vector<View> parts{SettingsBanner("arrow.down.app", NowPlayingTexts::moveText(location),
                                                                     NowPlayingTexts::moveInfo(location, p.destination),
                                                                     NowPlayingTexts::moveAction(location), action, dismiss)};
                              if (result.get())
                                  parts.push_back(CardNote(*result.get(), CardNoteTone::warning).accessibilityIdentifier("settings.now.move.result"));
                              return VStack(HorizontalAlignment::leading, 7, parts).accessibilityIdentifier("settings.now.move");
                          }),
                          "now.move");
}

View RenamedBanner(std::function<void()> review, std::function<void()> dismiss) {
    return settingsAnchor(SettingsBanner("sparkles", "Tolvin is now Vantor", std::string(NowPlayingTexts::renamedInfo), "Review",
                                         std::move(review), std::move(dismiss))
                              .accessibilityIdentifier("settings.now.renamed"),
                          "now.renamed");
}

// --- Page -----------------------------------------------------------------------------------

Binding<bool> NowPlayingPage::moveDismissedBinding() { return DefaultsSwitches::shared().binding(moveDismissedKey, false); }

// Both dismissal switches default to false, so a key that was never written means the banner has
// not been dismissed.
Binding<bool> NowPlayingPage::renameDismissedBinding() { return DefaultsSwitches::shared().binding(renameDismissedKey, false); }

bool NowPlayingPage::moveBannerDue() const {
    const auto location = place.location();
    // The order matters: location is dereferenced only after the test that it holds a value. A
    // copy run outside a bundle stops at the first test.
    return location && AppLocations::offersMove(*location) && !DefaultsSwitches::shared().value(moveDismissedKey, false);
}

bool NowPlayingPage::renameBannerDue() {
    auto& switches = DefaultsSwitches::shared();
    // Both conditions read stored switches: something must have set the carried-over key, and the
    // dismissal must still be unset. With neither key written the first test is false and no
    // banner shows.
    return switches.value(LegacyMigration::carriedOverKey, false) && !switches.value(renameDismissedKey, false);
}

namespace {
// Whether this computer's lock screen can show the player (never here, but asked).
bool lockAvailable(const SettingsActions& actions) { return actions.isActive && actions.isActive(FeatureCatalog::lockScreen); }
}  // namespace

View NowPlayingPage::shortcutGrid() const {
    // Lock screen availability is asked again on each call, so the grid gets the answer as of this
    // build. statusSection() does the same.
    return ShortcutGrid{glow, appearance, showsLyrics, lockAvailable(actions)}.body();
}

View NowPlayingPage::statusSection() const {
    return StatusSection{glow, calendar, weather, loginItem, showsLyrics, diary, preferences, lockAvailable(actions)}.body();
}

View NowPlayingPage::trySection() const { return TrySection{showsLyrics, showsLyricsStage, diary, actions}.body(); }

std::vector<View> NowPlayingPage::body() const {
    // The banner closures hold the navigator weakly, so a view that lives on does not keep it
    // alive; once it is gone their clicks do nothing.
    std::weak_ptr<SettingsNavigator> weakNav = navigator;
    std::vector<View> sections{PlayerCard(nowPlaying, diary, navigator)};

    // Read while the page builds, so a dismissal drops its banner in the same update.
    if (navigator && navigator->showsWhatsNew.get())
        sections.push_back(WhatsNewBanner([weakNav] {
            if (auto n = weakNav.lock()) n->dismissWhatsNew();
        }));
    // Dereferencing location() here relies on moveBannerDue() having just found a value; keep the
    // check in front of the call.
    if (moveBannerDue())
        sections.push_back(MoveToApplicationsBanner(*place.location(), place, [] { moveDismissedBinding().set(true); }));
    if (renameBannerDue())
        sections.push_back(RenamedBanner(
            [weakNav] {
                // Review only navigates. The banner remains due until its own dismissal sets the
                // switch.
                if (auto n = weakNav.lock()) n->go(SettingsPage::general, "general.permissions");
            },
            [] { renameDismissedBinding().set(true); }));

    sections.push_back(shortcutGrid());

    // These sections are built with the page, before the closure below is called. The diary and
    // equalizer sections join only when their objects exist, so the list holds three to five
    // entries.
    std::vector<View> advanced{MusicPlayerSection(preferences), statusSection(), trySection()};
    if (diary) advanced.push_back(DiarySettingsSection{diary}.body());
    if (auto equalizer = Equalizer::current()) advanced.push_back(EqualizerSettingsSection{equalizer}.body());
    // The list is captured by value because the closure can be called after body() has returned.
    sections.push_back(AdvancedSection(SettingsPage::nowPlaying, "Advanced", std::nullopt, [advanced] {
        return VStack(HorizontalAlignment::leading, 20, advanced);
    }));
    return sections;
}

}  // namespace tolvin
