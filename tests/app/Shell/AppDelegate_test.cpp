#include <gtest/gtest.h>

#include "app/FirstRun/WelcomeNotch.h"

#include <algorithm>

#include "app/Features/AppFeatureRegistry.h"
#include "app/Features/DefaultsFlagStore.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsQuickSwitcher.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Shell/AppDelegate.h"
#include "platform/application/MainBundle.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Island/PageCatalog.h"
#include "platform/application/Application.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/scripting/DistributedNotificationCenter.h"
#include "platform/system/AppService.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/KeyCodes.h"
#include "platform/workspace/Workspace.h"
#include "platform/audio/AudioOutputs.h"
#include "platform/power/Battery.h"
#include "support/DbusMock.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"
#include "support/doubles/FakeAudioOutputs.h"
#include "support/doubles/FakeBatteryMonitor.h"
#include "support/doubles/FakeScriptEngine.h"
#include "support/doubles/FakeWorkspace.h"

namespace appdelegate_test {

using namespace tolvin;

namespace {

class NoLoginService final : public platform::AppService {
public:
    platform::AppServiceStatus status() const override { return platform::AppServiceStatus::notRegistered; }
    void registerService() override {}
    void unregisterService() override {}
};

// Lyrics lookups answered after a delay on the virtual clock, so no test goes to the network. A
// cancelled lookup still returns, as the real fetcher does; only the service's own check drops it.
struct FakeLyricsLookups {
    double delay = 1;
    std::vector<LyricsQuery> asked;

    LyricsService::LookupFunction function() {
        return [this](LyricsQuery query, bool) {
            asked.push_back(query);
            return answer(delay);
        };
    }
    static platform::Task<LyricsFetcher::Lookup> answer(double delay) {
        bool cancelled = false;
        try {
            co_await platform::sleepFor(delay);
        } catch (const platform::CancellationError&) {
            cancelled = true;
        }
        if (cancelled) co_return LyricsFetcher::Lookup{LyricsFetcher::Outcome::networkFailed("cancelled"), false, 0};
        co_return LyricsFetcher::Lookup{LyricsFetcher::Outcome::notFound(), false, 0};
    }
};

class ShellTest : public ::testing::Test {
protected:
    // An installed user: the first launch's welcome is a case of its own.
    ShellTest() { defaults->set("setup.finished", platform::PlistValue(true)); }
    ~ShellTest() override { WelcomeNotchController::closeAll(); }

    FakeLyricsLookups lyricsLookups;
    platform::VirtualTime vt;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral();
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<platform::FakeScriptEngine> engine = std::make_shared<platform::FakeScriptEngine>();
    std::shared_ptr<platform::FakeWorkspace> workspace = std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::InProcessDistributedNotificationCenter> distributed =
        std::make_shared<platform::InProcessDistributedNotificationCenter>();
    testsupport::TempDir shelfDir;

    std::shared_ptr<AppDelegate> makeDelegate(std::optional<std::string> trayBus = std::nullopt) {
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1));
        AppDelegate::Environment env;
        env.defaults = defaults;
        env.features = makeRegistryOrStop(FeatureCatalog::all(), std::make_shared<DefaultsFlagStore>(defaults),
                                          [](const std::string&) { return false; });
        env.loginItem = LoginItem::make(std::make_shared<NoLoginService>());
        NowPlayingService::Environment np;
        np.engine = engine;
        np.distributed = distributed;
        np.workspace = workspace;
        env.nowPlaying = np;
        env.windowServer = server;
        env.lyricsLookup = lyricsLookups.function();
        env.audioOutputs = std::make_shared<platform::FakeAudioOutputs>();
        env.shelfStore = shelfDir.path() / "shelf.json";
        env.backlight = std::shared_ptr<platform::Backlight>();
        // The system peeks' watchers over sources that never answer.
        FocusWatcher::Options focus;
        focus.executable = "/nonexistent/gsettings";
        env.systemWatchers.focus = FocusWatcher::make(focus);
        env.systemWatchers.power = PowerWatcher::make(std::make_shared<platform::FakeBatteryMonitor>());
        // No desktop answers about reduce motion here: the preference decides.
        env.reduceMotion.busAddress = "unix:path=/nonexistent/vantor-test-bus";
        env.reduceMotion.fallbackRead = [] { return std::optional<bool>(); };
        env.trayBus = std::move(trayBus);
        return AppDelegate::make(env);
    }
    // Waits (in real time) for the scripts the service runs on its queue.
    void waitForScripts(int count) {
        platform::RunLoop::main().runUntil([&] {
            vt.runPending();
            return engine->executeCount() >= count;
        }, 10);
        for (int i = 0; i < 5; ++i) {
            platform::RunLoop::main().runUntil([] { return platform::RunLoop::main().hasPostedWork(); }, 0.05);
            vt.runPending();
        }
    }
};

}  // namespace

