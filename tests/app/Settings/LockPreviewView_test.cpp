// The lock sounds section's buttons heard on a private sound server, and the lock-screen
// preview's engine on the headless window server with two screens, on the virtual
// clock: frames at most 30 a second and only while its page shows in a visible window, the
// stage kept across pauses, the watch generations, a move to the other screen, a new display and
// the desktop picture's late arrival.
#include <gtest/gtest.h>

#include "app/App/Preferences.h"
#include "app/Lock/LockSounds.h"
#include "app/Settings/LockScreenSections.h"
#include "app/LockStage/LockSettings.h"
#include "app/LockStage/LockStageModel.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Media/NowPlayingService.h"
#include "app/Settings/LockScreenPreview.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Settings/SettingsSearch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/RecordedSink.h"

namespace lockpreviewview_test {

using namespace tolvin;
using platform::HeadlessWindowServer;

// The two display ids; the left screen covers x from 0 to 1440 and the right one starts there, so
// a window's x decides which it is on.
constexpr std::uint32_t left = 1, right = 2;

// The preview, its scheduler and its windows run on the virtual clock and the headless server, so
// queued work waits until a test calls vt.runPending or vt.advance. Tests write to settings or
// nav, let the clock run, and then look at the preview's counters.
struct PreviewFixture : ::testing::Test {
    platform::VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<FrameScheduler> scheduler;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("lock.preview.view.test");
    LockSettings settings{defaults};
    std::shared_ptr<NowPlayingService> nothing = NowPlayingService::make(std::make_shared<Preferences>(defaults));
    std::shared_ptr<SettingsNavigator> nav =
        SettingsNavigator::make(SettingsSearchIndex::standard(), platform::UserDefaults::ephemeral("lock.preview.nav"));
    std::shared_ptr<platform::Window> window;
    int scenesMade = 0;
    // Each wallpaper load asked for, answered by the test.
    std::vector<std::function<void(const std::optional<StageWallpaper::Loaded>&)>> loads;

    // The server is installed before the scheduler and the window are made on it. The window spans
    // x from 100 to 1080, wholly on the left screen, and the page and windowShown are set by hand
    // because no real settings window does it here.
    void SetUp() override {
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, left, "Left", 60));
        server->addScreen(HeadlessWindowServer::makeScreen({1440, 0, 1512, 982}, right, "Right", 60));
        platform::WindowServer::install(server);
        FrameScheduler::Environment env;
        env.server = server;
        env.defaults = platform::UserDefaults::ephemeral("lock.preview.frames");
        env.clock = vt.sharedClock();
        env.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        scheduler = FrameScheduler::make(env);
        window = server->makeWindow({100, 100, 980, 700}, {platform::StyleMask::titled, false, "Settings"});
        window->orderFront();
        nav->setPage(SettingsPage::lockScreen);
        nav->windowShown.set(true);
        vt.runPending();
    }
    void TearDown() override {
        if (window) window->close();
        platform::WindowServer::install(nullptr);
    }
    std::shared_ptr<LockPreviewView> preview() {
        LockPreviewView::Environment env;
        env.scheduler = scheduler;
        env.navigator = nav;
        env.reduceMotion = [] { return false; };
        // The callback is only kept, so a test can answer it late, out of turn or with no picture.
        env.loadWallpaper = [this](const StageWallpaper::Screen&, auto done) { loads.push_back(std::move(done)); };
        LockSceneFactory factory = [this](bool sample) {
            // Counts scenes made, so a test can tell a stage fed again from one built again; the
            // empty renderer keeps drawing out of it.
            ++scenesMade;
            LyricsScene::Environment se;
            se.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
            return LyricsScene::make(nullptr, nullptr, FeatureCatalog::lockLyrics, sample, se);
        };
        return LockPreviewView::make(nothing, factory, LockPreviewDisplay::main(), settings, env);
    }
    // Frames delivered over `seconds` of the virtual clock.
    std::uint64_t framesOver(const LockPreviewView& p, double seconds) {
        const auto before = p.frames();
        vt.advance(seconds);
        return p.frames() - before;
    }
};

