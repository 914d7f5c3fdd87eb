// The page router: what each page holds with and without its services, the sidebar's statuses and
// alerts, the feature switches, today's listening, the version, the probe, and a search walk over
// the whole index that lands every entry on a page holding its anchor.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "app/App/LoginItem.h"
#include "app/App/Preferences.h"
#include "app/Island/IslandAppearance.h"
#include "app/Lyrics/LyricsPlacement.h"
#include "app/SettingsKit/DefaultsSwitches.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/Settings/GeneralSections.h"
#include "app/Settings/IslandSections.h"
#include "app/Settings/LockScreenPreview.h"
#include "app/Settings/LockScreenSections.h"
#include "app/LockStage/LockSettings.h"
#include "app/Lock/LockSounds.h"
#include "app/LockStage/LockStageModel.h"
#include "app/Media/NowPlayingService.h"
#include <filesystem>
#include "app/Shelf/ShelfStore.h"
#include "app/Network/PolicedTransport.h"
#include "app/Update/UpdateModel.h"
#include "app/Rendering/FrameScheduler.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/SettingsView.h"
#include "app/Settings/ShortcutGrid.h"
#include "app/Settings/StatusSection.h"
#include "app/Extras/ExtrasSettingsSection.h"
#include "core/Diary/DiaryStore.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Glow/GlowAudioNeed.h"
#include "core/Settings/SettingsSearch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/windows/Screen.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/LayoutContext.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/CommaLocale.h"
#include "support/Ink.h"
#include "support/TempDir.h"

namespace settingsview_test {

using namespace tolvin;
using namespace platform;
using namespace platform::ui;

// A login-item service that never registers and counts its status reads.
class CountingService final : public AppService {
public:
    // Atomic so that a read made on another thread is counted properly and seen by the test that
    // waits for it.
    std::atomic<int> reads{0};
    AppServiceStatus status() const override {
        // The interface makes status() const, so the count is raised through a cast. This is well
        // defined because the object itself is created non-const.
        const_cast<CountingService*>(this)->reads += 1;
        return AppServiceStatus::notRegistered;
    }
    void registerService() override {}
    void unregisterService() override {}
};

// The feature switches the router reads live in the standard defaults: each test puts back what
// it changed.
class SettingsRouterTest : public ::testing::Test {
protected:
    // The keys are removed first and the shared switches refreshed afterwards, so that they stop
    // holding the values of this test. The lyrics placement is put back only if a test changed it.
    // The last step moves the virtual clock on by a second, so work still waiting on it runs
    // before the fixture's objects go.
    void TearDown() override {
        for (const auto& key : touched) UserDefaults::standard()->removeObject(key);
        DefaultsSwitches::shared().refresh();
        if (lyricsDesktop) LyricsPlacement::shared().setDesktop(*lyricsDesktop);
        vt.advance(1);
    }
    void setSwitch(const FeatureID& feature, bool on) {
        const auto key = ExtrasSettingsSection::key(feature);
        // Recorded before the write, so TearDown removes the key even when a later assertion ends
        // the test early.
        touched.insert(key);
        DefaultsSwitches::shared().set(key, on);
    }
    void setDesktopLyrics(bool on) {
        // Only the first call saves the placement. A test that sets false and then true still gets
        // back the value from before the test, not the false it set itself.
        if (!lyricsDesktop) lyricsDesktop = LyricsPlacement::shared().desktop();
        LyricsPlacement::shared().setDesktop(on);
    }

    // Every service a test can make cheaply.
    SettingsView full() {
        SettingsView view;
        view.preferences = preferences;
        view.loginItem = loginItem;
        view.appearance = appearance;
        view.shelf = shelf;
        view.showsLyrics = true;
        view.showsLyricsStage = true;
        // The view leaves here without a glow, a desktop scene, a now-playing service or an
        // updater. Tests that need one set it on the returned copy, and the cases below expect the
        // "unavailable" card on the glow and desktop pages even with services.
        appearance->setLooksActive(true);
        return view;
    }
    // Lays a page out in a host 4000 points tall, which leaves room for long pages without
    // scrolling. The first layout mounts the page, runPending runs the work this queued, and the
    // second layout shows its result. The view is captured by value and the navigator by shared
    // pointer, so the host may outlive the caller's locals.
    std::unique_ptr<ViewHost> host(SettingsView view, SettingsPage page) {
        view.fixedPage = page;
        nav->setPage(page);
        auto h = std::make_unique<ViewHost>([view, n = nav] { return view.body(n); }, Size{720, 4000});
        h->layout();
        vt.runPending();
        h->layout();
        return h;
    }

    // Declared first so that virtual time is in place before the services below are built and goes
    // away after them.
    VirtualTime vt;
    std::set<std::string> touched;
    std::optional<bool> lyricsDesktop;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral("settings.router.test");
    // Preferences and appearance share one ephemeral store, so a test can look up in `defaults`
    // what either of them wrote. The navigator has a store of its own, which keeps the saved page
    // out of it.
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(defaults);
    std::shared_ptr<IslandAppearance> appearance = std::make_shared<IslandAppearance>(defaults);
    std::shared_ptr<CountingService> service = std::make_shared<CountingService>();
    std::shared_ptr<LoginItem> loginItem = LoginItem::make(service);
    // Declared before the shelf because the shelf's file path is formed from it. Members are
    // destroyed in reverse order, so the folder also outlives this reference to the store.
    testsupport::TempDir shelfDir;
    std::shared_ptr<ShelfStore> shelf = ShelfStore::make(shelfDir.path() / "shelf.json");
    std::shared_ptr<SettingsNavigator> nav = SettingsNavigator::make(SettingsSearchIndex::standard(), UserDefaults::ephemeral("router.nav"));
};

TEST_F(SettingsRouterTest, EachPageWithAndWithoutItsServices) {
    // `present` and `absent` hold accessibility identifiers. Most pages are listed twice, so that
    // an identifier expected with the services is also checked to be gone without them, and the
    // other way round for the "unavailable" cards.
    struct Case {
        SettingsPage page;
        bool withServices;
        std::vector<std::string> present, absent;
    };
    const std::vector<Case> cases{
        {SettingsPage::lockScreen, false, {"settings.unavailable.lock.flow"}, {"settings.hero.lock-screen", "settings.lock.sounds"}},
        {SettingsPage::lockScreen, true, {"settings.hero.lock-screen", "settings.lock.unavailableNote", "settings.lock.sounds",
                                          "settings.lock.playLock", "settings.lock.playUnlock"}, {"settings.unavailable.lock.flow"}},
        {SettingsPage::lyrics, false, {"settings.unavailable.lyrics.look"}, {"settings.hero.lyrics"}},
        {SettingsPage::lyrics, true, {"settings.hero.lyrics"}, {"settings.unavailable.lyrics.look"}},
        {SettingsPage::headphones, false, {"settings.unavailable.headphones.airpods"}, {"settings.headphones.peek"}},
        {SettingsPage::headphones, true, {"settings.headphones.peek"}, {"settings.unavailable.headphones.airpods"}},
        {SettingsPage::glow, true, {"settings.unavailable.glow.beat"}, {}},
        {SettingsPage::desktop, true, {"settings.unavailable.desktop.scenes"}, {}},
        {SettingsPage::faceUnlock, false, {"settings.hero.face-unlock"}, {}},
        {SettingsPage::general, false, {"settings.general.look", "settings.general.saveBattery", "general.permissions.header",
                                        "settings.general.about", "settings.general.quit"},
         {"settings.general.login", "general.displays.one"}},
        {SettingsPage::general, true, {"settings.general.look", "settings.general.login", "general.displays.one", "settings.general.saveBattery",
                                       "settings.general.about", "settings.general.quit"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.page)) + (c.withServices ? " with services" : " without"));
        // A default SettingsView has no services at all, and the router must still build the page
        // from it.
        auto h = host(c.withServices ? full() : SettingsView{}, c.page);
        EXPECT_TRUE(h->findText(title(c.page))) << "the page's title";
        for (const auto& id : c.present) EXPECT_TRUE(h->find(id)) << id;
        for (const auto& id : c.absent) EXPECT_FALSE(h->find(id)) << id;
    }
    {   // The permissions card stands right after "Save battery".
        auto general = host(full(), SettingsPage::general);
        // The three cards are found by identifier and compared by their top edges, so the test
        // fixes their order but not their heights or the gaps between them.
        const auto battery = general->find("settings.general.saveBattery"), card = general->find("general.permissions.header"),
                   next = general->find("settings.general.about");
        ASSERT_TRUE(battery && card && next);
        EXPECT_LT(battery->frame.minY(), card->frame.minY());
        EXPECT_LT(card->frame.minY(), next->frame.minY());
    }
    // The unavailable card's words.
    auto h = host(SettingsView{}, SettingsPage::lyrics);
    EXPECT_TRUE(h->findText("Lyrics are turned off in this copy of Vantor."));
    EXPECT_TRUE(h->findText("Lyric cards")) << "the translation and card sections follow the card";
}

