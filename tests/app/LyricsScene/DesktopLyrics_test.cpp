// Desktop lyrics on the headless window server with two screens, on the virtual clock: when the
// words show, which windows open where, the pause grace, the lock, the display choice, refits,
// the keeper, scripts a word stage cannot lay out, and the compositor.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Lyrics/LyricsTranslator.h"
#include "app/LockStage/LockWindowController.h"
#include "app/Lock/ScreenKeeper.h"
#include "app/Lyrics/DesktopLyrics.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsNudgeStore.h"
#include "app/Lyrics/LyricsPlacement.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Rendering/ShaderLibrary.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "core/Features/FeatureRegistry.h"
#include "core/Lyrics/LRC.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/Window.h"
#include "support/doubles/FakePowerAssertions.h"
#include "support/doubles/FakePowerSources.h"
#include "support/doubles/QuietPlayer.h"

namespace desktop_lyrics_test {

using namespace tolvin;
using platform::HeadlessWindowServer;

using testsupport::QuietPlayer;

// Plain Latin words with a time on each line, so a word stage can lay them out. The lines start at
// 1, 4 and 8 s. sing() puts the playhead at 2.0 s, which falls inside the first line.
const char* const latinSong =
    "[00:01.00]coffee on the window\n[00:04.00]while the rain comes down\n[00:08.00]every light is on\n";

// Everything runs on the virtual clock: a test changes an input, then vt.runPending() lets the
// controller react, and vt.advance() passes time without waiting. The controller and its scenes
// get raw pointers to the stores declared here, so the stores must outlive it. It is declared
// after them, which destroys it first, and TearDown drops it earlier still.
struct DesktopLyrics : ::testing::Test {
    platform::VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<FrameScheduler> scheduler;
    std::shared_ptr<platform::FakePowerAssertions> assertions = std::make_shared<platform::FakePowerAssertions>();
    std::shared_ptr<platform::FakePowerSources> power = std::make_shared<platform::FakePowerSources>();
    LyricsPlacement placement{platform::UserDefaults::ephemeral("desktop.test.placement")};
    LyricsLookStore looks{platform::UserDefaults::ephemeral("desktop.test.looks")};
    LyricsEffectsStore effects{platform::UserDefaults::ephemeral("desktop.test.effects")};
    LyricsNudgeStore nudges{platform::UserDefaults::ephemeral("desktop.test.nudges")};
    std::shared_ptr<LyricsTranslator> translator;
    std::shared_ptr<LyricsService> service;
    // The nowPlaying function reads this through get(), and set() followed by runPending() is all
    // a test does to pause or resume. The locked flag below is a plain bool, so setLocked() has to
    // announce its changes itself.
    platform::Observable<bool> playing{true};
    bool locked = false;
    std::shared_ptr<DesktopLyricsController> controller;
    std::string left, right;  // the displays' ids

    void SetUp() override {
        ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" /
                                                      "Resources");
        // The screens stand side by side: Left covers x from 0 to 1440 and Right begins at 1440.
        // Their sizes differ, so a frame or content rectangle computed from the wrong screen fails
        // the comparisons.
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Left", 60));
        server->addScreen(HeadlessWindowServer::makeScreen({1440, 0, 1280, 800}, 2, "Right", 60));
        platform::WindowServer::install(server);
        // The ids come from the same listing that display choices are made of, not from the
        // numbers 1 and 2 above. The order matters too: tests expect left before right, and the
        // first target is the lead.
        const auto entries = LyricsScreens::connected(*server);
        ASSERT_EQ(entries.size(), 2u);
        left = entries[0].info.id;
        right = entries[1].info.id;
        FrameScheduler::Environment env;
        env.server = server;
        env.defaults = platform::UserDefaults::ephemeral("desktop.test.frames");
        env.clock = vt.sharedClock();
        env.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        scheduler = FrameScheduler::make(env);
        power->set(platform::FakePowerSources::mains());
        translator = LyricsTranslator::make(platform::UserDefaults::ephemeral("desktop.test.translation"), {},
                                            [] { return std::vector<std::string>{"en"}; });
        // The lookup function is empty, so the track and lyrics are those that sing() writes into
        // the service directly.
        service = std::make_shared<LyricsService>(std::make_shared<QuietPlayer>(), LyricsService::LookupFunction{});
        sing(latinSong);
        placement.setDesktop(true);
    }
    // The controller goes first, and the work it leaves behind runs while the window server is
    // still installed. The server and the resources directory are process-wide settings, so both
    // are put back or they would carry over into the next test.
    void TearDown() override {
        controller.reset();
        vt.runPending();
        platform::WindowServer::install(nullptr);
        ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
    }