TEST_F(ShellTest, LaunchStartsNowPlayingThenShowsTheStatusItem) {
    platform::FakeScriptEngine::Player spotify;
    spotify.state = "paused";
    spotify.title = "Song";
    spotify.artist = "Band";
    engine->setPlayer("com.spotify.client", spotify);
    workspace->launch("com.spotify.client", false);

    auto delegate = makeDelegate();
    EXPECT_FALSE(delegate->hasNowPlaying());  // made on first use
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->steps(), (std::vector<std::string>{"launch: island started", "launch: now playing started",
                                                           "launch: lyrics started", "launch: status item shown",
                                                           "launch: browser started", "launch: lock screen started", "launch: glow started", "launch: desktop lyrics started", "launch: diary started", "launch: wallpapers started", "launch: desktop scene started", "launch: equalizer started", "launch: updater started", "launch finished"}));
    ASSERT_TRUE(delegate->updates());
    EXPECT_FALSE(delegate->updates()->hasTimer());  // a build without the maker's keys never ticks
    ASSERT_TRUE(delegate->nowPlaying()->isStarted());
    // The wallpapers started with the now-playing service and a photo store of their own, untouched.
    ASSERT_TRUE(delegate->hasWallpapers());
    EXPECT_TRUE(delegate->wallpapers()->isStarted());
    EXPECT_EQ(delegate->wallpapers()->nowPlaying(), delegate->nowPlaying());
    EXPECT_EQ(delegate->wallpapers()->photos()->folderName, "Photos");
    EXPECT_FALSE(delegate->wallpapers()->photos()->library());
    EXPECT_FALSE(delegate->wallpapers()->photos()->base);
    // The island stands at the top centre with its system peeks; the track hook is its own.
    ASSERT_TRUE(delegate->hasIsland());
    EXPECT_TRUE(delegate->island()->isStarted());
    EXPECT_TRUE(delegate->island()->systemPeeks);
    EXPECT_TRUE(LyricsQuickSwitcher::shared().openSettings) << "the lyrics switcher can lead to settings";
    ASSERT_TRUE(delegate->island()->panel());
    EXPECT_EQ(delegate->island()->panel()->window()->frame().midX(), 720);
    EXPECT_TRUE(delegate->nowPlaying()->onTrackChange);
    ASSERT_EQ(server->statusItems().size(), 1u);
    const auto& item = server->statusItems().front();
    EXPECT_EQ(item->symbolName, "rectangle.topthird.inset.filled");
    EXPECT_EQ(item->accessibilityDescription, "Vantor");
    EXPECT_TRUE(item->isTemplate);

    // Before the first reading: nothing playing.
    item->performClick();
    ASSERT_TRUE(server->openMenu());
    EXPECT_EQ(server->openMenu()->titles().front(), "Nothing playing");
    server->closeMenu();

    waitForScripts(1);
    ASSERT_TRUE(delegate->nowPlaying()->current());
    item->performClick();  // rebuilt on opening
    const auto titles = server->openMenu()->titles();
    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ(titles[0], "Paused: Song — Band");
    EXPECT_EQ(titles[2], "Play");
    EXPECT_EQ(titles.back(), "Quit Vantor");
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Check for Updates\u2026"), 1);
    EXPECT_TRUE(server->chooseMenuItem({"Play"}));
    waitForScripts(2);
    bool played = false;
    for (const auto& s : engine->executed()) played |= s.operation == "playPause";
    EXPECT_TRUE(played);
    // The updater's entry is a manual check (this build has no keys: it answers so in the sheet).
    item->performClick();
    EXPECT_TRUE(server->chooseMenuItem({"Check for Updates\u2026"}));
    EXPECT_EQ(delegate->updates()->checkSheet(), UpdateModel::CheckSheet::checking());

    // About shows the panel, once however often it is asked for.
    item->performClick();
    EXPECT_TRUE(server->chooseMenuItem({"About Vantor"}));
    item->performClick();
    EXPECT_TRUE(server->chooseMenuItem({"About Vantor"}));
    int abouts = 0;
    for (const auto& w : server->orderedWindows()) abouts += w->title() == "About Vantor";
    EXPECT_EQ(abouts, 1);
    ASSERT_TRUE(delegate->aboutPanel().window());
    EXPECT_TRUE(delegate->aboutPanel().window()->isVisible());
    EXPECT_TRUE(server->isApplicationActive());
    // It has the keyboard; Escape closes it.
    EXPECT_TRUE(delegate->aboutPanel().window()->isKeyWindow());
    server->keyDown(platform::KeyCode::escape);
    EXPECT_FALSE(delegate->aboutPanel().window()->isVisible());

    // Quit goes to the application, which runs the stop sequence.
    platform::Application::shared().setDelegate(delegate);
    item->performClick();
    EXPECT_TRUE(server->chooseMenuItem({"Quit Vantor"}));
    EXPECT_EQ(delegate->steps().back(), "stop sequence finished");
    EXPECT_FALSE(delegate->nowPlaying()->pollInterval());
    platform::Application::shared().setDelegate(nullptr);
}