// "What's on" and the shortcut tiles read the shared settings and switches as they change.
TEST_F(SettingsRouterTest, StatusAndShortcutsFollowTheSettingsTheyRead) {
    // LockSettings is shared by the whole process and TearDown does not touch it, so its flow
    // start is saved here and put back at the end of the test. The checks in between are EXPECTs,
    // which do not leave the test early.
    const auto flow = LockSettings::shared().flowStart();
    setDesktopLyrics(false);
    setSwitch(FeatureCatalog::everyDisplay, true);
    setSwitch(FeatureCatalog::lockScreen, true);
    // The display choice is set to something other than "every" on purpose: the status row below
    // still reads on, because it follows the feature switch.
    preferences->setDisplayChoice(DisplayChoice::picked);
    appearance->setLook(IslandLook::liquid);
    StatusSection status{nullptr, nullptr, nullptr, loginItem, true, nullptr, preferences, false};
    // As if this computer's lock screen could show the player.
    ShortcutGrid grid{nullptr, appearance, true, true};
    ViewHost h([status, grid] { return VStack(HorizontalAlignment::leading, 12, {grid.body(), status.body()}); }, Size{560, 1400});
    auto label = [&h](const std::string& id) {
        // The layout comes first so that a setting changed since the last call is drawn before the
        // lookup. A missing element gives "(missing)", which cannot be mistaken for an element
        // with an empty label.
        h.layout();
        auto e = h.find(id);
        return e ? e->label : std::string("(missing)");
    };
    EXPECT_EQ(label("now.status.Island on every display"), "Island on every display, on");
    EXPECT_EQ(label("now.status.Lyrics on the desktop"), "Lyrics on the desktop, off");
    EXPECT_EQ(label("now.status.Words when your computer locks"), "(missing)") << "no lock screen for the player here";
    EXPECT_EQ(label("now.status.Open at login"), "Open at login, off");
    EXPECT_EQ(label("now.shortcuts.island"), "Island, Liquid Glass");
    EXPECT_EQ(label("now.shortcuts.desktop"), "Desktop, Off");

    setSwitch(FeatureCatalog::everyDisplay, false);
    setDesktopLyrics(true);
    EXPECT_EQ(label("now.status.Island on every display"), "Island on every display, off");
    EXPECT_EQ(label("now.status.Lyrics on the desktop"), "Lyrics on the desktop, on");
    EXPECT_EQ(label("now.shortcuts.desktop"), "Desktop, Lyrics");

    // The lock tile: "On" while the switch is on, the words when the flow starts on them, "Off"
    // only when the switch is off.
    LockSettings::shared().setFlowStart(LockFlowStep::card);
    EXPECT_EQ(label("now.shortcuts.lock-screen"), "Lock Screen, On");
    LockSettings::shared().setFlowStart(LockFlowStep::lyrics);
    EXPECT_EQ(label("now.shortcuts.lock-screen"), "Lock Screen, Words when locked");
    // The flow still starts on the words at this point, so the tile's "Off" shows that the switch
    // outranks the flow start.
    setSwitch(FeatureCatalog::lockScreen, false);
    EXPECT_EQ(label("now.shortcuts.lock-screen"), "Lock Screen, Off");
    LockSettings::shared().setFlowStart(flow);
}

TEST_F(SettingsRouterTest, SidebarStatusesFollowTheSwitchesAndServices) {
    // The Desktop row reads three things: desktop lyrics, the desktop scene and the wallpapers.
    // They are switched off together here, because one left on would hide the "Off" expected
    // below.
    setDesktopLyrics(false);
    setSwitch(FeatureCatalog::desktopScene, false);
    setSwitch(FeatureCatalog::wallpapers, false);
    setSwitch(FeatureCatalog::lockScreen, false);
    const std::optional<std::string> off("Off"), none;

    // The hooks answer with optional text. `off` is a status that reads "Off", while `none` means
    // the row shows no status, which is what a page without its service gets here for glow and
    // headphones.
    auto bare = SettingsView{}.sidebarHooks();
    EXPECT_EQ(bare.status(SettingsPage::lyrics), off);
    EXPECT_EQ(bare.status(SettingsPage::lockScreen), off) << "the lock page follows its own switch, not the lyrics";
    EXPECT_EQ(bare.status(SettingsPage::faceUnlock), std::optional<std::string>("Soon"));
    EXPECT_EQ(bare.status(SettingsPage::glow), none) << "no glow: no status";
    EXPECT_EQ(bare.status(SettingsPage::headphones), none);
    EXPECT_EQ(bare.status(SettingsPage::desktop), off);
    EXPECT_EQ(bare.wallpapersStatus(), off);
    EXPECT_FALSE(bare.openWallpapers) << "no Scenes row without a desktop scene";
    EXPECT_FALSE(bare.openDiary) << "no Listening Log row without the diary";
    for (SettingsPage page : allSettingsPages) {
        EXPECT_EQ(bare.badge(page), none);
        EXPECT_FALSE(bare.alert(page)) << rawValue(page);
    }

    // The hooks are made once and asked again after each change below. They have to read the
    // switches and the appearance when called; values captured at this point would fail the later
    // checks.
    auto hooks = full().sidebarHooks();
    EXPECT_EQ(hooks.status(SettingsPage::lyrics), none);
    setSwitch(FeatureCatalog::lockScreen, true);
    EXPECT_EQ(hooks.status(SettingsPage::lockScreen), none);
    // Headphones had no status in the bare view. With an appearance service the row follows the
    // peek setting, so "Off" needs both the service and the setting turned off.
    appearance->setShowAirPodsPeek(false);
    EXPECT_EQ(hooks.status(SettingsPage::headphones), off);
    appearance->setShowAirPodsPeek(true);
    EXPECT_EQ(hooks.status(SettingsPage::headphones), none);

    // Any one of the three desktop things clears the Desktop row's "Off".
    setSwitch(FeatureCatalog::wallpapers, true);
    EXPECT_EQ(hooks.status(SettingsPage::desktop), none);
    EXPECT_EQ(hooks.wallpapersStatus(), none);
    setSwitch(FeatureCatalog::wallpapers, false);
    setSwitch(FeatureCatalog::desktopScene, true);
    EXPECT_EQ(hooks.status(SettingsPage::desktop), none);
    setSwitch(FeatureCatalog::desktopScene, false);
    // Both switches are off again at this point, so the lyrics alone have to clear the "Off".
    setDesktopLyrics(true);
    EXPECT_EQ(hooks.status(SettingsPage::desktop), none);
}

