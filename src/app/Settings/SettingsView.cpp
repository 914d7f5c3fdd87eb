/*
 * Builds the settings window's pages and the texts, statuses and alerts its sidebar shows.
 * SettingsView::body picks one page, has pageContent collect that page's sections, and wraps them
 * in a scroll view that answers the navigator's pending anchor. Sections appear according to which
 * controllers and stores the view was given, and several pages fall back to an UnavailableCard
 * when their main one is missing. The navigator travels two ways: as an argument to the wrappers,
 * and through the environment, where the now playing page picks it up, so that page has to be
 * assembled during a view build.
 */
#include "app/Settings/SettingsView.h"

#include <cmath>

#include "app/App/LoginItem.h"
#include "app/App/Preferences.h"
#include "app/Audio/Equalizer.h"
#include "app/Browser/BrowserNowPlaying.h"
#include "app/Calendar/CalendarService.h"
#include "app/Diary/DiaryController.h"
#include "app/Diary/DiaryService.h"
#include "app/Desktop/DesktopSceneController.h"
#include "app/Desktop/DesktopSettingsSection.h"
#include "app/Extras/ExtrasSettingsSection.h"
#include "app/Lyrics/LyricsTranslator.h"
#include "app/Extras/TranslationSettingsCard.h"
#include "app/Glow/GlowController.h"
#include "app/Island/HeadphoneViews.h"
#include "app/Island/IslandAppearance.h"
#include "app/Lyrics/LyricsPlacement.h"
#include "app/SettingsKit/AdvancedSections.h"
#include "app/Settings/FaceUnlockPage.h"
#include "app/Settings/BrowserSettingsSection.h"
#include "app/Settings/CalendarWeatherSettingsSection.h"
#include "app/SettingsKit/DefaultsSwitches.h"
#include "app/Settings/DisplaysCard.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/Settings/GeneralSections.h"
#include "app/Settings/GlowSettingsSection.h"
#include "app/Settings/HeadphonesSettingsSection.h"
#include "app/Settings/IslandSections.h"
#include "app/Settings/LockFlowSettingsSection.h"
#include "app/Settings/LockScreenPreview.h"
#include "app/Settings/LockScreenSections.h"
#include "app/Settings/LyricsSettingsSection.h"
#include "app/Settings/MusicPlayerSection.h"
#include "app/Settings/NowPlayingPage.h"
#include "app/Settings/PermissionsSection.h"
#include "app/Lyrics/LyricsStageSettings.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/SettingsKit/SettingsWindowNames.h"
#include "platform/application/MainBundle.h"
#include "app/Update/UpdateSheets.h"
#include "core/FaceUnlock/FaceUnlockAvailability.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Glow/GlowAudioNeed.h"
#include "core/Settings/SettingsSearch.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Task.h"
#include "platform/ui/Kit.h"