TEST_F(ShellTest, SettingsOpenFromTheMenuASecondLaunchAndTheIsland) {
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_FALSE(delegate->hasSettingsWindow());  // made on first use
    const auto& item = server->statusItems().front();
    item->performClick();
    EXPECT_TRUE(server->chooseMenuItem({"Settings\u2026"}));
    ASSERT_TRUE(delegate->hasSettingsWindow());
    auto window = delegate->settingsWindow()->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_TRUE(window->isManaged());
    delegate->settingsWindow()->close();
    EXPECT_FALSE(window->isVisible());
    // A second launch reaches the running one as a reopen.
    delegate->applicationShouldHandleReopen(false);
    EXPECT_TRUE(window->isVisible());
    delegate->settingsWindow()->close();
    delegate->island()->openSettings();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate->settingsWindow()->window(), window);  // one window for the run
    delegate->settingsWindow()->close();
}

// The settings pages get every service and action from the delegate; the lock-screen preview
// shows the stage over the desktop for ten seconds.
TEST_F(ShellTest, TheSettingsActionsPreviewTheLockStageForTenSeconds) {
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    const SettingsView view = delegate->settingsView();
    EXPECT_TRUE(view.preferences && view.loginItem && view.shelf && view.nowPlaying && view.glow && view.appearance && view.diary &&
                view.calendarWeather && view.onDisplayChange);
    ASSERT_TRUE(view.actions);
    const SettingsActions& actions = *view.actions;
    ASSERT_TRUE(actions.openIsland && actions.previewLockScreen && actions.toggleLyricsStage && actions.openDiary && actions.isActive &&
                actions.lockPreviewScene);
    EXPECT_FALSE(actions.isActive(FeatureID{"no.such.feature"}));
    EXPECT_TRUE(actions.lockPreviewScene(true));

    actions.previewLockScreen();
    EXPECT_EQ(delegate->lockStage()->stageMode(), LockStageMode::preview);
    vt.advance(9.9);
    EXPECT_EQ(delegate->lockStage()->stageMode(), LockStageMode::preview);
    vt.advance(0.2);
    EXPECT_EQ(delegate->lockStage()->stageMode(), std::nullopt);
    platform::Application::shared().setDelegate(nullptr);
}