TEST_F(SettingsRouterTest, SwitchesReadTheCatalogueDefaultThenTheStoredValue) {
    const FeatureID unknown{"router.test.unknown"};
    EXPECT_TRUE(SettingsView::switchOn(unknown)) << "an id outside the catalogue is on";
    touched.insert("feature.router.test.unknown.enabled");
    // Written straight to the defaults under the key that a feature's switch uses: "feature.", the
    // id, then ".enabled". For the id "router.test.unknown" this gives the string used here.
    UserDefaults::standard()->set("feature.router.test.unknown.enabled", PlistValue(false));
    // The write above went around the switches object, so it is told to read the defaults again
    // before the next check.
    DefaultsSwitches::shared().refresh();
    EXPECT_FALSE(SettingsView::switchOn(unknown));

    // The diary is off by default; the binding writes the user's switch under the catalogue's key.
    touched.insert(ExtrasSettingsSection::key(FeatureCatalog::diary));
    // A stored value would hide the catalogue's default, so the key is cleared before the default
    // is checked.
    UserDefaults::standard()->removeObject(ExtrasSettingsSection::key(FeatureCatalog::diary));
    DefaultsSwitches::shared().refresh();
    EXPECT_FALSE(SettingsView::switchOn(FeatureCatalog::diary));
    auto binding = SettingsView::switchBinding(FeatureCatalog::diary);
    binding.set(true);
    // The binding must read back its own write at once, and the next line checks that the same
    // write reached the defaults as a boolean.
    EXPECT_TRUE(binding.get());
    EXPECT_EQ(UserDefaults::standard()->boolValue(ExtrasSettingsSection::key(FeatureCatalog::diary)), true);
}

TEST(SettingsRouter, TodaysListening) {
    // The calendar is fixed to UTC so that the border between two days does not depend on the
    // machine's time zone. Plays one hour after the virtual start share their day with `noon`, and
    // a play one hour before it belongs to the day before.
    const auto calendar = text::Calendar::make("en_GB", "UTC");
    const Date noon{VirtualClock::defaultStartDate + 12 * 3600};
    auto play = [](double duration, double at) {
        return DiaryPlay(UUID(), "t", "Song", "Artist", "Album", duration, Date{VirtualClock::defaultStartDate + at}, {});
    };
    struct Case {
        // Durations in seconds of the plays made today. An empty optional means there is nothing
        // to show.
        std::vector<double> durations;
        std::optional<std::string> text;
    };
    const double nan = std::nan("");
    // The lengths are summed and cut to whole minutes: 1800 + 2700 = 4500 seconds reads "1h 15m",
    // and 59 seconds gives no text. Negative, NaN and infinite lengths drop out of the sum one by
    // one, so -500 with 120 still reads "2m", where a plain sum would fall below zero.
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{59}, std::nullopt},
        {{3540}, "59m"},
        {{3600}, "1h 0m"},
        {{1800, 2700}, "1h 15m"},
        {{7200}, "2h 0m"},
        {{-500, 120}, "2m"},
        {{nan, 120}, "2m"},
        {{std::numeric_limits<double>::infinity(), 60}, "1m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.durations));
        std::vector<DiaryPlay> plays;
        for (double d : c.durations) plays.push_back(play(d, 3600));
        // At 36000 seconds this play would add ten hours to each case, so counting it by mistake
        // cannot go unnoticed.
        plays.push_back(play(36000, -3600));  // yesterday's play counts for nothing today
        EXPECT_EQ(SettingsView::listened(DiaryStore(plays, {}), calendar, noon), c.text);
    }
}

TEST(SettingsRouter, VersionText) {
    // Version and build fall back separately, to "dev" and to "0". The last check in this test
    // shows the mix: a good version next to a build stored as an integer reads "1.4 (0)".
    EXPECT_EQ(SettingsView::version(PlistDictionary{}), "dev (0)");
    PlistDictionary info;
    info["CFBundleShortVersionString"] = PlistValue(std::string("1.4"));
    info["CFBundleVersion"] = PlistValue(std::string("140"));
    EXPECT_EQ(SettingsView::version(info), "1.4 (140)");
    info["CFBundleVersion"] = PlistValue(static_cast<std::int64_t>(140));
    EXPECT_EQ(SettingsView::version(info), "1.4 (0)") << "a build that is no text";
}

TEST(SettingsRouter, GlowNeedsAudioOnlyInBeatModeWhileNotHearing) {
    for (GlowHearing hearing : glowhearing::allCases) {
        SCOPED_TRACE(glowhearing::rawValue(hearing));
        // The three states in which the glow waits for sound are named here, and the remaining
        // ones are expected not to wait. A state added to the enumeration is picked up by the loop
        // and fails here if glowNeedsAudio counts it as waiting while this line does not.
        const bool waits = hearing == GlowHearing::notAsked || hearing == GlowHearing::cannotHear || hearing == GlowHearing::failed;
        EXPECT_EQ(glowNeedsAudio(true, GlowMode::beat, hearing), waits);
        EXPECT_FALSE(glowNeedsAudio(false, GlowMode::beat, hearing));
        EXPECT_FALSE(glowNeedsAudio(true, GlowMode::calm, hearing));
    }
}

