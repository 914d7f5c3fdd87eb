// An animated change of desktop picture on Xvfb divided into two RandR monitors, with openbox, with
// and without xcompmgr, on the root picture back end: the overlays cover the old picture, lie above
// the root and under a desktop-level window and another program's GTK window, animate to the new
// picture, hold it, and leave (with the fade when something composites, at its start otherwise).
// Screenshots go to screenshots/wallpaper-transitions/.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>

#include "app/Rendering/FrameScheduler.h"
#include "app/Rendering/ShaderLibrary.h"
#include "app/Wallpaper/SystemWallpaperSetter.h"
#include "app/Wallpaper/WallpaperTransitionOverlay.h"
#include "app/Wallpaper/WallpaperTransitions.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewHost.h"
#include "support/ChildProcess.h"
#include "support/ComposedDesktop.h"
#include "support/TempDir.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace wallpaper_transitions_x11_test {

using namespace tolvin;
using namespace testsupport;

constexpr std::uint32_t oldColour = 0xc83228, newColour = 0x28a050;

int setMonitor(const Xvfb& xvfb, const char* name, int x, bool primary) {
    const std::string geometry = "640/169x800/212+" + std::to_string(x) + "+0";
    return xvfb.run({"xrandr", "--setmonitor", std::string(primary ? "*" : "") + name, geometry,
                     primary ? "screen" : "none"});
}

platform::ImageRef flat(std::uint32_t rgb) {
    return platform::Image::filled(640, 800, platform::Color::hex(rgb));
}

int countNear(const Shot& shot, int x0, int x1, std::uint32_t colour) {
    int n = 0;
    for (int y = 0; y < shot.height; y += 4)
        for (int x = x0; x < x1; x += 4) n += nearColour(shot.at(x, y), colour, 30) ? 1 : 0;
    return n;
}

class TransitionsOnX11 : public ::testing::TestWithParam<bool> {
protected:
    ComposedDesktop desktop;
    TempDir dir;
    std::shared_ptr<FrameScheduler> scheduler;
    std::unique_ptr<SystemWallpaperSetter> setter;
    std::shared_ptr<WallpaperTransitions> transitions;
    std::filesystem::path shots = std::filesystem::path(VANTOR_BINARY_DIR) / "screenshots" / "wallpaper-transitions";
    std::vector<pid_t> helpers;
    platform::LogCapture log;

    bool composited() const { return GetParam(); }
    std::string tag() const { return composited() ? "composited" : "plain"; }

