// The lyrics stage's controller and view on the headless window server, with the real
// now-playing service over a fake player, on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/LockStage/LockWindowController.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsNudgeStore.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Lyrics/LyricsAtlasShare.h"
#include "app/Lyrics/LyricsStageController.h"
#include "app/Lyrics/LyricsStageView.h"
#include "app/Media/NowPlayingFixture.h"
#include "app/Rendering/FrameScheduler.h"
#include "app/Rendering/ShaderLibrary.h"
#include "app/Shell/StatusItemController.h"
#include "core/App/StatusMenuPlan.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "core/Features/FeatureRegistry.h"
#include "core/Lyrics/LRC.h"
#include "core/Lyrics/LyricsStageFrame.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/KeyCodes.h"
#include "platform/windows/Window.h"
#include "platform/power/PowerAssertion.h"
#include "platform/runtime/RunLoop.h"
#include "platform/session/LoginSession.h"
#include "support/ChildProcess.h"
#include "support/PresentedColour.h"
#include "support/DbusMock.h"
#include "support/PrivateSessionBus.h"
#include "support/doubles/FakePowerAssertions.h"
#include "support/doubles/FakePowerSources.h"
#include "support/doubles/QuietPlayer.h"
#include "support/LyricsSceneProbe.h"

namespace lyrics_stage_test {

using namespace tolvin;
using platform::HeadlessWindowServer;
namespace ModifierFlags = platform::ModifierFlags;
using platform::Rect;
using P = LyricsStagePresentation;
using tolvin::testing::kSpotify;

using testsupport::QuietPlayer;

// Drives the lyrics stage with actions, the hot key, keys, the pointer and settings, and reads
// back its state, window, saved frame, power assertions and pixels. StageTest builds the services
// and stores a stage shares, and makeStage hands them to a new controller, so several stages can
// follow one another over the same settings. Work that the stage posts runs in vt.runPending(),
// and timers run as vt advances; a check made before that sees the old state. StageUnderLogind
// replaces the fake power assertions and lock source with a mocked logind, and StageViewTest adds
// helpers for the view's coordinates.
const char* const songText =
    "[00:01.00]coffee on the window\n"
    "[00:04.00]while the rain comes down\n"
    "[00:08.00]and the kettle sings\n";

// The stores, the hot key and the screen settings live in the fixture, and the stage receives
// pointers to them or lambdas over this. A stage must therefore be gone before the fixture is.
// Tests may replace registry, monitor, lock or systemAssertions, but a stage sees the replacement
// only if makeStage runs afterwards.
class StageTest : public tolvin::testing::NowPlayingFixture {
protected:
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<FrameScheduler> scheduler;
    std::shared_ptr<FeatureRegistry> registry;
    std::shared_ptr<LyricsService> lyricsService;
    std::shared_ptr<platform::FakePowerAssertions> assertions = std::make_shared<platform::FakePowerAssertions>();
    std::shared_ptr<platform::PowerAssertions> systemAssertions;  // set: the stage's keeper takes these instead
    std::shared_ptr<platform::FakePowerSources> power = std::make_shared<platform::FakePowerSources>();
    std::shared_ptr<LockMonitor> monitor;
    std::shared_ptr<LockWindowController> lock;
    LyricsStageSettings settings{platform::UserDefaults::ephemeral("stage.test.settings")};
    // The server is fetched through a lambda when the hot key asks for it. The cast is needed
    // because the fixture keeps the headless type, while the hot key takes the base type.
    LyricsStageHotKey hotKey{[this] { return std::static_pointer_cast<platform::WindowServer>(server); }};
    LyricsLookStore looks{platform::UserDefaults::ephemeral("stage.test.looks")};
    LyricsEffectsStore effects{platform::UserDefaults::ephemeral("stage.test.effects")};
    LyricsNudgeStore nudges{platform::UserDefaults::ephemeral("stage.test.nudges")};
    std::shared_ptr<LyricsStageController> stage;
    // The stage reads this through a lambda, so a change reaches a stage that already exists. The
    // same holds for target.
    bool reduceMotion = false;
    // Counts the calls of the stage's prewarm hook, which does nothing else here.
    int prewarms = 0;
    std::optional<platform::Screen> target;

    void SetUp() override {
        ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" /
                                                      "Resources");
        // Two screens side by side: the left one covers x from 0 to 1440, and the right one starts
        // at 1440 and ends at 3360. Their different sizes show on which one a window was centred.
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Left", 60));
        server->addScreen(HeadlessWindowServer::makeScreen({1440, 0, 1920, 1080}, 2, "Right", 60));
        platform::WindowServer::install(server);
        FrameScheduler::Environment env;
        env.server = server;
        env.defaults = platform::UserDefaults::ephemeral("stage.test.frames");
        env.clock = vt.sharedClock();
        // An empty window list keeps the scheduler from asking about windows of a real desktop.
        env.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        scheduler = FrameScheduler::make(env);
        registry = std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
        lyricsService = std::make_shared<LyricsService>(std::make_shared<QuietPlayer>(), LyricsService::LookupFunction{});
        power->snapshot = platform::FakePowerSources::mains();
        // There is no login session behind this monitor. StageUnderLogind puts a monitor with a
        // session in its place.
        monitor = LockMonitor::make(nullptr, vt.sharedClock());
        lock = LockWindowController::make(monitor);
        makeService();
    }
    void TearDown() override {
        // The stage goes first because it holds pointers into this fixture. settle() then lets
        // posted work finish while the window server is still installed; the process-wide server
        // and resources directory are reset last.
        stage.reset();
        settle();
        platform::WindowServer::install(nullptr);
        ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
    }

    // Makes a controller from the fixture's parts as they stand at this moment. Calling it again
    // replaces the stage, but settings, looks and the saved frame carry over, so tests with
    // several rows set what they depend on in every row.
    void makeStage() {
        LyricsStageController::Environment e;
        e.server = server;
        e.settings = &settings;
        e.hotKey = &hotKey;
        e.looks = &looks;
        // The keeper runs on the virtual clock, so its delays pass with advance(). It takes
        // systemAssertions when a test has set them and the recording fake otherwise.
        e.keeper = ScreenKeeper::make(ScreenKeeper::lyricsStageReason,
                                      systemAssertions ? systemAssertions
                                                       : std::static_pointer_cast<platform::PowerAssertions>(assertions),
                                      power, vt.sharedClock());
        e.scheduler = scheduler;
        e.clock = vt.sharedClock();
        e.targetScreen = [this] { return target; };
        e.reduceMotion = [this] { return reduceMotion; };
        e.prewarm = [this] { ++prewarms; };
        e.scene.clock = vt.sharedClock();
        e.scene.looks = &looks;
        e.scene.effects = &effects;
        e.scene.nudges = &nudges;
        // A null renderer: the scene prepares words and counts frames without painting them. Tests
        // that need known pixels put plain colours into the layer with presentColour.
        e.scene.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
        stage = LyricsStageController::make(lyricsService, registry, service, lock, e);
    }
    void startPlayer(bool playing = true, std::string title = "Song", std::string artist = "Band") {
        // this-> is needed because the bool parameter hides the fixture's function of the same
        // name.
        auto p = this->playing("t1", 10);
        p.state = playing ? "playing" : "paused";
        p.title = std::move(title);
        p.artist = std::move(artist);
        run(kSpotify, p);
        // service is the now-playing service that feeds the caption and the play state. The words
        // come from lyricsService, so starting a player alone brings none.
        service->start();
        settle();
    }
    // Puts a song straight into the lyrics service, with no lookup. The id is that of the track
    // startPlayer runs, t1 in Spotify. The position of 2 s falls in the first line of songText,
    // which lasts from 1 s to 4 s, so a line is being sung at once.
    void showLyrics(const char* lrc = songText) {
        Track t;
        t.id = "spotify|t1";
        t.title = "Song";
        t.duration = 60;
        lyricsService->track = t;
        lyricsService->lyrics = LRC::parse(lrc, 60);
        lyricsService->state = LyricsService::State::synced();
        lyricsService->clock().update(t.id, 2, true, 60, vt.clock().mediaTime(), false);
    }
    void setStyle(LyricsStyle style) {
        // The settings are copied, changed and stored again, so the rest of the look, such as the
        // backdrop, stays as it was.
        auto s = looks.settings();
        s.setStyle(style);
        looks.setSettings(s);
    }
    const std::shared_ptr<platform::Window>& window() const { return stage->window(); }
    // The first frame waits for the song's words: they are prepared on the worker pool, then a
    // tick draws them.
    void waitForWords() {
        const auto scene = stage->scene();
        ASSERT_TRUE(scene);
        // Preparation happens on real threads, so this waits in real time, up to 20 s. The drawing
        // after it follows the virtual clock: at most 20 steps of 0.05 s, one second in all.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return scene->prepared().has_value(); }, 20));
        for (int i = 0; i < 20 && !inspect(scene).drewWords(); ++i) advance(0.05);
        // A failed ASSERT here leaves this helper and not the test that called it, so the caller
        // goes on after the failure is recorded.
        ASSERT_TRUE(inspect(scene).drewWords());
    }
    // Gives the visible frame of the screen with this display number, or an empty rectangle when
    // there is none.
    platform::Rect visible(std::uint32_t number) const {
        for (const auto& s : server->screens())
            if (s.displayNumber == number) return s.visibleFrame;
        return {};
    }
};

// --- Requests through the reducer ------------------------------------------------------------