// The stage is built once and outlives the pauses until stop; the subscription and the watch come
// and go with the page and the window's visibility.
TEST_F(PreviewFixture, FramesRunAtThirtyOnlyWhileThePageShowsAndComingBackOnlyFeeds) {
    settings.setBackground(LockBackground::living);  // flows: frames go on
    auto p = preview();
    p->moveToWindow(window);
    EXPECT_FALSE(p->stage().model()) << "built after the commit, not during the update";
    vt.runPending();
    ASSERT_TRUE(p->stage().model());
    EXPECT_EQ(p->stage().source(), LockPreview::Source::sample);
    ASSERT_TRUE(p->subscription());
    EXPECT_EQ(p->subscription()->name, "lock-preview");
    EXPECT_EQ(p->subscription()->maxFPS(), 30);
    EXPECT_EQ(p->subscription()->role, FrameRole::interactive);
    EXPECT_EQ(p->subscription()->displayID, left);
    EXPECT_TRUE(p->flows());
    // Two seconds at 30 a second are 60 frames; the range from 56 to 61 leaves room for a late
    // start and one frame at the edge.
    const auto running = framesOver(*p, 2);
    EXPECT_GE(running, 56u);
    EXPECT_LE(running, 61u) << "capped at 30 a second on a 60 Hz screen";

    // Another page: no frames, no watch.
    const int watch = p->watch();
    nav->setPage(SettingsPage::general);
    vt.runPending();
    EXPECT_FALSE(p->subscription());
    EXPECT_FALSE(p->watching());
    // The generation number goes up when the watch is dropped, which lets a late callback from the
    // old one be told apart.
    EXPECT_GT(p->watch(), watch);
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
    EXPECT_EQ(framesOver(*p, 2), 0u);
    EXPECT_TRUE(p->stage().model()) << "the stage is kept";

    // Back: fed again and running, not rebuilt.
    nav->setPage(SettingsPage::lockScreen);
    vt.runPending();
    EXPECT_EQ(p->stage().builds(), 1);
    EXPECT_EQ(scenesMade, 1);
    EXPECT_TRUE(p->watching());
    EXPECT_GT(framesOver(*p, 1), 25u);

    // Covered, then hidden: paused; uncovered: running again.
    auto cover = server->makeWindow({0, 0, 1440, 900}, {platform::StyleMask::borderless, false, "Cover"});
    // The cover has the left screen's full size and is opaque, so no part of the settings window
    // beneath can be seen.
    cover->setOpaque(true);
    cover->orderFront();
    vt.runPending();
    EXPECT_FALSE(p->subscription());
    cover->close();
    vt.runPending();
    EXPECT_TRUE(p->subscription());
    window->orderOut();
    vt.runPending();
    EXPECT_EQ(framesOver(*p, 1), 0u);
    window->orderFront();
    vt.runPending();
    EXPECT_GT(framesOver(*p, 1), 25u);

    // A still background and the card step: frames stop once the one poke has been answered.
    settings.setBackground(LockBackground::blurred);
    vt.runPending();
    EXPECT_FALSE(p->flows());
    // Four seconds let the frames already owed run out, so the count that follows measures the
    // resting state.
    vt.advance(4);
    EXPECT_EQ(framesOver(*p, 2), 0u);

    p->stop();
    EXPECT_FALSE(p->stage().model());
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
}

TEST_F(PreviewFixture, AWatchOfAnOlderGenerationDoesNothing) {
    settings.setBackground(LockBackground::blurred);
    auto p = preview();
    p->moveToWindow(window);
    vt.runPending();
    ASSERT_TRUE(p->watching());
    // The count so far is the baseline: a retired watch that still reacted would raise it.
    const int handled = p->handled();

    // Hidden, then a change: the watch armed before the pause is retired.
    nav->setPage(SettingsPage::general);
    vt.runPending();
    // The setting changes at once while the preview's model stays on the card until the page shows
    // again.
    settings.setFlowStart(LockFlowStep::cover);
    vt.runPending();
    EXPECT_EQ(p->handled(), handled);
    EXPECT_EQ(p->stage().model()->logicalStep(), LockFlowStep::card) << "not moved while hidden";

    // Shown again: the sync applies it, and the new generation hears the next change.
    nav->setPage(SettingsPage::lockScreen);
    vt.runPending();
    EXPECT_EQ(p->stage().model()->logicalStep(), LockFlowStep::cover);
    // Taken after the sync, so that only the two later changes are counted, whatever the sync
    // itself added.
    const int synced = p->handled();
    settings.setFlowStart(LockFlowStep::card);
    vt.runPending();
    EXPECT_EQ(p->handled(), synced + 1) << "one change, one handling";
    EXPECT_EQ(p->stage().model()->logicalStep(), LockFlowStep::card);
    // Toggling the value, rather than setting a fixed one, makes sure there is a change to hear.
    settings.setShowClock(!settings.showClock());
    vt.runPending();
    EXPECT_EQ(p->handled(), synced + 2) << "re-armed after each change";
}

