// The settings window of the built application under Xvfb with openbox: "Settings…" in the
// status menu opens it focused and in the window manager's client list (the taskbar), the search
// field jumps to a page and an anchor that glows, its own edge resizes it and its strip moves it,
// Ctrl+W closes it (and it leaves the list), a second launch presents it again, and its frame
// comes back after a restart. Screenshots go to test-output/.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AppUnderXvfb.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/Screenshot.h"

namespace settingswindow_e2e_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;
using e2e::WindowInfo;

const std::filesystem::path kOut = std::filesystem::path(VANTOR_BINARY_DIR) / "test-output";
const std::set<std::string>& kPageTitles = e2e::settingsPageTitles;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class SettingsWindowApp : public e2e::AppUnderXvfb {
protected:
    void SetUp() override {
        AppUnderXvfb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!testsupport::onPath("openbox")) GTEST_SKIP() << "openbox is needed";
        wm = std::make_unique<testsupport::WindowManager>(*xvfb);
        ASSERT_TRUE(wm->ok()) << "openbox did not start";
        dpy = XOpenDisplay(display().c_str());
        ASSERT_TRUE(dpy);
        // A window may go between listing it and asking for its name: such a request fails
        // harmlessly instead of ending the test program.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        std::filesystem::create_directories(kOut);
    }
    void TearDown() override {
        if (dpy) XCloseDisplay(dpy);
        dpy = nullptr;
        wm.reset();
        AppUnderXvfb::TearDown();
    }

    std::vector<::Window> rootWindows(const char* property) { return e2e::rootWindows(dpy, property); }
    std::string nameOf(::Window w) {
        char* name = nullptr;
        std::string n;
        if (XFetchName(dpy, w, &name) && name) {
            n = name;
            XFree(name);
        }
        return n;
    }
    // Our settings window among the window manager's clients (the taskbar's list).
    std::optional<::Window> settingsClient() {
        for (::Window w : rootWindows("_NET_CLIENT_LIST"))
            if (kPageTitles.contains(nameOf(w)) || nameOf(w) == "Set Up Vantor") return w;
        return std::nullopt;
    }
    std::optional<::Window> waitForSettings() {
        std::optional<::Window> w;
        waitFor([&] { return (w = settingsClient()).has_value(); }, 15s);
        return w;
    }
    Geometry geometry(::Window w) {
        XSync(dpy, False);
        XWindowAttributes a{};
        int x = 0, y = 0;
        ::Window child = 0;
        if (!XGetWindowAttributes(dpy, w, &a)) return {};
        XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
        return {x, y, a.width, a.height};
    }
    // WM_STATE as the window manager set it (WithdrawnState, 0, when none).
    long wmState(::Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom state = XInternAtom(dpy, "WM_STATE", False);
        long value = 0;
        XSync(dpy, False);
        if (XGetWindowProperty(dpy, w, state, 0, 2, False, state, &type, &format, &count, &after, &data) == Success && data &&
            format == 32 && count >= 1)
            value = reinterpret_cast<long*>(data)[0];
        if (data) XFree(data);
        return value;
    }
    bool isActive(::Window w) {
        auto active = rootWindows("_NET_ACTIVE_WINDOW");
        return !active.empty() && active.front() == w;
    }
    // A press, a drag in steps and a release, as a hand would; true once the window has taken
    // the whole drag of `kind` ("move" or "resize"). The window follows the pointer wherever it
    // is when each step is handled, so a late step still ends where the hand did.
    bool dragBy(int x, int y, int dx, int dy, const std::string& kind) {
        const std::size_t mark = appEvents.count();
        std::vector<std::string> args{"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"};
        for (int i = 1; i <= 8; ++i)
            args.insert(args.end(), {"mousemove", std::to_string(x + dx * i / 8), std::to_string(y + dy * i / 8)});
        args.insert(args.end(), {"mouseup", "1"});
        xdotool(args);
        return awaitEvent("settings.window.dragged", 10s, mark,
                          [&](const nlohmann::json& e) { return e.value("kind", "") == kind; });
    }
    // The window once it has drawn its page and stands still: its light text in two alike pictures.
    bool drawn(::Window w) {
        const Geometry g = geometry(w);
        const e2e::Region inside{g.x, g.y, g.width, g.height};
        return settledShotWhen(inside, [&](const testsupport::Shot& s) { return e2e::countPixels(s, inside, e2e::isBright) > 200; })
            .has_value();
    }
    void shot(const std::string& name) { testsupport::screenshot(*xvfb, kOut / (name + ".xwd")); }

    // Opens the status menu and chooses "Settings…", the third row of text from the bottom
    // (then "About Vantor", then "Quit Vantor").
    bool chooseSettingsInTheMenu() {
        std::optional<WindowInfo> item;
        if (!waitFor([&] { return (item = e2e::windowNamed(dpy, "Vantor", 32)).has_value(); }, 10s)) return false;
        const std::size_t mark = appEvents.count();
        click(item->x + item->width / 2, item->y + item->height / 2);
        // The menu reads its rows as it opens.
        if (!awaitEvent("menu.rebuilt", 10s, mark)) return false;
        std::optional<WindowInfo> menu;
        if (!waitFor([&] { return (menu = e2e::windowNamed(dpy, "Menu")).has_value(); }, 10s)) return false;
        // "Settings…", "About Vantor", "Check for Updates…", "Quit Vantor" end the menu.
        const auto rows = e2e::drawnMenuRows(dpy, *menu, 10s, 4);
        if (rows.size() < 4) return false;
        click(std::max(menu->x, 0) + 40, rows[rows.size() - 4]);
        return waitFor([&] { return settingsClient().has_value(); }, 15s);
    }
    // The largest "blue over red" of the pixels in a rectangle of the screen.
    int blueness(const testsupport::Shot& s, int x0, int x1, int y0, int y1) {
        int best = -255;
        for (int y = std::max(y0, 0); y < std::min(y1, s.height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, s.width); ++x) {
                const std::uint32_t p = s.at(x, y);
                best = std::max(best, int(p & 0xff) - int((p >> 16) & 0xff));
            }
        return best;
    }

    std::unique_ptr<testsupport::WindowManager> wm;
    Display* dpy = nullptr;
};

}  // namespace

