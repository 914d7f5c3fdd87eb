// A lock stage window among a desktop's windows: it stays above a managed window the window
// manager raises and activates, never takes the keyboard from it, and xdotool's clicks reach the
// card. Screenshots with and without a compositor.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "app/Lock/LockArtCache.h"
#include "app/LockStage/LockStageWindow.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Desktop.h"
#include "support/Screenshot.h"
#include "support/Xvfb.h"

#include <X11/Xlib.h>

namespace lock_stage_desktop_test {

using namespace testsupport;
namespace ui = platform::ui;
using platform::Color;
using platform::Point;
using platform::Rect;

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/lockstage";

void savePNG(const Shot& shot, const std::string& name) {
    std::vector<std::uint8_t> px(std::size_t(shot.width) * shot.height * 4);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const std::uint32_t c = shot.at(x, y);
            std::uint8_t* p = &px[(std::size_t(y) * shot.width + x) * 4];
            p[0] = std::uint8_t(c >> 16), p[1] = std::uint8_t(c >> 8), p[2] = std::uint8_t(c), p[3] = 255;
        }
    if (auto image = platform::Image::make(shot.width, shot.height, std::move(px))) platform::writePNG(*image, kOut + "/" + name);
}

platform::ImageRef quadrants(int side) {
    const Color q[4] = {Color(0.95, 0.3, 0.2), Color(0.2, 0.5, 0.95), Color(0.95, 0.85, 0.3), Color(0.2, 0.75, 0.4)};
    std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            q[(y < side / 2 ? 0 : 2) + (x < side / 2 ? 0 : 1)].toPremultipliedRGBA8(&px[(std::size_t(y) * side + x) * 4]);
    return platform::Image::make(side, side, std::move(px));
}

// `true`: with xcompmgr compositing.
class LockStageDesktop : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/openbox", "/usr/bin/xcompmgr"})
            if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " missing (scripts/packages.txt installs it)";
        std::filesystem::create_directories(kOut);
        xvfb = std::make_unique<Xvfb>();
        ASSERT_TRUE(xvfb->ok());
        wm = std::make_unique<WindowManager>(*xvfb);
        ASSERT_TRUE(wm->ok());
        if (GetParam()) {
            compositor = std::make_unique<Compositor>(*xvfb);
            ASSERT_TRUE(compositor->ok());
        }
        server = platform::X11WindowServer::connect(xvfb->display().c_str());
        ASSERT_TRUE(server);
        platform::WindowServer::install(server);
        peek = XOpenDisplay(xvfb->display().c_str());
        ASSERT_TRUE(peek);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        tolvin::LockArtCache::resetForTesting();
    }
    void TearDown() override {
        if (stage) stage->close();
        stage.reset();
        model.reset();
        editor.reset();
        tolvin::LockArtCache::resetForTesting();
        if (peek) XCloseDisplay(peek);
        platform::WindowServer::install(nullptr);
        server.reset();
        compositor.reset();
        wm.reset();
        xvfb.reset();
    }

    // Runs the loop (answering the X server) until `done` holds; `seconds` only bounds a failure.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            server->displayAll();
            server->sync();
            platform::RunLoop::main().runFor(0.02);
        }
        return true;
    }
    ::Window focusWindow() {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(peek, &focus, &revert);
        return focus;
    }
    ::Window topLevel(::Window w) {
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        while (XQueryTree(peek, w, &root, &parent, &kids, &n)) {
            if (kids) XFree(kids);
            if (parent == root || parent == 0) return w;
            w = parent;
        }
        return w;
    }
    // The root's children bottom to top.
    std::vector<::Window> stacking() {
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        std::vector<::Window> out;
        if (XQueryTree(peek, DefaultRootWindow(peek), &root, &parent, &kids, &n)) out.assign(kids, kids + n);
        if (kids) XFree(kids);
        return out;
    }
    int indexOf(::Window w) {
        const auto order = stacking();
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == w) return int(i);
        return -1;
    }
    // The window manager has handled everything asked of it so far: it answers a frame-extents
    // request on a probe window of ours only after what came before; then our server has read
    // the window manager's restacking and answered it.
    bool windowManagerIdle() {
        ::Window probe = XCreateSimpleWindow(peek, DefaultRootWindow(peek), 0, 0, 10, 10, 0, 0, 0);
        XSelectInput(peek, probe, PropertyChangeMask);
        const Atom extents = XInternAtom(peek, "_NET_FRAME_EXTENTS", False);
        XEvent req{};
        req.xclient.type = ClientMessage;
        req.xclient.window = probe;
        req.xclient.message_type = XInternAtom(peek, "_NET_REQUEST_FRAME_EXTENTS", False);
        req.xclient.format = 32;
        XSendEvent(peek, DefaultRootWindow(peek), False, SubstructureRedirectMask | SubstructureNotifyMask, &req);
        XFlush(peek);
        const bool answered = pumpUntil([&] {
            XEvent ev;
            while (XCheckTypedWindowEvent(peek, probe, PropertyNotify, &ev))
                if (ev.xproperty.atom == extents) return true;
            return false;
        });
        XDestroyWindow(peek, probe);
        XSync(peek, False);
        server->sync();
        return answered;
    }

    std::unique_ptr<Xvfb> xvfb;
    std::unique_ptr<WindowManager> wm;
    std::unique_ptr<Compositor> compositor;
    std::shared_ptr<platform::X11WindowServer> server;
    Display* peek = nullptr;
    std::shared_ptr<platform::Window> editor;
    tolvin::LockSettings settings{platform::UserDefaults::ephemeral("lockstage.desktop")};
    tolvin::LyricsEffectsStore effects{platform::UserDefaults::ephemeral("lockstage.desktop.effects")};
    std::shared_ptr<tolvin::LockStageModel> model;
    std::shared_ptr<tolvin::LockStageWindow> stage;
};