TEST_F(StageTest, ActionsOpenCloseAndSwitchAsTheReducerSays) {
    makeStage();
    // stored is the presentation in the settings before the action, and expected is what the stage
    // must show after it. One stage runs through the rows, so each row starts in the state the row
    // before it left, and their order matters.
    struct Step {
        LyricsStageAction action;
        P stored;
        std::optional<P> expected;  // none: closed
    };
    const std::vector<Step> steps{
        {LyricsStageAction::switchPresentation(), P::window, std::nullopt},  // closed stays closed
        {LyricsStageAction::toggle(), P::window, P::window},
        {LyricsStageAction::open(), P::window, P::window},
        {LyricsStageAction::switchPresentation(), P::window, P::fullScreen},
        {LyricsStageAction::open(), P::window, P::fullScreen},  // brought to the front, kept full screen
        {LyricsStageAction::open(P::window), P::fullScreen, P::window},
        {LyricsStageAction::toggle(), P::fullScreen, std::nullopt},
        {LyricsStageAction::open(), P::fullScreen, P::fullScreen},
        {LyricsStageAction::close(), P::window, std::nullopt},
    };
    int i = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(i++);
        // The stored presentation decides how a closed stage opens. The fifth row stores a window
        // while the stage is full screen, and a plain open must leave it full screen.
        settings.setPresentation(step.stored);
        stage->perform(step.action);
        vt.runPending();
        EXPECT_EQ(stage->state(), step.expected ? LyricsStageState::open(*step.expected) : LyricsStageState::closed());
        // The window exists exactly while the stage is open; a mismatch ends the test, since the
        // checks below use the window.
        ASSERT_EQ(window() != nullptr, step.expected.has_value());
        if (step.expected) {
            EXPECT_EQ(window()->isFullScreen(), *step.expected == P::fullScreen);
            EXPECT_TRUE(window()->isVisible());
            EXPECT_TRUE(window()->isKeyWindow());
            EXPECT_EQ(window()->title(), "Lyrics");
        }
    }
}

TEST_F(StageTest, RequestsWhileAFeatureIsOffAreDroppedAndTheHotKeyIsNotRegistered) {
    for (const FeatureID& off : {FeatureCatalog::lyricsStage, FeatureCatalog::lyrics}) {
        SCOPED_TRACE(off.rawValue);
        // A fresh registry for each round, so that the feature switched off in the first round is
        // on again in the second. The stage needs both features, and either one missing is enough
        // to block it.
        registry = std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
        registry->setEnabled(off, false);
        makeStage();
        stage->start();
        EXPECT_FALSE(hotKey.hotKey());
        EXPECT_EQ(prewarms, 0) << "no device or pipelines for a stage that cannot open";
        // The request is dropped and not kept for later: the stage is still closed and has no
        // window afterwards.
        stage->perform(LyricsStageAction::toggle());
        EXPECT_FALSE(stage->state().isOpen());
        EXPECT_FALSE(window());
    }
}

TEST_F(StageTest, TheHotKeyTogglesAndIsRegisteredOnce) {
    makeStage();
    settings.setPresentation(P::window);
    stage->start();
    ASSERT_TRUE(hotKey.hotKey());
    EXPECT_EQ(prewarms, 0) << "an idle process holds no device for a stage that may never open";
    // A second registration could let one press toggle twice, which would leave the stage closed
    // again. The check after the first press would show it.
    stage->start();  // nothing more
    server->pressHotKey(platform::KeyCode::l, ModifierFlags::command | ModifierFlags::option | ModifierFlags::control);
    vt.runPending();
    EXPECT_EQ(prewarms, 1) << "the first picture's device and pipelines are started as the stage opens";
    ASSERT_EQ(stage->state(), LyricsStageState::open(P::window));
    // A copy taken while the window exists, because the stage has no window left once the second
    // press has closed it.
    const Rect shown = window()->frame();
    server->pressHotKey(platform::KeyCode::l, ModifierFlags::command | ModifierFlags::option | ModifierFlags::control);
    vt.runPending();
    EXPECT_FALSE(stage->state().isOpen());
    ASSERT_TRUE(settings.savedFrame());
    EXPECT_EQ(*settings.savedFrame(), shown) << "closing saves the frame";
}

// --- Frames ---------------------------------------------------------------------------------------

