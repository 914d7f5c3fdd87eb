/*
 * Drives the controller from outside: each test sets up screens and the feature flag, starts the
 * controller, changes one input and moves virtual time until the change must have been noticed.
 * Inputs that are polled, such as players, artwork and the renderer's state, need a wait of
 * watchInterval plus watchTolerance, the longest one watch tick can take. Posted notifications
 * need runPending(), and taps need runTaps() after the tick that asked for them. Results are read
 * from the controller's own state, from the studio's frame counts and from the engine and tap
 * logs.
 */
#include <gtest/gtest.h>

#include "GlowControllerFixture.h"

namespace glow_controller_test {

using namespace glow_controller_fixture;
using namespace tolvin;
using platform::FakePowerSources;
using platform::HeadlessWindowServer;

// --- Surfaces ---------------------------------------------------------------------------------

TEST_F(GlowControllerTest, OneSurfacePerScreenWithItsShapeAndCap) {
    // Three refresh rates, so that the frame caps below have to be fitted to each screen by
    // itself; only the first screen has a notch and rounded corners.
    addScreen(kBuiltIn, 60, true, platform::VirtualNotch{200, 32});
    addScreen(kExternal, 120);
    addScreen(kThird, 144);
    enable();
    make();
    glow->start();
    calm();
    auto surfaces = glow->surfaces();
    ASSERT_EQ(surfaces.size(), 3u);
    EXPECT_EQ(surfaces[0].shape.cornerRadius, 10);
    EXPECT_EQ(surfaces[0].shape.notch.width, 200);
    EXPECT_EQ(surfaces[1].shape.cornerRadius, 0);
    EXPECT_EQ(surfaces[1].shape.notch.width, 0);
    // The name carries the display number, not the position in the list: the second surface is on
    // kExternal, which is 2.
    EXPECT_EQ(surfaces[1].subscription->name, "glow-2");
    for (auto& s : surfaces) EXPECT_TRUE(s.window->isVisible());

    // The cap: calm glows in a still style at 30, the runner and any beat at 60, evenly divided.
    struct Row {
        GlowStyle style;
        bool beat;
        int at60, at120, at144;
    };
    // The cap is the refresh rate over a whole number, taken so that it does not fall below the
    // wanted rate. At 144 Hz a wanted 30 gives 144 / 4 = 36, since 144 / 5 would be 28.8; a wanted
    // 60 gives 144 / 2 = 72. At 60 and 120 Hz both divide evenly.
    for (Row r : {Row{GlowStyle::edges, false, 30, 30, 36}, Row{GlowStyle::sides, false, 30, 30, 36},
                  Row{GlowStyle::runner, false, 60, 60, 72}, Row{GlowStyle::edges, true, 60, 60, 72}}) {
        SCOPED_TRACE(testing::Message() << glowstyle::rawValue(r.style) << " beat " << r.beat);
        // Only the last row needs consent, so the calm rows before it run without any.
        if (r.beat) glow->grantConsent();
        glow->update([&](GlowSettings& s) {
            s.style = r.style;
            s.mode = r.beat ? GlowMode::beat : GlowMode::calm;
        });
        playing = true;
        // Gives the frames time to run under the new settings; the cap is read only after that,
        // from a freshly fetched list.
        vt.advance(0.2);
        surfaces = glow->surfaces();
        EXPECT_EQ(surfaces[0].subscription->maxFPS(), r.at60);
        EXPECT_EQ(surfaces[1].subscription->maxFPS(), r.at120);
        EXPECT_EQ(surfaces[2].subscription->maxFPS(), r.at144);
    }
}

TEST_F(GlowControllerTest, ScreenChangesRebuildOnlyWhenTheScreensDiffer) {
    addScreen(kBuiltIn);
    enable();
    make();
    glow->start();
    // Holding the windows themselves lets the test compare identity: an equal list means that the
    // same objects are still in use.
    auto before = windows();
    ASSERT_EQ(before.size(), 1u);
    platform::NotificationCenter::defaultCenter().post(platform::screenParametersDidChangeNotification);
    vt.runPending();
    EXPECT_EQ(windows(), before) << "same screens: nothing rebuilt";

    // addScreen runs the pending work itself, so the count can be checked right after it.
    // removeScreen below goes straight to the server and needs runPending().
    addScreen(kExternal, 120);
    EXPECT_EQ(glow->desktopCount(), 2u);
    // The first screen did not change, yet it gets a new window too: a difference anywhere
    // replaces the whole set, and the old window must be hidden.
    EXPECT_NE(windows()[0], before[0]);
    EXPECT_FALSE(before[0]->isVisible());
    server->removeScreen(kExternal);
    vt.runPending();
    EXPECT_EQ(glow->desktopCount(), 1u);
}

TEST_F(GlowControllerTest, WithoutACompositorNoSurfaceAndAClearReason) {
    addScreen(kBuiltIn);
    server->setHasCompositor(false);
    enable();
    make();
    glow->start();
    EXPECT_EQ(glow->desktopCount(), 0u);
    // Not one panel was asked for: the compositor is checked before any window is made, not after
    // a failed attempt.
    EXPECT_EQ(studio.made, 0);
    EXPECT_EQ(glow->lastError(), "The glow needs a compositing window manager.");

    // The compositor coming back is enough: surfaces appear and the error goes away with no new
    // start() and no watch tick.
    server->setHasCompositor(true);
    vt.runPending();
    EXPECT_EQ(glow->desktopCount(), 1u);
    EXPECT_EQ(glow->lastError(), std::nullopt);

    // Keeps the window alive past its surface, so that it can be shown to be hidden and not just
    // forgotten.
    auto shown = windows();
    server->setHasCompositor(false);
    vt.runPending();
    EXPECT_EQ(glow->desktopCount(), 0u);
    EXPECT_FALSE(shown[0]->isVisible());
    EXPECT_EQ(glow->lastError(), "The glow needs a compositing window manager.");
}

// Pending is a state to wait out, so it leaves no error, and the watch tick looks again without
// help from outside. Unavailable is reported at start.
TEST_F(GlowControllerTest, APendingPipelineWaitsQuietlyAndAMissingDeviceSaysSo) {
    addScreen(kBuiltIn);
    enable();
    renderer = GlowRenderer::Availability::pending;
    make();
    glow->start();
    EXPECT_EQ(glow->desktopCount(), 0u);
    EXPECT_EQ(glow->lastError(), std::nullopt);
    renderer = GlowRenderer::Availability::ready;
    vt.advance(GlowController::watchInterval + GlowController::watchTolerance);
    EXPECT_EQ(glow->desktopCount(), 1u);

    glow->stop();
    renderer = GlowRenderer::Availability::unavailable;
    glow->start();
    EXPECT_EQ(glow->desktopCount(), 0u);
    EXPECT_EQ(glow->lastError(), "Vulkan is unavailable");
}

// --- Switching and lock -------------------------------------------------------------------------

TEST_F(GlowControllerTest, SwitchingOffFadesThenTearsDown) {
    // Two screens, so that the count shows all surfaces staying through the fade and all going
    // together afterwards.
    addScreen(kBuiltIn);
    addScreen(kExternal);
    enable();
    make();
    glow->start();
    calm();
    playing = true;
    // One second is enough for the light to come up fully. Without that the fade below would start
    // from a half-lit glow and prove little.
    vt.advance(1.0);
    ASSERT_GT(studio.drawn[kBuiltIn], 0);
    ASSERT_GT(glow->lastLook()->presence, 0.99);

    glow->setEnabled(false);
    EXPECT_FALSE(glow->isEnabled());
    EXPECT_EQ(glow->desktopCount(), 2u) << "the windows stay while the glow fades";
    EXPECT_TRUE(glow->isWatching());
    // The fade has to finish first, and then it takes a watch tick to notice and tear down, so the
    // wait is the sum of both. The fade's length is read from an envelope rather than written out,
    // so the test follows it if it changes.
    vt.advance(GlowEnvelope(0.5).fadeOut + GlowController::watchInterval + GlowController::watchTolerance);
    EXPECT_EQ(glow->desktopCount(), 0u);
    EXPECT_FALSE(glow->isWatching());
    EXPECT_FALSE(glow->hasEngine());
    // The last look outlives the windows and shows how faint the glow was when it went.
    EXPECT_LT(glow->lastLook()->presence, 0.05) << "the last frames fade out";

    // Switched on again and off before anything was heard: gone at the next watch tick.
    playing = false;
    glow->setEnabled(true);
    EXPECT_EQ(glow->desktopCount(), 2u);
    glow->setEnabled(false);
    vt.advance(GlowController::watchInterval + GlowController::watchTolerance);
    EXPECT_EQ(glow->desktopCount(), 0u);
}

// A surface that already shows nothing is not drawn again while there is still nothing to show:
// no drawable, no shading, no present, however the frames keep coming (a colour fade, a wake).
TEST_F(GlowControllerTest, NothingToShowIsDrawnOnceThenSkipped) {
    // The counts are taken at three points: lit while music plays, faded after it stops, and again
    // after a cover change that must add nothing.
    addScreen(kBuiltIn);
    enable();
    make();
    glow->start();
    calm();
    playing = true;
    vt.advance(1.0);
    const int lit = studio.drawn[kBuiltIn];
    // The calm breath moves slowly: frames in which no pixel would move by a step are not drawn.
    ASSERT_GT(lit, 5);
    // Drawn and skipped frames together show that the frame loop really ran. At a cap of 30 a
    // second gives about 30 frames, so more than 20 is a margin, while the drawn ones alone may be
    // far fewer.
    ASSERT_GT(lit + glow->framesUnchanged(), 20);
    EXPECT_GT(studio.last[kBuiltIn].presence, 0.99f);

    // The music stops: the light fades out frame by frame, then one clear frame goes up.
    playing = false;
    vt.advance(GlowEnvelope(0.5).fadeOut + 0.2);
    const int faded = studio.drawn[kBuiltIn];
    EXPECT_GT(faded, lit + 20) << "the fade is drawn";
    // Compared with exactly 0, not with a small bound: a faint last frame would stay on the
    // screen, since nothing is drawn after it.
    EXPECT_EQ(studio.last[kBuiltIn].presence, 0.0f) << "the last frame drawn is clear";

    // Frames keep coming for a cover's colour fade: none of them is drawn.
    artwork = platform::Image::filled(8, 8, platform::Color::white());
    vt.advance(GlowController::watchInterval + GlowController::watchTolerance);
    // Without this check the next one could pass for the wrong reason, with no new cover and so no
    // colour fade to bring frames.
    ASSERT_EQ(coversProcessed, 1);
    vt.advance(1.0);
    EXPECT_EQ(studio.drawn[kBuiltIn], faded);

    // Music again: drawn at once.
    playing = true;
    vt.advance(GlowController::watchInterval + GlowController::watchTolerance);
    EXPECT_GT(studio.drawn[kBuiltIn], faded + 10);
    EXPECT_GT(studio.last[kBuiltIn].presence, 0.99f);
}

// Lock screen surfaces need both the setting and a working lock space; each row but the first
// takes one of the two away. The desktop windows are hidden on lock in all three cases.
TEST_F(GlowControllerTest, LockScreenSurfaces) {
    struct Row {
        const char* name;
        bool onLockScreen, space;
        std::size_t lockSurfaces;
    };
    for (Row r : {Row{"on, with space", true, true, 2}, Row{"off", false, true, 0}, Row{"on, no space", true, false, 0}}) {
        SCOPED_TRACE(r.name);
        // The previous row's controller goes before the screens and the lock state are set up
        // again, so it cannot react to them.
        glow.reset();
        locked = false;
        addScreen(kBuiltIn);
        addScreen(kExternal);
        enable();
        make(r.space);
        glow->start();
        glow->update([&](GlowSettings& s) { s.onLockScreen = r.onLockScreen; });
        // Kept to show after unlocking that these very windows return, which a matching count
        // alone would not prove.
        auto desktop = windows();
        ASSERT_EQ(desktop.size(), 2u);

        // Set before the notification is posted: the controller asks isLocked for the state, so
        // the other order could make it read the old value.
        locked = true;
        platform::NotificationCenter::defaultCenter().post(LockWindowController::lockStateDidChange);
        vt.runPending();
        for (auto& w : desktop) EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(glow->lockCount(), r.lockSurfaces);
        for (auto& s : glow->surfaces())
            if (s.onLock) {
                EXPECT_EQ(s.window->level(), GlowWindow::lockScreenLevel);
                EXPECT_TRUE(s.window->isVisible());
                // Desktop windows are hidden at this point, and frames for a lock surface are not
                // tied to the tracking of its window.
                EXPECT_FALSE(s.subscription->tracksWindow);
            }
        // A presented stage raises what exists without making more.
        const int made = studio.made;
        platform::NotificationCenter::defaultCenter().post(LockWindowController::stageDidPresent);
        vt.runPending();
        EXPECT_EQ(studio.made, made);

        locked = false;
        platform::NotificationCenter::defaultCenter().post(LockWindowController::lockStateDidChange);
        vt.runPending();
        EXPECT_EQ(glow->lockCount(), 0u);
        EXPECT_EQ(windows(), desktop) << "the kept desktop windows come back";
        for (auto& w : desktop) EXPECT_TRUE(w->isVisible());
        // Stopping first and removing both screens lets the next row add the same numbers to an
        // empty server.
        glow->stop();
        server->removeScreen(kBuiltIn);
        server->removeScreen(kExternal);
        vt.runPending();
    }
}

// --- Settings, flash, demo ---------------------------------------------------------------------

TEST_F(GlowControllerTest, SettingsWriteOnlyWhatChangedAndRetuneTheMotion) {
    // Covers both directions of a settings change: what reaches the stored defaults, and what
    // reaches the envelope, the swell and the runner's clock.
    addScreen(kBuiltIn);
    enable();
    make();
    glow->start();
    glow->update([](GlowSettings& s) { s.motion = 1.0; });
    EXPECT_EQ(defaults->object(GlowSettings::Key::motion), platform::PlistValue(1.0));
    EXPECT_FALSE(defaults->object(GlowSettings::Key::style).has_value()) << "unchanged keys are not written";
    // More motion means shorter times: the decay is 0.18 at motion 1, against 0.42 at motion 0
    // further down.
    EXPECT_NEAR(glow->envelope().decay, 0.18, 1e-12);
    EXPECT_NEAR(glow->runnerSwell().release, 0.30, 1e-12);
    EXPECT_NEAR(glow->runnerClock().targetSpeed(), RunnerMotion::lapsPerSecond(1.0), 1e-12);

    // A motion below 0 counts as 0.
    glow->update([](GlowSettings& s) { s.motion = -0.5; });
    EXPECT_NEAR(glow->envelope().decay, 0.42, 1e-12);

    // Equal settings: nothing written, nothing applied.
    defaults->set(GlowSettings::Key::motion, platform::PlistValue(0.25));
    glow->update([](GlowSettings&) {});
    EXPECT_EQ(defaults->object(GlowSettings::Key::motion), platform::PlistValue(0.25));
}

// The first flash comes before the feature is enabled and the controller started, to show that it
// has no effect then.
TEST_F(GlowControllerTest, FlashShowsTheStyleForAMomentAndRestarts) {
    addScreen(kBuiltIn);
    make();
    glow->flashStyle();
    EXPECT_EQ(glow->demoBPM(), std::nullopt) << "switched off: nothing";
    enable();
    glow->setEnabled(true);
    glow->start();
    glow->flashStyle();
    EXPECT_EQ(glow->demoBPM(), 116.0);
    EXPECT_EQ(engine->calls.back(), "demo 116");
    // Counted from the first flash, the second comes at 2.0 s and the check at 4.0 s, when the
    // first 2.5 s would be long over but only 2.0 s of the second have passed. At 4.6 s the second
    // has had 2.6 s and is over.
    vt.advance(2.0);
    glow->flashStyle();
    vt.advance(2.0);
    EXPECT_EQ(glow->demoBPM(), 116.0) << "the second flash restarted the 2.5 s";
    vt.advance(0.6);
    EXPECT_EQ(glow->demoBPM(), std::nullopt);
    EXPECT_EQ(engine->calls.back(), "demo off");
}

// --- Listening -----------------------------------------------------------------------------------

TEST_F(GlowControllerTest, HearingFollowsConsentPlayersAndSound) {
    addScreen(kBuiltIn);
    enable();
    make();
    EXPECT_EQ(glow->hearing(), GlowHearing::notAsked);
    glow->start();
    const double tick = GlowController::watchInterval + GlowController::watchTolerance;
    players = {{7, "org.mpris.MediaPlayer2.mpv", true}};

    glow->grantConsent();
    EXPECT_EQ(glow->hearing(), GlowHearing::waiting);
    vt.advance(tick);
    // The tick has only asked for a tap; its start sits in the fixture's queue, so the controller
    // is between states until runTaps().
    EXPECT_TRUE(glow->tapStarting());
    runTaps();
    EXPECT_EQ(glow->hearing(), GlowHearing::listening);
    EXPECT_EQ(taps.started.back(), (std::vector<std::uint32_t>{7}));
    // The engine is started with the rate the tap reports, which is known only once the tap runs.
    EXPECT_EQ(engine->calls.back(), "start 44100");

    // A running tap alone means listening; it takes a recent non-zero sample, here one from this
    // very moment, to count as hearing.
    engine->fixed.lastNonZero = vt.clock().mediaTime();
    vt.advance(tick);
    EXPECT_EQ(glow->hearing(), GlowHearing::hearing);

    // A second player (not playing) restarts the tap for the new list.
    players.push_back({9, "org.mpris.MediaPlayer2.other", false});
    // The new player is not playing and is tapped all the same: the list holds each known player,
    // while playing only decides whether a tap runs at all.
    vt.advance(tick);
    runTaps();
    EXPECT_EQ(taps.started.back(), (std::vector<std::uint32_t>{7, 9}));

    // Pausing the only playing player stops the tap; resuming starts a new one.
    players[0].isPlaying = false;
    // The restart for the second player has already stopped a tap, so the count is compared with
    // its value here.
    const int stopped = taps.stopped;
    vt.advance(tick);
    runTaps();
    EXPECT_FALSE(glow->tapRunning());
    EXPECT_EQ(taps.stopped, stopped + 1);
    EXPECT_EQ(glow->hearing(), GlowHearing::waiting);
    players[0].isPlaying = true;
    vt.advance(tick);
    runTaps();
    EXPECT_TRUE(glow->tapRunning());

    // Silence for more than 6 s while a player plays: cannot hear, and that survives a pause.
    engine->fixed.lastNonZero.reset();
    // This relies on six ticks adding up to more than 6 s; a shorter watchInterval would need more
    // of them.
    vt.advance(6 * tick);
    EXPECT_EQ(glow->hearing(), GlowHearing::cannotHear);
    players[0].isPlaying = false;
    vt.advance(tick);
    // The pause earlier in this test led to waiting. After cannotHear the same pause must not hide
    // the problem; only retry() clears it here.
    EXPECT_EQ(glow->hearing(), GlowHearing::cannotHear);
    glow->retry();
    EXPECT_EQ(glow->hearing(), GlowHearing::waiting);
}

// Follows three tap starts that do not go the plain way: one that throws, one that is overtaken
// before it runs, and one for the whole computer.
TEST_F(GlowControllerTest, FailedStartsAreRetriedAndLateResultsDiscarded) {
    addScreen(kBuiltIn);
    enable();
    make();
    glow->start();
    glow->grantConsent();
    const double tick = GlowController::watchInterval + GlowController::watchTolerance;
    players = {{7, "org.mpris.MediaPlayer2.mpv", true}};

    taps.failWith = "Connection refused";
    vt.advance(tick);
    // The exception is thrown while the queue's work runs, and its text comes back to the main
    // loop as lastError, which is why runTaps() also runs the pending posts.
    runTaps();
    EXPECT_EQ(glow->hearing(), GlowHearing::failed);
    EXPECT_EQ(glow->lastError(), "Connection refused");
    EXPECT_TRUE(glow->tappedProcesses().empty());
    taps.failWith.reset();
    // No retry() is needed after a failure: the next tick tries again by itself, and success
    // clears the old error.
    vt.advance(tick);
    runTaps();
    EXPECT_EQ(glow->hearing(), GlowHearing::listening);
    EXPECT_EQ(glow->lastError(), std::nullopt);

    // A start overtaken by a stop: its tap is stopped on the queue and nothing else changes.
    const int stopped = taps.stopped;
    glow->update([](GlowSettings& s) { s.wholeMac = true; });  // stops the running tap
    vt.advance(tick);
    ASSERT_TRUE(glow->tapStarting());
    // Called while the new start is still queued. When runTaps() gets to it, its result belongs to
    // a request that no longer counts, so the tap has to be stopped again instead of becoming the
    // running one.
    glow->retry();
    runTaps();
    EXPECT_FALSE(glow->tapRunning());
    // One stop comes from the switch to the whole computer, which ended the tap for player 7, the
    // other from the overtaken start. A total of + 1 would mean a tap left running with no owner.
    EXPECT_EQ(taps.stopped, stopped + 2) << "the running tap and the overtaken one";
    EXPECT_EQ(glow->hearing(), GlowHearing::waiting);

    // Whole computer: a tap runs with no player playing, for no process in particular.
    players.clear();
    vt.advance(tick);
    runTaps();
    EXPECT_TRUE(glow->tapRunning());
    EXPECT_TRUE(taps.started.back().empty());
    EXPECT_TRUE(taps.wholeComputer.back());
}

// --- Frame loop ----------------------------------------------------------------------------------

TEST_F(GlowControllerTest, TwoBeatsBetweenFramesCountAsOneAndNothingReachesTheFeedWhileFading) {
    addScreen(kBuiltIn);
    enable();
    make();
    glow->start();
    glow->grantConsent();
    glow->demo(120);  // the beat path without a tap
    engine->fixed.isSilent = false;
    engine->fixed.level = 0.6;
    engine->fixed.tempo = 119.5;
    vt.advance(0.1);
    EXPECT_EQ(glow->tempo(), 120);
    // Both beats arrive before a single frame's step, so the frame sees the count jump by two. It
    // must add one beat to the swell, not two at the same moment.
    engine->fixed.beatCount += 2;
    engine->fixed.lastBeatStrength = 1;
    vt.advance(1.0 / 60);
    EXPECT_EQ(glow->runnerSwell().beats().size(), 1u);
    ASSERT_TRUE(glow->envelope().lastBeat().has_value());
    const double beatAt = feed.lastBeat;
    // Envelope and feed have to carry the same time for the beat, or what follows the feed would
    // run apart from the glow.
    EXPECT_EQ(*glow->envelope().lastBeat(), beatAt);

    // With the demo off and the glow switched off, frames go on for the fade while the engine
    // still reports sound at 0.6. The feed must keep its last values all the same.
    glow->demo(std::nullopt);
    glow->setEnabled(false);
    const double level = feed.level;
    vt.advance(0.5);
    EXPECT_EQ(feed.lastBeat, beatAt);
    EXPECT_EQ(feed.level, level);
}

// A beat found between two ticks is drawn at once on every surface whose frames run, and the
// tick that follows within the period draws nothing more; a surface whose frames stopped waits.
TEST_F(GlowControllerTest, ABeatIsDrawnAtOnceWhereFramesRunAndAddsNoFrame) {
    addScreen(kBuiltIn);
    addScreen(kExternal);
    enable();
    make();
    glow->start();
    glow->demo(120);
    ASSERT_TRUE(engineBeat);
    engine->fixed.isSilent = false;
    engine->fixed.level = 0.6;
    // Six periods at 60 Hz, so the frames are running on both screens before the beat comes.
    vt.advance(0.1);
    vt.advance(0.004);  // just after a tick
    // A copy, so that later counts can be compared for each display.
    const auto drawn = studio.drawn;
    const double pulse = studio.last[kBuiltIn].diduv;
    // The count is raised before the callback is called by hand, because the callback carries no
    // data: the controller has to read the beat from the signal.
    engine->fixed.beatCount += 1;
    engine->fixed.lastBeatStrength = 1;
    engineBeat();
    // Counts surfaces, not beats: one beat drawn on two screens makes 2.
    EXPECT_EQ(glow->beatFrames(), 2);
    EXPECT_EQ(studio.drawn[kBuiltIn], drawn.at(kBuiltIn) + 1);
    EXPECT_EQ(studio.drawn[kExternal], drawn.at(kExternal) + 1);
    EXPECT_GT(studio.last[kBuiltIn].diduv, pulse + 0.1f);
    EXPECT_EQ(glow->runnerSwell().beats().size(), 1u);
    // The beat was drawn about 4 ms after a tick, so the next tick comes some 12.7 ms later,
    // inside the 16.7 ms period, and is skipped. The one after it, about 29 ms after the beat,
    // draws again. The beat thus moves a frame forward and does not add one.
    vt.advance(1.0 / 60);
    EXPECT_EQ(studio.drawn[kBuiltIn], drawn.at(kBuiltIn) + 1) << "the next tick drew within the period";
    vt.advance(1.0 / 60);
    EXPECT_EQ(studio.drawn[kBuiltIn], drawn.at(kBuiltIn) + 2);
    EXPECT_EQ(glow->runnerSwell().beats().size(), 1u) << "the tick counted the beat again";

    // Silence: the frames stop, and a beat then waits for them to run again.
    engine->fixed.isSilent = true;
    engine->fixed.level = 0;
    // Long enough for the glow to fade and the frames to stop; the further second below checks
    // that they really have.
    vt.advance(6);
    const auto quiet = studio.drawn;
    vt.advance(1);
    ASSERT_EQ(studio.drawn, quiet) << "the frames still run";
    engine->fixed.beatCount += 1;
    engineBeat();
    EXPECT_EQ(studio.drawn, quiet);
    EXPECT_EQ(glow->beatFrames(), 2);
}

// Two halves: a cover is processed once however often it is polled, and turning cover colours off
// blends to the user's own colours over time instead of jumping.
TEST_F(GlowControllerTest, CoverColoursAreProcessedOnceAndFadeOnASourceSwitch) {
    addScreen(kBuiltIn);
    enable();
    make();
    glow->start();
    calm();
    playing = true;
    artwork = platform::Image::filled(8, 8, platform::Color::white());
    vt.advance(GlowController::watchInterval + 0.6);
    EXPECT_EQ(coversProcessed, 1);
    ASSERT_TRUE(glow->cover().has_value());
    // Three more ticks look at the artwork while it is still the same image object.
    vt.advance(3 * GlowController::watchInterval);
    EXPECT_EQ(coversProcessed, 1) << "the same artwork is not processed again";

    // Copied out, because the shown colours move on during the fade and the starting pair is
    // needed for comparison.
    const auto coverPair = *glow->shownColours();
    glow->update([](GlowSettings& s) { s.useCoverColors = false; });
    vt.advance(0.5);
    // Half a second after the switch the colour matches neither end; a second later it must equal
    // the own colours exactly, so the fade has to end and not just come close.
    const auto mid = *glow->shownColours();
    const auto own = glow->settings().colors(std::nullopt);
    EXPECT_NE(mid.first, coverPair.first);
    EXPECT_NE(mid.first, own.first) << "half way: a mix";
    vt.advance(1.0);
    EXPECT_EQ(*glow->shownColours(), own);
}

// Smoothing steps by fixed fractions per listening call: the screens' number and rate must not
// change how fast the level and the beat feed move.
TEST_F(GlowControllerTest, SmoothingDoesNotDependOnTheScreens) {
    struct Row {
        const char* name;
        std::vector<int> rates;
    };
    struct End {
        double level, runner, feed;
    };
    std::vector<End> ends;
    // The first row is the yardstick; the others add screens or double the rate, either of which
    // would speed the smoothing up if it stepped once per drawn frame.
    for (Row r : {Row{"one", {60}}, Row{"two", {60, 60}}, Row{"three", {60, 60, 60}}, Row{"one at 120", {120}}}) {
        SCOPED_TRACE(r.name);
        // The old controller goes before the feed is cleared, since it writes to that same object.
        glow.reset();
        feed = BeatDiduv{};
        // Clears all three numbers, whichever of them the previous row had added.
        for (std::uint32_t n = 1; n <= 3; ++n) server->removeScreen(n);
        for (std::size_t i = 0; i < r.rates.size(); ++i) addScreen(std::uint32_t(i + 1), r.rates[i]);
        enable();
        make();
        glow->start();
        glow->demo(120);
        const double t0 = vt.clock().mediaTime();
        // The signal depends only on the virtual time since the demo began, so each row hears the
        // same music however often it asks.
        engine->script = [this, t0] {
            const double t = vt.clock().mediaTime() - t0;
            GlowSignal s;
            s.isSilent = false;
            s.level = t < 1.8 ? 0.9 : 0.1;  // caught mid-fall at the end
            // A beat each half second: the count goes from 0 to 1 at 0.5 s and reaches 3 at 1.5 s.
            s.beatCount = std::int64_t(t / 0.5);
            s.lastBeatStrength = 0.8;
            return s;
        };
        vt.advance(2.0);
        ends.push_back({glow->envelope().smoothedLevel(), glow->runnerLevel().value(), feed.level});
        // Two seconds at 60 listens a second make 120. Listening on each frame of each screen
        // would give about 360 with three screens and 240 with one at 120 Hz.
        EXPECT_NEAR(double(glow->listens()), 120.0, 3.0);
        glow->stop();
    }
    for (std::size_t i = 1; i < ends.size(); ++i) {
        SCOPED_TRACE(i);
        // The allowance is 1 % of the one-screen value. With the level still falling at the end,
        // extra or missing steps show up as a difference here; a settled level would hide them.
        EXPECT_NEAR(ends[i].level, ends[0].level, 0.01 * ends[0].level);
        EXPECT_NEAR(ends[i].runner, ends[0].runner, 0.01 * ends[0].runner);
        EXPECT_NEAR(ends[i].feed, ends[0].feed, 0.01 * ends[0].feed);
    }
}

}  // namespace glow_controller_test