namespace tolvin {

// --- Feature switches, today's listening, version -------------------------------------------

namespace {

// Linear search through the catalogue. A feature that is not listed there counts as on by default.
bool catalogueDefault(const FeatureID& feature) {
    for (const auto& d : FeatureCatalog::all())
        if (d.id == feature) return d.enabledByDefault;
    return true;
}

}  // namespace

// The stored key and the fallback must match those in switchBinding. Otherwise a page could show a
// switch as on while the sidebar calls the same feature off.
bool SettingsView::switchOn(const FeatureID& feature) {
    return DefaultsSwitches::shared().value(ExtrasSettingsSection::key(feature), catalogueDefault(feature));
}

// Two-way counterpart of switchOn for controls that also write the value, over the same key and
// the same catalogue default.
Binding<bool> SettingsView::switchBinding(const FeatureID& feature) {
    return DefaultsSwitches::shared().binding(ExtrasSettingsSection::key(feature), catalogueDefault(feature));
}

// Supplies the live store, calendar and clock to the overload below, which takes all three as
// arguments and so can be run against a fixed moment.
std::optional<std::string> SettingsView::listened(const DiaryService& today) {
    return listened(today.store(), today.calendar(), platform::currentClock()->now());
}

// Adds up the plays of the calendar day that contains now, and returns nothing for less than one
// whole minute. 59 seconds give no text, 150 seconds give "2m", and 3,725 seconds are 62 whole
// minutes, so "1h 2m".
std::optional<std::string> SettingsView::listened(const DiaryStore& store, const platform::text::Calendar& calendar, platform::Date now) {
    const auto day = calendar.dateInterval(platform::text::CalendarUnit::day, now);
    if (!day) return std::nullopt;
    double seconds = 0;
    // Plays with a NaN, infinite, zero or negative duration are skipped. A single NaN would
    // otherwise turn the whole sum into NaN, and a negative one would eat into the real listening
    // time.
    for (const auto& play : store.plays(*day))
        if (std::isfinite(play.duration) && play.duration > 0) seconds += play.duration;
    // Rounds down, so a started minute does not count: 119 seconds are still 1 minute.
    const double minutes = std::floor(seconds / 60);
    // Written as a negation so that NaN would be turned away too, since every ordered comparison
    // with NaN is false.
    if (!(minutes >= 1)) return std::nullopt;
    if (minutes < 60) return std::to_string(static_cast<long long>(minutes)) + "m";
    // The cap keeps the cast defined, because converting a double beyond the range of long long is
    // undefined behaviour. Real totals are far below it and pass unchanged.
    const auto whole = static_cast<long long>(std::min(minutes, 1e15));
    return std::to_string(whole / 60) + "h " + std::to_string(whole % 60) + "m";
}

std::string SettingsView::version() { return version(platform::MainBundle::info()); }

// Joins the two bundle values as "short (build)". A missing short version becomes "dev" and a
// missing build "0", so an empty dictionary gives "dev (0)".
std::string SettingsView::version(const platform::PlistDictionary& info) {
    const auto shortVersion = platform::plistString(info, "CFBundleShortVersionString");
    const auto build = platform::plistString(info, "CFBundleVersion");
    return (shortVersion ? *shortVersion : "dev") + " (" + (build ? *build : "0") + ")";
}

// Returns a reference to a function-local static, so it stays valid for callers after the call.
const std::vector<std::string>& SettingsView::anchorsWithoutPlace() {
    // Every anchor has its section now; kept for sections still to come.
    static const std::vector<std::string> anchors{};
    return anchors;
}

// --- Cards and probe ------------------------------------------------------------------------

View UnavailableCard(const std::string& title, const std::string& symbol, const std::string& anchor, const std::string& reason) {
    // The card carries a real settings anchor, so a jump to a section of a turned-off feature
    // still has a place to land. The identifier repeats the anchor, for example
    // "settings.unavailable.glow.beat".
    return settingsAnchor(SettingsHero(title, reason, symbol, std::nullopt).opacity(0.7), anchor)
        .accessibilityIdentifier("settings.unavailable." + anchor);
}

namespace {
// Invisible filler to hang appearance and task handlers on. Hit testing is off so that it cannot
// take clicks meant for the content around it.
View clearView() { return Rectangle().fill(ShapeStyle(Color::clear())).allowsHitTesting(false); }
}  // namespace

// Runs an action when a page comes into view. Without a navigator there is no notion of a current
// page, so plain appearance has to do.
View PageShownProbe(SettingsPage page, std::function<void()> action, const std::shared_ptr<SettingsNavigator>& navigator) {
    if (!navigator) return clearView().onAppear(action);
    std::weak_ptr<SettingsNavigator> weak = navigator;
    // The component holds the navigator weakly, so the view tree does not keep it alive.
    return Component([page, action, weak] {
        auto nav = weak.lock();
        // A navigator that is gone counts as not showing, so the action stays quiet.
        const bool showing = nav && nav->isShowing(page);
        // The task starts on appearance and again whenever `showing` flips; it acts on the flips to true.
        return clearView().task(std::string("pageShown:") + (showing ? "1" : "0"), [showing, action] {
            if (showing && action) action();
            // The action has already run to its end here, so there is no pending work to hand back
            // and the handle is empty.
            return platform::TaskHandle{};
        });
    });
}

// --- Scrolling to a pending anchor -----------------------------------------------------------

double pendingScrollDelay(const std::string& anchor) {
    // Anchors in the advanced set, and general.permissions, wait 0.08 before the scroll; others
    // wait 0.03. An anchor moved in or out of the advanced set changes its delay with it.
    const auto& advanced = SettingsSearchEntry::advancedAnchors();
    return advanced.contains(anchor) || anchor == "general.permissions" ? 0.08 : 0.03;
}

// Wraps a page so that an anchor left in the navigator's pendingScroll is scrolled to once and
// then cleared. The page is passed as a function because it is built inside the component, not
// when this is called.
View scrollToPending(std::function<View()> page, SettingsPage on, const std::shared_ptr<SettingsNavigator>& navigator) {
    std::weak_ptr<SettingsNavigator> weak = navigator;
    return ScrollViewReader([page, on, weak](const ScrollViewProxy& proxy) {
        return Component([page, on, weak, proxy] {
            auto nav = weak.lock();
            // With the navigator gone the page is still drawn, only without the scrolling.
            if (!nav) return page();
            const auto pending = nav->pendingScroll.get();
            const bool showing = nav->isShowing(on);
            // Empty when nothing is pending or another page is showing. A request meant for a
            // different page is therefore neither acted on nor cleared here.
            const std::string anchor = pending && showing ? *pending : "";
            // The anchor is part of the task's id, so a new request gives a new id and starts the
            // task again. With "now.diary" pending the id is "scrollToPending:now.diary"; once
            // cleared it returns to "scrollToPending:".
            return page().task("scrollToPending:" + anchor, [weak, proxy, anchor]() -> platform::TaskHandle {
                if (anchor.empty()) return {};
                // The scroll is put off by the anchor's delay instead of running at once. The
                // navigator is reached weakly, as it may go away during the wait.
                return platform::after(pendingScrollDelay(anchor), ui::weakAction(weak, [proxy, anchor](SettingsNavigator& nav) {
                    proxy.scrollTo(anchor, UnitPoint::top());
                    // Clearing the request after the scroll lets the id fall back to its empty
                    // form. Without it, asking for the same anchor again would leave the id
                    // unchanged and nothing would scroll.
                    nav.pendingScroll.set(std::nullopt);
                }));
            });
        });
    });
}

// --- Page heroes ----------------------------------------------------------------------------

namespace {

// Both members point at string literals, so the struct can be copied and returned freely with
// nothing to own or release.
struct HeroText {
    const char* summary;
    const char* anchor;  // the catalogue's anchor for the hero itself, or null
};

HeroText heroText(SettingsPage page) {
    switch (page) {
        case SettingsPage::nowPlaying: return {"The player Vantor follows, what is on, the equalizer and the Listening Log.", nullptr};
        case SettingsPage::island: return {"The island at the top of the screen: its look, size, pages and what it shows.", nullptr};
        case SettingsPage::lockScreen: return {"The player, the cover and the lyrics while this computer is locked.", nullptr};
        case SettingsPage::faceUnlock: return {"Unlocks this computer when it sees your face. It is not ready yet.", "face.switch"};
        case SettingsPage::desktop: return {"Scenes and wallpapers on the desktop, drawn from the song that plays.", nullptr};
        case SettingsPage::lyrics: return {"Synced lyrics: how they look, where they show and in which language.", nullptr};
        case SettingsPage::glow: return {"A glow round the screen that moves with the music.", nullptr};
        case SettingsPage::headphones: return {"What the island shows when headphones connect, and how they look in the player.", nullptr};
        case SettingsPage::general: return {"The window's look, opening at login, permissions, updates and quitting.", nullptr};
    }
    // Reached only by a value outside the listed enumerators. It yields an empty summary and no
    // anchor.
    return {"", nullptr};
}

}  // namespace

View SettingsPageHero(SettingsPage page) {
    // Face unlock's page opens with its coming-soon card while no shipping controller is handed in.
    if (page == SettingsPage::faceUnlock) return FaceUnlockComingSoon();
    const HeroText text = heroText(page);
    // The title and symbol come from the page's own functions and only the summary from heroText,
    // so renaming a page does not touch that table.
    View hero = SettingsHero(title(page), text.summary, std::string(symbol(page)), std::nullopt);
    hero = hero.accessibilityIdentifier("settings.hero." + std::string(rawValue(page)));
    return text.anchor ? settingsAnchor(hero, text.anchor) : hero;
}

// --- Pages ----------------------------------------------------------------------------------

namespace {

// Puts sections under the page's "Advanced" heading. A single section goes in bare, while several
// are stacked with a spacing of 20. An empty list would leave a heading with nothing below it, so
// callers check before they call.
View advanced(SettingsPage page, std::vector<View> sections) {
    return AdvancedSection(page, "Advanced", std::nullopt, [sections] {
        return sections.size() == 1 ? sections.front() : VStack(HorizontalAlignment::leading, 20, sections);
    });
}

}  // namespace

// A fixed page wins over whatever the navigator shows. With neither, the result is the now playing
// page.
SettingsPage SettingsView::shownPage(const std::shared_ptr<SettingsNavigator>& navigator) const {
    if (fixedPage) return *fixedPage;
    return navigator ? navigator->page() : SettingsPage::nowPlaying;
}

// Maps each page to the method that builds its sections. There is no default case, so compilers
// that warn about unhandled enumerators can point here when a page is added.
std::vector<View> SettingsView::pageContent(SettingsPage page) const {
    switch (page) {
        case SettingsPage::nowPlaying: return nowPlayingPage();
        case SettingsPage::island: return islandPage();
        case SettingsPage::lockScreen: return lockScreenPage();
        case SettingsPage::faceUnlock: return faceUnlockPage();
        case SettingsPage::desktop: return desktopPage();
        case SettingsPage::lyrics: return lyricsPage();
        case SettingsPage::glow: return glowPage();
        case SettingsPage::headphones: return headphonesPage();
        case SettingsPage::general: return generalPage();
    }
    return {};
}

// Hands this view's services over to a NowPlayingPage field by field and lets it build the
// sections. A new dependency of that page has to be copied here as well.
std::vector<View> SettingsView::nowPlayingPage() const {
    NowPlayingPage page;
    page.nowPlaying = nowPlaying;
    page.glow = glow;
    // The calendar and weather services come as a pair that may be missing. In that case the
    // page's two fields keep their initial values.
    if (calendarWeather) {
        page.calendar = calendarWeather->calendar;
        page.weather = calendarWeather->weather;
    }
    page.loginItem = loginItem;
    page.appearance = appearance;
    page.showsLyrics = showsLyrics;
    page.showsLyricsStage = showsLyricsStage;
    page.diary = diary;
    page.preferences = preferences;
    page.actions = actions.value_or(SettingsActions{});
    // The page's navigator is the one of the environment it is built in.
    if (const auto* env = platform::ui::detail::buildEnvironment()) page.navigator = env->get(settingsNavigatorKey);
    return page.body();
}

// Each section appears only if the object it works on was handed in, so with none of them the page
// can come out empty.
std::vector<View> SettingsView::islandPage() const {
    std::vector<View> sections;
    if (appearance) sections.push_back(IslandLooksSection(appearance));
    if (preferences) sections.push_back(IslandBasicsSection(preferences, appearance, brightnessAvailable));
    // Collected apart from the main sections, because it must be known whether there are any
    // before the "Advanced" heading is added.
    std::vector<View> more;
    if (preferences) more.push_back(IslandMoreSection(preferences, appearance, onDisplayChange));
    if (shelf) more.push_back(ShelfSection(shelf));
    if (calendarWeather && calendarWeather->calendar && calendarWeather->weather)
        more.push_back(CalendarWeatherSettingsSection(calendarWeather->calendar, calendarWeather->weather));
    // Looked up anew at every build instead of being held by the view, so the section follows
    // whether a browser source exists at that moment.
    if (auto browser = BrowserNowPlaying::current()) more.push_back(BrowserSettingsSection{browser}.body());
    if (!more.empty()) sections.push_back(advanced(SettingsPage::island, std::move(more)));
    return sections;
}

std::vector<View> SettingsView::lockScreenPage() const {
    // The whole page hangs on showsLyrics: when it is false, one card replaces the hero, the
    // preview and the settings.
    if (!showsLyrics)
        return {UnavailableCard("Lock Screen", "lock.fill", "lock.flow", "The lock screen player is turned off in this copy.")};
    return {
        LockScreenHero(),
        // No lock space here: the page shows the look and the settings, but nothing covers a real lock.
        CardNote("This computer's lock screen cannot show Vantor. The preview shows how it would look.", CardNoteTone::warning)
            .accessibilityIdentifier("settings.lock.unavailableNote"),
        LockScreenDim(LockScreenPreviewCard(nowPlaying, actions ? actions->lockPreviewScene : LockSceneFactory())),
        LockScreenSections(),
        advanced(SettingsPage::lockScreen, {LockScreenDim(LockFlowMoreSection{LockSettings::shared()}.body())}),
    };
}

std::vector<View> SettingsView::faceUnlockPage() const {
    // Only a controller that reports itself as shipping opens the real page. A missing one, or one
    // that does not, leads to the coming-soon card through SettingsPageHero.
    if (faceUnlock && faceUnlock->shipping()) return {FaceUnlockPage(faceUnlock)};
    return {SettingsPageHero(SettingsPage::faceUnlock)};
}

std::vector<View> SettingsView::desktopPage() const {
    // The current scene controller may be absent, and then the page is a single unavailable card.
    if (auto desktop = DesktopSceneController::current()) {
        std::vector<View> sections{DesktopSettingsSection{desktop, DesktopSettingsSection::Part::scenes}.body()};
        // The wallpapers part needs its own object from the controller. Without it the scenes
        // stand alone and no "Advanced" heading is added.
        if (desktop->wallpapers())
            sections.push_back(advanced(SettingsPage::desktop,
                                        {DesktopSettingsSection{desktop, DesktopSettingsSection::Part::wallpapers}.body()}));
        return sections;
    }
    return {UnavailableCard("Desktop", "menubar.dock.rectangle", "desktop.scenes",
                            "Desktop scenes and the Scenes gallery are turned off in this copy.")};
}

// Only the hero and the look section depend on showsLyrics. The translation and lyric card
// sections follow in both cases, so turning lyrics off does not hide them.
std::vector<View> SettingsView::lyricsPage() const {
    std::vector<View> sections;
    if (showsLyrics)
        sections.push_back(SettingsHero("Lyrics", "Timed words for the song playing now.", "quote.bubble.fill", std::nullopt)
                               .accessibilityIdentifier("settings.hero.lyrics"));
    else
        sections.push_back(UnavailableCard("Lyrics", "quote.bubble.fill", "lyrics.look", "Lyrics are turned off in this copy of Vantor."));
    if (showsLyrics) {
        // The language list sits in the section's "Customise".
        LyricsSettingsSection section{LyricsStageSettings::shared(), preferences};
        section.showsStage = showsLyricsStage;
        if (actions) section.previewLockScreen = actions->previewLockScreen;
        // Three conditions in order: actions were given, their isActive function is set, and it
        // reports the lock screen as active. The middle test matters because calling an empty
        // std::function throws.
        section.lockScreenAvailable = actions && actions->isActive && actions->isActive(FeatureCatalog::lockScreen);
        sections.push_back(section.body());
    }
    sections.push_back(LyricTranslationSection());
    sections.push_back(LyricCardSection());
    return sections;
}

std::vector<View> SettingsView::glowPage() const {
    if (!glow) return {UnavailableCard("Diduv", "waveform", "glow.beat", "Diduv is turned off in this copy of Vantor.")};
    auto g = glow;
    return {GlowSettingsSection{g}.body(), advanced(SettingsPage::glow, {GlowMoreSection{g}.body()})};
}

std::vector<View> SettingsView::headphonesPage() const {
    // Appearance is required for the page as a whole, while missing preferences only drop the
    // first of its two sections.
    if (!appearance)
        return {UnavailableCard("Headphones", "headphones", "headphones.airpods", "Island looks and peeks are turned off in this copy.")};
    std::vector<View> sections;
    if (preferences) sections.push_back(HeadphonesSection(preferences, appearance));
    sections.push_back(HeadphonesSettingsSection{HeadphoneLookStore::shared()}.body());
    return sections;
}

// The look, battery, permissions, about and quit sections are added unconditionally. Login,
// displays and updates depend on what was handed in, and the order of the calls is the order on
// screen.
std::vector<View> SettingsView::generalPage() const {
    std::vector<View> sections{SettingsLookSection(SettingsLookStore::shared())};
    if (loginItem) sections.push_back(LoginSection(loginItem));
    if (preferences) sections.push_back(DisplaysSection(preferences, onDisplayChange, showsLyrics));
    sections.push_back(SaveBatterySection());
    // The calendar may be null here, when no calendar and weather pair was given. The automation
    // rows are passed in as a function that builds one row for a player and a purpose.
    sections.push_back(PermissionsSection{glow, calendarWeather ? calendarWeather->calendar : nullptr,
                                          [](PlayerApp app, const std::string& purpose) { return AutomationRow{app, purpose}.body(); }}
                           .body());
    if (updates) sections.push_back(UpdateSettingsSection(updates));
    sections.push_back(AboutSection());
    sections.push_back(QuitSection());
    return sections;
}

// The page is chosen once per call, and the content, the pending scroll and the probe all use that
// same value, so they cannot disagree about which page they belong to.
View SettingsView::body(const std::shared_ptr<SettingsNavigator>& navigator) const {
    const SettingsPage page = shownPage(navigator);
    // The content function runs later, during the build, when this object may be gone. It
    // therefore captures a copy of the view and not the this pointer.
    SettingsView copy = *this;
    auto content = [copy, page] { return SettingsPageScroll(title(page), copy.pageContent(page)); };
    View view = scrollToPending(content, page, navigator).frame({.minWidth = 440, .minHeight = 400});
    // These are the two pages that receive the login item. A probe behind them refreshes it
    // whenever the page comes into view, so they do not go on showing a state read earlier.
    if ((page == SettingsPage::nowPlaying || page == SettingsPage::general) && loginItem) {
        // Held weakly, so the probe does not prolong the login item's life; if it is gone, the
        // refresh is skipped.
        std::weak_ptr<LoginItem> login = loginItem;
        view = view.background(PageShownProbe(page, [login] {
            if (auto item = login.lock()) item->refresh();
        }, navigator));
    }
    // Set on the outermost view so that everything inside can find the navigator, including
    // nowPlayingPage, which reads it while its sections are built.
    return view.environment(settingsNavigatorKey, navigator);
}

// --- Sidebar --------------------------------------------------------------------------------

SidebarHooks SettingsView::sidebarHooks() const {
    // The functions below capture the values they need and not this view, so the hooks can outlive
    // it. They hold the glow, appearance and calendar objects strongly, but the diary controller
    // weakly.
    SidebarHooks hooks;
    const bool lyrics = showsLyrics;
    auto g = glow;
    auto look = appearance;
    std::shared_ptr<CalendarService> calendar = calendarWeather ? calendarWeather->calendar : nullptr;
    // No value means the row shows no status, which is the normal state. Text appears only where
    // something is off or, for face unlock, not shipping yet.
    hooks.status = [lyrics, g, look](SettingsPage page) -> std::optional<std::string> {
        const std::optional<std::string> off("Off");
        switch (page) {
            case SettingsPage::lockScreen: return switchOn(FeatureCatalog::lockScreen) ? std::nullopt : off;
            case SettingsPage::faceUnlock:
                return FaceUnlockAvailability::isShipping ? std::nullopt : std::optional<std::string>(FaceUnlockAvailability::sidebarStatus);
            // Three things can draw on the desktop: lyrics placed there, scenes and wallpapers.
            // The row reads "Off" only when all three are off.
            case SettingsPage::desktop:
                return LyricsPlacement::shared().desktop() || switchOn(FeatureCatalog::desktopScene) || switchOn(FeatureCatalog::wallpapers)
                           ? std::nullopt
                           : off;
            case SettingsPage::lyrics: return lyrics ? std::nullopt : off;
            // A missing controller gives no status; "Off" is kept for one that exists and is
            // disabled. The headphones row follows the same rule.
            case SettingsPage::glow: return g && !g->isEnabled() ? off : std::nullopt;
            case SettingsPage::headphones: return look && !look->showAirPodsPeek() ? off : std::nullopt;
            default: return std::nullopt;
        }
    };
    hooks.alert = [g, calendar](SettingsPage page) {
        switch (page) {
            case SettingsPage::nowPlaying: {
                auto equalizer = Equalizer::current();
                // No equalizer, or one that is switched off, is nothing to warn about.
                if (!equalizer || !equalizer->isOn()) return false;
                const auto& route = equalizer->route();
                // Stepping aside alone does not raise the alert; only the reason cannotHear does.
                // The kind is tested first, so the reason is read only for a route that has
                // stepped aside.
                return route.kind == EQRouteState::Kind::steppedAside && route.reason == EQStepAsideReason::cannotHear;
            }
            case SettingsPage::island:
                // Warns when the calendar is wanted but cannot be read: switched on, with any
                // access other than granted. A disabled calendar stays quiet whatever its access.
                return calendar && calendar->isEnabled.get() && calendar->access.get() != CalendarService::Access::granted;
            case SettingsPage::glow: return g && glowNeedsAudio(g->isEnabled(), g->settings().mode, g->hearing());
            default: return false;
        }
    };
    // Only the status is filled in here. openWallpapers stays empty, so the "Scenes" row appears
    // only if whoever receives the hooks sets it.
    hooks.wallpapersStatus = [] { return switchOn(FeatureCatalog::wallpapers) ? std::nullopt : std::optional<std::string>("Off"); };
    // Without a diary controller openDiary stays empty, and by the rule of SidebarHooks the
    // "Listening Log" row is not shown.
    if (diary) {
        std::weak_ptr<DiaryController> weak = diary;
        hooks.openDiary = [weak](const std::shared_ptr<SettingsNavigator>& navigator) {
            auto d = weak.lock();
            // An active diary opens its own window. If it is inactive or already gone, the click
            // leads to the diary's place on the now playing page, where there is something to see
            // instead of a dead row.
            if (d && d->isActive()) d->window()->show();
            else if (navigator) navigator->go(SettingsPage::nowPlaying, "now.diary");
        };
        hooks.diaryStatus = [weak]() -> std::optional<std::string> {
            auto d = weak.lock();
            // Shows today's total from listened, for example "1h 2m". Under a minute there is no
            // text at all, which differs from "Off", given when the switch is off or the
            // controller is gone.
            if (d && switchOn(FeatureCatalog::diary)) return listened(*d->service());
            return std::string("Off");
        };
    }
    return hooks;
}

}  // namespace tolvin