TEST_F(SettingsRouterTest, TheProbeRereadsTheLoginItemEachTimeItsPageComesBack) {
    int runs = 0;
    nav->setPage(SettingsPage::general);
    // The probe is given the page it belongs to, the work to run and the navigator to follow. Each
    // step below lays out and then runs pending work before it looks at the count.
    ViewHost h([&] { return PageShownProbe(SettingsPage::general, [&] { ++runs; }, nav); }, Size{100, 100});
    h.layout();
    vt.runPending();
    EXPECT_EQ(runs, 1) << "on appearance while its page shows";
    nav->setPage(SettingsPage::island);
    h.layout();
    vt.runPending();
    EXPECT_EQ(runs, 1) << "leaving runs nothing";
    nav->setPage(SettingsPage::general);
    h.layout();
    vt.runPending();
    EXPECT_EQ(runs, 2);

    // Without a navigator: on appearance only.
    int alone = 0;
    // The null navigator leaves the probe without page changes to follow. The second layout below
    // checks that being laid out again does not count as appearing.
    ViewHost orphan([&] { return PageShownProbe(SettingsPage::general, [&] { ++alone; }, nullptr); }, Size{100, 100});
    orphan.layout();
    vt.runPending();
    orphan.layout();
    EXPECT_EQ(alone, 1);

    // The General page's probe has the login item read the system's state.
    const int before = service->reads;
    // The count is taken before the page is built, so a read made during the build counts too. The
    // wait that follows allows up to ten seconds, since the read may come after host() has
    // returned.
    auto page = host(full(), SettingsPage::general);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return service->reads > before; }, 10.0));
}

// Every entry of the search index jumps to a page that holds its anchor (folded sections open
// for the jump), or the card of the feature this copy lacks. Only anchors whose sections have not
// come yet, and those of services this test does not start, are excused.
TEST_F(SettingsRouterTest, SearchWalkLandsEveryEntryOnItsAnchor) {
    // Two groups are left out of the walk: the anchors listed here, and those the view itself
    // reports as having no place. An anchor in neither group has to be found.
    const std::set<std::string> needsAService{
        "now.diary", "now.equalizer", "now.equalizer.custom",  // the Listening Log and a started equalizer
        "island.calendar", "island.weather", "island.browser", "general.updates",
    };
    const auto& excused = SettingsView::anchorsWithoutPlace();
    std::set<std::pair<SettingsPage, std::string>> seen;
    int walked = 0;
    // Searches the element tree depth first and stops at the first match. A lambda cannot name
    // itself, so it is handed to itself as the last argument.
    auto tagged = [](const Element& e, std::uint64_t tag, auto&& self) -> bool {
        if (e.tag == tag) return true;
        for (const auto& child : e.children)
            if (self(child, tag, self)) return true;
        return false;
    };
    for (const auto& entry : SettingsSearchIndex::standard().entries()) {
        // Several entries may lead to the same anchor on the same page. The set lets such a pair
        // through once, which saves building the page again for the same answer.
        if (!seen.insert({entry.page, entry.anchor}).second) continue;
        if (std::find(excused.begin(), excused.end(), entry.anchor) != excused.end() || needsAService.contains(entry.anchor)) continue;
        SCOPED_TRACE(entry.id());
        SettingsView view = full();
        view.fixedPage = entry.page;
        // The jump is asked for before the host exists, so the page finds a pending scroll the
        // first time it is laid out. This is the path taken when a search result opens another
        // page.
        nav->go(entry.page, entry.anchor);
        // Shorter than the host used for the other pages, 900 points instead of 4000, so that
        // there can be something to scroll.
        ViewHost h([view, n = nav] { return view.body(n); }, Size{720, 900});
        // One layout is not enough for a jump: a folded section may have to open before its anchor
        // can be scrolled to. Each round lays out and then lets a tenth of a second pass for the
        // next step.
        for (int round = 0; round < 3; ++round) {
            h.layout();
            vt.advance(0.1);
        }
        const Element& root = h.layout();
        bool unavailable = false;
        // An entry whose feature has no service here lands on that feature's card instead of its
        // anchor, and this counts as found.
        for (const auto& e : h.elements()) unavailable = unavailable || e.identifier.starts_with("settings.unavailable.");
        // Anchors are kept in the tree as number tags, so the name is hashed before it is looked
        // up.
        EXPECT_TRUE(tagged(root, hashString(entry.anchor), tagged) || unavailable) << "no place for " << entry.anchor;
        EXPECT_EQ(nav->pendingScroll.get(), std::nullopt) << "the page scrolled";
        ++walked;
    }
    // Keeps the walk from passing with nothing checked, for example if the index came back empty
    // or the excused lists grew to cover most of it.
    EXPECT_GE(walked, 20);
}


// --- Island page ------------------------------------------------------------------------------