TEST_F(SettingsWindowApp, OpensFromTheMenuFocusedInTheTaskbarJumpsToASearchedSettingAndClosesOnCtrlW) {
    const auto log = dir.path() / "vantor.log";
    ASSERT_GT(launchAndWait(log), 0);
    ASSERT_TRUE(chooseSettingsInTheMenu()) << readFile(log);
    const auto w = waitForSettings();
    ASSERT_TRUE(w);
    EXPECT_TRUE(waitFor([&] { return isActive(*w); }, 10s)) << "the window manager did not focus the window";
    EXPECT_EQ(nameOf(*w), "Now Playing");
    ASSERT_TRUE(drawn(*w)) << "the window never drew";
    shot("settings-e2e-open");
    const Geometry g = geometry(*w);
    ASSERT_GE(g.width, 760);
    // The right end of the page's hero (the island's panel may cover the middle of the screen).
    const int glowX0 = g.x + g.width - 32, glowX1 = g.x + g.width - 12;
    auto before = testsupport::screenshot(*xvfb, kOut / "settings-e2e-before-jump.xwd");
    ASSERT_TRUE(before);

    const std::size_t typed = appEvents.count();
    xdotool({"key", "ctrl+f"});
    xdotool({"type", "--delay", "40", "face unlock"});
    EXPECT_TRUE(awaitEvent("settings.searched", 10s, typed, [](const nlohmann::json& e) {
        return e.value("query", "") == "face unlock" && e.value("results", 0) > 0;
    })) << appEvents.dump();
    shot("settings-e2e-results");
    const std::size_t jumped = appEvents.count();
    xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return nameOf(*w) == "Face Unlock"; }, 5s)) << nameOf(*w);
    // The anchored hero glows blue round its card for 1.6 s from when it is built lit, which the
    // application says: the pictures are taken from then until one shows it, while it lasts.
    auto litFor = [](bool lit) {
        return [lit](const nlohmann::json& e) { return e.value("anchor", "") == "face.switch" && e.value("lit", !lit) == lit; };
    };
    ASSERT_TRUE(awaitEvent("settings.highlight", 30s, jumped, litFor(true))) << appEvents.dump();
    const int blueBefore = blueness(*before, glowX0, glowX1, g.y + 40, g.y + 160);
    std::optional<testsupport::Shot> after;
    bool ended = false;
    const auto giveUp = std::chrono::steady_clock::now() + 30s;  // an end that never came
    while (!after && !ended && std::chrono::steady_clock::now() < giveUp) {
        // Whether it had ended is read before the picture, so a picture taken while it lasted
        // is always looked at.
        ended = appEvents.waitFor("settings.highlight", 0s, jumped, litFor(false)).has_value();
        auto s = testsupport::screenshot(*xvfb, kOut / "settings-e2e-jumping.xwd");
        if (s && blueness(*s, glowX0, glowX1, g.y + 40, g.y + 160) > blueBefore + 12) after = std::move(s);
    }
    EXPECT_TRUE(after) << "the jumped-to hero did not glow while it was lit";
    if (after) EXPECT_TRUE(e2e::saveShot(*after, "settings-e2e", "jumped"));

    xdotool({"key", "ctrl+w"});
    EXPECT_TRUE(waitFor([&] { return !settingsClient().has_value(); }, 10s)) << "still in the client list";
}