TEST_F(StageTest, AWindowComesBackWhereItWasUnlessTooLittleOfItIsOnAScreen) {
    makeStage();
    settings.setPresentation(P::window);
    // The right screen is the target, so a window centred there cannot be mistaken for one that
    // merely fell back to the first screen.
    target = server->screens()[1];
    struct Case {
        const char* what;
        std::optional<Rect> saved;
        Rect expected;
    };
    const Rect right = visible(2);
    // The default size is 960 x 600, so the origin lies 480 to the left of the visible frame's
    // middle and 300 below it.
    const Rect centred(right.midX() - 480, right.midY() - 300, 960, 600);
    // A saved frame is used where enough of it is on a screen. The third row spans x from -600 to
    // 100, so 100 of its 700 points are on the left screen, which is too little. The last row is
    // small but wholly visible: it keeps its origin and grows to the minimum of 480 x 300.
    const std::vector<Case> cases{
        {"nothing saved: centred on the target", std::nullopt, centred},
        {"saved on the left screen", Rect(100, 120, 700, 500), Rect(100, 120, 700, 500)},
        {"a 100-point strip on the left screen", Rect(-600, 100, 700, 500), centred},
        {"off every screen", Rect(5000, 5000, 800, 500), centred},
        {"small but whole: widened", Rect(200, 200, 100, 100), Rect(200, 200, 480, 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Closing the stage saves a frame, so the row that wants none has to remove the key.
        // Without this the result would depend on what ran before it.
        if (c.saved)
            settings.saveFrame(*c.saved);
        else
            settings.defaults()->removeObject(LyricsStageSettings::frameKey);
        stage->perform(LyricsStageAction::open());
        ASSERT_TRUE(window());
        EXPECT_EQ(window()->frame(), c.expected);
        stage->perform(LyricsStageAction::close());
    }
}

TEST_F(StageTest, MovesAreSavedAndAReopenedWindowComesBackThere) {
    makeStage();
    settings.setPresentation(P::window);
    stage->perform(LyricsStageAction::open());
    // The move reaches the stage as a notice, and the frame is in the settings once pending work
    // has run, while the window is still open.
    window()->setFrame(Rect(300, 200, 800, 520));
    vt.runPending();
    EXPECT_EQ(settings.savedFrame(), Rect(300, 200, 800, 520));
    stage->perform(LyricsStageAction::close());
    stage->perform(LyricsStageAction::toggle());
    EXPECT_EQ(window()->frame(), Rect(300, 200, 800, 520));

    // Full screen's own frame is never saved, and the window returns to its place after it.
    stage->perform(LyricsStageAction::switchPresentation());
    vt.runPending();
    ASSERT_TRUE(window()->isFullScreen());
    EXPECT_EQ(settings.savedFrame(), Rect(300, 200, 800, 520));
    // Closing from full screen must leave the saved place alone. Saving the window's frame at this
    // moment would store the whole screen as the next window's place.
    stage->perform(LyricsStageAction::close());
    EXPECT_EQ(settings.savedFrame(), Rect(300, 200, 800, 520));
}

TEST_F(StageTest, TheWindowIsNeverSmallerThanTheMinimumAndThatIsWhatIsSaved) {
    makeStage();
    settings.setPresentation(P::window);
    stage->perform(LyricsStageAction::open());
    ASSERT_TRUE(window());
    EXPECT_EQ(window()->minSize(), LyricsStagePolicy::minimumSize);
    // The window grows downwards from its top edge. The asked frame has its top at 200 + 120 =
    // 320, and with the minimum height of 300 the origin becomes 320 - 300 = 20, while the left
    // edge stays at 300.
    window()->setFrame(Rect(300, 200, 200, 120));
    vt.runPending();
    EXPECT_EQ(window()->frame(), Rect(300, 20, 480, 300));
    EXPECT_EQ(settings.savedFrame(), Rect(300, 20, 480, 300));
}

TEST_F(StageTest, QuittingClosesTheStageWithItsPlaceSaved) {
    struct Case {
        const char* what;
        bool fullScreen;
        bool midTransition;
    };
    const std::vector<Case> cases{
        {"a window", false, false},
        {"a window while the window manager is slow", false, true},
        {"full screen: the window's place from before it", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts with another saved place than the one it expects, so the final check can
        // pass only if this run saved the moved frame.
        settings.saveFrame(Rect(100, 100, 960, 600));
        makeStage();
        settings.setPresentation(P::window);
        stage->perform(LyricsStageAction::open());
        ASSERT_TRUE(window());
        // Moved without a frame notice reaching the stage (the last one of a drag).
        LyricsStageWindowDelegate::detach(*window());
        // With the delegate detached no notice carries this frame to the stage. It has to read the
        // window itself, when it stops or before it goes full screen.
        window()->setFrame(Rect(320, 180, 700, 480));
        if (c.fullScreen) {
            // After the switch the window's own frame is the full screen's, so the place must have
            // been taken by then.
            stage->perform(LyricsStageAction::switchPresentation());
            vt.runPending();
            ASSERT_TRUE(window()->isFullScreen());
        }
        // A close waits for the end of a transition, but quitting cannot. stop() has to close and
        // save with the flag still set.
        if (c.midTransition) stage->transitioning = true;
        // The extra reference keeps the window alive after the stage lets go of it, so that
        // isClosed() can be asked.
        auto shown = window();
        stage->stop();
        EXPECT_FALSE(stage->state().isOpen());
        EXPECT_FALSE(window());
        EXPECT_TRUE(shown->isClosed());
        EXPECT_EQ(settings.savedFrame(), Rect(320, 180, 700, 480));
        EXPECT_FALSE(stage->keeper()->isHolding());
        stage->stop();  // nothing open: nothing happens
        stage.reset();
    }
}

TEST_F(StageTest, WithoutScreensTheWindowIsCentredInTheStandardFrame) {
    // With no screen to ask, the stage falls back on a frame of 1440 x 900. The window is centred
    // in it: (1440 - 960) / 2 = 240 and (900 - 600) / 2 = 150.
    server->replaceScreens({});
    makeStage();
    EXPECT_EQ(stage->preferredFrame(), Rect(0, 0, 1440, 900));
    settings.setPresentation(P::window);
    stage->perform(LyricsStageAction::open());
    ASSERT_TRUE(window());
    EXPECT_EQ(window()->frame(), Rect(240, 150, 960, 600));
}

// --- Level, transitions, generations --------------------------------------------------------------

TEST_F(StageTest, KeepOnTopHoldsOnlyForAWindow) {
    makeStage();
    settings.setKeepOnTop(true);
    settings.setPresentation(P::window);
    stage->perform(LyricsStageAction::open());
    EXPECT_TRUE(window()->keepsOnTop());
    // The setting stays on through both switches. What changes is the window's flag, which is
    // dropped in full screen and has to be set again on the way back.
    stage->perform(LyricsStageAction::switchPresentation());
    vt.runPending();
    EXPECT_FALSE(window()->keepsOnTop());
    stage->perform(LyricsStageAction::switchPresentation());
    vt.runPending();
    EXPECT_TRUE(window()->keepsOnTop());
    // The setting is followed while open.
    settings.setKeepOnTop(false);
    vt.runPending();
    EXPECT_FALSE(window()->keepsOnTop());
}

TEST_F(StageTest, ACloseDuringATransitionWaitsForItsEndAndTheWindowsOwnCloseDoesNot) {
    makeStage();
    settings.setPresentation(P::window);
    stage->perform(LyricsStageAction::open());
    // The full-screen steps as a slow window manager reports them.
    stage->transitioning = true;
    stage->perform(LyricsStageAction::switchPresentation());
    EXPECT_EQ(stage->state(), LyricsStageState::open(P::window)) << "a switch during a transition is dropped";
    // Unlike the switch, the close is remembered: the stage stays open with closeAfterTransition
    // set until the transition reports its end.
    stage->perform(LyricsStageAction::close());
    EXPECT_TRUE(stage->state().isOpen());
    EXPECT_TRUE(stage->closeAfterTransition());
    // Reports the end of the transition by hand, which carries out the remembered close.
    stage->fullScreenTransition(false);
    EXPECT_FALSE(stage->state().isOpen());
    EXPECT_FALSE(window());

    stage->perform(LyricsStageAction::open());
    stage->transitioning = true;
    // The window is already going, so there is nothing to wait for. The flag has to be cleared
    // too, or the next opening would begin inside a transition that never ends.
    stage->windowWillClose();  // the window manager's close button
    EXPECT_FALSE(stage->state().isOpen());
    EXPECT_FALSE(stage->transitioning);
}

TEST_F(StageTest, ReconciledStateFollowsTheWindowAfterATransition) {
    makeStage();
    settings.setPresentation(P::window);
    // The stage is opened as a window, and then the window is switched without a request to the
    // stage. Its state can therefore come only from looking at the window afterwards.
    stage->perform(LyricsStageAction::open());
    // The window manager's own full-screen key: the stage learns it at the transition's end.
    window()->toggleFullScreen();
    vt.runPending();
    EXPECT_EQ(stage->state(), LyricsStageState::open(P::fullScreen));
    EXPECT_FALSE(stage->transitioning);
}

TEST_F(StageTest, CallbacksOfAnEarlierOpeningDoNothing) {
    makeStage();
    startPlayer();
    settings.setPresentation(P::window);
    stage->perform(LyricsStageAction::open());
    // The generation goes up by one at a close and by one at an opening, so a callback can tell
    // that it belongs to an earlier opening. From first it reads first + 1 after the close and
    // first + 2 after the next opening.
    const auto first = stage->generation();
    stage->perform(LyricsStageAction::close());
    EXPECT_EQ(stage->generation(), first + 1);
    // A change after the close reaches no refresh of the closed stage.
    setStyle(LyricsStyle::lines);
    vt.runPending();
    EXPECT_FALSE(stage->stageView());
    stage->perform(LyricsStageAction::open());
    EXPECT_EQ(stage->generation(), first + 2);
    // The new opening listens again: the same kind of change now reaches its view.
    setStyle(LyricsStyle::kinetic);
    vt.runPending();
    EXPECT_EQ(stage->stageView()->styleTitle(), lyrics_style::title(LyricsStyle::kinetic));
}

// A reopening within the time finds the scene (its words, renderer and targets) and the picture's
// surface (its drawables) of the last opening; past it, or on quitting, they are let go.
TEST_F(StageTest, AClosedStageKeepsItsPictureForAWhile) {
    makeStage();
    showLyrics();
    settings.setPresentation(P::window);
    stage->perform(LyricsStageAction::open());
    waitForWords();
    // The test holds its own references to the scene and the surface. They keep the addresses from
    // being used again, and the use counts below mean that nobody else is left.
    std::shared_ptr<LyricsScene> scene = stage->scene();
    std::shared_ptr<ConstellationView> surface = stage->stageView()->host()->surface();
    ASSERT_TRUE(scene && surface);
    const int drawn = inspect(scene).framesDrawn();
    EXPECT_GE(drawn, 1);

    stage->perform(LyricsStageAction::close());
    // A closed stage reports no scene, though the object lives on. keepsPicture and keptSurface
    // are the way to see what is held.
    EXPECT_FALSE(stage->scene());
    EXPECT_TRUE(stage->keepsPicture());
    EXPECT_EQ(stage->keptSurface(), surface);
    // 0.2 s is well inside the keeping time, so this reopening must find the same objects.
    advance(0.2);
    stage->perform(LyricsStageAction::open());
    advance(0.1);
    EXPECT_EQ(stage->scene(), scene);
    EXPECT_EQ(stage->stageView()->host()->surface(), surface);
    // The surface outlives its window, so at a reopening it has to point at the window that shows
    // now.
    EXPECT_EQ(surface->window(), window());
    EXPECT_FALSE(stage->keepsPicture()) << "the open stage holds them itself";
    EXPECT_GT(inspect(scene).framesDrawn(), drawn) << "a kept scene draws its first frame into the new window";

    EXPECT_FALSE(LyricsAtlasShare::atlasKeys().empty()) << "the song's atlas is shared while it shows";
    stage->perform(LyricsStageAction::close());
    // Checks both sides of the limit: one second before it the picture is still held, and 2 s
    // later, one second past it, it is gone.
    vt.advance(LyricsStageController::keepsPictureFor - 1);
    vt.runPending();
    EXPECT_TRUE(stage->keepsPicture());
    vt.advance(2);
    vt.runPending();
    EXPECT_FALSE(stage->keepsPicture());
    EXPECT_TRUE(LyricsAtlasShare::atlasKeys().empty()) << "nor are its atlases kept for a later scene";
    // A count of 1 is the test's own reference. A callback or timer that still held the scene
    // would show here as a leak.
    EXPECT_EQ(scene.use_count(), 1) << "nothing else holds the scene";
    EXPECT_EQ(surface.use_count(), 1) << "nothing else holds the drawables";
    stage->perform(LyricsStageAction::open());
    // The comparison is sound because the old scene is still alive, so the new one cannot have its
    // address.
    EXPECT_NE(stage->scene(), scene);
    EXPECT_NE(stage->stageView()->host()->surface(), surface);

    // Quitting keeps nothing.
    stage->stop();
    EXPECT_FALSE(stage->keepsPicture());
    EXPECT_FALSE(stage->scene());
}

// A window closed with its picture kept stays hidden with its view and comes back when the stage
// opens as a window again; a full-screen opening, the picture let go and quitting close it, and a
// stage closed from full screen keeps no window.
TEST_F(StageTest, AClosedWindowStaysHiddenWithThePictureAndComesBack) {
    makeStage();
    showLyrics();
    settings.setPresentation(P::window);
    settings.saveFrame(Rect(100, 100, 960, 600));
    // Opens in the given presentation, delivers what was posted and moves on 0.1 s, so that the
    // window's state has settled before it is checked.
    const auto openAs = [&](P presentation) {
        stage->perform(LyricsStageAction::open(presentation));
        vt.runPending();
        advance(0.1);
    };
    // Requests the close before pending work runs. A frame change made just before it has
    // therefore not been delivered when the stage closes.
    const auto closeNow = [&] {
        stage->perform(LyricsStageAction::close());
        vt.runPending();
    };

    openAs(P::window);
    const std::shared_ptr<platform::Window> first = window();
    const auto view = stage->stageView();
    ASSERT_TRUE(first && view);
    closeNow();
    EXPECT_FALSE(window());
    // The kept window is hidden but not closed. window() is already empty, so code that wants the
    // hidden one has to ask for keptWindow.
    EXPECT_EQ(stage->keptWindow(), first);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(first->isClosed());

    openAs(P::window);
    EXPECT_EQ(window(), first) << "the hidden window comes back";
    EXPECT_EQ(stage->stageView(), view);
    EXPECT_FALSE(stage->keptWindow());
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isKeyWindow());
    EXPECT_EQ(first->frame(), Rect(100, 100, 960, 600));
    // The content host must still be the one of the same view, or the window would come back
    // showing something else.
    EXPECT_EQ(first->contentHost(), view->contentHost());

    // Moved while open, closed, and opened again where it was.
    first->setFrame(Rect(300, 200, 800, 520));
    // No pending work runs between the move and the close, so the close has to take the window's
    // frame itself for the reopening to find it.
    closeNow();
    openAs(P::window);
    EXPECT_EQ(window(), first);
    EXPECT_EQ(first->frame(), Rect(300, 200, 800, 520));

    // Full screen starts from a new window; the hidden one goes.
    closeNow();
    // A hidden window is of no use to a full-screen opening. It must be closed here, or it would
    // stay behind with no owner to show it again.
    openAs(P::fullScreen);
    ASSERT_TRUE(window());
    EXPECT_NE(window(), first);
    EXPECT_TRUE(first->isClosed());
    EXPECT_FALSE(stage->keptWindow());

    // Closed from full screen: nothing hidden is kept, the picture is.
    const std::shared_ptr<platform::Window> fullScreen = window();
    ASSERT_TRUE(fullScreen->isFullScreen());
    closeNow();
    // The picture and the window are kept separately: after full screen the scene and surface
    // remain, while the window is closed.
    EXPECT_TRUE(stage->keepsPicture());
    EXPECT_FALSE(stage->keptWindow());
    EXPECT_TRUE(fullScreen->isClosed());

    // The picture let go takes the hidden window with it.
    openAs(P::window);
    const std::shared_ptr<platform::Window> second = window();
    closeNow();
    ASSERT_EQ(stage->keptWindow(), second);
    // One second past the limit. The hidden window has no timer of its own to be seen here: it
    // goes together with the picture.
    vt.advance(LyricsStageController::keepsPictureFor + 1);
    vt.runPending();
    EXPECT_FALSE(stage->keepsPicture());
    EXPECT_FALSE(stage->keptWindow());
    EXPECT_TRUE(second->isClosed());

    // Quitting closes a hidden window too.
    openAs(P::window);
    const std::shared_ptr<platform::Window> third = window();
    closeNow();
    ASSERT_EQ(stage->keptWindow(), third);
    // Stops while the window is hidden and the stage is closed, so stop() must deal with what is
    // kept as well as with an open stage.
    stage->stop();
    EXPECT_TRUE(third->isClosed());
    EXPECT_FALSE(stage->keptWindow());
}

// --- The entrance ---------------------------------------------------------------------------------

TEST(StageEntrance, CurveAndScale) {
    // The argument is the reduce-motion setting. The result holds a duration in seconds and
    // whether the picture is scaled: 0.8 s with scaling, or 0.25 s as a plain fade.
    const auto full = LyricsStageController::Entrance::of(false);
    const auto reduced = LyricsStageController::Entrance::of(true);
    EXPECT_EQ(full, (LyricsStageController::Entrance{0.8, true}));
    EXPECT_EQ(reduced, (LyricsStageController::Entrance{0.25, false}));
    EXPECT_DOUBLE_EQ(full.alpha(0), 0);
    // The picture starts 4 % too large and ends at exactly 1, at the same moment as the fade.
    EXPECT_DOUBLE_EQ(full.scale(0), 1.04);
    EXPECT_DOUBLE_EQ(full.alpha(0.8), 1);
    EXPECT_DOUBLE_EQ(full.scale(0.8), 1);
    EXPECT_DOUBLE_EQ(reduced.scale(0.1), 1);
    // The curve rushes out and settles: past 70 % a quarter of the way through.
    EXPECT_GT(full.alpha(0.2), 0.7);
    EXPECT_LT(full.alpha(0.2), 1);
    // A time before the start, a time that is not a number and one far past the end must all give
    // a usable opacity, since the value goes to the window.
    for (double t : {-1.0, std::nan(""), 1e9}) EXPECT_TRUE(std::isfinite(full.alpha(t)));
}

TEST_F(StageTest, TheEntranceFadesAWindowInAndFullScreenIgnoresIt) {
    struct Case {
        bool reduce;
        P presentation;
        double duration;
        bool scales;
        bool runs;
    };
    // The first two rows differ in reduced motion, and the third shows that full screen has no
    // entrance at all: its opacity and scale are 1 from the start.
    for (const Case& c : {Case{false, P::window, 0.8, true, true}, Case{true, P::window, 0.25, false, true},
                          Case{false, P::fullScreen, 0, false, false}}) {
        SCOPED_TRACE(c.reduce);
        reduceMotion = c.reduce;
        makeStage();
        settings.setPresentation(c.presentation);
        // The flag matters while the stage opens, so it can be cleared straight after; an entrance
        // that has begun runs on.
        stage->entrance = true;
        stage->perform(LyricsStageAction::open());
        stage->entrance = false;
        ASSERT_TRUE(window());
        EXPECT_EQ(stage->isEntering(), c.runs);
        if (c.runs) {
            EXPECT_DOUBLE_EQ(window()->alphaValue(), 0);
            EXPECT_DOUBLE_EQ(stage->stageView()->entranceScale(), c.scales ? 1.04 : 1);
            // The curve is fast at first, so at half the time the window is more than half opaque
            // but not yet fully so.
            vt.advance(c.duration / 2);
            EXPECT_GT(window()->alphaValue(), 0.5);
            EXPECT_LT(window()->alphaValue(), 1);
            // Together with the half before it this is one and a half times the duration, safely
            // past the end, so the entrance must be over.
            vt.advance(c.duration);
            EXPECT_FALSE(stage->isEntering());
        }
        EXPECT_DOUBLE_EQ(window()->alphaValue(), 1);
        EXPECT_DOUBLE_EQ(stage->stageView()->entranceScale(), 1);
        stage->perform(LyricsStageAction::close());
        stage.reset();
    }
}

// --- Keeping the display awake --------------------------------------------------------------------

TEST_F(StageTest, KeepAwakeHoldsThroughAShortPauseAndNotOnceClosed) {
    makeStage();
    settings.setKeepAwake(true);
    settings.setPresentation(P::window);
    startPlayer();
    stage->perform(LyricsStageAction::open());
    settle();
    EXPECT_TRUE(stage->keeper()->isHolding());
    // Exactly one assertion is held. A second one would not be released with the first and could
    // keep the display awake.
    ASSERT_EQ(assertions->held.size(), 1u);
    EXPECT_EQ(assertions->held.begin()->second, "Vantor is showing the lyrics stage");

    // Changing the fake player is not enough: the service learns of it in refresh(), and settle()
    // carries it on to the stage.
    update(kSpotify, [](auto& p) { p.state = "paused"; });
    service->refresh();
    settle();
    ASSERT_TRUE(stage->pausedSince());
    EXPECT_TRUE(stage->keeper()->isHolding()) << "held during the pause's grace";
    // The grace is 120 s from the pause, and 121 s is just past it.
    advance(121);
    EXPECT_FALSE(stage->keeper()->isHolding()) << "released 120 s after the pause";

    update(kSpotify, [](auto& p) { p.state = "playing"; });
    service->refresh();
    settle();
    EXPECT_TRUE(stage->keeper()->isHolding());
    // A lock-state change refreshes the stage; the session reads unlocked here, so it holds on.
    platform::NotificationCenter::defaultCenter().post(LockWindowController::lockStateDidChange, {}, lock.get());
    // The refresh runs here. It must work out the same answer again and not drop the assertion
    // merely because the lock state was announced.
    vt.runPending();
    EXPECT_TRUE(stage->keeper()->isHolding());
    // Closing releases at once, with the player still playing and the setting still on.
    stage->perform(LyricsStageAction::close());
    EXPECT_FALSE(stage->keeper()->isHolding());
    EXPECT_TRUE(assertions->held.empty());
}

// The same stage over python3-dbusmock's logind on a private system bus: the inhibitor is
// logind's own, and the lock is the session's hint.
class StageUnderLogind : public StageTest {
protected:
    // The object path of the mocked session. The manager's GetSessionByPID returns it, and the
    // lock hint is set on it.
    static constexpr const char* ours = "/org/freedesktop/login1/session/c1";
    static constexpr const char* manager = "/org/freedesktop/login1";
    std::unique_ptr<testsupport::PrivateSessionBus> bus;
    std::unique_ptr<testsupport::DbusMock> mock;
    std::shared_ptr<platform::LoginSession> session;

    void SetUp() override {
        // The base fixture comes first, since it makes the server, the power sources and the first
        // lock controller, which is replaced below.
        StageTest::SetUp();
        // A failed ASSERT in the base returns from that function only, so the failure has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        if (!std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock") || !testsupport::onPath("gdbus"))
            GTEST_SKIP() << "python3-dbusmock or gdbus is not installed";
        bus = std::make_unique<testsupport::PrivateSessionBus>(testsupport::PrivateSessionBus::Kind::system);
        ASSERT_TRUE(bus->ok());
        mock = std::make_unique<testsupport::DbusMock>(bus->address(), "logind", "org.freedesktop.login1");
        ASSERT_TRUE(mock->ok());
        // The arguments are written as GVariant text, with quotes inside the strings: session c1
        // on seat0, user id 1000, user name, and active.
        ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.AddSession",
                             {"\"c1\"", "'seat0'", "uint32 1000", "'user'", "true"}),
                  0);
        // Adds the lookup the mock is given here: it takes an unsigned process id (u) and returns
        // an object path (o). The body ignores the id, so the test's own process is found in
        // session c1.
        ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.AddMethod",
                             {"'org.freedesktop.login1.Manager'", "'GetSessionByPID'", "'u'", "'o'",
                              std::string("\"ret = '") + ours + "'\""}),
                  0);
        session = platform::LoginSession::open(bus->address());
        ASSERT_TRUE(session);
        // makeStage prefers these assertions to the fake ones, so this has to be set before a
        // stage is made.
        systemAssertions = platform::PowerAssertions::logind(bus->address().c_str());
        ASSERT_TRUE(systemAssertions);
        // The monitor and the lock controller over the mocked session replace the base's. A stage
        // made later is given this lock.
        monitor = LockMonitor::make(session, vt.sharedClock());
        lock = LockWindowController::make(monitor);
        lock->start();
        // The session's owner is found over the bus in real time. A lock hint sent before that
        // might not be heard.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !session->owner().empty(); }, 30));
    }
    void TearDown() override {
        // The lock controller is stopped before the base takes the stage and the window server
        // down. The null check covers a setup that ended early.
        if (lock) lock->stop();
        StageTest::TearDown();
    }
    void setLocked(bool locked) {
        // The call returns once the hint is set, but the signal reaches the monitor later. The run
        // loop is turned until it agrees, and then the stage's posted refresh is run.
        ASSERT_EQ(mock->call(ours, "org.freedesktop.login1.Session.SetLockedHint", {locked ? "true" : "false"}), 0);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return monitor->isLocked() == locked; }, 30));
        vt.runPending();
    }
    // Whether logind lists the stage's inhibitor. logind drops one when its descriptor closes,
    // which it tells nobody: the list is asked again until it agrees, within a bound.
    bool inhibitorListed(bool expected) {
        // A limit in real time, as logind's mock runs in another process and knows nothing of the
        // virtual clock.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::string out;
            const bool listed = mock->call(manager, "org.freedesktop.login1.Manager.ListInhibitors", {}, &out) == 0 &&
                                out.find("Vantor is showing the lyrics stage") != std::string::npos;
            // Returns what the list showed last, not whether it matched. Waiting for an inhibitor
            // to go is therefore written EXPECT_FALSE(inhibitorListed(false)).
            if (listed == expected || std::chrono::steady_clock::now() > until) return listed;
        }
    }
};