// The status menu's island entries act on the running island: a page from "Open Island On", the big
// island from its own entry, and each follows the island's pages and the big-island switch.
TEST_F(ShellTest, TheStatusMenuOpensTheIslandOnAPageAndTheBigIsland) {
    auto delegate = makeDelegate();
    delegate->features()->setEnabled(FeatureCatalog::menuBarExtras, true);
    delegate->features()->setEnabled(FeatureCatalog::bigIsland, true);
    delegate->applicationDidFinishLaunching();
    const auto& island = delegate->island();
    const auto& item = server->statusItems().front();
    auto openMenu = [&] {
        item->performClick();
        auto menu = server->openMenu();
        EXPECT_TRUE(menu);
        return menu;
    };

    auto menu = openMenu();
    ASSERT_TRUE(menu);
    const auto titles = menu->titles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Open Big Island"), 1);
    auto openOn = menu->itemWithTitle("Open Island On");
    ASSERT_TRUE(openOn && openOn->submenu);
    const auto pages = island->visiblePages();
    ASSERT_FALSE(pages.empty());
    std::vector<std::string> expected;
    for (auto page : pages) expected.push_back(PageCatalog::descriptor(page).title());
    EXPECT_EQ(openOn->submenu->titles(), expected);
    EXPECT_EQ(openOn->submenu->items.front()->symbolName, PageCatalog::descriptor(pages.front()).symbol());

    // Every page listed opens the island on itself, in the small form.
    for (auto page : pages) {
        SCOPED_TRACE(PageCatalog::descriptor(page).title());
        if (!server->openMenu()) openMenu();
        ASSERT_TRUE(server->chooseMenuItem({"Open Island On", PageCatalog::descriptor(page).title()}));
        EXPECT_TRUE(island->isOpen());
        EXPECT_FALSE(island->isBig());
        EXPECT_EQ(island->page(), page);
        island->close();
    }

    openMenu();
    ASSERT_TRUE(server->chooseMenuItem({"Open Big Island"}));
    EXPECT_TRUE(island->isOpen());
    EXPECT_TRUE(island->isBig());
    island->close();

    // Without the big island its entry goes; without the menu-bar controls the island entries go.
    delegate->features()->setEnabled(FeatureCatalog::bigIsland, false);
    auto small = openMenu()->titles();
    EXPECT_EQ(std::count(small.begin(), small.end(), "Open Big Island"), 0);
    EXPECT_EQ(std::count(small.begin(), small.end(), "Open Island On"), 1);
    server->closeMenu();
    delegate->features()->setEnabled(FeatureCatalog::menuBarExtras, false);
    auto none = openMenu()->titles();
    EXPECT_EQ(std::count(none.begin(), none.end(), "Open Island On"), 0);
    server->closeMenu();
}

TEST_F(ShellTest, TheLyricsSwitchersMoreTileOpensSettingsOnTheLyricsPageAtItsAnchor) {
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    auto& switcher = LyricsQuickSwitcher::shared();
    // The switcher's panel over its own stores, its tiles pressed as a user would click them.
    auto lookDefaults = platform::UserDefaults::ephemeral("test.shell.switcher");
    LyricsLookStore look(lookDefaults);
    LyricsEffectsStore effects(lookDefaults);
    LyricsPresetStore presets(lookDefaults, look, effects);
    platform::SerialQueue stillQueue{"test.shell.stills"};
    LyricsStillCache stills{[](const LyricsStillCache::Key& k) { return platform::Image::filled(k.width, k.height, platform::Color(0, 0, 1)); },
                            &stillQueue};
    platform::ui::ViewHost panel(LyricsSwitcherSheet(false, {&switcher, &presets, &stills}), {480, 170});
    auto press = [&](const std::string& id) {
        auto e = panel.find(id);
        ASSERT_TRUE(e) << id;
        const platform::Point p{e->frame.midX(), e->frame.midY()};
        panel.pointerDown(p);
        panel.pointerUp(p);
    };

    // The styles row always ends in "More…" (the compact presets row has one only when it overflows).
    switcher.setOpen(true);
    press("island.lyrics.switcher.tab.styles");
    press("island.lyrics.switcher.more.styles");
    EXPECT_FALSE(switcher.isOpen());
    ASSERT_TRUE(delegate->hasSettingsWindow());
    auto window = delegate->settingsWindow()->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    const auto& navigator = *delegate->settingsWindow()->navigator();
    EXPECT_EQ(navigator.page(), SettingsPage::lyrics);
    const std::optional<std::string> anchor(LyricsSwitcherAnchors::styles);
    EXPECT_EQ(navigator.highlighted.peek(), anchor);
    const auto& pending = navigator.pendingScroll.peek();
    EXPECT_TRUE(!pending || pending == anchor) << pending.value_or("");  // the page may have scrolled already
    delegate->settingsWindow()->close();
    delegate->applicationWillTerminate();
    switcher.openSettings = nullptr;
    stillQueue.sync([] {});
}