    // Replaces the song in the service. The id holds a hash of the text, so another text counts as
    // another track while the same text gets the same id again. The clock is set to 2.0 s,
    // playing, measured from the current virtual media time. Callers must run the pending work
    // before they look at the windows, except in SetUp, where no controller exists yet.
    void sing(const std::string& lrc) {
        Track track;
        track.id = "desktop|" + std::to_string(std::hash<std::string>{}(lrc));
        track.title = "Song";
        track.duration = 60;
        service->track = track;
        service->lyrics = LRC::parse(lrc, 60);
        service->clock().update(track.id, 2.0, true, 60, vt.sharedClock()->mediaTime(), false);
    }

    // Builds the controller from the fixture's parts and runs its first decision. Whatever should
    // hold at launch, such as a pause, a display choice or a missing compositor, must be set
    // before this call.
    void start() {
        DesktopLyricsController::Environment env;
        env.nowPlaying = [this] {
            DesktopLyricsController::Reading r;
            PlaybackSnapshot s;
            s.track = Track{};
            // This id stays the same whatever sing() plays, so in these tests a change of song
            // reaches the controller through the service and not through the reading.
            s.track->id = "desktop|song";
            s.state = playing.get() ? PlaybackState::playing : PlaybackState::paused;
            r.current = s;
            return r;
        };
        env.isLocked = [this] { return locked; };
        env.placement = &placement;
        env.keeper = ScreenKeeper::make(ScreenKeeper::desktopLyricsReason, assertions, power, vt.sharedClock());
        env.scheduler = scheduler;
        env.server = server;
        env.clock = vt.sharedClock();
        env.sceneEnvironment = [this] {
            LyricsScene::Environment e;
            e.clock = vt.sharedClock();
            e.looks = &looks;
            e.effects = &effects;
            e.nudges = &nudges;
            e.translator = translator;
            // The scenes get no renderer: these tests check windows, hosts and state, never
            // pixels.
            e.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
            e.saving = [] { return false; };
            return e;
        };
        // The first null stands where the feature registry goes. Without a registry the words
        // still show, so only the registry test at the end passes one.
        controller = DesktopLyricsController::make(service, nullptr, nullptr, nullptr, std::move(env));
        controller->start();
        vt.runPending();
    }
    // The flag changes before the post because the notification carries no value: the answer comes
    // from isLocked, and the other order could let the controller read the old state.
    void setLocked(bool on) {
        locked = on;
        platform::NotificationCenter::defaultCenter().post(LockWindowController::lockStateDidChange);
        vt.runPending();
    }
    // Takes the displays as pairs of id and shown, and gives each the name its screen had in
    // SetUp. A display that is off is still listed, with its flag false.
    void choose(std::vector<std::pair<std::string, bool>> shown) {
        std::vector<LyricsDisplayChoice::Entry> entries;
        for (const auto& [id, on] : shown) entries.push_back({id, id == left ? "Left" : "Right", on});
        placement.setDisplays(LyricsDisplayChoice(false, entries));
        vt.runPending();
    }
    std::vector<std::string> order() const { return controller->order(); }
};

