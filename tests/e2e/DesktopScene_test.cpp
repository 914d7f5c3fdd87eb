// The built application under Xvfb with openbox (with and without xcompmgr) and mpv playing over
// MPRIS a song beside its cover: a desktop scene the user left is back at once on launch, a click
// opens its small player, a right click its menu, and after a restart it stands there again.
// Without a compositor, an assistive tool also finds the scene as one button and presses it, and
// the menu's "Use Cover Aura as Wallpaper" paints the desktop's root picture.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "AppUnderXvfb.h"
#include "AssistiveTool.h"
#include "Mpv.h"
#include "platform/graphics/Image.h"
#include "support/AccessibilityBus.h"
#include "support/ChildProcess.h"

namespace desktopscene_e2e {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;

const e2e::TaggedSong kSong{"Desk Song", "Band", "Album", 60};

class DesktopSceneApp : public e2e::AppOnPrivateBus, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* tool : {"openbox", "xcompmgr", "mpv", "sox"})
            if (!testsupport::onPath(tool)) GTEST_SKIP() << tool << " is needed";
        if (!std::filesystem::exists(e2e::mpvMprisPlugin)) GTEST_SKIP() << "mpv-mpris is needed";
        startDesktop(GetParam());
        if (HasFatalFailure()) return;
        writeDefaults({{"feature.desktopScene.enabled", true}});
    }
    void TearDown() override {
        AppOnPrivateBus::TearDown();
        a11y.reset();
    }
    // The song's cover beside it, where mpv's MPRIS plugin finds it: an orange square.
    void coverBesideTheSong() {
        const auto png = platform::encodePNG(*platform::Image::filled(64, 64, platform::Color(0.95, 0.45, 0.1, 1)));
        std::ofstream(dir.path() / "cover.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    // The root window's _XROOTPMAP_ID (0: none).
    unsigned long rootPicture() {
        const Atom property = XInternAtom(dpy, "_XROOTPMAP_ID", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        unsigned long pixmap = 0;
        if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), property, 0, 1, False, XA_PIXMAP, &type, &format, &count, &left, &data) ==
                Success &&
            data && type == XA_PIXMAP && format == 32 && count == 1)
            pixmap = *reinterpret_cast<unsigned long*>(data);
        if (data) XFree(data);
        return pixmap;
    }
    std::filesystem::path log() const { return dir.path() / "vantor.log"; }
    std::unique_ptr<testsupport::AccessibilityBus> a11y;

    std::size_t shownCount() const {
        const auto text = readFile(log());
        std::size_t n = 0;
        for (auto at = text.find("scene shown"); at != std::string::npos; at = text.find("scene shown", at + 1)) ++n;
        return n;
    }
    testsupport::Shot shot(const char* file) {
        auto s = testsupport::screenshot(*xvfb, dir.path() / file);
        return s ? *s : testsupport::Shot{};
    }
    void save(const testsupport::Shot& s, const std::string& name) {
        EXPECT_TRUE(e2e::saveShot(s, "desktop-scene-e2e", name + (GetParam() ? "-composited" : "-plain")));
    }
    // The scene's window once it shows (openbox manages it; without a manager it is the root's child).
    std::optional<e2e::WindowInfo> sceneWindow() {
        std::optional<e2e::WindowInfo> found;
        waitFor(
            [&] {
                found = e2e::managedWindow(dpy, "Desktop scene");
                if (!found) found = e2e::windowNamed(dpy, "Desktop scene");
                return found.has_value();
            },
            10s);
        return found;
    }
    // Pixels of a 60-point square round the scene's centre that differ from `before`.
    static int changedAround(const testsupport::Shot& before, const testsupport::Shot& now, int cx, int cy) {
        if (before.width != now.width || before.height != now.height || before.width == 0) return 0;
        int changed = 0;
        for (int y = std::max(cy - 30, 0); y < std::min(cy + 30, now.height); ++y)
            for (int x = std::max(cx - 30, 0); x < std::min(cx + 30, now.width); ++x) changed += now.at(x, y) != before.at(x, y);
        return changed;
    }
};