TEST_F(StageUnderLogind, KeepAwakeIsLogindsInhibitorAndGoesWhileTheSessionIsLocked) {
    makeStage();
    settings.setKeepAwake(true);
    settings.setPresentation(P::window);
    // The player has to be playing, since the stage holds the display awake for a song that plays,
    // or for one paused a short time ago.
    startPlayer();
    stage->perform(LyricsStageAction::open());
    settle();
    ASSERT_TRUE(stage->keeper()->isHolding());
    EXPECT_TRUE(inhibitorListed(true));

    // The lock screen takes over: the stage lets the display sleep as the lock wants.
    setLocked(true);
    EXPECT_FALSE(stage->keeper()->isHolding());
    // The keeper's own state is not enough: the descriptor must really be closed for logind to
    // drop the entry.
    EXPECT_FALSE(inhibitorListed(false));
    setLocked(false);
    // The stage stayed open through the lock, so unlocking alone brings the inhibitor back with no
    // new request.
    EXPECT_TRUE(stage->keeper()->isHolding());
    EXPECT_TRUE(inhibitorListed(true));

    // A short pause keeps it; once the grace runs out it goes.
    update(kSpotify, [](auto& p) { p.state = "paused"; });
    service->refresh();
    settle();
    EXPECT_TRUE(inhibitorListed(true));
    // The pause is timed on the virtual clock, so the 120 s pass at once, while the answer from
    // the bus is still waited for in real time.
    advance(121);
    EXPECT_FALSE(stage->keeper()->isHolding());
    EXPECT_FALSE(inhibitorListed(false));

    update(kSpotify, [](auto& p) { p.state = "playing"; });
    service->refresh();
    settle();
    EXPECT_TRUE(inhibitorListed(true));
    stage->perform(LyricsStageAction::close());
    EXPECT_FALSE(inhibitorListed(false)) << "closing the stage lets the display sleep";
}

