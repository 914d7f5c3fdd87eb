// The lyrics stage as a window manager sees it: full screen asked of openbox and answered, keep
// on top as the manager's state, and without a manager a full-screen request that falls back to
// a window after a second.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsStageController.h"
#include "app/Lyrics/LyricsStageView.h"
#include "app/Rendering/FrameScheduler.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/Window.h"
#include "support/OpenboxDesktop.h"

namespace stage_x11_test {

using namespace tolvin;
using platform::Rect;
using P = LyricsStagePresentation;

std::vector<unsigned long> longsProperty(Display* dpy, ::Window w, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(dpy, w, property, 0, 64, False, type, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return out;
}

// A stage with nothing playing, no lyrics service and no GPU picture, on the installed server.
struct Stage {
    LyricsStageSettings settings{platform::UserDefaults::ephemeral("stage.x11.settings")};
    LyricsStageHotKey hotKey{[] { return platform::WindowServer::sharedPointer(); }};
    LyricsLookStore looks{platform::UserDefaults::ephemeral("stage.x11.looks")};
    std::shared_ptr<LyricsStageController> controller;

    explicit Stage(std::shared_ptr<platform::WindowServer> server) {
        FrameScheduler::Environment f;
        f.server = server;
        f.defaults = platform::UserDefaults::ephemeral("stage.x11.frames");
        f.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        LyricsStageController::Environment e;
        e.server = server;
        e.settings = &settings;
        e.hotKey = &hotKey;
        e.looks = &looks;
        e.scheduler = FrameScheduler::make(f);
        e.targetScreen = [server] { return server->screens().front(); };
        e.scene.looks = &looks;
        e.scene.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
        controller = LyricsStageController::make(nullptr, nullptr, nullptr, nullptr, e);
    }
};

class StageOnOpenbox : public testsupport::OpenboxDesktop {
protected:
    std::vector<unsigned long> netState(::Window w) { return longsProperty(peek, w, atom("_NET_WM_STATE"), XA_ATOM); }
    bool hasState(::Window w, const char* name) {
        auto s = netState(w);
        return std::find(s.begin(), s.end(), atom(name)) != s.end();
    }
};

TEST_F(StageOnOpenbox, OpensFullScreenKeepsOnTopAsAWindowAndSavesOnlyTheWindowedFrame) {
    Stage stage(server);
    stage.settings.setKeepOnTop(true);
    stage.controller->perform(LyricsStageAction::open(P::fullScreen));
    auto window = stage.controller->window();
    ASSERT_TRUE(window);
    const ::Window xid = server->xWindow(window->windowNumber());
    XSelectInput(peek, xid, StructureNotifyMask | PropertyChangeMask);
    XSync(peek, False);
    ASSERT_TRUE(waitX([&] { return window->isFullScreen() && !stage.controller->transitioning; }));
    EXPECT_EQ(window->frame(), server->screens().front().frame);
    EXPECT_TRUE(hasState(xid, "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_FALSE(hasState(xid, "_NET_WM_STATE_ABOVE")) << "full screen keeps the normal level";
    EXPECT_EQ(stage.controller->state(), LyricsStageState::open(P::fullScreen));

    stage.controller->perform(LyricsStageAction::switchPresentation());
    ASSERT_TRUE(waitX([&] { return !window->isFullScreen() && !stage.controller->transitioning; }));
    ASSERT_TRUE(waitX([&] { return hasState(xid, "_NET_WM_STATE_ABOVE"); }));
    EXPECT_FALSE(hasState(xid, "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_EQ(stage.controller->state(), LyricsStageState::open(P::window));
    EXPECT_LT(window->frame().size.width, server->screens().front().frame.size.width);

    const Rect windowed = window->frame();
    stage.controller->perform(LyricsStageAction::close());
    EXPECT_FALSE(stage.controller->window());
    ASSERT_TRUE(stage.settings.savedFrame());
    EXPECT_EQ(*stage.settings.savedFrame(), windowed);
}

class StageWithoutAManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb missing";
        xvfb = std::make_unique<testsupport::Xvfb>();
        ASSERT_TRUE(xvfb->ok());
        server = platform::X11WindowServer::connect(xvfb->display().c_str());
        ASSERT_TRUE(server);
        platform::WindowServer::install(server);
    }
    void TearDown() override {
        platform::WindowServer::install(nullptr);
        server.reset();
        xvfb.reset();
    }
    std::unique_ptr<testsupport::Xvfb> xvfb;
    std::shared_ptr<platform::X11WindowServer> server;
};

TEST_F(StageWithoutAManager, FullScreenFallsBackToAWindowAfterASecond) {
    platform::VirtualTime vt;
    Stage stage(server);
    stage.controller->perform(LyricsStageAction::open(P::fullScreen));
    ASSERT_TRUE(stage.controller->window());
    vt.runPending();
    server->sync();
    EXPECT_TRUE(stage.controller->transitioning);
    stage.controller->perform(LyricsStageAction::close());
    EXPECT_TRUE(stage.controller->state().isOpen()) << "a close waits for the transition's end";
    vt.advance(1.01);
    server->pump();
    EXPECT_FALSE(stage.controller->state().isOpen()) << "the failed transition ends and the close runs";

    stage.controller->perform(LyricsStageAction::open(P::fullScreen));
    vt.advance(1.01);
    server->pump();
    EXPECT_EQ(stage.controller->state(), LyricsStageState::open(P::window));
    EXPECT_FALSE(stage.controller->transitioning);
    EXPECT_FALSE(stage.controller->window()->isFullScreen());
}

}  // namespace stage_x11_test