TEST_F(SettingsRouterTest, BrieflyShowSummaryAndPeekItems) {
    struct Case {
        // The first four are the user's switches and `peeks` is the master switch over Focus and
        // Charger. The last two say what can be offered at all: without an appearance object the
        // two peeks are left out, and without brightness control so is Brightness.
        bool volume, brightness, focus, charger, peeks, brightnessAvailable, withAppearance;
        const char* summary;
    };
    // Up to two items are named. With more, the first is named and the rest are counted, so
    // Volume, Brightness and Focus read "Volume and 2 more". "All" is measured against what is
    // available: with just Volume on offer, Volume alone is "All".
    const std::vector<Case> cases{
        {false, false, false, false, true, true, true, "Nothing"},
        {true, true, true, true, true, true, true, "All"},
        {true, true, true, false, true, true, true, "Volume and 2 more"},
        {true, true, false, false, true, true, true, "Volume, Brightness"},
        {true, true, true, true, false, true, true, "Volume, Brightness"},  // peeks off: Focus and Charger read off
        {true, true, false, false, true, false, false, "All"},               // Volume is all there is
        {false, true, false, false, true, false, false, "Nothing"},          // no brightness to show
        {true, false, false, true, true, true, true, "Volume, Charger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        // The five settings are written anew in each round because the preferences and the
        // appearance are shared by the cases and would otherwise carry values over.
        preferences->setShowVolumeHUD(c.volume);
        preferences->setShowBrightnessHUD(c.brightness);
        preferences->setShowPeeks(c.peeks);
        appearance->setShowFocusPeek(c.focus);
        appearance->setShowChargingPeek(c.charger);
        EXPECT_EQ(BrieflyShowRow::summary(*preferences, c.withAppearance ? appearance.get() : nullptr, c.brightnessAvailable), c.summary);
    }
    // The Focus item reads off while peeks are off, and turning it on turns peeks on too.
    preferences->setShowPeeks(false);
    appearance->setShowFocusPeek(true);
    // The getter and setter are passed as member pointers, so the same function can build the
    // binding for more than one peek. Reading combines the item's own setting with the master
    // switch: here the item is on and the master off, so it reads off.
    auto focus = BrieflyShowRow::peek(&IslandAppearance::showFocusPeek, &IslandAppearance::setShowFocusPeek, appearance, preferences);
    EXPECT_FALSE(focus.get());
    focus.set(true);
    EXPECT_TRUE(preferences->showPeeks());
    focus.set(false);
    EXPECT_TRUE(preferences->showPeeks()) << "turning an item off leaves the master switch";
    EXPECT_FALSE(appearance->showFocusPeek());

    // The headphones switch follows the same rule.
    preferences->setShowPeeks(false);
    appearance->setShowAirPodsPeek(true);
    auto headphones = headphonesPeekBinding(preferences, appearance);
    EXPECT_FALSE(headphones.get());
    // Turning this on has to lift the master switch as well, or the control would go on reading
    // off right after the user switched it on.
    headphones.set(true);
    EXPECT_TRUE(preferences->showPeeks());
}

TEST_F(SettingsRouterTest, IslandPagesDragAndSwitchesWriteTheThreeLists) {
    nav->setPage(SettingsPage::island);
    // The list is built without the rest of the page, so the navigator it would get from there is
    // put into its environment by hand.
    ViewHost h([this] { return IslandPagesList(preferences).environment(settingsNavigatorKey, nav); }, Size{320, 360});
    h.layout();
    const auto before = preferences->pageOrder().pages;
    // The expected positions below count from the default order, where Now Playing comes first and
    // the lyrics second.
    ASSERT_EQ(before.front(), IslandPage::nowPlaying);
    auto lyrics = h.find("settings.island.page.lyrics");
    ASSERT_TRUE(lyrics);
    // Lyrics, second, dragged two rows down: it lands after the two pages below it.
    const Point grip{lyrics->frame.minX() + 6, lyrics->frame.midY()};
    // Taken 6 points in from the row's left edge and moved straight down by 2 x 38 = 76 points,
    // the height of two rows. The 38 has to match the row height of the list, or the page lands
    // elsewhere.
    h.drag(grip, {grip.x, grip.y + 2 * 38}, 6);
    h.layout();
    const auto after = preferences->pageOrder().pages;
    ASSERT_EQ(after.size(), before.size());
    // Lyrics go from index 1 to index 3, so the pages that were at 2 and 3 each move up by one and
    // the first stays.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[2]);
    EXPECT_EQ(after[2], before[3]);
    EXPECT_EQ(after[3], IslandPage::lyrics);
    // Read from the defaults and not from the preferences, to check that the new order was stored,
    // and as page names.
    auto stored = defaults->stringArray("pageOrder");
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)[3], "lyrics");

    // Showing a page hidden by default lists it under "shownPages"; hiding it moves it back.
    auto toggle = [&](const char* page) {
        // The row and its switch are separate elements, so the switch is found as the toggle whose
        // frame crosses the row's. The helper returns nothing because ASSERT_TRUE and FAIL can
        // only be used in a function without a result.
        auto row = h.find(std::string("settings.island.page.") + page);
        ASSERT_TRUE(row);
        for (const auto& e : h.elements())
            if (e.role == AccessibilityRole::toggle && e.frame.intersects(row->frame)) {
                h.click({e.frame.midX(), e.frame.midY()});
                h.layout();
                // Leaves after the first match: the click and layout may have changed the
                // elements, and a second click would undo the first.
                return;
            }
        FAIL() << "no switch on " << page;
    };
    toggle("shelf");
    EXPECT_FALSE(preferences->pageOrder().hidden.contains(IslandPage::shelf));
    EXPECT_EQ(defaults->stringArray("shownPages"), std::vector<std::string>{"shelf"});
    toggle("shelf");
    EXPECT_TRUE(preferences->pageOrder().hidden.contains(IslandPage::shelf));
    // The key stays in place with an empty list, which is not the same as a missing key: the
    // optional holds a vector with nothing in it.
    EXPECT_EQ(defaults->stringArray("shownPages"), std::vector<std::string>{});
    // The row does have a switch, or the helper would fail. Clicking it simply must not hide the
    // page.
    toggle("nowPlaying");
    EXPECT_FALSE(preferences->pageOrder().hidden.contains(IslandPage::nowPlaying)) << "Now Playing cannot hide";

    // The result is an insertion index counted while the dragged row is still in the list. Moving
    // row 1 down by two rows gives 4, and once the row is taken out it ends at index 3, as in the
    // drag above. Moving up needs no such step: row 3 up by one gives 2. A huge distance stops at
    // the number of rows, 7, and a NaN leaves the row where it is.
    EXPECT_EQ(islandPagesDestination(1, 2 * 38, 7), 4);
    EXPECT_EQ(islandPagesDestination(3, -38, 7), 2);
    EXPECT_EQ(islandPagesDestination(3, 1e9, 7), 7);
    EXPECT_EQ(islandPagesDestination(3, std::nan(""), 7), 3);
}

TEST(SettingsIsland, HoverDelayTextIgnoresTheLocale) {
    testsupport::CommaNumbers comma;
    // Makes sure that the comma locale is really in force. Where it is not, the checks below would
    // pass without showing anything about the locale.
    EXPECT_TRUE(comma.active);
    EXPECT_EQ(hoverDelayText(0), "instantly");
    // Two decimals are written even when the second is zero, and the separator stays a point. Zero
    // and NaN have no number to show and read "instantly".
    EXPECT_EQ(hoverDelayText(0.6), "0.60s");
    EXPECT_EQ(hoverDelayText(0.12), "0.12s");
    EXPECT_EQ(hoverDelayText(std::nan("")), "instantly");
}

TEST_F(SettingsRouterTest, EmptyShelfAndLookPreviews) {
    testsupport::TempDir dir;
    auto shelf = ShelfStore::make(dir.path() / "shelf.json");
    ViewHost h([shelf] { return ShelfSection(shelf); }, Size{560, 200});
    h.layout();
    EXPECT_TRUE(h.findText("0 of 24"));
    auto clear = h.find("settings.island.clearShelf");
    ASSERT_TRUE(clear);
    // The limit of 24 is shown even for an empty shelf, but there is nothing to clear, so the
    // button is present and disabled.
    EXPECT_FALSE(clear->isEnabled);

    // The compact previews: classic touches the top edge; floating hangs 4 points lower.
    for (IslandLook look : {IslandLook::classic, IslandLook::floating, IslandLook::liquid, IslandLook::frosted}) {
        SCOPED_TRACE(std::string(title(look)));
        ViewHost p([look] { return IslandLookPreview(look, true).frame({.width = 96, .height = 60}); }, Size{96, 60}, 2.0);
        p.layout();
        // Three points of the 96 x 60 preview: one point below the top edge, nine points down on
        // the centre line, and near the lower right corner. With the floating look's gap of 4
        // points, the first is still above that island and the second is inside it.
        const Color top = p.colorAt({48, 1}), body = p.colorAt({48, 9}), corner = p.colorAt({92, 56});
        EXPECT_GT(corner.r, 0.5) << "the desktop picture's warm corner";
        if (look == IslandLook::classic) {
            EXPECT_LT(top.r + top.g + top.b, 0.1);
            EXPECT_LT(body.r + body.g + body.b, 0.1);
        }
        // Liquid and frosted are left out of these colour checks and are tested just for the
        // corner and the label.
        if (look == IslandLook::floating) {
            EXPECT_GT(top.b, 0.3) << "the desktop above the floating island";
            EXPECT_LT(body.r + body.g + body.b, 0.1);
        }
        auto label = p.findText("Preview of the " + std::string(title(look)) + " look");
        EXPECT_TRUE(label);
    }
}