TEST_F(SettingsWindowApp, ResizesByItsEdgeMovesByItsChromeAndComesBackWhereItWasAfterARestart) {
    const auto log = dir.path() / "vantor.log";
    const pid_t first = launchAndWait(log);
    ASSERT_GT(first, 0);
    // A second launch presents the window of the running one.
    const pid_t second = launch(dir.path() / "second.log");
    ASSERT_GT(second, 0);
    const auto w = waitForSettings();
    ASSERT_TRUE(w) << readFile(dir.path() / "second.log");
    EXPECT_GE(testsupport::waitExit(second, 10s), 0);
    forget(second);
    ASSERT_TRUE(drawn(*w)) << "the window never drew";
    const Geometry g0 = geometry(*w);

    // Each drag's result is read once the window shows it: a loaded machine applies it late, and
    // a reading near the goal may still be one of the drag's last steps. So the wait is for the
    // goal itself; a window manager that ends a pixel off has settled by the deadline.
    EXPECT_TRUE(dragBy(g0.x + 500, g0.y + 8, -60, 40, "move")) << appEvents.dump();  // the strip along the top
    Geometry g1;
    waitFor([&] { g1 = geometry(*w); return g1.x == g0.x - 60 && g1.y == g0.y + 40; }, 5s);
    EXPECT_NEAR(g1.x, g0.x - 60, 3);
    EXPECT_NEAR(g1.y, g0.y + 40, 3);
    EXPECT_EQ(g1.width, g0.width);

    EXPECT_TRUE(dragBy(g1.x + g1.width - 2, g1.y + g1.height / 2, 80, 0, "resize")) << appEvents.dump();  // the right edge
    Geometry g2;
    waitFor([&] { g2 = geometry(*w); return g2.width == g1.width + 80; }, 5s);
    EXPECT_NEAR(g2.width, g1.width + 80, 3);
    EXPECT_EQ(g2.x, g1.x);
    EXPECT_EQ(g2.height, g1.height);
    shot("settings-e2e-moved-resized");

    // Quit (an orderly end writes the defaults), start again, open settings.
    ASSERT_EQ(::kill(first, SIGTERM), 0);
    EXPECT_GE(testsupport::waitExit(first, 10s), 0);
    forget(first);
    ASSERT_FALSE(waitFor([&] { return settingsClient().has_value(); }, 1s));
    ASSERT_GT(launchAndWait(dir.path() / "restarted.log"), 0);  // a log of its own: the wait reads it
    const pid_t again = launch(dir.path() / "third.log");
    ASSERT_GT(again, 0);
    const auto w2 = waitForSettings();
    ASSERT_TRUE(w2);
    EXPECT_GE(testsupport::waitExit(again, 10s), 0);
    forget(again);
    Geometry g3;
    waitFor([&] {
        g3 = geometry(*w2);
        return std::abs(g3.x - g2.x) <= 2 && std::abs(g3.y - g2.y) <= 2 && g3.width == g2.width && g3.height == g2.height;
    }, 5s);
    EXPECT_NEAR(g3.x, g2.x, 2);
    EXPECT_NEAR(g3.y, g2.y, 2);
    EXPECT_EQ(g3.width, g2.width);
    EXPECT_EQ(g3.height, g2.height);
    // The picture once the window has drawn: its light text shows where it came back.
    EXPECT_TRUE(waitFor([&] {
        const auto restored = testsupport::screenshot(*xvfb, kOut / "settings-e2e-restored.xwd");
        return restored && e2e::countPixels(*restored, {g3.x, g3.y, g3.width, g3.height}, e2e::isBright) > 200;
    }, 5s)) << "the restored window never drew";
}