    void SetUp() override {
        if (!ComposedDesktop::available() || !std::filesystem::exists("/usr/bin/xrandr"))
            GTEST_SKIP() << "Xvfb, openbox, xcompmgr, xdotool or xrandr missing (scripts/packages.txt installs them)";
        ASSERT_TRUE(desktop.start(true));
        if (!composited()) {
            desktop.compositor.reset();
            ASSERT_TRUE(desktop.pump([&] { return !desktop.server->hasCompositor(); }));
        }
        ASSERT_EQ(setMonitor(desktop.xvfb, "Left", 0, true), 0);
        ASSERT_EQ(setMonitor(desktop.xvfb, "Right", 640, false), 0);
        ASSERT_TRUE(desktop.pump([&] { return desktop.server->screens().size() == 2; }));
        ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" /
                                                      "Resources");
        FrameScheduler::Environment env;
        env.server = desktop.server;
        env.defaults = platform::UserDefaults::ephemeral("wallpaper.x11.frames");
        scheduler = FrameScheduler::make(env);
        SystemWallpaperSetter::Options options;
        options.server = "x11";
        options.currentDesktop = "openbox";
        options.otherDesktopWindow = [] { return false; };
        options.display = desktop.xvfb.display();
        options.previousFolder = dir.path() / "previous";
        setter = std::make_unique<SystemWallpaperSetter>(options);
        ASSERT_EQ(setter->backend(), SystemWallpaperSetter::Backend::rootPicture);
        WallpaperTransitions::Environment te;
        te.scheduler = scheduler;
        te.server = desktop.server;
        te.workspaceCenter = &workspace;
        // The order of what happens is under test here, not the 0.3 s a cover has: on a loaded
        // machine lavapipe's first frame can take longer, and the change would rightly go ahead
        // without its covers.
        te.coverTimeout = 10;
        transitions = WallpaperTransitions::make(te);
        std::filesystem::create_directories(shots);
    }
    void TearDown() override {
        transitions.reset();
        if (nudge) XCloseDisplay(nudge);
        for (pid_t pid : helpers) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
    }

    platform::URL file(const std::string& name, std::uint32_t rgb) {
        const auto path = dir.path() / name;
        EXPECT_TRUE(platform::writePNG(*flat(rgb), path.string()));
        return platform::URL::fileURL(path);
    }
    std::optional<Shot> shot(const std::string& name, const std::function<bool(const Shot&)>& until) {
        std::optional<Shot> s;
        const bool seen = desktop.pump([&] {
            nudgeCompositor();
            s = screenshot(desktop.xvfb, shots / (name + "-" + tag() + ".xwd"));
            return s && until(*s);
        });
        if (s) savePNG(*s, shots / (name + "-" + tag() + ".png"));
        if (!seen) return std::nullopt;
        return s;
    }
    // xcompmgr answers a new root picture with a repaint request it sends only with its next
    // read, so two pictures set in a row can leave the first on the glass while nothing else
    // happens on the display. A property change on the root each round is such a read.
    void nudgeCompositor() {
        if (!nudge) nudge = XOpenDisplay(desktop.xvfb.display().c_str());
        if (!nudge) return;
        const long round = ++nudges;
        XChangeProperty(nudge, DefaultRootWindow(nudge), XInternAtom(nudge, "_VANTOR_TEST_ROUND", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&round), 1);
        XFlush(nudge);
    }
    Display* nudge = nullptr;
    long nudges = 0;

    ::Window xid(const std::shared_ptr<platform::Window>& w) {
        return ::Window(desktop.server->nativeWindow(w->windowNumber()).window);
    }
    // The window's place among the root's children, bottom first (its frame's, when framed).
    int place(::Window w, Display* dpy) {
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        for (::Window up = w; XQueryTree(dpy, up, &root, &parent, &kids, &n);) {
            if (kids) XFree(kids);
            kids = nullptr;
            if (parent == root || parent == 0) {
                w = up;
                break;
            }
            up = parent;
        }
        XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n);
        int at = -1;
        for (unsigned i = 0; i < n; ++i)
            if (kids[i] == w) at = int(i);
        if (kids) XFree(kids);
        return at;
    }
    bool inClientList(::Window w, Display* dpy) {
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_CLIENT_LIST", False), 0, 1024, False,
                               XA_WINDOW, &type, &format, &n, &after, &data) == Success && data)
            for (unsigned long i = 0; i < n; ++i) found |= reinterpret_cast<unsigned long*>(data)[i] == w;
        if (data) XFree(data);
        return found;
    }

    platform::NotificationCenter workspace;
};