TEST_P(LockStageDesktop, StaysAboveARaisedWindowNeverTakesTheKeyboardAndTheCardTakesClicks) {
    const std::string mode = GetParam() ? "composited" : "plain";
    // The window the user types in, managed and focused by openbox.
    editor = server->makeWindow({200, 200, 480, 300}, {platform::StyleMask::titled, false, "Editor"});
    editor->setContentHost(std::make_shared<ui::ViewHost>([] { return ui::ColorView(Color(0.85, 0.85, 0.8)); }));
    editor->makeKeyAndOrderFront();
    server->activate();
    const ::Window editorX = server->xWindow(editor->windowNumber());
    ASSERT_TRUE(pumpUntil([&] { return focusWindow() == editorX && editor->isKeyWindow(); })) << "openbox did not focus the editor";
    ASSERT_TRUE(pumpUntil([&] { return topLevel(editorX) != editorX; })) << "openbox did not frame the editor";
    const ::Window frame = topLevel(editorX);

    // A playing song with its cover, then the stage over the first screen.
    std::vector<tolvin::PlayerCommand> sent;
    model = std::make_shared<tolvin::LockStageModel>(settings, false,
                                                     tolvin::LockStageModel::Environment{.effects = &effects});
    model->send = [&](const tolvin::PlayerCommand& c) { sent.push_back(c); };
    tolvin::PlaybackSnapshot s;
    s.state = tolvin::PlaybackState::playing;
    s.track = tolvin::Track{.id = "song", .title = "Song", .artist = "Singer", .album = "Record", .duration = 200};
    s.position = 50;
    s.capturedAt = platform::currentClock()->now();
    model->snapshot.set(s);
    model->cover->update(s, quadrants(256), std::string("song"), false);
    ASSERT_TRUE(pumpUntil([&] { return model->cover->art() && !model->cover->art()->isTone; })) << "the cover was never processed";

    stage = tolvin::makeLockStageWindow(*server, server->screens().front(), model);
    ASSERT_TRUE(stage);
    stage->window().orderFront();
    const ::Window stageX = server->xWindow(stage->window().windowNumber());
    ASSERT_TRUE(pumpUntil([&] { return indexOf(stageX) > indexOf(frame) && indexOf(frame) >= 0; })) << "the stage is not above";

    // Raised and activated through the window manager, the editor goes over it for a moment;
    // the stage comes back on top and stays there.
    ASSERT_EQ(xvfb->xdotool({"windowraise", std::to_string(frame)}), 0);
    ASSERT_EQ(xvfb->xdotool({"windowactivate", std::to_string(editorX)}), 0);
    XSync(peek, False);
    ASSERT_TRUE(pumpUntil([&] { return focusWindow() == editorX; }));
    EXPECT_TRUE(pumpUntil([&] { return indexOf(stageX) > indexOf(frame); })) << "the stage stayed under the editor";
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_TRUE(pumpUntil([&] { return indexOf(stageX) > indexOf(frame); })) << "the stage went under the editor again";
    EXPECT_FALSE(stage->window().isKeyWindow());
    EXPECT_EQ(focusWindow(), editorX);

    auto shot = screenshot(*xvfb, std::filesystem::path(kOut) / ("stage-desktop-" + mode + ".xwd"));
    ASSERT_TRUE(shot);
    savePNG(*shot, "stage-desktop-" + mode + ".png");
    // The backdrop fills the screen, the editor's light grey nowhere to be seen where it lies.
    const std::uint32_t overEditor = shot->at(220, 800 - 480);
    EXPECT_NE(overEditor & 0xffffff, 0xd9d9ccu) << std::hex << overEditor;

    // The card's play button under xdotool's click: the command goes out, the keyboard stays.
    auto& host = *stage->content()->viewHost();
    host.layout();
    auto playPause = host.find("lock.card.playPause");
    ASSERT_TRUE(playPause);
    const Point at = playPause->frame.center();  // the screen starts at X's origin: X points = view points
    ASSERT_EQ(xvfb->xdotool({"mousemove", std::to_string(int(at.x)), std::to_string(int(at.y))}), 0);
    ASSERT_EQ(xvfb->xdotool({"click", "1"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return sent.size() == 1; })) << "the click never reached the card";
    EXPECT_EQ(sent[0].kind, tolvin::PlayerCommand::Kind::playPause);
    ASSERT_TRUE(windowManagerIdle());
    EXPECT_FALSE(stage->window().isKeyWindow());
    EXPECT_EQ(focusWindow(), editorX);
}

INSTANTIATE_TEST_SUITE_P(Compositing, LockStageDesktop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "composited" : "plain"; });

}  // namespace lock_stage_desktop_test