TEST_F(SettingsWindowApp, ArrowKeysOnTheFocusedSidebarStepThroughThePagesAndItsHeaderShowsTheIcon) {
    ASSERT_GT(launchAndWait(dir.path() / "vantor.log"), 0);
    const pid_t second = launch(dir.path() / "second.log");  // a second launch presents the window
    ASSERT_GT(second, 0);
    const auto w = waitForSettings();
    ASSERT_TRUE(w) << readFile(dir.path() / "second.log");
    EXPECT_GE(testsupport::waitExit(second, 10s), 0);
    forget(second);
    ASSERT_TRUE(waitFor([&] { return isActive(*w); }, 10s)) << "the window manager did not focus the window";
    // Waits for the window's title. Bounded at 30 s: beside stress-ng a key press after the click on
    // Lock Screen was answered after more than 5 s (the next keys went on from the right page).
    auto titled = [&](const std::string& title) { return waitFor([&] { return nameOf(*w) == title; }, 30s); };
    ASSERT_TRUE(titled("Now Playing")) << nameOf(*w);
    const Geometry g = geometry(*w);

    // The header's mark is the app's icon, not an empty square: its violet plate and orange cover.
    std::optional<testsupport::Shot> header = shotWhen([&](const testsupport::Shot& s) {
        int vivid = 0;
        for (int y = g.y + 16; y < g.y + 38; ++y)
            for (int x = g.x + 14; x < g.x + 36; ++x) {
                const std::uint32_t p = s.at(x, y);
                const int r = int((p >> 16) & 0xff), gr = int((p >> 8) & 0xff), b = int(p & 0xff);
                if (std::max({r, gr, b}) - std::min({r, gr, b}) > 70) ++vivid;
            }
        return vivid >= 20;
    });
    EXPECT_TRUE(header) << "no icon in the sidebar's header";
    if (header) e2e::saveShot(*header, "test-output", "settings-e2e-sidebar-icon");

    // A click on a row focuses the sidebar and goes to its page (the third row: Lock Screen).
    // The page rows start below the header (46) and the field (32), 24 high and 2 apart.
    click(g.x + 70, g.y + 78 + 2 * 26 + 12);
    ASSERT_TRUE(titled("Lock Screen")) << nameOf(*w);
    for (const auto& [key, title] : std::vector<std::pair<std::string, std::string>>{
             {"Down", "Face Unlock"}, {"Down", "Desktop"}, {"Up", "Face Unlock"}, {"Up", "Lock Screen"}}) {
        xdotool({"key", key});
        EXPECT_TRUE(titled(title)) << key << " left " << nameOf(*w);
    }

    // From the search field Shift+Tab goes back to the sidebar (Tab goes on into the page), whose
    // arrows then step again.
    xdotool({"key", "ctrl+f"});
    xdotool({"key", "shift+Tab"});
    xdotool({"key", "Down"});
    EXPECT_TRUE(titled("Face Unlock")) << nameOf(*w);
    shot("settings-e2e-sidebar-keys");
}

// Iconified, the window stays on the taskbar as an icon; a second launch presents it again:
// back from the icon, focused, not merely said to be presented.
TEST_F(SettingsWindowApp, ASecondLaunchBringsAnIconifiedWindowBack) {
    const auto log = dir.path() / "vantor.log";
    ASSERT_GT(launchAndWait(log), 0);
    const pid_t second = launch(dir.path() / "second.log");
    ASSERT_GT(second, 0);
    const auto w = waitForSettings();
    ASSERT_TRUE(w) << readFile(dir.path() / "second.log");
    EXPECT_GE(testsupport::waitExit(second, 10s), 0);
    forget(second);
    ASSERT_TRUE(waitFor([&] { return isActive(*w); }, 10s)) << "the window manager did not focus the window";
    // Iconified as the taskbar does it (the window manager's own request).
    xdotool({"windowminimize", std::to_string(*w)});
    ASSERT_TRUE(waitFor([&] { return wmState(*w) == 3; }, 10s)) << "not iconified: state " << wmState(*w);  // IconicState
    const pid_t third = launch(dir.path() / "third.log");
    ASSERT_GT(third, 0);
    EXPECT_GE(testsupport::waitExit(third, 10s), 0);
    forget(third);
    EXPECT_TRUE(waitFor([&] { return wmState(*w) == 1 && isActive(*w); }, 10s))  // NormalState
        << "still iconic: state " << wmState(*w) << "\n" << readFile(log);
    shot("settings-e2e-deiconified");
}

}  // namespace settingswindow_e2e_test