TEST_P(TransitionsOnX11, AChangeRunsEndToEndUnderOtherWindows) {
    const auto ids = setter->screenIDs();
    ASSERT_EQ(ids.size(), 2u);
    const auto oldURL = file("old.png", oldColour), newURL = file("new.png", newColour);
    for (const auto& id : ids) setter->set(WallpaperState::filling(oldURL, std::nullopt), id);
    ASSERT_TRUE(shot("before", [&](const Shot& s) {
        return nearColour(s.at(100, 100), oldColour, 8) && nearColour(s.at(1000, 700), oldColour, 8);
    }));

    // A desktop-level window (as desktop lyrics are: the foot of the left monitor) and another
    // program's ordinary window.
    auto lyrics = desktop.server->makeWindow({0, 0, 640, 200}, {platform::StyleMask::borderless, false, "Lyrics stand-in"});
    lyrics->setLevel(platform::WindowLevel::aboveDesktop);
    lyrics->setIgnoresMouseEvents(true);
    lyrics->setContentHost(std::make_shared<platform::ui::ViewHost>(
        [] { return platform::ui::ColorView(platform::Color(0.95, 0.95, 0.2)); }));
    lyrics->orderFront();
    const auto ready = dir.path() / "gtk.ready";
    helpers.push_back(spawnChild({"/usr/bin/python3", gtkHelper(), "coloured", "700", "300", "300", "200", "2a6fd0",
                                  "Other program", ready.string()},
                                 environmentWithDisplay(desktop.xvfb.display())));
    ASSERT_TRUE(desktop.pump([&] { return std::filesystem::exists(ready); }));

    // Covers up on both monitors, confirmed on the glass.
    auto plan = WallpaperTransitionPlan::resolve(WallpaperTransitionStyle::dissolve, std::nullopt, false, false);
    // Long enough that a screenshot taken on a busy machine still lands between the pictures,
    // and then while the new one is held.
    plan->duration = 4;
    plan->settle = 9;
    bool prepared = false;
    std::vector<WallpaperTransitions::Change> changes;
    for (const auto& id : ids) changes.push_back({id, oldURL, newURL});
    platform::spawn([t = transitions, changes, plan, &prepared]() -> platform::Task<> {
        co_await t->prepare(changes, plan);
        prepared = true;
    });
    ASSERT_TRUE(desktop.pump([&] { return prepared; }));
    ASSERT_EQ(transitions->prepared().size(), 2u) << "covers not on the glass";
    auto left = transitions->overlays().at(ids[0]);
    ASSERT_TRUE(left->view()->swapchain());
    Display* dpy = XOpenDisplay(desktop.xvfb.display().c_str());
    ASSERT_TRUE(dpy);
    const ::Window overlayWindow = xid(left->window());
    // openbox puts the overlay's new frame on top of the desktop layer, and our request to restack
    // that layer back to front is its to carry out, later: the order is read once it has.
    int overlayAt = -1, lyricsAt = -1;
    EXPECT_TRUE(desktop.pump([&] {
        overlayAt = place(overlayWindow, dpy), lyricsAt = place(xid(lyrics), dpy);
        return overlayAt >= 0 && overlayAt < lyricsAt;
    })) << "the overlay must lie under desktop lyrics: the overlay at " << overlayAt << ", the lyrics at " << lyricsAt;
    EXPECT_TRUE(desktop.pump([&] { return inClientList(overlayWindow, dpy); })) << "openbox manages the overlay";

    // The set, then the effect on both monitors at one time.
    for (const auto& id : ids) setter->set(WallpaperState::filling(newURL, std::nullopt), id);
    transitions->begin(ids);
    EXPECT_EQ(left->clock.start(), transitions->overlays().at(ids[1])->clock.start());

    const auto mid = shot("mid-effect", [&](const Shot& s) {
        return countNear(s, 0, 640, oldColour) > 200 && countNear(s, 0, 640, newColour) > 200;
    });
    ASSERT_TRUE(mid) << "no frame between the pictures";
    const auto holding = shot("holding", [&](const Shot& s) {
        return left->clock.phase(platform::currentClock()->mediaTime()).kind == WallpaperTransitionPhase::Kind::holding &&
               countNear(s, 0, 1280, oldColour) == 0;
    });
    ASSERT_TRUE(holding);
    // Above it all still: the lyrics stand-in and the GTK window keep their colours.
    EXPECT_TRUE(nearColour(holding->at(100, 700), 0xf2f233, 12));
    EXPECT_TRUE(nearColour(holding->at(850, 400), 0x2a6fd0, 12));

    ASSERT_TRUE(desktop.pump([&] { return transitions->overlays().empty(); }));
    EXPECT_EQ(log.contains("fade: no compositing manager, closing at the fade's start"), !composited());
    bool faded = false;  // a line "<screen> fade <n> ms after the set"
    for (const auto& line : log.matching(" fade ", "wallpaper")) faded |= line.message.find(" fade 0.30 s") == std::string::npos;
    EXPECT_EQ(faded, composited());
    ASSERT_TRUE(desktop.pump([&] { return !inClientList(overlayWindow, dpy); }));
    const auto after = shot("after", [&](const Shot& s) { return nearColour(s.at(1000, 700), newColour, 8); });
    ASSERT_TRUE(after);
    EXPECT_TRUE(nearColour(after->at(100, 100), newColour, 8));
    XCloseDisplay(dpy);
}

INSTANTIATE_TEST_SUITE_P(Compositor, TransitionsOnX11, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "withXcompmgr" : "withoutXcompmgr"; });

}  // namespace wallpaper_transitions_x11_test
