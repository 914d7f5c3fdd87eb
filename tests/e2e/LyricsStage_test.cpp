// The lyrics stage of the built application under Xvfb with openbox: the hot key opens it full
// screen on the monitor, the window manager holding it in that state, and closes it again; a
// double-click makes it a window, which keeps the place the user moved it to.
#include "AppUnderXvfb.h"

#include <X11/Xatom.h>

#include "support/ChildProcess.h"
#include "support/Desktop.h"

namespace lyrics_stage_e2e {

const std::filesystem::path kOut = std::filesystem::path(VANTOR_BINARY_DIR) / "test-output";

class LyricsStageApp : public e2e::AppUnderXvfb {
protected:
    void SetUp() override {
        AppUnderXvfb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!testsupport::onPath("openbox")) GTEST_SKIP() << "openbox is needed";
        wm = std::make_unique<testsupport::WindowManager>(*xvfb);
        ASSERT_TRUE(wm->ok()) << "openbox did not start";
        dpy = XOpenDisplay(display().c_str());
        ASSERT_TRUE(dpy);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        std::filesystem::create_directories(kOut);
    }
    void TearDown() override {
        if (dpy) XCloseDisplay(dpy);
        dpy = nullptr;
        wm.reset();
        AppUnderXvfb::TearDown();
    }
    bool fullScreenState(::Window w) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False), full = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
        if (XGetWindowProperty(dpy, w, state, 0, 64, False, XA_ATOM, &actual, &format, &count, &after, &data) == Success &&
            data && format == 32)
            for (unsigned long i = 0; i < count; ++i) found = found || reinterpret_cast<unsigned long*>(data)[i] == full;
        if (data) XFree(data);
        return found;
    }
    // A window the manager holds (openbox frames them, so they are not the root's children).
    std::optional<e2e::WindowInfo> managedWindow(const std::string& name) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<e2e::WindowInfo> found;
        const Atom list = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
        if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), list, 0, 1024, False, XA_WINDOW, &actual, &format, &count,
                               &after, &data) == Success &&
            data && format == 32)
            for (unsigned long i = 0; i < count; ++i) {
                const ::Window w = ::Window(reinterpret_cast<unsigned long*>(data)[i]);
                char* n = nullptr;
                if (!XFetchName(dpy, w, &n) || !n) continue;
                const std::string title = n;
                XFree(n);
                XWindowAttributes a{};
                if (title != name || !XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) continue;
                int x = 0, y = 0;
                ::Window child = 0;
                XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
                found = e2e::WindowInfo{w, x, y, a.width, a.height, title};
            }
        if (data) XFree(data);
        return found;
    }
    std::unique_ptr<testsupport::WindowManager> wm;
    Display* dpy = nullptr;
};

TEST_F(LyricsStageApp, TheHotKeyOpensTheStageFullScreenAndClosesIt) {
    const auto log = dir.path() / "vantor.log";
    ASSERT_GT(launchAndWait(log), 0);
    const int width = DisplayWidth(dpy, DefaultScreen(dpy)), height = DisplayHeight(dpy, DefaultScreen(dpy));

    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+l"}), 0);
    std::optional<e2e::WindowInfo> stage;
    ASSERT_TRUE(e2e::waitFor(
        [&] {
            stage = managedWindow("Lyrics");
            return stage && stage->width == width && stage->height == height && fullScreenState(stage->id);
        },
        std::chrono::seconds(20)))
        << (stage ? std::to_string(stage->width) + "x" + std::to_string(stage->height) : std::string("no stage")) << "\n"
        << e2e::readFile(log);
    // Nothing plays: the placeholder shows in the middle of the black stage.
    const e2e::Region middle{width / 4, height / 2 - 20, width / 2, 40};
    auto shot = shotWhen([&](const testsupport::Shot& s) {
        return e2e::countPixels(s, middle, [](std::uint32_t c) { return !e2e::isBlack(c); }) > 50;
    });
    if (!shot) shot = shotWhen([](const testsupport::Shot&) { return true; });
    ASSERT_TRUE(shot);
    e2e::saveShot(*shot, "test-output", "lyrics-stage-full-screen");
    EXPECT_GT(e2e::countPixels(*shot, middle, [](std::uint32_t c) { return !e2e::isBlack(c); }), 50)
        << "the placeholder is drawn";

    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+l"}), 0);
    EXPECT_TRUE(e2e::waitFor([&] { return !managedWindow("Lyrics"); }, std::chrono::seconds(20)))
        << e2e::readFile(log);
}