TEST_F(ShellTest, SetupRepairForAnEarlierWelcome) {
    defaults->removeObject("setup.finished");
    defaults->set("welcomed", platform::PlistValue(true));
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(defaults->boolValue("setup.finished"), true);
    EXPECT_EQ(delegate->steps().front(), "launch: setup marked finished");

    // A fresh account: nothing written.
    auto fresh = platform::UserDefaults::ephemeral();
    defaults = fresh;
    auto other = makeDelegate();
    other->applicationDidFinishLaunching();
    EXPECT_FALSE(fresh->boolValue("setup.finished"));
    // ... but greeted from the notch as the last launch step, once.
    EXPECT_EQ(fresh->boolValue("welcomed"), true);
    const auto& steps = other->steps();
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[steps.size() - 2], "launch: welcome shown");
    EXPECT_TRUE(WelcomeNotchController::current());
    EXPECT_EQ(other->settingsWindow()->navigator()->setupStep(), OnboardingStep::welcome);
    // Reopening presents the settings, which take over from the panel in setup.
    EXPECT_TRUE(other->applicationShouldHandleReopen(false) == false);
    EXPECT_FALSE(WelcomeNotchController::current());
    EXPECT_EQ(other->settingsWindow()->window()->title(), "Set Up Vantor");
    other->settingsWindow()->close();
    other->applicationWillTerminate();
}

TEST_F(ShellTest, LaunchHandsTheViewsTheSchedulersFramesAndTheDesktopsMotion) {
    defaults->set(ReduceMotionWatch::preferenceKey, platform::PlistValue(true));
    const auto timerClock = platform::ui::defaultFrameClock();
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(platform::ui::systemReducesMotion());
    ASSERT_TRUE(delegate->frameScheduler());
    EXPECT_NE(platform::ui::defaultFrameClock(), timerClock);

    // A value moving in a host's body: its frames come through the scheduler's link, and the
    // subscription goes once the value settles.
    auto& scheduler = *delegate->frameScheduler();
    platform::ui::Animated<double> fade(0);
    fade.set(1, platform::ui::Animation::linear(0.2));
    platform::ui::ViewHost host([&] { return platform::ui::ColorView(platform::Color::black()).opacity(fade.value()); },
                                {10, 10});
    EXPECT_TRUE(host.environment().reduceMotion);  // new hosts start from the desktop's setting
    host.layout();
    EXPECT_TRUE(host.isRequestingFrames());
    EXPECT_EQ(scheduler.subscriptionCount(), 1u);
    EXPECT_EQ(scheduler.linkCount(), 1u);
    int frames = 0;
    host.setOnNeedsDisplay([&] { ++frames; });
    for (int i = 0; i < 6; ++i) {
        vt.advance(1.0 / 60);
        host.layout();
    }
    EXPECT_GE(frames, 5);
    vt.advance(0.3);
    host.layout();
    EXPECT_FALSE(host.isRequestingFrames());
    EXPECT_EQ(scheduler.subscriptionCount(), 0u);

    // Our preference changed while running reaches live hosts.
    defaults->set(ReduceMotionWatch::preferenceKey, platform::PlistValue(false));
    EXPECT_FALSE(platform::ui::systemReducesMotion());
    EXPECT_FALSE(host.environment().reduceMotion);

    delegate->applicationWillTerminate();
    EXPECT_EQ(platform::ui::defaultFrameClock(), timerClock);
}

TEST(AboutPanelTest, VersionText) {
    platform::PlistDictionary info;
    EXPECT_EQ(AboutPanel::versionText(info), "Version 0");
    info["CFBundleShortVersionString"] = platform::PlistValue("1.2.0");
    EXPECT_EQ(AboutPanel::versionText(info), "Version 1.2.0");
    info["CFBundleVersion"] = platform::PlistValue("42");
    EXPECT_EQ(AboutPanel::versionText(info), "Version 1.2.0 (42)");
}