// --- General and Lock Screen pages -------------------------------------------------------------

TEST_F(SettingsRouterTest, SaveBatteryReadsOnceAndReevaluatesOnlyOnAChange) {
    // Registered by hand because this key is no feature switch and does not go through setSwitch;
    // TearDown then removes it.
    touched.insert("energy.saveBattery");
    UserDefaults::standard()->removeObject("energy.saveBattery");
    EXPECT_EQ(storedSaveBattery(), SaveBattery::automatic);
    UserDefaults::standard()->set("energy.saveBattery", PlistValue(static_cast<std::int64_t>(3)));
    EXPECT_EQ(storedSaveBattery(), SaveBattery::automatic) << "a value of the wrong type";
    UserDefaults::standard()->set("energy.saveBattery", PlistValue(std::string("sometimes")));
    EXPECT_EQ(storedSaveBattery(), SaveBattery::automatic);

    auto& scheduler = FrameScheduler::shared();
    const SaveBattery was = scheduler.saveBattery();
    SaveBattery mode = SaveBattery::automatic;
    // Choosing "never" while the scheduler is already there would be no change and add no
    // evaluation. It is moved away first, and the count is taken after that, so the move itself is
    // not counted.
    if (was == SaveBattery::never) scheduler.setSaveBattery(SaveBattery::automatic);
    const auto evaluations = scheduler.reevaluations();
    // The mode is updated by the call. That is why the same call a few lines down, with the same
    // variable, returns false and causes no second evaluation.
    EXPECT_TRUE(chooseSaveBattery(mode, SaveBattery::never));
    EXPECT_EQ(UserDefaults::standard()->string("energy.saveBattery"), "never");
    EXPECT_EQ(scheduler.saveBattery(), SaveBattery::never);
    EXPECT_EQ(scheduler.reevaluations(), evaluations + 1);
    EXPECT_FALSE(chooseSaveBattery(mode, SaveBattery::never)) << "the same choice again does nothing";
    EXPECT_EQ(scheduler.reevaluations(), evaluations + 1);
    // The scheduler is shared by the process and TearDown does not reset it.
    scheduler.setSaveBattery(was);

    // The section shows the stored choice from when it was made.
    UserDefaults::standard()->set("energy.saveBattery", PlistValue(std::string("always")));
    ViewHost h([] { return SaveBatterySection(); }, Size{560, 120});
    h.layout();
    // A missing element becomes an empty ElementInfo, whose value does not match, so the check
    // fails with a message instead of reading an empty optional.
    EXPECT_EQ(h.find("settings.general.saveBattery").value_or(ElementInfo{}).value, "Always");
    UserDefaults::standard()->set("energy.saveBattery", PlistValue(std::string("never")));
    h.layout();
    EXPECT_EQ(h.find("settings.general.saveBattery").value_or(ElementInfo{}).value, "Always") << "read once";
}

TEST_F(SettingsRouterTest, LookSwatchInkAndAboutFootnote) {
    for (SettingsLook look : allSettingsLooks) {
        ViewHost h([look] { return LookSwatch(look).frame({.width = 80, .height = 50}); }, Size{80, 50}, 2.0);
        // The sample is at (19, 11) points, on one of the swatch's bars. The channels of a dark
        // bar add up to less than 1 and those of a light bar to more, and dark is expected on the
        // white look alone.
        const Color bar = h.colorAt({9 + 10, 9 + 2});
        const bool black = bar.r + bar.g + bar.b < 1.0;
        EXPECT_EQ(black, look == SettingsLook::white) << static_cast<int>(look);
    }
    ViewHost about([] { return AboutSection(); }, Size{560, 120});
    about.layout();
    // The expected text is made by the same version() call, so the check holds whatever version
    // the test program reports.
    EXPECT_TRUE(about.findText("Vantor " + SettingsView::version()));
}

TEST_F(SettingsRouterTest, LockPageDimsAllButTheHeroWhileSwitchedOff) {
    // The page is dimmed when the first argument is false and the second true. With both false it
    // stays at 1, because two nested dims would multiply: 0.45 x 0.45 is about 0.2.
    EXPECT_EQ(lockScreenDimOpacity(true, true), 1.0);
    EXPECT_EQ(lockScreenDimOpacity(false, true), 0.45);
    EXPECT_EQ(lockScreenDimOpacity(false, false), 1.0) << "never dimmed twice";

    // Set before the page is built, so the page starts out switched off. The second half of the
    // test turns the switch on with the same host still open.
    setSwitch(FeatureCatalog::lockScreen, false);
    auto h = host(full(), SettingsPage::lockScreen);
    auto hero = h->find("settings.hero.lock-screen");
    ASSERT_TRUE(hero);
    EXPECT_TRUE(hero->isEnabled);
    EXPECT_FALSE(h->find("settings.lock.playLock").value_or(ElementInfo{}).isEnabled);
    // Switched on elsewhere: the sections come back without reopening the page.
    setSwitch(FeatureCatalog::lockScreen, true);
    // Just a layout of the same host, without calling host() again, since the page has to notice
    // the switch by itself.
    h->layout();
    EXPECT_TRUE(h->find("settings.lock.playLock").value_or(ElementInfo{}).isEnabled);
}