TEST_P(DesktopSceneApp, TheSceneIsBackAtLaunchOpensItsPlayerAndMenuAndStaysAcrossARestart) {
    // What the user left: the scene standing at 30 % across and half way up.
    writeDefaults({{"desktop.placement", R"({"style":"turntable","x":0.3,"y":0.5})"}});
    // Once, without a compositor: an assistive tool, and the wallpapers from the scene's menu.
    const bool extras = !GetParam();
    if (extras) {
        a11y = std::make_unique<testsupport::AccessibilityBus>(bus.address(), display());
        writeDefaults({{"feature.wallpapers.enabled", true}});
    }
    coverBesideTheSong();
    const pid_t mpv = e2e::playTaggedSong(dir.path() / "desk.flac", kSong, environment(), dir.path() / "mpv.log");
    ASSERT_GT(mpv, 0);
    e2e::KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return e2e::playbackStatus(*busAddress) == "Playing"; }, 15s)) << readFile(dir.path() / "mpv.log");
    const auto before = shot("before.xwd");
    ASSERT_GT(before.width, 0);

    const pid_t app = launchAndWait(log());
    ASSERT_GT(app, 0);
    ASSERT_TRUE(waitFor([&] { return shownCount() == 1; }, 30s)) << readFile(log());
    const auto scene = sceneWindow();
    ASSERT_TRUE(scene) << "no scene window";
    const int cx = scene->x + scene->width / 2, cy = scene->y + scene->height / 2;
    auto shown = shotWhen([&](const testsupport::Shot& s) { return changedAround(before, s, cx, cy) > 600; });
    ASSERT_TRUE(shown) << "the scene never drew";
    save(*shown, "restored");
    // The song plays: the record turns, so a later picture of it differs.
    auto turned = shotWhen([&](const testsupport::Shot& s) { return changedAround(*shown, s, cx - 38, cy) > 20; });
    EXPECT_TRUE(turned) << "the record stood still";

    // A click on the object opens the player above it.
    click(cx, cy);
    ASSERT_TRUE(waitFor([&] { return e2e::windowNamed(dpy, "Player").has_value(); }, 10s)) << readFile(log());
    const auto player = *e2e::windowNamed(dpy, "Player");
    EXPECT_LT(player.y + player.height, cy) << "above the object";
    auto withPlayer = shotWhen([&](const testsupport::Shot& s) {
        return e2e::countPixels(s, {player.x + 40, player.y + 30, 270, 100}, [](std::uint32_t c) { return c != 0; }) > 2000;
    });
    ASSERT_TRUE(withPlayer);
    save(*withPlayer, "player");
    // Its 50-point thumbnail comes to show the song's cover whole (the orange beside the song).
    auto withCover = shotWhen([&](const testsupport::Shot& s) {
        return e2e::countPixels(s, {player.x, player.y, 120, 100}, [](std::uint32_t c) {
                   const int r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
                   return std::abs(r - 242) < 16 && std::abs(g - 115) < 16 && b < 45;
               }) > 2000;
    });
    EXPECT_TRUE(withCover) << "the player's thumbnail never showed the cover";
    if (withCover) save(*withCover, "player-cover");
    // Escape closes it (the player takes the keyboard while it shows).
    auto focus = [&] {
        ::Window f = 0;
        int revert = 0;
        XGetInputFocus(dpy, &f, &revert);
        return f;
    };
    const bool keyed = waitFor([&] { return focus() == player.id; }, 5s);
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return !e2e::windowNamed(dpy, "Player").has_value(); }, 10s))
        << "Escape left the player open; the keyboard " << (keyed ? "was" : "was not") << " with it (focus 0x" << std::hex << focus()
        << ", player 0x" << player.id << ")";
    // A click opens it again and a second one closes it.
    click(cx, cy);
    EXPECT_TRUE(waitFor([&] { return e2e::windowNamed(dpy, "Player").has_value(); }, 10s));
    // Once the window manager has handled that click (the keyboard is with the new player).
    const auto reopened = e2e::windowNamed(dpy, "Player");
    EXPECT_TRUE(reopened && waitFor([&] { return focus() == reopened->id; }, 5s));
    click(cx, cy);
    EXPECT_TRUE(waitFor([&] { return !e2e::windowNamed(dpy, "Player").has_value(); }, 10s)) << "the second click left it open";

    // A right click on the object shows the menu.
    xdotool({"mousemove", std::to_string(cx), std::to_string(cy), "click", "3"});
    ASSERT_TRUE(waitFor([&] { return e2e::windowNamed(dpy, "Menu").has_value(); }, 10s)) << readFile(log());
    const auto menu = *e2e::windowNamed(dpy, "Menu");
    // The three looks and "Show Player"; with the wallpapers, the seven covers, "Scenes…" and
    // "Remove from Desktop" ("Undo Wallpaper" is off: nothing to undo yet).
    const auto rows = e2e::drawnMenuRows(dpy, menu, 10s, extras ? 13 : 5);
    EXPECT_GE(rows.size(), extras ? 13u : 5u);
    save(shot("menu.xwd"), "menu");
    if (extras && rows.size() >= 13) {
        // "Use Cover Aura as Wallpaper", the sixth row that acts: the root picture changes.
        const unsigned long pictureBefore = rootPicture();
        click(std::max(menu.x, 0) + 40, rows[5]);
        ASSERT_TRUE(waitFor([&] { return rootPicture() != 0 && rootPicture() != pictureBefore; }, 60s)) << readFile(log());
        // The desktop's far corner, away from the scene, shows it.
        const int screenW = DisplayWidth(dpy, DefaultScreen(dpy)), screenH = DisplayHeight(dpy, DefaultScreen(dpy));
        auto painted = shotWhen([&](const testsupport::Shot& s) {
            int changed = 0;
            for (int y = screenH - 200; y < screenH - 40; y += 4)
                for (int x = screenW - 300; x < screenW - 40; x += 4) changed += s.at(x, y) != before.at(x, y);
            return changed > 1000;
        });
        ASSERT_TRUE(painted) << "the root picture changed but the desktop did not show it";
        save(*painted, "aura-wallpaper");
    } else {
        xdotool({"key", "Escape"});
    }

    if (extras && a11y->ok()) {
        // An assistive tool finds the scene's window as one button named after its look, and its
        // press opens the player as a click does.
        ASSERT_TRUE(awaitEvent("a11y.registered", 20s)) << readFile(log());
        e2e::AssistiveTool tool(*a11y, dir.path(), log());
        using Json = nlohmann::json;
        const auto answer = tool.act("Vantor", Json::array({Json::object({{"dump", true}}),
                                                            Json::object({{"find", "Desktop vinyl"}, {"role", "push button"}}),
                                                            Json::object({{"action", "press"}, {"on", "Desktop vinyl"}})}));
        ASSERT_TRUE(answer.contains("steps")) << answer.dump();
        std::string outline;
        bool inside = false;
        for (const auto& n : answer.at("steps").at(0).at("nodes")) {
            const int depth = n.at("depth");
            if (depth == 1) inside = n.at("name") == "Desktop scene";
            if (!inside) continue;
            outline += std::string(std::size_t(2 * (depth - 1)), ' ') + n.at("role").get<std::string>() + " \"" +
                       n.at("name").get<std::string>() + "\"" + (n.contains("actions") ? " " + n.at("actions").dump() : "") + "\n";
        }
        EXPECT_EQ(outline, "window \"Desktop scene\"\n  push button \"Desktop vinyl\" [\"press\"]\n");
        EXPECT_EQ(answer.at("steps").at(2).value("ran", false), true) << answer.dump();
        EXPECT_TRUE(waitFor([&] { return e2e::windowNamed(dpy, "Player").has_value(); }, 10s)) << "the press opened no player";
    }

    // Quit and launch again: the scene stands where it was, without waiting for anything.
    ::kill(app, SIGTERM);
    testsupport::waitExit(app, std::chrono::seconds(10));
    forget(app);
    ASSERT_GT(launchAndWait(log()), 0);
    ASSERT_TRUE(waitFor([&] { return shownCount() == 2; }, 30s)) << readFile(log());
    const auto again = sceneWindow();
    ASSERT_TRUE(again);
    // Should the scene come back elsewhere, the log says where the application opened it.
    EXPECT_EQ(again->x + again->width / 2, cx) << readFile(log());
    EXPECT_EQ(again->y + again->height / 2, cy) << readFile(log());
    if (!extras) return;

    // Another program's desktop window comes, and an ordinary window over the scene's right half:
    // the scene stands above the one and below the other.
    constexpr std::uint32_t green = 0x2a6f3c, blue = 0x1e4fd0;
    const e2e::Region other{cx, cy - 100, 300, 200};
    ASSERT_GT(startGtk("desktop", {"2a6f3c"}), 0) << readFile(dir.path() / "gtk.log");
    ASSERT_GT(startGtk("coloured", {std::to_string(other.x), std::to_string(other.y), std::to_string(other.w),
                                    std::to_string(other.h), "1e4fd0", "Other program"}),
              0)
        << readFile(dir.path() / "gtk.log");
    auto near = [](std::uint32_t p, std::uint32_t q) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)) > 12) return false;
        return true;
    };
    // The record's label (left of the centre) shows the cover's orange, not the desktop's green.
    auto stacked = shotWhen([&](const testsupport::Shot& s) {
        return near(s.at(20, s.height - 20), green) && near(s.at(other.x + 150, other.y + 120), blue) &&
               !near(s.at(cx - 38, cy), green);
    });
    ASSERT_TRUE(stacked) << "the desktop, the scene and the other window are not as stacked";
    save(*stacked, "between-desktop-and-window");
    // Without a compositor too, the scene's clear margin and the plinth's rounded corner show the
    // desktop: the window is shaped to the object.
    const int left = again->x, top = again->y;
    for (auto [x, y] : {std::pair{left + 8, cy}, {left + 8, top + 8}, {left + 41, top + 41}})
        EXPECT_TRUE(near(stacked->at(x, y), green)) << "not the desktop at " << x << "," << y << ": " << std::hex << stacked->at(x, y);
    EXPECT_FALSE(near(stacked->at(left + 60, cy), green)) << "the plinth is gone";
    // The window manager's order, bottom to top.
    std::vector<std::string> order;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_CLIENT_LIST_STACKING", False), 0, 1024, False,
                           XA_WINDOW, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count; ++i) {
            char* n = nullptr;
            if (XFetchName(dpy, ::Window(reinterpret_cast<unsigned long*>(data)[i]), &n) && n) {
                const std::string name = n;
                if (name == "Desktop" || name == "Desktop scene" || name == "Other program") order.push_back(name);
                XFree(n);
            }
        }
    if (data) XFree(data);
    EXPECT_EQ(order, (std::vector<std::string>{"Desktop", "Desktop scene", "Other program"}));
}