TEST_F(LyricsStageApp, ADoubleClickGivesAWindowThatComesBackWhereTheUserMovedIt) {
    const auto log = dir.path() / "vantor.log";
    ASSERT_GT(launchAndWait(log), 0);
    const int width = DisplayWidth(dpy, DefaultScreen(dpy)), height = DisplayHeight(dpy, DefaultScreen(dpy));
    std::optional<e2e::WindowInfo> stage;
    auto describe = [&] {
        return (stage ? std::to_string(stage->x) + "," + std::to_string(stage->y) + " " + std::to_string(stage->width) +
                            "x" + std::to_string(stage->height)
                      : std::string("no stage")) +
               "\n" + e2e::readFile(log);
    };
    auto waitFullScreen = [&] {
        return e2e::waitFor(
            [&] {
                stage = managedWindow("Lyrics");
                return stage && stage->width == width && stage->height == height && fullScreenState(stage->id);
            },
            std::chrono::seconds(30));
    };
    auto doubleClick = [&] {
        return xdotool({"mousemove", std::to_string(width / 2), std::to_string(height / 3)}) == 0 &&
               xdotool({"click", "--repeat", "2", "--delay", "80", "1"}) == 0;
    };
    auto waitWindowed = [&] {
        return e2e::waitFor(
            [&] {
                stage = managedWindow("Lyrics");
                return stage && stage->width == 960 && stage->height == 600 && !fullScreenState(stage->id);
            },
            std::chrono::seconds(30));
    };

    // The content follows the window: "Nothing playing" in the middle of it, nothing where the
    // middle of the full screen was.
    auto placeholderCentred = [&](const testsupport::Shot& s) {
        const e2e::Region middle{stage->x + 330, stage->y + 285, 300, 30};
        const e2e::Region below{stage->x + 330, stage->y + 330, 300, 60};
        const auto lit = [](std::uint32_t c) { return !e2e::isBlack(c); };
        return e2e::countPixels(s, middle, lit) > 50 && e2e::countPixels(s, below, lit) == 0;
    };
    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+l"}), 0);
    ASSERT_TRUE(waitFullScreen()) << describe();
    ASSERT_TRUE(doubleClick());
    ASSERT_TRUE(waitWindowed()) << describe();
    // Centred on the monitor; the manager's title bar and border push the content down a little.
    EXPECT_NEAR(stage->x + 480, width / 2, 4) << describe();
    EXPECT_NEAR(stage->y + 300, height / 2, 32) << describe();
    auto shot = shotWhen(placeholderCentred);
    ASSERT_TRUE(shot) << "the placeholder is drawn in the middle of the window\n" << describe();
    e2e::saveShot(*shot, "test-output", "lyrics-stage-window");

    // The user moves it (as the manager's move does), then Escape closes it.
    const int movedX = stage->x < 100 ? stage->x + 120 : stage->x - 100, movedY = stage->y + 40;
    const std::string id = std::to_string(stage->id);
    const int before = stage->x;
    ASSERT_EQ(xdotool({"windowmove", id, std::to_string(movedX), std::to_string(movedY)}), 0);
    ASSERT_TRUE(e2e::waitFor(
        [&] {
            stage = managedWindow("Lyrics");
            return stage && stage->x != before;
        },
        std::chrono::seconds(30)))
        << describe();
    const int placedX = stage->x, placedY = stage->y;
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(e2e::waitFor([&] { return !managedWindow("Lyrics"); }, std::chrono::seconds(30))) << describe();

    // The hot key opens it as it opens by default, full screen; leaving full screen finds the
    // window where the user left it.
    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+l"}), 0);
    ASSERT_TRUE(waitFullScreen()) << describe();
    ASSERT_TRUE(doubleClick());
    ASSERT_TRUE(waitWindowed()) << describe();
    EXPECT_TRUE(e2e::waitFor(
        [&] {
            stage = managedWindow("Lyrics");
            return stage && stage->x == placedX && stage->y == placedY;
        },
        std::chrono::seconds(30)))
        << "left at " << placedX << "," << placedY << "; now " << describe();
    shot = shotWhen(placeholderCentred);
    if (!shot) {
        // Kept for looking at: what the screen showed instead.
        if (auto seen = testsupport::screenshot(*xvfb, dir.path() / "seen.xwd"))
            e2e::saveShot(*seen, "test-output", "lyrics-stage-window-moved-failed");
    }
    ASSERT_TRUE(shot) << "the placeholder is drawn in the middle of the window\n" << describe();
    e2e::saveShot(*shot, "test-output", "lyrics-stage-window-moved");
}

}  // namespace lyrics_stage_e2e