TEST_F(SettingsRouterTest, LockPreviewShowsTheSampleSongAndOnlyWhileItsPageShows) {
    EXPECT_EQ(lockPreviewCaption(false), "A sample song. Play music to see your own.");
    EXPECT_EQ(lockPreviewCaption(true), "Your lock screen with the song playing now.");
    auto nothing = NowPlayingService::make(preferences);
    LockPreviewStage stage(nothing, {}, LockSettings::shared());
    // The service has no song to offer, so the stage falls back to the sample track and reports
    // the sample as its source.
    stage.update();
    ASSERT_TRUE(stage.model());
    EXPECT_EQ(stage.source(), LockPreview::Source::sample);
    const auto snapshot = stage.model()->snapshot.peek();
    ASSERT_TRUE(snapshot && snapshot->track);
    EXPECT_EQ(snapshot->track->id, LockPreview::sampleTrack().id);
    // Asked at the very moment the snapshot was captured, so no playing time is added and the
    // sample's starting position of 48 seconds comes out.
    EXPECT_NEAR(snapshot->positionAt(snapshot->capturedAt), 48, 1e-9);
    EXPECT_TRUE(stage.model()->lyricsScene) << "the sample scene";
    stage.update();
    // Two updates and one build: the second update has to feed the existing model, which keeps the
    // stage's state from starting over.
    EXPECT_EQ(stage.builds(), 1) << "fed again, not rebuilt";
    // The flow start chosen in the settings moves the built stage.
    const LockFlowStep start = LockSettings::shared().flowStart();
    LockSettings::shared().setFlowStart(LockFlowStep::cover);
    stage.update();
    EXPECT_EQ(stage.model()->logicalStep(), LockFlowStep::cover);
    // Put back for the tests that follow, as the lock settings are shared by the process.
    LockSettings::shared().setFlowStart(start);
    stage.release();
    EXPECT_FALSE(stage.model());
    EXPECT_EQ(LockPreviewStage::sampleCover()->width(), 512);

    // On the page: built while the page shows in a visible window, let go when another page shows.
    auto server = std::make_shared<HeadlessWindowServer>();
    server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1));
    // Installed before the page is built because the preview takes its shape from the screen. At a
    // height of 300 points, 1440 / 900 = 1.6 makes it 480 points wide.
    WindowServer::install(server);
    setSwitch(FeatureCatalog::lockScreen, true);
    SettingsView view = full();
    view.nowPlaying = nothing;
    // The preview is built only while its window counts as shown, and there is no real settings
    // window here to say so.
    nav->windowShown.set(true);
    auto h = host(view, SettingsPage::lockScreen);
    auto preview = h->find("settings.lock.preview");
    ASSERT_TRUE(preview);
    EXPECT_NEAR(preview->frame.height(), 300, 1);
    EXPECT_NEAR(preview->frame.width(), 300 * 1440.0 / 900, 2) << "the headless screen's aspect";
    EXPECT_TRUE(h->findText("A sample song. Play music to see your own."));
    const Color inside = h->colorAt({preview->frame.midX(), preview->frame.maxY() - 20});
    EXPECT_GT(inside.r + inside.g + inside.b, 0.15) << "the stage is drawn, not the black card";
    std::filesystem::create_directories(std::string(VANTOR_BINARY_DIR) + "/test-output");
    // Written for a look by eye; the test does not compare it with anything.
    h->writePNG(std::string(VANTOR_BINARY_DIR) + "/test-output/settings-lock-page.png");
    nav->setPage(SettingsPage::general);
    h->layout();
    // The host goes before the window server is taken away, so the page is not left open without
    // one.
    h.reset();
    WindowServer::install(nullptr);
}


// A lock-sound player that counts what the section asked it to play.
class CountingSounds final : public LockSounds {
public:
    CountingSounds() : LockSounds(std::nullopt, {}) {}
    int locks = 0, unlocks = 0;
    // Neither override calls the base class, so no sound is played and the count is the whole
    // effect.
    void playLock() override { ++locks; }
    void playUnlock() override { ++unlocks; }
};

TEST_F(SettingsRouterTest, TheSoundButtonsPlayWithTheSwitchOff) {
    const bool was = LockSettings::shared().sounds();
    // The switch governs the sounds at lock and unlock. The two buttons are for listening to them,
    // so they have to work while it is off.
    LockSettings::shared().setSounds(false);
    CountingSounds sounds;
    ViewHost h([&sounds] { return LockSoundsSection(LockSettings::shared(), sounds); }, Size{560, 200});
    h.layout();
    EXPECT_TRUE(h.find("settings.lock.sounds")) << "the switch";
    ASSERT_TRUE(h.performAccessibilityAction("settings.lock.playLock", AccessibilityAction::press));
    ASSERT_TRUE(h.performAccessibilityAction("settings.lock.playLock", AccessibilityAction::press));
    ASSERT_TRUE(h.performAccessibilityAction("settings.lock.playUnlock", AccessibilityAction::press));
    // The two buttons are pressed a different number of times, two and one, so buttons wired the
    // wrong way round would show up in the counts.
    EXPECT_EQ(sounds.locks, 2);
    EXPECT_EQ(sounds.unlocks, 1);
    EXPECT_EQ(h.find("settings.lock.playLock").value_or(ElementInfo{}).label, "Play the lock sound");
    LockSettings::shared().setSounds(was);
}

TEST(SettingsDisplays, WhatEachDisplayShows) {
    auto display = [](std::string id, std::string name, bool main) {
        DisplayInfo d;
        d.id = std::move(id);
        d.name = std::move(name);
        d.isMain = main;
        return d;
    };
    const std::vector<DisplayInfo> three{display("a", "Studio", true), display("b", "Side", false), display("c", "Desk", false)};
    DisplayPlan plan;
    plan.island = "a";
    // In this plan the main display "a" has the island and the other two have passive copies.
    plan.passive = {"b", "c"};
    // The set names the displays with desktop lyrics and the last argument the one with the scene.
    // A summary lists its parts in a fixed order: the island or its copy, then the lyrics, then
    // the scene.
    const Shows every(three, plan, std::set<std::string>{"b", "c"}, std::string("c"));
    EXPECT_EQ(every.summary(three[0]), "Island \u00b7 primary");
    EXPECT_EQ(every.summary(three[1]), "Island copy, desktop lyrics");
    EXPECT_EQ(every.summary(three[2]), "Island copy, desktop lyrics, desktop scene");
    // Two of three displays give a count. The checks further down cover the other forms: a single
    // display gives its name, the full set gives "All", and none gives "Off".
    EXPECT_EQ(every.lyricsValue(), "2 displays");
    EXPECT_EQ(every.sceneValue(), "Desk");

    const Shows quiet(three, DisplayPlan{}, std::nullopt, std::nullopt);
    EXPECT_EQ(quiet.summary(three[0]), "Nothing from Vantor \u00b7 primary");
    EXPECT_EQ(quiet.summary(three[1]), "Nothing from Vantor");
    EXPECT_EQ(quiet.lyricsValue(), "Off");
    EXPECT_EQ(quiet.sceneValue(), "Off");
    EXPECT_EQ(Shows(three, plan, std::set<std::string>{"a", "b", "c"}, std::nullopt).lyricsValue(), "All");
    EXPECT_EQ(Shows(three, plan, std::set<std::string>{"b"}, std::nullopt).lyricsValue(), "Side");
    // The scene's display is identified by an id that is not in the list, as after unplugging it.
    // There is no name to show, so the value reads "Off".
    EXPECT_EQ(Shows(three, plan, std::set<std::string>{}, std::string("gone")).sceneValue(), "Off");

    EXPECT_EQ(DisplaysSectionText::oneDisplay(display("a", "Studio", true)),
              "Everything shows on Studio. Connect a second display to choose what goes where.");
    EXPECT_EQ(DisplaysSectionText::oneDisplay(std::nullopt),
              "Everything shows on this display. Connect a second display to choose what goes where.");
    auto fake = display("f", "Fake", false);
    fake.isFake = true;
    // A display marked as fake is kept out of the list, so a list of nothing else is empty.
    EXPECT_TRUE(listedDisplays({fake}).empty());
}

TEST_F(SettingsRouterTest, TheIslandRuleNeedsTheEveryDisplaySwitch) {
    preferences->setDisplayChoice(DisplayChoice::every);
    setSwitch(FeatureCatalog::everyDisplay, false);
    // The stored choice is "every", but without the feature switch it does not take effect and the
    // rule falls back to the notched display. The choice itself is kept, so turning the switch on
    // below is enough to bring it back.
    EXPECT_EQ(Shows::rule(*preferences), DisplayRule::notched());
    setSwitch(FeatureCatalog::everyDisplay, true);
    EXPECT_EQ(Shows::rule(*preferences), DisplayRule::every());
    preferences->setDisplayChoice(DisplayChoice::main);
    EXPECT_EQ(Shows::rule(*preferences), DisplayRule::main());
}