TEST(MainBundleTest, ReadsTheTopLevelStringsOfInfo) {
    const auto info = platform::MainBundle::parseInfo(R"(<?xml version="1.0"?><plist version="1.0"><dict>
        <key>CFBundleIdentifier</key>
        <string>app.vantor.mac</string>
        <key>CFBundleShortVersionString</key><string>1.2 &amp; more</string>
        <key>LSUIElement</key><true/>
        <key>Count</key><integer>7</integer>
        <key>Broken</key><integer>x</integer>
        <key>Unclosed</key><string>never)");
    EXPECT_EQ(platform::plistString(info, "CFBundleIdentifier"), std::string("app.vantor.mac"));
    EXPECT_EQ(platform::plistString(info, "CFBundleShortVersionString"), std::string("1.2 & more"));
    EXPECT_EQ(platform::plistBool(info, "LSUIElement"), true);
    EXPECT_EQ(platform::plistInt(info, "Count"), 7);
    EXPECT_FALSE(info.count("Broken"));
    EXPECT_FALSE(info.count("Unclosed"));
    EXPECT_TRUE(platform::MainBundle::parseInfo("").empty());
}

TEST_F(ShellTest, LyricsFollowNowPlayingWhileTheFeatureIsOnAndStopBeforeNowPlaying) {
    platform::FakeScriptEngine::Player spotify;
    spotify.state = "playing";
    spotify.title = "Paper Lanterns";
    spotify.artist = "Mira Vale";
    spotify.album = "Night Market";
    engine->setPlayer("com.spotify.client", spotify);
    workspace->launch("com.spotify.client", false);
    lyricsLookups.delay = 30;  // still running at termination

    auto delegate = makeDelegate();
    EXPECT_FALSE(delegate->hasLyrics());  // made on first use
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(delegate->hasLyrics());
    EXPECT_TRUE(delegate->lyricsRunning());
    EXPECT_TRUE(delegate->lyrics()->isStarted());
    EXPECT_TRUE(delegate->nowPlaying()->onReading);

    // The service's first reading reaches the lyrics through its hook and starts a lookup.
    waitForScripts(1);
    ASSERT_TRUE(delegate->nowPlaying()->current());
    const auto& lyrics = delegate->lyrics();
    ASSERT_TRUE(lyrics->track.get());
    EXPECT_EQ(lyrics->track.get()->title, "Paper Lanterns");
    EXPECT_EQ(lyrics->clock().trackID(), LyricsService::trackKey(PlayerApp::spotify, *lyrics->track.get()));
    EXPECT_TRUE(lyrics->clock().isPlaying());
    EXPECT_EQ(lyrics->state.get(), LyricsService::State::loading());
    vt.runPending();
    ASSERT_EQ(lyricsLookups.asked.size(), 1u);
    EXPECT_EQ(lyricsLookups.asked[0].title, "Paper Lanterns");
    EXPECT_EQ(lyricsLookups.asked[0].artist, "Mira Vale");

    const std::size_t before = delegate->steps().size();
    delegate->applicationWillTerminate();
    const std::vector<std::string> stops(delegate->steps().begin() + static_cast<std::ptrdiff_t>(before),
                                         delegate->steps().end());
    EXPECT_EQ(stops, (std::vector<std::string>{"stop: lyrics stage closed", "stop: system peeks stopped", "stop: lyrics stopped",
                                               "stop: now playing stopped", "stop: notes flushed", "stop: diary stopped", "stop: browser stopped", "stop: glow stopped", "stop: lock screen stopped", "stop: equalizer stopped", "stop sequence finished"}));
    EXPECT_FALSE(lyrics->isStarted());
    EXPECT_FALSE(delegate->lyricsRunning());
    EXPECT_FALSE(delegate->nowPlaying()->onReading);
    // The lookup was cancelled: its late answer changes nothing, and what was published stays.
    vt.advance(60);
    EXPECT_EQ(lyrics->state.get(), LyricsService::State::loading());
    EXPECT_FALSE(lyrics->lastLookup.get());
    EXPECT_EQ(lyrics->track.get()->title, "Paper Lanterns");
}