TEST_F(DesktopLyrics, SwitchedOnWhilePlayingOneClickThroughWindowPerDisplayAboveTheDesktop) {
    start();
    ASSERT_EQ(order(), (std::vector<std::string>{left, right}));
    struct Case {
        std::string id;
        platform::Rect frame;
        const char* subscription;
    };
    // The expected content rectangle is a share of the screen: 14% in from the side and 72% wide,
    // which centres it, then 16% in and 64% high, which leaves 20% at the other edge. For Left
    // that is x 201.6, y 144, 1036.8 by 576; for Right, relative to its own window, x 179.2, y
    // 128, 921.6 by 512.
    for (const Case& c : {Case{left, {0, 0, 1440, 900}, "desktop-lyrics"}, Case{right, {1440, 0, 1280, 800}, "desktop-lyrics-2"}}) {
        SCOPED_TRACE(c.subscription);
        auto window = controller->window(c.id);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->frame(), c.frame);
        EXPECT_EQ(window->level(), platform::WindowLevel::aboveDesktop);
        EXPECT_TRUE(window->ignoresMouseEvents());
        EXPECT_FALSE(window->isOpaque());
        EXPECT_FALSE(window->hasShadow());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->collectionBehavior() & platform::CollectionBehavior::canJoinAllSpaces);
        auto host = controller->host(c.id);
        ASSERT_TRUE(host && host->subscription());
        EXPECT_EQ(host->subscription()->name, c.subscription);
        const platform::Rect content = host->contentRect();
        EXPECT_NEAR(content.minX(), c.frame.size.width * 0.14, 1e-9);
        EXPECT_NEAR(content.minY(), c.frame.size.height * 0.16, 1e-9);
        EXPECT_NEAR(content.size.width, c.frame.size.width * 0.72, 1e-9);
        EXPECT_NEAR(content.size.height, c.frame.size.height * 0.64, 1e-9);
        EXPECT_FALSE(host->hitTest({c.frame.size.width / 2, c.frame.size.height / 2}));
    }
    EXPECT_EQ(controller->host(left)->scene, controller->scene()) << "the lead hosts the main scene";
    EXPECT_NE(controller->host(right)->scene, controller->scene());
    EXPECT_TRUE(controller->scene()->clearBackdrop);
    EXPECT_TRUE(controller->host(right)->scene->clearBackdrop);
    EXPECT_TRUE(controller->keeper()->isHolding());
    // Two windows are open but only one assertion is held: the keeper works for the desktop lyrics
    // as a whole, not for each display.
    ASSERT_EQ(assertions->held.size(), 1u);
    EXPECT_EQ(assertions->held.begin()->second, "Vantor is showing lyrics on the desktop");

    // The window is held here because the controller forgets it on closing, and its closed state
    // is asked for afterwards.
    auto leftWindow = controller->window(left);
    placement.setDesktop(false);
    vt.runPending();
    EXPECT_TRUE(order().empty());
    EXPECT_TRUE(leftWindow->isClosed());
    EXPECT_FALSE(controller->keeper()->isHolding());
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
}

TEST_F(DesktopLyrics, APauseKeepsTheWordsForTheGraceAndResumingKeepsTheSameWindows) {
    start();
    auto leftWindow = controller->window(left);
    playing.set(false);
    vt.runPending();
    EXPECT_TRUE(controller->pausedSince());
    EXPECT_TRUE(controller->hasGraceCheck());
    vt.advance(9.5);
    EXPECT_EQ(order().size(), 2u) << "still within the grace";

    playing.set(true);  // resumed within 10 s
    vt.runPending();
    EXPECT_EQ(controller->window(left), leftWindow);
    EXPECT_FALSE(controller->pausedSince());
    EXPECT_FALSE(controller->hasGraceCheck()) << "the pending check is cancelled";
    // This is 29.5 s after the first pause, far past its deadline, so a check left over from that
    // pause would have closed the windows by now.
    vt.advance(20);
    EXPECT_EQ(order().size(), 2u);

    playing.set(false);
    vt.runPending();
    // The second pause gets a full grace of its own. After 9.9 s the windows stand; another 0.2 s
    // makes 10.1 s, just past the check at 10.05 s.
    vt.advance(9.9);
    EXPECT_EQ(order().size(), 2u);
    vt.advance(0.2);  // the deadline plus 0.05 s
    EXPECT_TRUE(order().empty());
    EXPECT_FALSE(controller->keeper()->isHolding());
}