// The Island and General pages as they render, in both schemes, for a look by eye.
TEST_F(SettingsRouterTest, IslandAndGeneralPagesRenderInBothSchemes) {
    const std::string out = std::string(VANTOR_BINARY_DIR) + "/test-output";
    std::filesystem::create_directories(out);
    appearance->setWingsActive(true);
    for (auto [page, name] : {std::pair{SettingsPage::island, "island"}, std::pair{SettingsPage::general, "general"}}) {
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            SettingsView view = full();
            view.fixedPage = page;
            nav->setPage(page);
            // The window paints the backdrop behind the pages; a flat one stands for it here.
            const Color backdrop = scheme == ColorScheme::dark ? Color{0.11, 0.11, 0.12} : Color{0.95, 0.95, 0.96};
            // Pages do not paint a background of their own, so the letters need one behind them
            // before their ink can be judged.
            auto h = std::make_unique<ViewHost>([view, n = nav, backdrop] { return view.body(n).background(backdrop); }, Size{720, 900});
            Environment env;
            env.colorScheme = scheme;
            // Set before the first layout, so the page is built under the scheme that is being
            // tested.
            h->setEnvironment(env);
            h->layout();
            const bool dark = scheme == ColorScheme::dark;
            auto heading = h->findText(title(page));
            ASSERT_TRUE(heading);
            // The title's letters: dark ink in the light scheme, light ink in the dark one.
            const auto [darkInk, lightInk] = testsupport::darkAndLightInk(*h, heading->frame, 0.2, 0.8);
            // The flat backdrops are about 0.11 and 0.95, which lie beyond the 0.2 and 0.8 limits
            // on their own side. Looking for the opposite ink means that the backdrop cannot
            // satisfy the check without any letters.
            EXPECT_GT(dark ? lightInk : darkInk, 20) << name;
            h->writePNG(out + "/settings-page-" + name + (dark ? "-dark" : "-light") + ".png");
        }
    }
}


// The Displays section on a server whose monitors come and go: one line with one display, a row per
// display with the picker and links once a second is plugged in.
TEST_F(SettingsRouterTest, APluggedMonitorUpdatesTheOpenDisplaysSection) {
    auto server = std::make_shared<HeadlessWindowServer>();
    server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Studio"));
    WindowServer::install(server);
    nav->setPage(SettingsPage::general);
    ViewHost h([this] { return DisplaysSection(preferences, [] {}, true).environment(settingsNavigatorKey, nav); }, Size{640, 600});
    h.layout();
    // The kit's row subtitles show their first sentence.
    EXPECT_TRUE(h.findText("Everything shows on Studio."));
    // The screens stand side by side: the second starts at 1440, where the first ends, and the
    // third at 1440 + 1920 = 3360.
    server->addScreen(HeadlessWindowServer::makeScreen({1440, 0, 1920, 1080}, 2, "Side"));
    server->addScreen(HeadlessWindowServer::makeScreen({3360, 0, 1920, 1080}, 3, "Desk"));
    // The open section learns of the new screens through this notification. The pending work has
    // to run before the layout, or the section could still show its single line.
    NotificationCenter::defaultCenter().post(screenParametersDidChangeNotification);
    vt.runPending();
    h.layout();
    EXPECT_FALSE(h.find("general.displays.one"));
    int rows = 0;
    // The dot at the end of the prefix matters: it counts the rows but not
    // "general.displays.lyrics" and the others that start with "general.displays".
    for (const auto& e : h.elements()) rows += e.identifier.starts_with("general.display.") ? 1 : 0;
    EXPECT_EQ(rows, 3);
    EXPECT_TRUE(h.find("general.island-show-on"));
    EXPECT_TRUE(h.findText("Choose the island's display here; the other rows open their own settings."));
    // The links go to the pages that hold those settings.
    ASSERT_TRUE(h.performAccessibilityAction("general.displays.lyrics", AccessibilityAction::press));
    EXPECT_EQ(nav->page(), SettingsPage::lyrics);
    // The scroll is still pending because no lyrics page is on screen here to carry it out. In the
    // search walk, where the page is shown, it is expected to be gone.
    EXPECT_EQ(nav->pendingScroll.get(), std::optional<std::string>("lyrics.where"));
    // The server is installed for the whole process, so it is removed again for the tests that
    // follow.
    WindowServer::install(nullptr);
}

// A refused autostart entry: its error shows under the switch, which reads what the entry is.
TEST_F(SettingsRouterTest, ALoginItemFailureShowsUnderItsSwitch) {
    class Refusing final : public AppService {
    public:
        AppServiceStatus status() const override { return AppServiceStatus::notRegistered; }
        // Turning the item on ends in this error. LoginItem has to catch it and keep its text, as
        // an exception that escaped setEnabled would end the test.
        void registerService() override { throw AppServiceError("The autostart folder is read-only."); }
        void unregisterService() override {}
    };
    auto item = LoginItem::make(std::make_shared<Refusing>());
    ViewHost h([item] { return LoginSection(item); }, Size{560, 200});
    h.layout();
    EXPECT_FALSE(h.find("settings.general.loginError"));
    item->setEnabled(true);
    h.layout();
    auto note = h.find("settings.general.loginError");
    ASSERT_TRUE(note);
    EXPECT_TRUE(h.findText("The autostart folder is read-only."));
    // The state comes from what the service reports and not from what was asked for, so after the
    // refusal it is still off.
    EXPECT_FALSE(item->isEnabled());
}


// The updater's card is on the General page only when the delegate has an updater.
TEST_F(SettingsRouterTest, TheUpdatesCardOnlyWithAModel) {
    testsupport::TempDir work;
    UpdateModel::Dependencies d;
    d.config = UpdateConfig{*URL::parse("https://nowhere.test/updates/manifest.json"), UpdateConfig::placeholder,
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 86400, 86400};
    d.transport = PolicedTransport::make(HostPolicy({"nowhere.test"}, 10.0), "2.0");
    // The model works on ephemeral defaults and in a temporary folder, so the test leaves nothing
    // in the user's settings.
    d.defaults = UserDefaults::ephemeral("router.updates");
    d.copy = RunningCopy{work.path() / "Vantor.app", "app.vantor.mac", "2.0"};
    d.workDir = work.path() / "work";
    // Looks through the text of the elements for "Update" with a capital U, so it does not depend
    // on the card's identifiers.
    auto mentionsUpdates = [](ViewHost& h) {
        for (const auto& e : h.elements())
            if (e.text.find("Update") != std::string::npos) return true;
        return false;
    };
    SettingsView view = full();
    // Checked without a model first. This shows that nothing else on the page contains the word,
    // which is what gives the second check its meaning.
    EXPECT_FALSE(mentionsUpdates(*host(view, SettingsPage::general)));
    view.updates = UpdateModel::make(std::move(d));
    EXPECT_TRUE(mentionsUpdates(*host(view, SettingsPage::general)));
}

}  // namespace settingsview_test
