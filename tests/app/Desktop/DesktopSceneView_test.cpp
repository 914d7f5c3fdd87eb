// The desktop scene's view on the headless window server, on the virtual clock, drawing with the
// real device (lavapipe here).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/Desktop/DesktopSceneView.h"
#include "app/Rendering/ShaderLibrary.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"

namespace desktop_view_test {

using namespace tolvin;
using platform::HeadlessWindowServer;
using Change = DesktopSceneCover::Change;
using Input = DesktopSceneCover::Input;

// Checks how a scene view gets frames, spends them and stops asking for them. A test makes a view
// through the fixture, moves it into the shared window, changes the inputs or calls the view, then
// turns the virtual clock with run() and reads frame counts, subscription, motion and outline. The
// scheduler, the renderer and the window are shared by the views of one test, so a view is stopped
// before another takes the window. A change to the inputs must be followed by poke(), which makes
// the view look at them again.
constexpr std::uint32_t left = 1, right = 2;

struct ViewFixture : ::testing::Test {
    platform::VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<FrameScheduler> scheduler;
    std::shared_ptr<DesktopSceneRenderer> renderer;
    std::shared_ptr<platform::Window> window;
    // Views read this through a closure, so a test edits it in place and then pokes the view; the
    // start motion is computed separately from the value at that moment.
    DesktopMotion::Inputs inputs{false, 0.3, false, true};
    int gone = 0;
    std::vector<std::shared_ptr<DesktopSceneView>> views;

    void SetUp() override {
        // Set before ShaderLibrary is asked for its library further down, since the renderer is
        // built from what is found there.
        ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" /
                                                      "Resources");
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, left, "Left", 60));
        server->addScreen(HeadlessWindowServer::makeScreen({1440, 0, 1512, 982}, right, "Right", 120));
        platform::WindowServer::install(server);
        FrameScheduler::Environment env;
        env.server = server;
        env.defaults = platform::UserDefaults::ephemeral("test.desktop.view");
        env.clock = vt.sharedClock();
        env.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        scheduler = FrameScheduler::make(env);
        renderer = DesktopSceneRenderer::make(ShaderLibrary::device(), ShaderLibrary::library());
        ASSERT_TRUE(renderer);
        // Spans x 800 to 1180, so it lies wholly on the left, 60 Hz screen.
        window = server->makeWindow({800, 100, 380, 312}, {platform::StyleMask::borderless, false, "Scene"});
        window->orderFront();
        vt.runPending();
    }
    void TearDown() override {
        // Frames still waiting for their refresh on the virtual clock are shown before the views go.
        for (auto& v : views) v->stop();
        // Six refreshes at 60 Hz, enough virtual time for frames already queued to reach their
        // turn before the wait below blocks on them.
        vt.advance(0.1);
        for (auto& v : views) v->layer()->waitForPresentations();
        views.clear();
        if (window) window->close();
        platform::WindowServer::install(nullptr);
        ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
    }
    // At the style's size, or (what the frame loop's tests need, and cheaper) a small one.
    std::shared_ptr<DesktopSceneView> view(DesktopSceneStyle style, DesktopMotion motion, bool fullSize = false) {
        DesktopSceneView::Environment env;
        env.scheduler = scheduler;
        env.clock = vt.sharedClock();
        env.renderer = [this] { return renderer; };
        // The closure returns the fixture's inputs as they are when it is called, while the motion
        // is handed over as a finished value.
        auto v = DesktopSceneView::make(style, std::move(motion), [this] { return inputs; }, env);
        v->onGone = [this] { ++gone; };
        v->setFrameSize(fullSize ? DesktopSceneStyles::windowSize(style) : Size{48, 40});
        views.push_back(v);
        return v;
    }
    // Runs the frame clock for a while. After each tick the test waits for what a real refresh
    // interval gives the device: the frame's command buffer completed (its count back on the main
    // loop) and every frame meant for a refresh up to now shown.
    void run(double seconds, const std::shared_ptr<DesktopSceneView>& v) {
        // The small tolerance absorbs rounding in the repeated addition of 1/60. Without it a run
        // of half a second could take 31 ticks instead of 30 and upset the frame counts.
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
            vt.advance(1.0 / 60);
            // Measured on the real clock, because the device works in real time while the virtual
            // clock stands still inside the loop.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (true) {
                // Must run on each pass: the completion count comes back through the main loop, so
                // inFlight() could not fall to zero without it.
                vt.runPending();
                // Frames meant for a later refresh may stay waiting, since they cannot be shown
                // until the clock moves again. Waiting for none at all would run into the time
                // limit.
                if (renderer->inFlight() == 0 && v->waiting() <= v->framesDueAfter(now())) break;
                // A failed assertion returns from run() only; the test that called it carries on
                // with its next line.
                ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the device never finished a frame";
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    }
    double now() { return vt.sharedClock()->mediaTime(); }
};

