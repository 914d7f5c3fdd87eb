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
#include "app/Settings/DefaultsSwitches.h"
#include "app/Settings/SettingsNavigator.h"
#include "app/Settings/SettingsView.h"
#include "app/Extras/ExtrasSettingsSection.h"
#include "core/Diary/DiaryStore.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Glow/GlowAudioNeed.h"
#include "core/Settings/SettingsSearch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/LayoutContext.h"
#include "platform/ui/ViewHost.h"

namespace settingsview_test {

using namespace tolvin;
using namespace platform;
using namespace platform::ui;

// A login-item service that never registers and counts its status reads.
class CountingService final : public AppService {
public:
    std::atomic<int> reads{0};
    AppServiceStatus status() const override {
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
    void TearDown() override {
        for (const auto& key : touched) UserDefaults::standard()->removeObject(key);
        DefaultsSwitches::shared().refresh();
        if (lyricsDesktop) LyricsPlacement::shared().setDesktop(*lyricsDesktop);
        vt.advance(1);
    }
    void setSwitch(const FeatureID& feature, bool on) {
        const auto key = ExtrasSettingsSection::key(feature);
        touched.insert(key);
        DefaultsSwitches::shared().set(key, on);
    }
    void setDesktopLyrics(bool on) {
        if (!lyricsDesktop) lyricsDesktop = LyricsPlacement::shared().desktop();
        LyricsPlacement::shared().setDesktop(on);
    }

    // Every service a test can make cheaply.
    SettingsView full() {
        SettingsView view;
        view.preferences = preferences;
        view.loginItem = loginItem;
        view.appearance = appearance;
        view.showsLyrics = true;
        return view;
    }
    std::unique_ptr<ViewHost> host(SettingsView view, SettingsPage page) {
        view.fixedPage = page;
        nav->setPage(page);
        auto h = std::make_unique<ViewHost>([view, n = nav] { return view.body(n); }, Size{720, 4000});
        h->layout();
        vt.runPending();
        h->layout();
        return h;
    }

    VirtualTime vt;
    std::set<std::string> touched;
    std::optional<bool> lyricsDesktop;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral("settings.router.test");
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(defaults);
    std::shared_ptr<IslandAppearance> appearance = std::make_shared<IslandAppearance>(defaults);
    std::shared_ptr<CountingService> service = std::make_shared<CountingService>();
    std::shared_ptr<LoginItem> loginItem = LoginItem::make(service);
    std::shared_ptr<SettingsNavigator> nav = SettingsNavigator::make(SettingsSearchIndex::standard(), UserDefaults::ephemeral("router.nav"));
};

TEST_F(SettingsRouterTest, EachPageWithAndWithoutItsServices) {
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
        {SettingsPage::general, false, {"settings.general.look", "settings.general.saveBattery", "settings.general.about", "settings.general.quit"},
         {"settings.general.login", "general.displays.one"}},
        {SettingsPage::general, true, {"settings.general.look", "settings.general.login", "general.displays.one", "settings.general.saveBattery",
                                       "settings.general.about", "settings.general.quit"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.page)) + (c.withServices ? " with services" : " without"));
        auto h = host(c.withServices ? full() : SettingsView{}, c.page);
        EXPECT_TRUE(h->findText(title(c.page))) << "the page's title";
        for (const auto& id : c.present) EXPECT_TRUE(h->find(id)) << id;
        for (const auto& id : c.absent) EXPECT_FALSE(h->find(id)) << id;
    }
    // The unavailable card's words.
    auto h = host(SettingsView{}, SettingsPage::lyrics);
    EXPECT_TRUE(h->findText("Lyrics are turned off in this copy of Vantor."));
    EXPECT_TRUE(h->findText("Lyric cards")) << "the translation and card sections follow the card";
}

TEST_F(SettingsRouterTest, SidebarStatusesFollowTheSwitchesAndServices) {
    setDesktopLyrics(false);
    setSwitch(FeatureCatalog::desktopScene, false);
    setSwitch(FeatureCatalog::wallpapers, false);
    setSwitch(FeatureCatalog::lockScreen, false);
    const std::optional<std::string> off("Off"), none;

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

    auto hooks = full().sidebarHooks();
    EXPECT_EQ(hooks.status(SettingsPage::lyrics), none);
    setSwitch(FeatureCatalog::lockScreen, true);
    EXPECT_EQ(hooks.status(SettingsPage::lockScreen), none);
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
    setDesktopLyrics(true);
    EXPECT_EQ(hooks.status(SettingsPage::desktop), none);
}