// --- Texts, palette and panel ---------------------------------------------------------------------

TEST_F(StageTest, CaptionAndPlaceholderFollowTheTrackAndTheLyrics) {
    makeStage();
    settings.setPresentation(P::window);
    // An empty track or state means that the row leaves it as it is. An empty placeholder means
    // that none is shown, because there are words.
    struct Case {
        const char* what;
        std::optional<std::pair<std::string, std::string>> track;  // title, artist
        std::optional<LyricsService::State> state;
        bool words;
        std::string caption;
        std::optional<std::string> placeholder;
    };
    const std::vector<Case> cases{
        {"no track", std::nullopt, std::nullopt, false, "", "Nothing playing"},
        {"title and artist", std::pair<std::string, std::string>{"Song", "Band"}, LyricsService::State::loading(), false,
         "Song \u00B7 Band", "Looking for lyrics\u2026"},
        {"no artist", std::pair<std::string, std::string>{"Song", ""}, LyricsService::State::instrumental(), false, "Song",
         "Instrumental"},
        {"not found", std::pair<std::string, std::string>{"Song", "Band"}, LyricsService::State::notFound(), false,
         "Song \u00B7 Band", "No synced lyrics for this song"},
        {"words", std::pair<std::string, std::string>{"Song", "Band"}, LyricsService::State::synced(), true,
         "Song \u00B7 Band", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing takes the player away again, so the row without a track has to come first. The
        // later rows replace its title and artist.
        if (c.track) startPlayer(true, c.track->first, c.track->second);
        if (c.state) lyricsService->state = *c.state;
        if (c.words) showLyrics();
        stage->perform(LyricsStageAction::open());
        settle();
        EXPECT_EQ(stage->caption(), c.caption);
        EXPECT_EQ(stage->placeholder(), c.placeholder);
        // The view must show what the controller worked out, so both are compared with the same
        // expected text.
        EXPECT_EQ(stage->stageView()->caption(), c.caption);
        EXPECT_EQ(stage->stageView()->placeholder(), c.placeholder);
        stage->perform(LyricsStageAction::close());
    }
}

TEST_F(StageTest, TheSplitPanelShowsOnlyWithWords) {
    makeStage();
    settings.setPresentation(P::window);
    setStyle(LyricsStyle::split);
    startPlayer();
    // Split style with a song but no words: the panel stays away, and the placeholder has the
    // whole stage.
    lyricsService->state = LyricsService::State::notFound();
    stage->perform(LyricsStageAction::open());
    settle();
    EXPECT_EQ(stage->placeholder(), "No synced lyrics for this song");
    EXPECT_FALSE(stage->coverPanel());
    EXPECT_FALSE(stage->stageView()->hasPanel());

    // Words arrive while the stage is open, and the panel must follow without a reopening. This
    // track has no artist, so the name Band checked below comes from the player's track and not
    // from the lyrics service.
    showLyrics();
    vt.runPending();
    settle();
    ASSERT_TRUE(stage->coverPanel());
    EXPECT_EQ(stage->coverPanel()->title, "Song");
    EXPECT_EQ(stage->coverPanel()->artist, "Band");
    EXPECT_TRUE(stage->stageView()->hasPanel());

    // The words are still there, so the style alone takes the panel away.
    setStyle(LyricsStyle::lines);
    vt.runPending();
    EXPECT_FALSE(stage->stageView()->hasPanel());
}

TEST_F(StageTest, ThePaletteFollowsTheBackdrop) {
    makeStage();
    // Before the first opening there is no scene to ask, and the palette is the one for black.
    EXPECT_EQ(stage->palette().text, CoverPalette({PaletteColor::black}, std::nullopt, 0).text) << "no scene";
    stage->perform(LyricsStageAction::open(P::window));
    struct Case {
        LyricsBackdrop backdrop;
        PaletteColor text;
    };
    int row = 0;
    // Over the cover: the held cover's own palette (a tone stands in while nothing plays).
    const LockArtRef art = stage->cover()->art();
    // The expected colour follows the same two ways as the stage: from the samples of the cover
    // when there is one, else the neutral palette.
    const PaletteColor overCover = art ? CoverPalette(art->samples, art->clockSamples, 0.25).text : CoverPalette::neutral().text;
    for (const Case& c : {Case{LyricsBackdrop::cover, overCover},
                          Case{LyricsBackdrop::black, CoverPalette({PaletteColor::black}, std::nullopt, 0).text},
                          Case{LyricsBackdrop::white, CoverPalette({PaletteColor::white}, std::nullopt, 0).text}}) {
        // Changes the backdrop while the stage is open, so the palette has to follow it without a
        // reopening.
        auto s = looks.settings();
        s.setBackdrop(c.backdrop);
        looks.setSettings(s);
        vt.runPending();
        SCOPED_TRACE(row++);
        EXPECT_EQ(stage->palette().text, c.text);
    }
    // Guards the rows above: if black and white gave the same text colour, a palette that ignored
    // the backdrop would pass.
    EXPECT_NE(CoverPalette({PaletteColor::black}, std::nullopt, 0).text, CoverPalette({PaletteColor::white}, std::nullopt, 0).text);
}

// --- The view ---------------------------------------------------------------------------------------

class StageViewTest : public StageTest {
protected:
    // Read anew at each call, since a reopening may bring another view and a new stage brings its
    // own.
    std::shared_ptr<LyricsStageView> view() const { return stage->stageView(); }
    // View coordinates count down from the top and screen coordinates up from the foot. In a
    // window at y = 100 that is 600 high, the view's point (200, 200) has the screen height 700 -
    // 200 = 500.
    platform::Point onScreen(platform::Point inView) const {
        const Rect f = window()->frame();
        return {f.minX() + inView.x, f.maxY() - inView.y};
    }
    // Makes a new stage and opens it as a window, then waits in real time for the layer's device.
    // The wait's result is not checked here, so tests that need the device assert it themselves.
    void openWindow() {
        makeStage();
        settings.setPresentation(P::window);
        stage->perform(LyricsStageAction::open());
        vt.runPending();
        // The picture's layer gets the device from the thread that makes it, the first time in a
        // process only after a while.
        platform::RunLoop::main().runUntil(
            [&] { return stage->stageView() && stage->stageView()->host()->surface()->layer()->device(); }, 20);
    }
};

TEST_F(StageViewTest, LayoutOfCaptionPlaceholderAndStrip) {
    makeStage();
    // Frames are in view coordinates. The caption is 18 high around captionY, so 59.4 - 9 = 50.4.
    // The placeholder is 30 high around the middle: 900 / 2 - 15 = 435. Both leave 40 at each
    // side, which makes 1440 - 80 = 1360, while a width of 60 would give -20 and is held at 0.
    struct Case {
        platform::Size size;
        Rect caption, placeholder;
    };
    // captionY of 1440 x 900 is 59.4 and of 480 x 300 is 33, with no title bar in our content.
    for (const Case& c : {Case{{1440, 900}, Rect(40, 50.4, 1360, 18), Rect(40, 435, 1360, 30)},
                          Case{{480, 300}, Rect(40, 24, 400, 18), Rect(40, 135, 400, 30)},
                          Case{{60, 40}, Rect(40, LyricsStagePolicy::captionY({60, 40}, 0) - 9, 0, 18), Rect(40, 5, 0, 30)}}) {
        SCOPED_TRACE(c.size.width);
        settings.saveFrame(Rect(100, 100, c.size.width, c.size.height));
        stage->perform(LyricsStageAction::open(P::window));
        // The view is laid out directly with the size, because the window itself refuses sizes
        // below its minimum and could not show the last row.
        view()->layout(c.size);
        EXPECT_NEAR(view()->captionFrame().minY(), c.caption.minY(), 1e-9);
        EXPECT_EQ(view()->captionFrame().width(), c.caption.width()) << "never negative";
        EXPECT_EQ(view()->placeholderFrame(), c.placeholder);
        const auto insets = LyricsStagePolicy::contentInsets(view()->size());
        // The picture's host must use the same insets as the policy, or the words would not lie
        // where the rest of the layout expects them.
        EXPECT_EQ(view()->host()->contentInsets, (SceneHostView::Insets{insets.top, insets.left, insets.bottom, insets.right}));
        // The strip is checked where there is room for it: centred, and ending 28 above the foot.
        if (c.size.width >= 480) {
            const Rect strip = view()->stripFrame();
            EXPECT_NEAR(strip.midX(), c.size.width / 2, 1);
            EXPECT_NEAR(strip.maxY(), c.size.height - 28, 1);
        }
        stage->perform(LyricsStageAction::close());
    }
}

TEST_F(StageViewTest, TheCaptionHidesWhileThePanelShowsTheCover) {
    openWindow();
    setStyle(LyricsStyle::split);
    startPlayer();
    showLyrics();
    vt.runPending();
    settle();
    ASSERT_TRUE(view()->hasPanel());
    // Wide enough for the cover beside the words. The panel names the song there, so the caption
    // would say it twice.
    view()->layout({1440, 900});
    EXPECT_TRUE(view()->captionHidden());
    // Too narrow for the split layout's cover: the caption comes back.
    view()->layout({480, 900});
    EXPECT_FALSE(view()->captionHidden());
}

TEST_F(StageViewTest, ButtonsShowWhereAClickLeadsAndTheStyleButtonWraps) {
    openWindow();
    // The button describes what a click will do, so in a window it offers full screen and in full
    // screen it offers the window.
    EXPECT_EQ(view()->mode(), (LyricsStageView::ButtonLook{"arrow.up.left.and.arrow.down.right", "Full screen (double-click)"}));
    // The same content host is asked again after the switch, so the new tooltip shows that the
    // view was updated in place.
    auto host = view()->contentHost();
    auto mode = host->find("lyrics-stage.mode");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->tooltip, "Full screen (double-click)");
    stage->perform(LyricsStageAction::switchPresentation());
    vt.runPending();
    EXPECT_EQ(view()->mode(), (LyricsStageView::ButtonLook{"arrow.down.right.and.arrow.up.left", "Window (double-click)"}));
    EXPECT_EQ(host->find("lyrics-stage.mode")->tooltip, "Window (double-click)");
    EXPECT_EQ(host->find("lyrics-stage.close")->label, "Close (Esc)");

    setStyle(LyricsStyle::dust);
    vt.runPending();
    EXPECT_EQ(view()->styleTitle(), lyrics_style::title(LyricsStyle::dust));
    // Shows the strip, so that its button can be hit by the click below.
    view()->activity();
    auto style = host->find("lyrics-stage.style");
    ASSERT_TRUE(style);
    // The element's frame is in view coordinates and has to be turned into a point on the screen
    // for the server.
    server->click(onScreen({style->frame.midX(), style->frame.midY()}));
    vt.runPending();
    // The style after dust is constellation again: the button goes round and does not stop at the
    // last one.
    EXPECT_EQ(looks.settings().style(), LyricsStyle::constellation);
    EXPECT_EQ(view()->styleTitle(), "Stars");
}