// Scales 8-bit channels to the range 0 to 1, so 200 becomes about 0.784.
platform::ImageRef plain(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return platform::Image::filled(64, 64, platform::Color(r / 255.0, g / 255.0, b / 255.0));
}

TEST_F(ViewFixture, ASettledSceneDrawsOnceThenIdlesUntilForced) {
    auto v = view(DesktopSceneStyle::turntable, DesktopMotion::settledFor(inputs), true);
    v->moveToWindow(window);
    ASSERT_TRUE(v->subscription());
    EXPECT_EQ(v->subscription()->name, "desktop-scene");
    EXPECT_EQ(v->subscription()->role, FrameRole::desktop);
    EXPECT_EQ(v->subscription()->maxFPS(), 60);
    // Pixels, not points: twice the window's 380 by 312.
    EXPECT_EQ(v->layer()->drawableSize(), (std::pair<std::int32_t, std::int32_t>{760, 624}));
    run(1, v);
    EXPECT_EQ(v->framesDrawn(), 1);
    EXPECT_TRUE(v->settledOnScreen());
    EXPECT_FALSE(v->lastTimestamp());
    v->poke(false);  // nothing moves: no frame
    run(0.5, v);
    EXPECT_EQ(v->framesDrawn(), 1);
    // A forced poke draws even though nothing moves, and exactly one frame comes of it: the count
    // goes from 1 to 2 and stays there for the half second.
    v->poke(true);
    run(0.5, v);
    EXPECT_EQ(v->framesDrawn(), 2);
    EXPECT_FALSE(v->hitTest({100, 100}));
    v->stop();
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
}

// The window is told what the object covers (its shape without a compositor): the sleeve's
// record joins the jacket once it is out, and a new style brings its own outline.
TEST_F(ViewFixture, TheWindowsOutlineFollowsTheObjectAndItsStyle) {
    const Size size = DesktopSceneStyles::windowSize(DesktopSceneStyle::sleeve);
    // A window without an outline counts as covering nothing, so the positive checks also prove
    // that an outline was set.
    auto covers = [&](Point p) {
        const auto& outline = window->outline();
        return outline && std::any_of(outline->begin(), outline->end(), [&](const Rect& r) { return r.contains(p); });
    };
    // Three points on one row, so only x tells them apart: left of the object, on the jacket, and
    // where the record lies once it is out.
    const Point jacket{100, 138}, recordOut{300, 138}, margin{20, 138};
    auto paused = view(DesktopSceneStyle::sleeve, DesktopMotion::settledFor(inputs), true);
    paused->moveToWindow(window);
    EXPECT_EQ(window->outline(), DesktopSceneStyles::outline(DesktopSceneStyle::sleeve, size, 0));
    EXPECT_TRUE(covers(jacket));
    EXPECT_FALSE(covers(recordOut));
    EXPECT_FALSE(covers(margin));
    // The next view moves into the same window, so this one is stopped first.
    paused->stop();

    // A copy for the start motion alone. The fixture's inputs stay paused, and no run() follows,
    // so the outline checked is that of the playing pose the view began with.
    DesktopMotion::Inputs playing = inputs;
    playing.isPlaying = true;
    auto out = view(DesktopSceneStyle::sleeve, DesktopMotion::settledFor(playing), true);
    out->moveToWindow(window);
    EXPECT_TRUE(covers(jacket));
    EXPECT_TRUE(covers(recordOut));
    out->restyle(DesktopSceneStyle::aura);
    // Measured at the sleeve's size, because the view's frame was set for that style and the test
    // does not resize it after the change.
    EXPECT_EQ(window->outline(), DesktopSceneStyles::outline(DesktopSceneStyle::aura, size, 0));
}