TEST_F(ShellTest, LyricsFeatureOffAtLaunchLeavesLyricsUnstartedUntilTheNextLaunch) {
    platform::FakeScriptEngine::Player spotify;
    spotify.state = "playing";
    spotify.title = "Paper Lanterns";
    engine->setPlayer("com.spotify.client", spotify);
    workspace->launch("com.spotify.client", false);
    defaults->set("feature.lyrics.enabled", platform::PlistValue(false));

    auto delegate = makeDelegate();
    ASSERT_FALSE(delegate->features()->isActive(FeatureCatalog::lyrics));
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->steps(), (std::vector<std::string>{"launch: island started", "launch: now playing started",
                                                           "launch: status item shown", "launch: browser started", "launch: lock screen started", "launch: glow started", "launch: desktop lyrics started", "launch: diary started", "launch: wallpapers started", "launch: desktop scene started", "launch: equalizer started", "launch: updater started", "launch finished"}));
    // The island holds the lyrics service, made but not started.
    EXPECT_FALSE(delegate->lyrics()->isStarted());
    EXPECT_FALSE(delegate->lyricsRunning());

    // Switched on while running: the lyrics wait for the next launch.
    delegate->features()->setEnabled(FeatureCatalog::lyrics, true);
    waitForScripts(1);
    ASSERT_TRUE(delegate->nowPlaying()->current());
    EXPECT_FALSE(delegate->lyrics()->isStarted());
    EXPECT_FALSE(delegate->nowPlaying()->onReading);
    EXPECT_TRUE(lyricsLookups.asked.empty());

    // Made by a reader but never started: the stop sequence still stops it, before now playing.
    EXPECT_FALSE(delegate->lyrics()->isStarted());
    delegate->applicationWillTerminate();
    EXPECT_EQ(delegate->steps(),
              (std::vector<std::string>{"launch: island started", "launch: now playing started",
                                        "launch: status item shown", "launch: browser started", "launch: lock screen started", "launch: glow started", "launch: desktop lyrics started", "launch: diary started", "launch: wallpapers started", "launch: desktop scene started", "launch: equalizer started", "launch: updater started", "launch finished", "stop: lyrics stage closed", "stop: system peeks stopped",
                                        "stop: lyrics stopped", "stop: now playing stopped", "stop: notes flushed", "stop: diary stopped", "stop: browser stopped", "stop: glow stopped", "stop: lock screen stopped", "stop: equalizer stopped", "stop sequence finished"}));
    EXPECT_FALSE(delegate->nowPlaying()->onReading);
    EXPECT_EQ(delegate->lyrics()->state.get(), LyricsService::State::idle());

    // The next launch reads the switch again and starts them.
    auto next = makeDelegate();
    next->applicationDidFinishLaunching();
    EXPECT_TRUE(next->lyricsRunning());
    EXPECT_TRUE(next->lyrics()->isStarted());
    next->applicationWillTerminate();
}

// Shuffle and repeat are otherwise read only while the island is open: the status menu reads them
// as it opens (or, opened before the first reading, as the song turns up), and the open menu shows
// the answer when it comes. The player changes them between openings, and the next opening shows
// that too; the island stays closed throughout.
TEST_F(ShellTest, TheStatusMenuReadsShuffleAndRepeatAsItOpens) {
    platform::FakeScriptEngine::Player spotify;
    spotify.state = "playing";
    spotify.title = "Song";
    spotify.artist = "Band";
    spotify.shuffle = true;
    spotify.repeat = "all";
    engine->setPlayer("com.spotify.client", spotify);
    workspace->launch("com.spotify.client", false);
    auto delegate = makeDelegate();
    delegate->features()->setEnabled(FeatureCatalog::menuBarExtras, true);
    delegate->features()->setEnabled(FeatureCatalog::playerExtras, true);
    delegate->applicationDidFinishLaunching();

    const auto& item = server->statusItems().front();
    auto shown = [&] {
        struct Shown {
            bool shuffle = false;
            std::string repeat;
        } out;
        auto menu = server->openMenu();
        if (!menu) return out;
        if (auto s = menu->itemWithTitle("Shuffle")) out.shuffle = s->isChecked;
        if (auto r = menu->itemWithTitle("Repeat"); r && r->submenu)
            for (const auto& mode : r->submenu->items)
                if (mode->isChecked) out.repeat = mode->title;
        return out;
    };
    // Opened before the first reading: the song turns up in the open menu, then its extras.
    item->performClick();
    ASSERT_TRUE(server->openMenu());
    EXPECT_EQ(server->openMenu()->titles().front(), "Nothing playing");
    auto menuWindow = server->openMenuWindow();
    waitForScripts(2);  // the reading, then the extras
    ASSERT_TRUE(delegate->nowPlaying()->current());
    EXPECT_EQ(server->openMenu()->titles().front(), "Playing: Song — Band");
    EXPECT_TRUE(shown().shuffle);
    EXPECT_EQ(shown().repeat, "All");
    EXPECT_TRUE(server->openMenuWindow() && server->openMenuWindow()->isVisible());
    EXPECT_EQ(server->openMenuWindow(), menuWindow) << "the open menu's own window takes the answer";
    server->closeMenu();

    // Changed at the player while the menu was closed: the next opening reads them again.
    spotify.shuffle = false;
    spotify.repeat = "off";
    engine->setPlayer("com.spotify.client", spotify);
    const int again = engine->executeCount();
    item->performClick();
    waitForScripts(again + 1);
    EXPECT_FALSE(shown().shuffle);
    EXPECT_EQ(shown().repeat, "Off");
    server->closeMenu();
    EXPECT_FALSE(delegate->island()->isOpen());
    delegate->applicationWillTerminate();
}