TEST_F(StageViewTest, ChromeShowsOnActivityAndFadesTwoSecondsLaterUnlessThePointerRestsOnTheStrip) {
    openWindow();
    EXPECT_TRUE(view()->chromeVisible()) << "shown for a moment after opening";
    vt.advance(2.1);
    EXPECT_FALSE(view()->chromeVisible());

    // A move shows it; moves keep it; 2.05 s after the last it goes.
    server->movePointer(onScreen({300, 200}));
    EXPECT_TRUE(view()->chromeVisible());
    // The times run from the first move: the second comes at 1.5 s. At 3.0 s just 1.5 s have
    // passed since it, and the strip still shows; at 3.6 s it is 2.1 s, and the strip is gone.
    // Without a restart it would have gone by 2.1 s.
    vt.advance(1.5);
    server->movePointer(onScreen({310, 200}));
    vt.advance(1.5);
    EXPECT_TRUE(view()->chromeVisible());
    vt.advance(0.6);
    EXPECT_FALSE(view()->chromeVisible());
    EXPECT_TRUE(window()->isCursorHidden()) << "the pointer over the stage hides until it moves";
    server->movePointer(onScreen({311, 200}));
    EXPECT_FALSE(window()->isCursorHidden());

    // Resting within 8 points of the strip keeps it.
    const Rect strip = view()->stripFrame();
    // In view coordinates a smaller y is higher up, so this point lies 6 above the strip, inside
    // the margin of 8.
    server->movePointer(onScreen({strip.midX(), strip.minY() - 6}));
    vt.advance(10);
    EXPECT_TRUE(view()->chromeVisible());
    // 60 above the strip is outside the margin. The move counts as activity, so the strip goes 2 s
    // after this and not at once.
    server->movePointer(onScreen({strip.midX(), strip.minY() - 60}));
    vt.advance(2.1);
    EXPECT_FALSE(view()->chromeVisible());
}

TEST_F(StageViewTest, ChromeFadesRebuildOnlyTheStrip) {
    openWindow();
    auto host = view()->contentHost();
    // The first layout is done before the count is read, so that it is not mistaken for one caused
    // by a fade.
    host->layout();
    const auto hostLayouts = view()->host()->layoutCount();
    // The strip is hidden and then shown again, with a layout after each change. Placing the
    // picture again each time would be work for nothing, and the counter would show it.
    vt.advance(2.1);
    host->layout();
    view()->activity();
    host->layout();
    EXPECT_EQ(view()->host()->layoutCount(), hostLayouts) << "the picture is not placed again";
}

using testsupport::presentColour;

// Each picture the device presents reaches the window on the next turn: the window is looked at
// twice across a new frame and must have changed, with the strip and caption laid out once.
TEST_F(StageViewTest, EachPictureTheDevicePresentsReachesTheWindow) {
    openWindow();
    const auto& layer = view()->host()->surface()->layer();
    ASSERT_TRUE(layer && layer->device());
    // The middle of the default window of 960 x 600, in points.
    const platform::Point middle{480, 300};
    // Runs pending work, so that a presented frame reaches the window, and reads one pixel. The
    // captured image may have more pixels than points, so the point is scaled first. A failed
    // capture gives the clear colour, which matches none of the expected ones.
    auto shown = [&] {
        vt.runPending();
        auto image = server->captureWindow(*window());
        if (!image) return platform::Color::clear();
        const double scale = image->width() / image->size().width;
        return image->pixel(int(middle.x * scale), int(middle.y * scale));
    };
    (void)shown();
    // Read after a first look at the window, so that the layouts of the opening are not counted.
    const auto hostLayouts = view()->host()->layoutCount();
    presentColour(*layer, {1, 0, 0, 1});
    const platform::Color first = shown();
    EXPECT_TRUE(first.isClose(platform::Color(1, 0, 0), 0.02)) << first.r << " " << first.g << " " << first.b;
    presentColour(*layer, {0, 0, 1, 1});
    const platform::Color second = shown();
    EXPECT_TRUE(second.isClose(platform::Color(0, 0, 1), 0.02)) << second.r << " " << second.g << " " << second.b;
    // Both frames were taken up one by one; a frame that was skipped or shown twice would change
    // this count.
    EXPECT_EQ(view()->host()->pictureFrames(), 2u);
    EXPECT_EQ(view()->host()->layoutCount(), hostLayouts) << "a new frame places nothing again";
}