TEST_F(ViewFixture, PlayingTurnsUntilPausedThenSettles) {
    auto v = view(DesktopSceneStyle::turntable, DesktopMotion::settledFor(inputs));
    v->moveToWindow(window);
    run(0.2, v);
    inputs.isPlaying = true;
    v->poke(false);
    run(1, v);
    const int playing = v->framesDrawn();
    // One second offers 60 ticks at 60 Hz; more than half of them must have drawn.
    EXPECT_GT(playing, 30);
    EXPECT_GT(v->motion().speed, 0);
    inputs.isPlaying = false;
    v->poke(false);
    // The turntable does not stop dead when paused, so the run is long enough for the motion to
    // come to rest before the settled count is taken.
    run(8, v);
    EXPECT_TRUE(v->motion().isSettled());
    const int settled = v->framesDrawn();
    run(1, v);
    EXPECT_EQ(v->framesDrawn(), settled) << "idle once the settled picture is shown";
}

TEST_F(ViewFixture, ACrossfadeRunsAtSixtyAndDropsTheOutgoingCoverAfterHalfASecond) {
    auto v = view(DesktopSceneStyle::aura, DesktopMotion::settledFor(inputs));
    v->moveToWindow(window);
    // receive() decides what kind of change the cover makes, and show() carries that decision out
    // with the picture. Both need the same time.
    v->show(v->cover.receive(Input::ready("a"), now()), plain(200, 40, 40), now());
    run(0.5, v);
    EXPECT_EQ(v->subscription()->maxFPS(), 30) << "a resting halo";
    EXPECT_EQ(renderer->uploads(), 1);
    // Read once, so that the cover's state and the picture's fade start from the same instant.
    const double start = now();
    const auto change = v->cover.receive(Input::ready("b"), start);
    ASSERT_EQ(change, Change::crossfade);
    v->show(change, plain(40, 40, 200), start);
    EXPECT_TRUE(renderer->outgoing());
    const int before = v->framesDrawn();
    // Fifteen ticks, about the middle of the half-second fade: both covers are still held, and at
    // least 10 frames must have been drawn.
    run(0.25, v);
    EXPECT_EQ(v->subscription()->maxFPS(), 60);
    EXPECT_TRUE(renderer->outgoing());
    EXPECT_GE(v->framesDrawn() - before, 10);
    // Brings the total to 0.65 seconds, past the end of the fade, so the outgoing cover is
    // released and the rate falls back to 30.
    run(0.4, v);
    EXPECT_FALSE(renderer->outgoing());
    EXPECT_FALSE(v->cover.isFading());
    EXPECT_EQ(v->subscription()->maxFPS(), 30);
    const int after = v->framesDrawn();
    run(0.5, v);
    EXPECT_EQ(v->framesDrawn(), after);
    // The palette came from the cover: a blue body and halo now.
    EXPECT_GT(v->cover.palette.accent.b, v->cover.palette.accent.r);
}

TEST_F(ViewFixture, ARestingHaloThatPlaysFlowsAtThirty) {
    inputs.isPlaying = true;
    auto v = view(DesktopSceneStyle::aura, DesktopMotion::settledFor(inputs));
    v->moveToWindow(window);
    run(0.3, v);
    EXPECT_EQ(v->subscription()->maxFPS(), 30);
    const int a = v->framesDrawn();
    run(1, v);
    const int frames = v->framesDrawn() - a;
    // Thirty frames are expected in the second. The upper bound of 31 allows one more at the edge
    // of the interval, and would fail at 60.
    EXPECT_GE(frames, 20);
    EXPECT_LE(frames, 31);
}