// With a desktop tray on the bus the status item goes there, and the rows the tray holds follow
// what plays without the menu being opened again.
TEST_F(ShellTest, WithADesktopTrayTheStatusMenuItHoldsFollowsWhatPlays) {
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    const std::string path = platform::tray::StatusNotifierItem::watcherPath;
    const std::string name = platform::tray::StatusNotifierItem::watcherName;
    testsupport::DbusMock watcher(bus.address(), testsupport::DbusMock::Object{name, path, name});
    ASSERT_TRUE(watcher.ok());
    ASSERT_EQ(watcher.call(path, "org.freedesktop.DBus.Mock.AddMethod", {name, "RegisterStatusNotifierItem", "s", "''", "''"}), 0);
    ASSERT_EQ(watcher.call(path, "org.freedesktop.DBus.Mock.AddProperty", {name, "IsStatusNotifierHostRegistered", "<true>"}), 0);

    platform::FakeScriptEngine::Player spotify;
    spotify.state = "paused";
    spotify.title = "Song";
    spotify.artist = "Band";
    engine->setPlayer("com.spotify.client", spotify);
    workspace->launch("com.spotify.client", false);
    auto delegate = makeDelegate(bus.address());
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->steps()[4], "launch: status item offered to the tray");
    const auto& controller = delegate->statusItem();
    ASSERT_TRUE(controller->tray());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return controller->tray()->isHosted(); }, 10));
    EXPECT_TRUE(controller->statusItem()->isHostedOutside());
    auto exportedTitle = [&] {
        const auto* root = controller->tray()->menu().find(0);
        const auto* first = root && !root->children.empty() ? controller->tray()->menu().find(root->children[0]) : nullptr;
        return first ? std::get<std::string>(first->properties.at("label")) : std::string();
    };
    // Up to date when the tray takes it, whenever the first reading came.
    waitForScripts(1);
    ASSERT_TRUE(delegate->nowPlaying()->current());
    EXPECT_EQ(exportedTitle(), "Paused: Song — Band");

    // The player says it plays: the row the tray holds changes with no opening of the menu. A
    // reading that follows the notice finds it playing too, as a real player answers.
    spotify.state = "playing";
    engine->setPlayer("com.spotify.client", spotify);
    platform::PlistDictionary info;
    info["Player State"] = platform::PlistValue(std::string("Playing"));
    info["Track ID"] = platform::PlistValue(std::string("t1"));
    info["Name"] = platform::PlistValue(std::string("Song"));
    info["Artist"] = platform::PlistValue(std::string("Band"));
    info["Playback Position"] = platform::PlistValue(10.0);
    info["Duration"] = platform::PlistValue(200000.0);
    distributed->post(NowPlayingService::spotifyNotification, info);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
        vt.runPending();
        return exportedTitle() == "Playing: Song — Band";
    }, 10)) << exportedTitle();
    std::string calls;
    watcher.call(path, "org.freedesktop.DBus.Mock.GetCalls", {}, &calls);
    EXPECT_NE(calls.find(controller->tray()->busName()), std::string::npos) << calls;
    delegate->applicationWillTerminate();
}

}  // namespace appdelegate_test