// A new surface's first frame is drawn at half the backing scale and fills the window scaled; once
// it is on screen the surface goes back to the full scale for every frame after it.
TEST_F(StageViewTest, TheFirstFrameIsDrawnAtHalfScaleAndTheNextAtFull) {
    openWindow();
    const auto surface = view()->host()->surface();
    const auto& layer = surface->layer();
    ASSERT_TRUE(layer && layer->device());
    const platform::Size size = window()->frame().size;
    // The surface still reports the halved scale of its first frame, so twice that is the full
    // one.
    const double scale = surface->backingScale() * 2;
    const auto full = std::pair{std::int32_t(size.width * scale), std::int32_t(size.height * scale)};
    EXPECT_TRUE(surface->isDraft());
    EXPECT_EQ(layer->drawableSize(), std::pair(full.first / 2, full.second / 2));

    // Nothing has run since the opening to end the first-frame state, so this colour is the
    // half-size frame.
    presentColour(*layer, {1, 0, 0, 1});
    vt.runPending();
    auto image = server->captureWindow(*window());
    ASSERT_TRUE(image);
    const double k = image->width() / image->size().width;
    // The half-size frame covers the whole picture: its corners as much as its middle.
    for (const platform::Point p : {platform::Point{480, 300}, platform::Point{4, 4},
                                    platform::Point{size.width - 4, size.height - 4}}) {
        const platform::Color c = image->pixel(int(p.x * k), int(p.y * k));
        EXPECT_TRUE(c.isClose(platform::Color(1, 0, 0), 0.02)) << p.x << "," << p.y << ": " << c.r << " " << c.g;
    }
    EXPECT_FALSE(surface->isDraft());
    EXPECT_EQ(layer->drawableSize(), full);

    // A reopening with the kept surface draws at the full scale from its first frame.
    stage->perform(LyricsStageAction::close());
    // The surface is kept for much longer than 0.2 s, so the opening below gets the same one,
    // already at full scale.
    advance(0.2);
    stage->perform(LyricsStageAction::open());
    EXPECT_EQ(view()->host()->surface(), surface);
    EXPECT_FALSE(surface->isDraft());
    EXPECT_EQ(layer->drawableSize(), full);

    // So does one that follows a close made as the half-scale frame landed, before the window's
    // host heard of it, in a window or full screen.
    for (const auto presentation : {P::window, P::fullScreen}) {
        // Quitting drops the kept surface. Without it the next stage in this loop would not be
        // sure to start from a new one at half scale.
        stage->stop();
        stage.reset();
        settle();
        makeStage();
        settings.setPresentation(presentation);
        stage->perform(LyricsStageAction::open());
        vt.runPending();
        const auto again = view()->host()->surface();
        // Makes sure that the row starts from a half-scale surface; otherwise the checks at the
        // end would prove nothing.
        ASSERT_TRUE(again->isDraft());
        presentColour(*again->layer(), {0, 1, 0, 1});
        // No pending work runs between the frame and this close. The surface has to note by itself
        // that its first frame has landed, or it would come back at half scale.
        stage->perform(LyricsStageAction::close());
        stage->perform(LyricsStageAction::open());
        vt.runPending();
        EXPECT_EQ(view()->host()->surface(), again);
        EXPECT_FALSE(again->isDraft());
    }
}

// A reopening shows the kept picture at once while its new frame is drawn, but only where it still
// holds this song's words in this look: another song or style leaves the window black (no stale
// words) until a frame drawn after the reopening arrives.
TEST_F(StageViewTest, AReopenedStageShowsItsKeptPictureOnlyForTheSameSongAndLook) {
    // What changes while the stage is closed: nothing, the style, or the song with its words.
    enum class Meanwhile { nothing, anotherStyle, anotherSong };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        bool keptShows;
    };
    const Case cases[] = {
        {"nothing changed", Meanwhile::nothing, true},
        {"another style", Meanwhile::anotherStyle, false},
        {"another song", Meanwhile::anotherSong, false},
    };
    // Applies one of the three changes. The other song gets its own id, words and clock, so that
    // it differs in everything the kept picture depends on.
    const auto change = [this](Meanwhile m) {
        if (m == Meanwhile::anotherStyle) setStyle(LyricsStyle::kinetic);
        if (m != Meanwhile::anotherSong) return;
        Track other;
        other.id = "spotify|t2";
        other.title = "Other";
        other.duration = 60;
        lyricsService->track = other;
        lyricsService->lyrics = LRC::parse("[00:01.00]a different song\n", 60);
        lyricsService->clock().update(other.id, 2, true, 60, vt.clock().mediaTime(), false);
    };
    const platform::Point middle{480, 300};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeStage();
        showLyrics();
        setStyle(LyricsStyle::lines);
        settings.setPresentation(P::window);
        stage->perform(LyricsStageAction::open());
        waitForWords();
        // A reference of its own to the layer, to compare with the one of the reopened stage.
        const auto layer = view()->host()->surface()->layer();
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return layer->device() != nullptr; }, 20));
        auto shown = [&] {
            vt.runPending();
            auto image = server->captureWindow(*window());
            if (!image) return platform::Color::clear();
            const double scale = image->width() / image->size().width;
            return image->pixel(int(middle.x * scale), int(middle.y * scale));
        };
        // Red stands for the picture of the first opening, so it can be recognised when it shows
        // again after the reopening.
        presentColour(*layer, {1, 0, 0, 1});
        ASSERT_TRUE(shown().isClose(platform::Color(1, 0, 0), 0.02));

        stage->perform(LyricsStageAction::close());
        advance(0.2);
        // The change happens between closing and opening, so no open stage could have redrawn for
        // it.
        change(c.meanwhile);
        vt.runPending();
        stage->perform(LyricsStageAction::open());
        // The surface is the same in all three rows. A black window thus means that the old
        // picture is held back, and not that a new surface is still empty.
        ASSERT_EQ(view()->host()->surface()->layer(), layer) << "the kept surface comes back";
        EXPECT_EQ(view()->host()->showsPicture(), c.keptShows);
        const platform::Color first = shown();
        const platform::Color wanted = c.keptShows ? platform::Color(1, 0, 0) : platform::Color::black();
        EXPECT_TRUE(first.isClose(wanted, 0.02)) << first.r << " " << first.g << " " << first.b;

        // The first frame after the reopening shows in every case.
        presentColour(*layer, {0, 0, 1, 1});
        // A new frame ends the holding back, whichever row it is.
        const platform::Color next = shown();
        EXPECT_TRUE(view()->host()->showsPicture());
        EXPECT_TRUE(next.isClose(platform::Color(0, 0, 1), 0.02)) << next.r << " " << next.g << " " << next.b;
        // Drops the kept scene and surface, so that no row starts with the picture of the row
        // before it.
        stage->stop();
        stage.reset();
        settle();
    }
}

// The window manager's sizes during a drag of the window's edge: the picture keeps its size until
// they stop, then takes the window's once.
TEST_F(StageViewTest, APictureKeepsItsSizeThroughABurstOfNewSizesAndTakesTheLastAfterIt) {
    openWindow();
    const platform::Size start = view()->host()->contentRect().size;
    const Rect at = window()->frame();
    // Keeps the window's origin and changes its size, then delivers the notice. The time between
    // calls is left to the caller, since it decides whether sizes belong to one burst.
    auto resize = [&](double width, double height) {
        window()->setFrame(Rect(at.minX(), at.minY(), width, height));
        vt.runPending();
    };
    // A move is no resize; one size alone is no live resize.
    window()->setFrame(Rect(at.minX() + 50, at.minY(), at.width(), at.height()));
    vt.runPending();
    EXPECT_FALSE(view()->inLiveResize());
    const auto before = view()->host()->layoutCount();
    // The first new size after a quiet time is taken at once; a single step such as maximising
    // should not wait.
    resize(1000, 640);
    EXPECT_FALSE(view()->inLiveResize());
    EXPECT_EQ(view()->host()->layoutCount(), before + 1) << "placed once, though its change refreshes the view";
    const platform::Size first = view()->host()->contentRect().size;
    EXPECT_NE(first, start) << "a single new size is taken at once";
    // Lets the gap pass, so that the size that follows counts as the first of a new burst.
    vt.advance(LyricsStageView::liveResizeGap + 0.05);

    // Sizes each within the gap of the last: held at the first one's picture, which keeps its
    // drawable and words and only lies centred in the new size (growing and shrinking).
    resize(1010, 650);
    // The burst's first size, 1010 x 650, has been taken like any single one. The following ones
    // are measured against what is read here.
    const platform::Size held = view()->host()->contentRect().size;
    const Rect heldContent = view()->host()->contentRect();
    const auto drawable = view()->host()->surface()->layer()->drawableSize();
    const auto layouts = view()->host()->layoutCount();
    for (double w : {1040.0, 1080.0, 1200.0, 1280.0, 900.0}) {
        SCOPED_TRACE(w);
        // Half the gap between sizes keeps them in one burst. The fourth and fifth come more than
        // a whole gap after the first, so the gap is counted from the last size.
        vt.advance(LyricsStageView::liveResizeGap / 2);
        resize(w, w == 900 ? 560 : 800);
        const double h = w == 900 ? 560 : 800;
        EXPECT_TRUE(view()->inLiveResize());
        EXPECT_EQ(view()->host()->contentRect().size, held);
        EXPECT_EQ(view()->size(), (platform::Size{w, h})) << "the rest of the view follows";
        EXPECT_EQ(view()->host()->layoutCount(), layouts) << "the picture is not placed again";
        EXPECT_EQ(view()->host()->surface()->layer()->drawableSize(), drawable) << "no new drawable";
        // The held picture is centred in the new size. At 1040 x 800 it starts at (15, 75); at 900
        // x 560 it starts at (-55, -45) and hangs over the edges.
        const Rect picture = view()->pictureFrame();
        EXPECT_EQ(picture, Rect((w - 1010) / 2, (h - 650) / 2, 1010, 650));
        EXPECT_EQ(view()->contentFrame(), heldContent.offsetBy(picture.minX(), picture.minY()))
            << "the words move with the picture";
    }
    resize(1280, 800);
    // Checks just before and just after the settling time, which runs from the last size.
    vt.advance(LyricsStageView::liveResizeSettle - 0.01);
    EXPECT_EQ(view()->host()->layoutCount(), layouts) << "nothing placed before the burst settles";
    vt.advance(0.02);
    EXPECT_FALSE(view()->inLiveResize());
    // The insets are shares of the size and not points, so the content's width is 1280 times what
    // the left and right shares leave over.
    const LyricsStageInsets i = LyricsStagePolicy::contentInsets({1280, 800});
    EXPECT_EQ(view()->host()->contentRect().size,
              (platform::Size{1280 * (1 - i.left - i.right), 800 * (1 - i.top - i.bottom)}));
    EXPECT_EQ(view()->host()->layoutCount(), layouts + 1) << "placed once after the burst";
    EXPECT_EQ(view()->pictureFrame(), Rect(0, 0, 1280, 800));
    EXPECT_EQ(view()->contentFrame(), view()->host()->contentRect());
}