TEST_F(PreviewFixture, AnotherScreenResubscribesAndANewDisplayReroots) {
    settings.setBackground(LockBackground::living);
    auto p = preview();
    p->moveToWindow(window);
    vt.runPending();
    ASSERT_TRUE(p->subscription());
    const auto first = p->subscription();
    // From x 200 to 1180 the window is still on the left screen; at 1600 it is past 1440 and on
    // the right. Neither move is followed by vt.runPending, so the subscription has to change
    // within setFrame.
    window->setFrame({200, 120, 980, 700});
    EXPECT_EQ(p->subscription(), first) << "the same screen keeps its subscription";
    window->setFrame({1600, 100, 980, 700});
    ASSERT_TRUE(p->subscription());
    EXPECT_EQ(p->subscription()->displayID, right);
    EXPECT_EQ(scheduler->subscriptionCount(), 1u);

    const int revision = p->revision();
    p->setDisplay(p->display());
    EXPECT_EQ(p->revision(), revision) << "the same display changes nothing";
    server->replaceScreens({HeadlessWindowServer::makeScreen({0, 0, 1920, 1200}, left, "Left", 60),
                            HeadlessWindowServer::makeScreen({1920, 0, 1512, 982}, right, "Right", 60)});
    vt.runPending();
    // The size is the left screen's new one, although the window was last moved to the right
    // screen: what the preview pictures is separate from where its window is.
    EXPECT_EQ(p->display().size, (platform::Size{1920, 1200}));
    EXPECT_GT(p->revision(), revision);
    EXPECT_EQ(p->stage().builds(), 1) << "recreated in place, not rebuilt";
}

TEST_F(PreviewFixture, TheDesktopPictureArrivesOnlyForTheModelThatAskedAndStillLacksOne) {
    settings.setBackground(LockBackground::blurred);
    auto p = preview();
    p->moveToWindow(window);
    vt.runPending();
    ASSERT_EQ(loads.size(), 1u);
    StageWallpaper::Loaded picture;
    picture.id = 7;
    // The test answers the load itself; the model has a picture from here on, so going to living
    // and back finds nothing to ask for.
    loads[0](picture);
    ASSERT_TRUE(p->stage().model()->wallpaper());
    EXPECT_EQ(p->stage().model()->wallpaper()->id, 7u);
    settings.setBackground(LockBackground::living);
    settings.setBackground(LockBackground::blurred);
    vt.runPending();
    EXPECT_EQ(loads.size(), 1u) << "a model with a picture asks for none";

    // A model let go before its answer: the answer does nothing.
    p->stop();
    p->moveToWindow(window);
    vt.runPending();
    ASSERT_EQ(loads.size(), 2u);
    p->stop();
    p->moveToWindow(window);
    vt.runPending();
    // A third model has replaced the second before load 1 is answered, so a picture delivered to
    // whichever model is current would show up in the next check.
    loads[1](picture);
    EXPECT_FALSE(p->stage().model()->wallpaper());
    loads.back()(std::nullopt);
    EXPECT_FALSE(p->stage().model()->wallpaper()) << "no picture keeps none";
}

}  // namespace lockpreviewview_test

namespace locksoundssection_test {

using namespace tolvin;
using namespace platform::ui;

// The section's buttons on a private PulseAudio server: with the lock sounds switched off, each
// button is heard on the sink's monitor. (A second press restarting a sound is the player's own,
// shown with the sounds.)
class LockSoundsSectionOnServer : public testsupport::RecordedSink {
protected:
    void SetUp() override { startSink(); }
};

TEST_F(LockSoundsSectionOnServer, BothButtonsAreHeardWithTheSwitchOff) {
    if (IsSkipped() || HasFatalFailure()) return;
    platform::Sound::Options options;
    // Names the private server, so the sounds go to the recorded sink rather than the machine's
    // own output.
    options.server = server_->server();
    LockSounds sounds(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" / "Resources", options);
    ASSERT_TRUE(sounds.lockSound() && sounds.unlockSound());
    LockSettings settings(platform::UserDefaults::ephemeral("lock.sounds.section"));
    settings.setSounds(false);
    ViewHost h([&] { return LockSoundsSection(settings, sounds); }, platform::Size{560, 200});
    h.layout();
    for (const char* button : {"settings.lock.playLock", "settings.lock.playUnlock"}) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(h.performAccessibilityAction(button, AccessibilityAction::press));
        // The recording is read only after sound has begun, so the 0.3 seconds are not spent on
        // the silence before it.
        ASSERT_TRUE(recorder_->waitForSound());
        auto heard = recorder_->read(0.3);
        ASSERT_TRUE(heard);
        float peak = 0;
        // The loudest sample of either sign counts: a reading of -0.2 gives a peak of 0.2, above
        // the 0.05 asked for.
        for (float v : *heard) peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 0.05f);
    }
}

}  // namespace locksoundssection_test