TEST_F(DesktopLyrics, MusicPausedAtLaunchShowsNothingUntilItPlays) {
    playing.set(false);
    start();
    EXPECT_TRUE(order().empty());
    EXPECT_FALSE(controller->pausedSince()) << "a pause not seen happening has no date";
    vt.advance(30);
    EXPECT_TRUE(order().empty());
    playing.set(true);
    vt.runPending();
    EXPECT_EQ(order().size(), 2u);
}

// The music plays on throughout, so the lock alone closes the windows, and it does so at once: the
// virtual clock is not advanced, so no grace applies.
TEST_F(DesktopLyrics, LockingClosesEveryWindowAndUnlockingBringsThemBack) {
    start();
    setLocked(true);
    EXPECT_TRUE(order().empty());
    EXPECT_FALSE(controller->keeper()->isHolding());
    setLocked(false);
    EXPECT_EQ(order(), (std::vector<std::string>{left, right}));
}

// The first chosen display in screen order is the lead: its host shows the main scene under the
// name desktop-lyrics. While the lead stays the same, the other window comes and goes without
// touching it. When the lead changes, the main scene has to move, so all windows are rebuilt.
TEST_F(DesktopLyrics, TheDisplayChoiceOpensAndClosesOnlyItsOwnWindow) {
    choose({{left, true}, {right, false}});
    start();
    ASSERT_EQ(order(), (std::vector<std::string>{left}));
    auto leftWindow = controller->window(left);

    choose({{left, true}, {right, true}});
    ASSERT_EQ(order(), (std::vector<std::string>{left, right}));
    EXPECT_EQ(controller->window(left), leftWindow) << "the lead stays";
    EXPECT_EQ(controller->host(right)->subscription()->name, "desktop-lyrics-2");

    choose({{left, true}, {right, false}});
    EXPECT_EQ(order(), (std::vector<std::string>{left}));
    EXPECT_EQ(controller->window(left), leftWindow);

    // A display before the lead becomes a target: every window anew, the main scene on the new lead.
    choose({{left, false}, {right, true}});
    ASSERT_EQ(order(), (std::vector<std::string>{right}));
    EXPECT_EQ(controller->host(right)->scene, controller->scene());
    EXPECT_EQ(controller->host(right)->subscription()->name, "desktop-lyrics");
    auto rightWindow = controller->window(right);
    choose({{left, true}, {right, true}});
    ASSERT_EQ(order(), (std::vector<std::string>{left, right}));
    // Right was and still is a target, yet its window closes: it held the main scene, which now
    // belongs to Left. Right gets a new window with a scene of its own.
    EXPECT_TRUE(rightWindow->isClosed());
    EXPECT_EQ(controller->host(left)->scene, controller->scene());
    EXPECT_NE(controller->host(right)->scene, controller->scene());
}

TEST_F(DesktopLyrics, AResolutionChangeRefitsTheWindowInPlaceAndAnUnpluggedDisplayClosesIt) {
    start();
    auto rightWindow = controller->window(right);
    // Screen 2 keeps its number and name and only grows, so the id in right still finds it and the
    // window is refitted, not reopened. The new content width is 1920 * 0.72 = 1382.4.
    server->replaceScreens({HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Left", 60),
                            HeadlessWindowServer::makeScreen({1440, 0, 1920, 1080}, 2, "Right", 60)});
    vt.runPending();
    ASSERT_EQ(controller->window(right), rightWindow);
    EXPECT_EQ(rightWindow->frame(), platform::Rect(1440, 0, 1920, 1080));
    EXPECT_NEAR(controller->host(right)->contentRect().size.width, 1920 * 0.72, 1e-9);

    server->removeScreen(2);
    vt.runPending();
    EXPECT_EQ(order(), (std::vector<std::string>{left}));
    EXPECT_TRUE(rightWindow->isClosed());
}

