// The lyrics stage as a window manager sees it: full screen asked of openbox and answered, keep
// on top as the manager's state, and without a manager a full-screen request that falls back to
// a window after a second. Whatever changes (a resize, the chrome fading, full screen and back),
// the whole window shows the current picture and nothing older.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsStageController.h"
#include "app/Lyrics/LyricsStageView.h"
#include "app/Rendering/FrameScheduler.h"
#include "app/Rendering/ShaderLibrary.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/Window.h"
#include "support/OpenboxDesktop.h"
#include "support/PresentedColour.h"

#include <X11/Xutil.h>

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

using testsupport::presentColour;

TEST_F(StageOnOpenbox, TheWholeWindowShowsTheCurrentPictureAfterEveryChange) {
    ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" / "Resources");
    Stage stage(server);
    stage.controller->perform(LyricsStageAction::open(P::window));
    auto window = stage.controller->window();
    auto view = stage.controller->stageView();
    ASSERT_TRUE(window && view);
    const ::Window xid = server->xWindow(window->windowNumber());
    XSelectInput(peek, xid, StructureNotifyMask | ExposureMask);
    XSync(peek, False);
    const auto& layer = view->host()->surface()->layer();
    // The device is made on a worker and handed to the layer when ready.
    ASSERT_TRUE(waitX([&] { return layer && layer->device(); }));

    // The window's pixels on the X server against a fresh render of the stage as it stands; the
    // picture fills the window and its middle shows `colour`.
    std::string last;
    platform::ImageRef lastShown, lastFresh;
    // What the window showed and what it should have, to look at.
    auto keep = [&](const std::string& step) {
        const auto dir = std::filesystem::path(VANTOR_BINARY_DIR) / "test-output" / "stage-x11";
        std::filesystem::create_directories(dir);
        if (lastShown) platform::writePNG(*lastShown, (dir / (step + "-window.png")).string());
        if (lastFresh) platform::writePNG(*lastFresh, (dir / (step + "-fresh.png")).string());
        return step;
    };
    auto fail = [&](std::string why) -> bool {
        last = std::move(why);
        return false;
    };
    auto current = [&](std::uint32_t colour) -> bool {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(peek, xid, &a) || a.map_state != IsViewable) return fail("not mapped");
        const platform::Size size = view->size();
        if (a.width != int(size.width) || a.height != int(size.height)) return fail("laid out at another size");
        if (!(view->pictureFrame() == Rect(0, 0, size.width, size.height))) return fail("the picture is held smaller");
        XImage* image = XGetImage(peek, xid, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!image) return fail("no image");
        const auto fresh = view->render(1);
        int differ = 0;
        std::vector<std::uint8_t> seen(std::size_t(a.width) * a.height * 4);
        for (int y = 0; fresh && y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const platform::Color c = fresh->pixel(x, y);
                const int d = std::max({std::abs(int(p >> 16 & 0xff) - int(std::lround(c.r * 255))),
                                        std::abs(int(p >> 8 & 0xff) - int(std::lround(c.g * 255))),
                                        std::abs(int(p & 0xff) - int(std::lround(c.b * 255)))});
                differ += d > 8;
                std::uint8_t* o = &seen[(std::size_t(y) * a.width + x) * 4];
                o[0] = std::uint8_t(p >> 16), o[1] = std::uint8_t(p >> 8), o[2] = std::uint8_t(p), o[3] = 255;
            }
        if (fresh) {
            lastFresh = fresh;
            lastShown = platform::Image::make(a.width, a.height, std::move(seen));
        }
        const unsigned long middle = XGetPixel(image, a.width / 2, a.height / 2) & 0xffffff;
        XDestroyImage(image);
        if (!fresh) return fail("no render");
        last = std::to_string(differ) + " pixels differ from a fresh render; the middle is " + std::to_string(middle);
        return differ <= a.width * a.height / 1000 && middle == colour;
    };
    auto shows = [&](platform::gpu::ClearColor colour, std::uint32_t rgb) -> bool {
        presentColour(*layer, colour);
        return waitX([&] { return current(rgb); });
    };

    ASSERT_TRUE(waitX([&] { return window->isVisible() && !view->size().isEmpty(); }));
    EXPECT_TRUE(shows({1, 0, 0, 1}, 0xff0000)) << keep("opened") << ": " << last;

    // The user resizes it through the window manager.
    XResizeWindow(peek, xid, 1000, 640);
    XSync(peek, False);
    ASSERT_TRUE(waitX([&] { return view->size() == platform::Size{1000, 640}; })) << last;
    EXPECT_TRUE(shows({0, 0, 1, 1}, 0x0000ff)) << keep("resized") << ": " << last;

    // The chrome fades out over the picture.
    view->setChrome(false);
    EXPECT_TRUE(waitX([&] { return current(0x0000ff); })) << keep("chrome-faded") << ": " << last;

    // Full screen and back.
    stage.controller->perform(LyricsStageAction::switchPresentation());
    ASSERT_TRUE(waitX([&] { return window->isFullScreen() && !stage.controller->transitioning; }));
    EXPECT_TRUE(shows({0, 1, 0, 1}, 0x00ff00)) << keep("full-screen") << ": " << last;
    stage.controller->perform(LyricsStageAction::switchPresentation());
    ASSERT_TRUE(waitX([&] { return !window->isFullScreen() && !stage.controller->transitioning; }));
    EXPECT_TRUE(shows({1, 0, 0, 1}, 0xff0000)) << keep("window-again") << ": " << last;

    stage.controller->perform(LyricsStageAction::close());
    ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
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