TEST_F(ViewFixture, LeavingAVisibleHiddenOrNewlyCoveredWindow) {
    {
        auto v = view(DesktopSceneStyle::sleeve, DesktopMotion::settledFor(inputs));
        v->moveToWindow(window);
        run(0.2, v);
        v->leave();
        EXPECT_EQ(gone, 0);
        run(1.5, v);
        EXPECT_GE(gone, 1);
        EXPECT_TRUE(v->motion().isGone());
        // The fixture's list keeps the view alive beyond this block, so it has to be stopped by
        // hand before the next one uses the window.
        v->stop();
    }
    gone = 0;
    {
        auto v = view(DesktopSceneStyle::sleeve, DesktopMotion::settledFor(inputs));
        v->moveToWindow(window);
        window->orderOut();
        // Lets the news that the window is hidden arrive before leave(), which then has no fade to
        // show and reports at once.
        vt.runPending();
        v->leave();
        EXPECT_EQ(gone, 1) << "at once on a hidden window";
        v->stop();
        window->orderFront();
        vt.runPending();
    }
    gone = 0;
    {
        auto v = view(DesktopSceneStyle::sleeve, DesktopMotion::settledFor(inputs));
        v->moveToWindow(window);
        run(0.1, v);
        v->leave();
        // Three ticks, so the fade-out has begun but is not over when the other window comes in
        // front.
        run(0.05, v);
        EXPECT_EQ(gone, 0);
        // As large as the left screen, so it hides the scene's window completely.
        auto cover = server->makeWindow({0, 0, 1440, 900}, {platform::StyleMask::titled, false, "Other"});
        cover->orderFront();
        vt.runPending();
        if (!window->occlusionVisible()) EXPECT_EQ(gone, 1) << "covered during the fade-out";
        else ADD_FAILURE() << "the headless server did not report the window covered";
        cover->close();
        v->stop();
    }
}

TEST_F(ViewFixture, RestyleDuringTheFadeOutBringsTheSceneBack) {
    auto v = view(DesktopSceneStyle::turntable, DesktopMotion::settledFor(inputs));
    v->moveToWindow(window);
    run(0.1, v);
    v->leave();
    run(0.15, v);
    EXPECT_LT(v->motion().appear.value, 1);
    v->restyle(DesktopSceneStyle::aura);
    EXPECT_EQ(v->style(), DesktopSceneStyle::aura);
    // The new style also cancels the removal, so the two seconds that follow end with the scene
    // fully shown and no call to onGone.
    EXPECT_FALSE(v->removing());
    run(2, v);
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(v->motion().appear.value, 1);
}

TEST_F(ViewFixture, AMoveToAnotherDisplaySubscribesAgain) {
    auto v = view(DesktopSceneStyle::turntable, DesktopMotion::settledFor(inputs));
    v->moveToWindow(window);
    ASSERT_TRUE(v->subscription());
    EXPECT_EQ(v->subscription()->displayID, left);
    const auto first = v->subscription();
    // Ends at x 1280, still on the left screen: the subscription must be the very same one.
    window->setFrame({900, 100, 380, 312});
    vt.runPending();
    EXPECT_EQ(v->subscription(), first);
    // Starts beyond x 1440, on the right screen. A new subscription is made there and the old one
    // ends, which is why the count stays at 1.
    window->setFrame({1700, 100, 380, 312});
    vt.runPending();
    ASSERT_TRUE(v->subscription());
    EXPECT_EQ(v->subscription()->displayID, right);
    EXPECT_EQ(scheduler->subscriptionCount(), 1u);
    run(0.3, v);
    EXPECT_GE(v->framesDrawn(), 1);
}

TEST_F(ViewFixture, ARefusedDrawableIsAskedForAgainOnTheNextTick) {
    auto v = view(DesktopSceneStyle::turntable, DesktopMotion::settledFor(inputs));
    // Every drawable is held elsewhere: the request gets none.
    v->moveToWindow(window);
    std::vector<std::shared_ptr<platform::gpu::Drawable>> held;
    while (auto d = v->layer()->nextDrawable()) held.push_back(d);
    // The layer hands out three drawables; the fourth request gets none and ends the loop above.
    ASSERT_EQ(held.size(), 3u);
    run(0.2, v);
    EXPECT_EQ(v->framesDrawn(), 0);
    EXPECT_TRUE(v->needsDraw());
    for (auto& d : held) d->giveBack();
    held.clear();
    v->layer()->waitForPresentations();  // they are back on the layer
    run(0.2, v);
    // About a dozen ticks were refused, yet one frame is drawn: the view remembers that it needs a
    // draw, not how often it asked.
    EXPECT_EQ(v->framesDrawn(), 1);
    EXPECT_FALSE(v->needsDraw());
}

}  // namespace desktop_view_test