TEST_F(DesktopLyrics, WithKeepScreenOnOffTheKeeperHoldsNothing) {
    placement.setKeepScreenOn(false);
    start();
    EXPECT_EQ(order().size(), 2u);
    EXPECT_FALSE(controller->keeper()->isHolding());
    // The setting takes effect while the words show, with no restart and no change of playback.
    placement.setKeepScreenOn(true);
    vt.runPending();
    EXPECT_TRUE(controller->keeper()->isHolding());
}

TEST_F(DesktopLyrics, LyricsAWordStageCannotLayOutNeverOpenAWindow) {
    struct Case {
        const char* name;
        std::string lrc;
    };
    const Case cases[] = {
        {"Hangul", "[00:01.00]밤하늘 너머로\n[00:05.00]내일이 온다\n"},
        {"Arabic", "[00:01.00]فوق السماء\n[00:05.00]يأتي الغد\n"},
        {"Japanese", "[00:01.00]夜空の向こう\n[00:05.00]明日が来る\n"},
        {"unsynced", "coffee on the window\nwhile the rain comes down\n"},
        {"empty", ""},
    };
    start();
    ASSERT_EQ(order().size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sing(c.lrc);
        vt.runPending();
        EXPECT_TRUE(order().empty());
        EXPECT_FALSE(controller->keeper()->isHolding());
        // Going back to the Latin song reopens the windows, so each case starts from two open
        // windows and has to close them itself.
        sing(latinSong);
        vt.runPending();
        EXPECT_EQ(order().size(), 2u) << "a Latin song shows again";
    }
}

TEST_F(DesktopLyrics, WithoutACompositorNoWindowOpensUntilOneRuns) {
    // The capture starts before the controller does, so a message from the very first decision is
    // counted. The pause and resume below cause further decisions, which must not repeat it.
    platform::LogCapture log;
    server->setHasCompositor(false);
    start();
    EXPECT_TRUE(order().empty());
    playing.set(false);
    vt.runPending();
    playing.set(true);
    vt.runPending();
    EXPECT_EQ(log.matching("compositing manager", std::string_view("desktop-lyrics")).size(), 1u) << "said once";
    EXPECT_FALSE(controller->keeper()->isHolding());

    // Playback does not change here: the compositor's arrival is enough to open the windows.
    server->setHasCompositor(true);
    vt.runPending();
    EXPECT_EQ(order().size(), 2u);

    // It goes away while they show: a transparent window would turn black.
    server->setHasCompositor(false);
    vt.runPending();
    EXPECT_TRUE(order().empty());
}

// The environment is built by hand because start() passes no registry. The feature is switched off
// before the controller exists, so its first decision already finds it off, though music plays and
// the desktop placement is on.
TEST_F(DesktopLyrics, TheFeatureOffInTheRegistryShowsNothing) {
    auto features = std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    DesktopLyricsController::Environment env;
    env.placement = &placement;
    env.server = server;
    env.scheduler = scheduler;
    env.keeper = ScreenKeeper::make(ScreenKeeper::desktopLyricsReason, assertions, power, vt.sharedClock());
    env.nowPlaying = [this] {
        DesktopLyricsController::Reading r;
        PlaybackSnapshot s;
        s.track = Track{};
        s.state = playing.get() ? PlaybackState::playing : PlaybackState::paused;
        r.current = s;
        return r;
    };
    env.sceneEnvironment = [this] {
        LyricsScene::Environment e;
        e.clock = vt.sharedClock();
        e.looks = &looks;
        e.effects = &effects;
        e.nudges = &nudges;
        e.translator = translator;
        e.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
        return e;
    };
    features->setEnabled(FeatureCatalog::desktopLyrics, false);
    controller = DesktopLyricsController::make(service, features, nullptr, nullptr, std::move(env));
    controller->start();
    vt.runPending();
    EXPECT_TRUE(order().empty());
    // Switched on, the next reading decides again.
    features->setEnabled(FeatureCatalog::desktopLyrics, true);
    // Pausing and resuming gives the controller fresh readings, and the last one finds both the
    // feature on and the music playing.
    playing.set(false);
    vt.runPending();
    playing.set(true);
    vt.runPending();
    EXPECT_EQ(order().size(), 2u);
}

}  // namespace desktop_lyrics_test