// The cover dragged out of the open island with the pointer (xdotool) lands on the desktop, where
// no scene stood before, and the scene stands where it was let go.
TEST_P(DesktopSceneApp, TheCoverDraggedOutOfTheIslandBecomesTheScene) {
    const pid_t mpv = e2e::playTaggedSong(dir.path() / "desk.flac", kSong, environment(), dir.path() / "mpv.log");
    ASSERT_GT(mpv, 0);
    e2e::KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return e2e::playbackStatus(*busAddress) == "Playing"; }, 15s)) << readFile(dir.path() / "mpv.log");
    ASSERT_GT(launchAndWait(log()), 0);
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy)), screenH = DisplayHeight(dpy, DefaultScreen(dpy));
    // The pointer rests at the top centre: the island opens on the player.
    const auto mark = appEvents.count();
    xdotool({"mousemove", std::to_string(screenW / 2), "2"});
    ASSERT_TRUE(awaitEvent("island.opened", 10s, mark, [](const nlohmann::json& e) { return e.value("page", "") == "nowPlaying"; }))
        << readFile(log());
    ASSERT_TRUE(awaitEvent("island.settled", 10s, mark, [](const nlohmann::json& e) { return e.value("mode", "") == "open"; }))
        << appEvents.dump();
    // The cover: the leftmost lit block inside the island's black body under its tab bar, a square
    // tile, read once the island has come to rest fully open (the tile at its full size in two
    // pictures alike). The desktop left of the island is black only without a compositor.
    const e2e::Region body{screenW / 2 - 420, 42, 420, 200};
    struct Tile {
        int left = -1, top = -1, bottom = -1;
        int side() const { return bottom - top; }
    };
    auto tileIn = [&](const testsupport::Shot& shot) {
        Tile t;
        int left = screenW;
        const int end = body.x + body.w;
        for (int y = body.y; y < body.y + body.h; ++y) {
            int x = body.x;
            while (x < end && !e2e::isBlack(shot.at(x, y))) ++x;
            while (x < std::min(left, end) && e2e::isBlack(shot.at(x, y))) ++x;
            if (x < std::min(left, end)) left = x;
        }
        if (left == screenW) return t;
        t.left = left;
        // Its rows: lit beside the island's black, one run from the top.
        for (int y = body.y; y < body.y + body.h; ++y) {
            bool lit = false;
            for (int x = left; x < left + 6; ++x) lit |= !e2e::isBlack(shot.at(x, y));
            lit = lit && e2e::isBlack(shot.at(left - 3, y));
            if (!lit && t.top >= 0) break;
            if (lit && t.top < 0) t.top = y;
            if (lit) t.bottom = y;
        }
        return t;
    };
    auto open = settledShotWhen(body, [&](const testsupport::Shot& s) { return tileIn(s).side() >= 50; });
    ASSERT_TRUE(open) << "the island did not open";
    save(*open, "island-open");
    const Tile tile = tileIn(*open);
    const int coverX = tile.left + tile.side() / 2, coverY = (tile.top + tile.bottom) / 2;
    // Pressed on the cover and carried onto the open desktop in steps, then let go.
    const int toX = screenW * 3 / 5, toY = screenH * 3 / 5;
    const std::size_t pressed = appEvents.count();
    xdotool({"mousemove", std::to_string(coverX), std::to_string(coverY), "mousedown", "1"});
    for (int i = 1; i <= 12; ++i) {
        xdotool({"mousemove", std::to_string(coverX + (toX - coverX) * i / 12), std::to_string(coverY + (toY - coverY) * i / 12)});
        if (i == 2) EXPECT_TRUE(awaitEvent("coverDrag.began", 10s, pressed)) << appEvents.dump();
    }
    xdotool({"mouseup", "1"});
    // The pointer stays where it let go until the release is judged.
    const auto ended = appEvents.waitFor("coverDrag.ended", 15s, pressed);
    ASSERT_TRUE(ended) << readFile(log());
    ASSERT_TRUE(ended->value("dropped", false)) << readFile(log());
    EXPECT_EQ(shownCount(), 1u) << readFile(log());
    // The window manager may map the window where it places new ones before it takes our place.
    auto scene = sceneWindow();
    ASSERT_TRUE(scene);
    waitFor([&] {
        scene = sceneWindow();
        return scene && std::abs(scene->x + scene->width / 2 - toX) <= 2 && std::abs(scene->y + scene->height / 2 - toY) <= 2;
    }, 10s);
    ASSERT_TRUE(scene);
    EXPECT_NEAR(scene->x + scene->width / 2, toX, 2);
    EXPECT_NEAR(scene->y + scene->height / 2, toY, 2);
    xdotool({"mousemove", "40", std::to_string(screenH - 40)});
    // The ghost fades into the spot and goes; the turntable's plinth reaches well beyond it.
    EXPECT_TRUE(waitFor([&] { return !e2e::windowNamed(dpy, "Cover").has_value(); }, 10s)) << "the ghost stayed";
    auto landed = shotWhen([&](const testsupport::Shot& s) {
        return changedAround(*open, s, toX - 125, toY) > 1500 && changedAround(*open, s, toX + 125, toY) > 1500;
    });
    ASSERT_TRUE(landed) << "the scene never drew";
    save(*landed, "dropped");
}

INSTANTIATE_TEST_SUITE_P(Compositor, DesktopSceneApp, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Composited" : "Plain"; });

}  // namespace
}  // namespace desktopscene_e2e