TEST_F(SettingsRouterTest, SwitchesReadTheCatalogueDefaultThenTheStoredValue) {
    const FeatureID unknown{"router.test.unknown"};
    EXPECT_TRUE(SettingsView::switchOn(unknown)) << "an id outside the catalogue is on";
    touched.insert("feature.router.test.unknown.enabled");
    UserDefaults::standard()->set("feature.router.test.unknown.enabled", PlistValue(false));
    DefaultsSwitches::shared().refresh();
    EXPECT_FALSE(SettingsView::switchOn(unknown));

    // The diary is off by default; the binding writes the user's switch under the catalogue's key.
    touched.insert(ExtrasSettingsSection::key(FeatureCatalog::diary));
    UserDefaults::standard()->removeObject(ExtrasSettingsSection::key(FeatureCatalog::diary));
    DefaultsSwitches::shared().refresh();
    EXPECT_FALSE(SettingsView::switchOn(FeatureCatalog::diary));
    auto binding = SettingsView::switchBinding(FeatureCatalog::diary);
    binding.set(true);
    EXPECT_TRUE(binding.get());
    EXPECT_EQ(UserDefaults::standard()->boolValue(ExtrasSettingsSection::key(FeatureCatalog::diary)), true);
}

TEST(SettingsRouter, TodaysListening) {
    const auto calendar = text::Calendar::make("en_GB", "UTC");
    const Date noon{VirtualClock::defaultStartDate + 12 * 3600};
    auto play = [](double duration, double at) {
        return DiaryPlay(UUID(), "t", "Song", "Artist", "Album", duration, Date{VirtualClock::defaultStartDate + at}, {});
    };
    struct Case {
        std::vector<double> durations;
        std::optional<std::string> text;
    };
    const double nan = std::nan("");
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
        plays.push_back(play(36000, -3600));  // yesterday's play counts for nothing today
        EXPECT_EQ(SettingsView::listened(DiaryStore(plays, {}), calendar, noon), c.text);
    }
}

TEST(SettingsRouter, VersionText) {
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
        const bool waits = hearing == GlowHearing::notAsked || hearing == GlowHearing::cannotHear || hearing == GlowHearing::failed;
        EXPECT_EQ(glowNeedsAudio(true, GlowMode::beat, hearing), waits);
        EXPECT_FALSE(glowNeedsAudio(false, GlowMode::beat, hearing));
        EXPECT_FALSE(glowNeedsAudio(true, GlowMode::calm, hearing));
    }
}

TEST_F(SettingsRouterTest, TheProbeRereadsTheLoginItemEachTimeItsPageComesBack) {
    int runs = 0;
    nav->setPage(SettingsPage::general);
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
    ViewHost orphan([&] { return PageShownProbe(SettingsPage::general, [&] { ++alone; }, nullptr); }, Size{100, 100});
    orphan.layout();
    vt.runPending();
    orphan.layout();
    EXPECT_EQ(alone, 1);

    // The General page's probe has the login item read the system's state.
    const int before = service->reads;
    auto page = host(full(), SettingsPage::general);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return service->reads > before; }, 10.0));
}

// Every entry of the search index jumps to a page that holds its anchor (folded sections open
// for the jump), or the card of the feature this copy lacks. Only anchors whose sections have not
// come yet, and those of services this test does not start, are excused.
TEST_F(SettingsRouterTest, SearchWalkLandsEveryEntryOnItsAnchor) {
    const std::set<std::string> needsAService{
        "now.diary", "now.equalizer", "now.equalizer.custom",  // the Listening Log and a started equalizer
        "island.calendar", "island.weather", "island.browser", "general.updates",
    };
    const auto& excused = SettingsView::anchorsWithoutPlace();
    std::set<std::pair<SettingsPage, std::string>> seen;
    int walked = 0;
    auto tagged = [](const Element& e, std::uint64_t tag, auto&& self) -> bool {
        if (e.tag == tag) return true;
        for (const auto& child : e.children)
            if (self(child, tag, self)) return true;
        return false;
    };
    for (const auto& entry : SettingsSearchIndex::standard().entries()) {
        if (!seen.insert({entry.page, entry.anchor}).second) continue;
        if (std::find(excused.begin(), excused.end(), entry.anchor) != excused.end() || needsAService.contains(entry.anchor)) continue;
        SCOPED_TRACE(entry.id());
        SettingsView view = full();
        view.fixedPage = entry.page;
        nav->go(entry.page, entry.anchor);
        ViewHost h([view, n = nav] { return view.body(n); }, Size{720, 900});
        for (int round = 0; round < 3; ++round) {
            h.layout();
            vt.advance(0.1);
        }
        const Element& root = h.layout();
        bool unavailable = false;
        for (const auto& e : h.elements()) unavailable = unavailable || e.identifier.starts_with("settings.unavailable.");
        EXPECT_TRUE(tagged(root, hashString(entry.anchor), tagged) || unavailable) << "no place for " << entry.anchor;
        EXPECT_EQ(nav->pendingScroll.get(), std::nullopt) << "the page scrolled";
        ++walked;
    }
    EXPECT_GT(walked, 25);
}

}  // namespace settingsview_test