TEST_F(StageViewTest, KeysAndPresses) {
    struct Case {
        const char* what;
        std::uint16_t key;
        std::uint32_t modifiers;
        bool closes;
    };
    // The modifiers must match exactly: Control with W closes, but Control with Shift and W does
    // not.
    const std::vector<Case> cases{
        {"Escape", platform::KeyCode::escape, 0, true},
        {"Ctrl+W", platform::KeyCode::w, ModifierFlags::control, true},
        {"Alt+W", platform::KeyCode::w, ModifierFlags::option, false},
        {"Shift+Ctrl+W", platform::KeyCode::w, ModifierFlags::control | ModifierFlags::shift, false},
        {"A", platform::KeyCode::a, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new stage for each row, since some of the keys close it.
        openWindow();
        // The chrome is hidden first, so that its being visible afterwards can come only from the
        // key.
        vt.advance(2.1);
        ASSERT_FALSE(view()->chromeVisible());
        server->keyDown(c.key, c.modifiers, c.key == platform::KeyCode::a ? "a" : "w");
        vt.runPending();
        EXPECT_EQ(stage->state().isOpen(), !c.closes);
        if (!c.closes) EXPECT_TRUE(view()->chromeVisible()) << "another key shows the chrome";
        stage->perform(LyricsStageAction::close());
        stage.reset();
    }
}

TEST_F(StageViewTest, ADoubleClickSwitchesAndTheCloseButtonCloses) {
    openWindow();
    // Worked out from the window's frame now. It is right again later, once the stage has returned
    // from full screen to its place.
    const auto at = onScreen({200, 200});
    server->click(at);
    vt.advance(0.1);
    server->click(at);
    vt.runPending();
    EXPECT_EQ(stage->state(), LyricsStageState::open(P::fullScreen));
    // A pause of one second keeps the next press from pairing with the last one of the
    // double-click before.
    vt.advance(1);
    // The point is worked out again, because in full screen the frame is another one.
    server->click(onScreen({200, 200}));
    vt.advance(0.1);
    server->click(onScreen({200, 200}));
    vt.runPending();
    EXPECT_EQ(stage->state(), LyricsStageState::open(P::window));

    // Two presses too far apart in time are two single clicks.
    vt.advance(1);
    server->click(at);
    // 0.5 s is too long for a double-click, while the 0.1 s used above is short enough.
    vt.advance(0.5);
    server->click(at);
    vt.runPending();
    EXPECT_EQ(stage->state(), LyricsStageState::open(P::window));

    // Shows the strip before its close button is looked up and clicked.
    view()->activity();
    const Rect strip = view()->stripFrame();
    auto close = view()->contentHost()->find("lyrics-stage.close");
    ASSERT_TRUE(close);
    server->click(onScreen({close->frame.midX(), close->frame.midY()}));
    vt.runPending();
    EXPECT_FALSE(stage->state().isOpen());
    (void)strip;
}

// The window manager's move starts only once the pointer has travelled with the button down: a
// move started by the first press of a double-click would take its second press.
TEST_F(StageViewTest, OnlyAPressThatTravelsMovesTheWindow) {
    openWindow();
    const auto at = onScreen({200, 200});
    server->movePointer(at);
    server->pressButton(platform::MouseButtons::left);
    // 2 across and 1 down is less than dragSlop, so the press can still turn into a click.
    server->movePointer(onScreen({202, 201}));
    EXPECT_EQ(server->windowDrags(), 0) << "a hand's tremble is no move";
    // One point past the slop counts as a drag, and the window manager is asked to take over the
    // move.
    server->movePointer(onScreen({200 + LyricsStageView::dragSlop + 1, 200}));
    EXPECT_EQ(server->windowDrags(), 1);
    server->movePointer(onScreen({240, 200}));
    EXPECT_EQ(server->windowDrags(), 1) << "one move per press";
    server->releaseButton(platform::MouseButtons::left);

    // Two presses 80 ms apart, still: full screen, and no move asked for.
    vt.advance(1);
    server->click(at);
    vt.advance(0.08);
    server->click(at);
    vt.runPending();
    // Still the one move from the first press; the double-click has added none.
    EXPECT_EQ(server->windowDrags(), 1);
    EXPECT_EQ(stage->state(), LyricsStageState::open(P::fullScreen));

    // A drag in full screen moves nothing.
    vt.advance(1);
    // In full screen even a long drag must not reach the window manager, so the count stays as it
    // was.
    server->drag(onScreen({200, 200}), onScreen({400, 260}));
    EXPECT_EQ(server->windowDrags(), 1);
}

TEST_F(StageViewTest, RendersOfTheStage) {
    openWindow();
    // With no artist the caption is the title alone, so it can be found by its exact text below.
    startPlayer(true, "A Song Title", "");
    lyricsService->state = LyricsService::State::notFound();
    vt.runPending();
    settle();
    view()->layout({960, 600});
    auto image = view()->render(1);
    ASSERT_TRUE(image);
    const auto dir = std::filesystem::path(VANTOR_BINARY_DIR) / "renders" / "lyrics-stage";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(view()->contentHost()->writePNG((dir / "window-placeholder.png").string()));
    // The placeholder shows in the middle in the caption colour, the stage is black elsewhere.
    const auto placeholder = view()->contentHost()->findText("No synced lyrics for this song");
    ASSERT_TRUE(placeholder);
    // The view is 600 high, so its middle is at 300; the tolerance leaves room for the height of
    // the text.
    EXPECT_NEAR(placeholder->frame.midY(), 300, 16);
    EXPECT_TRUE(view()->contentHost()->colorAt({20, 300}).isClose(platform::Color::black()));
    ASSERT_TRUE(view()->contentHost()->findText("A Song Title"));

    // The strip shows its dark glass, then fades away (0.4 s) once the chrome hides.
    const Rect strip = view()->stripFrame();
    // A point 6 in from the strip's left edge at half its height, meant to hit the glass and not a
    // button.
    const platform::Point glass{strip.minX() + 6, strip.midY()};
    EXPECT_FALSE(view()->contentHost()->colorAt(glass).isClose(platform::Color::black()));
    // Covers the two seconds until the strip hides and the 0.4 s of its fade, with a little to
    // spare.
    vt.advance(2.6);
    ASSERT_FALSE(view()->chromeVisible());
    ASSERT_TRUE(view()->contentHost()->writePNG((dir / "window-chrome-hidden.png").string()));
    EXPECT_TRUE(view()->contentHost()->colorAt(glass).isClose(platform::Color::black()));
    // And the window shows it so: the fade's last step reached it.
    auto shown = server->captureWindow(*window());
    ASSERT_TRUE(shown);
    // The capture is in pixels and the point in view points, so the point is scaled before the
    // pixel is read.
    const double scale = shown->width() / shown->size().width;
    const platform::Color onScreen = shown->pixel(int(glass.x * scale), int(glass.y * scale));
    EXPECT_TRUE(onScreen.isClose(platform::Color::black())) << onScreen.r << " " << onScreen.g << " " << onScreen.b;
}

}  // namespace lyrics_stage_test

namespace lyrics_stage_test {

// --- The status menu's item ---------------------------------------------------------------------

TEST_F(StageTest, TheStatusMenuItemFollowsTheStageAndTogglesIt) {
    makeStage();
    settings.setPresentation(P::window);
    // Made without a stage at first, to show that the menu copes until setLyricsStage is called.
    auto item = StatusItemController::make(service, registry, {}, server);
    EXPECT_FALSE(item->state().lyricsStageOpen) << "no stage: no item";
    item->setLyricsStage(stage);
    // Builds the titles from the item's state at each call, so a check after an action sees the
    // new state and no stored menu.
    auto titles = [&] { return StatusMenuPlan::titles(StatusMenuPlan::build(item->state())); };
    auto has = [](const std::vector<std::string>& list, const std::string& t) {
        return std::find(list.begin(), list.end(), t) != list.end();
    };
    EXPECT_TRUE(has(titles(), "Show Lyrics Stage"));

    // The real menu is built from the plan, so it has to be rebuilt after the stage was set before
    // it is opened.
    item->rebuild();
    server->popUpMenu(item->menu(), {200, 600});
    // Goes the way a user does, through the open menu. The action below goes straight to the item,
    // and both must toggle the same stage.
    ASSERT_TRUE(server->chooseMenuItem({"Show Lyrics Stage"}));
    vt.runPending();
    EXPECT_EQ(stage->state(), LyricsStageState::open(P::window));
    EXPECT_TRUE(has(titles(), "Close Lyrics Stage"));

    item->perform({StatusMenuAction::Kind::toggleLyricsStage});
    EXPECT_FALSE(stage->state().isOpen());
    EXPECT_TRUE(has(titles(), "Show Lyrics Stage"));

    // The feature is switched off after the stage was set, so the item has to ask the registry and
    // not just look whether it has a stage.
    registry->setEnabled(FeatureCatalog::lyricsStage, false);
    EXPECT_FALSE(item->state().lyricsStageOpen) << "the stage's feature off: no item";
}

}  // namespace lyrics_stage_test
