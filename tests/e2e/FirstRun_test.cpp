// The first launch of the built application with fresh folders, under openbox with and without
// xcompmgr, mpv playing on the session bus: the welcome grows at the top centre, Return opens the
// setup with the player's check, a preset is picked, the tour is walked to the Now Playing page,
// the defaults record it, a restart greets no more and General's Replay brings the setup back.
// Screenshots go to test-output/first-run/ (first-run-plain/ without the compositor).
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "AppUnderXvfb.h"
#include "Mpv.h"
#include "support/ChildProcess.h"
#include "support/Screenshot.h"

namespace firstrun_e2e_test {

using namespace std::chrono_literals;
using e2e::countPixels;
using e2e::Region;
using e2e::waitFor;
namespace fs = std::filesystem;

const e2e::TaggedSong kSong{"Porch Light", "Band", "Album", 60};

// The settings kit's green, of the check a running player's row shows.
bool isCheckGreen(std::uint32_t c) {
    const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return g > 150 && r < 110 && b < 130 && g - r > 70;
}

// Where the setup's controls sit in its window, in pixels: the preset tiles' row from the top,
// "Show Me Around" from the middle and the top.
constexpr int kTilesY = 458, kShowMeAroundX = -2, kShowMeAroundY = 291;

class FirstRunApp : public e2e::AppOnPrivateBus, public ::testing::WithParamInterface<bool> {
protected:
    FirstRunApp() { firstLaunch = true; }

    bool stepSeen(const std::string& step, pid_t pid, std::size_t mark = 0, std::chrono::milliseconds timeout = 20s) {
        return awaitEvent("step", timeout, mark, [&](const nlohmann::json& e) { return e.value("pid", 0) == pid && e.value("step", "") == step; });
    }
    nlohmann::json storedValues() {
        std::ifstream in(dir.path() / "config" / "vantor" / "app.vantor.mac.json");
        const auto j = nlohmann::json::parse(in, nullptr, false);
        return j.is_object() && j.contains("values") ? j["values"] : nlohmann::json::object();
    }
    std::optional<e2e::WindowInfo> setupWindow() { return e2e::managedWindow(dpy, "Set Up Vantor"); }
};

TEST_P(FirstRunApp, WelcomeSetupTourAndReplay) {
    const std::string out = GetParam() ? "test-output/first-run" : "test-output/first-run-plain";
    startDesktop(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    const pid_t app = launchAndWait(dir.path() / "first.log");
    ASSERT_GT(app, 0);
    ASSERT_TRUE(stepSeen("launch: welcome shown", app));

    const int width = DisplayWidth(dpy, DefaultScreen(dpy));
    // The card: 380 x 296 under the top edge, centred; its band at the top is solid black.
    const Region card{width / 2 - 190, 0, 380, 296};
    const Region band{width / 2 - 150, 4, 300, 20};
    const Region capsule{width / 2 + 40, 296 - 60, 150, 50};
    // The first picture with the card's band black: the spring has started (it runs 0.4 s).
    auto growing = shotWhen([&](const testsupport::Shot& s) { return countPixels(s, band, e2e::isBlack) > 0; });
    ASSERT_TRUE(growing);
    e2e::saveShot(*growing, out, "welcome-growing");
    auto open = settledShotWhen(card, [&](const testsupport::Shot& s) {
        // Open: black across the band and the white "Set Up Vantor" capsule near the bottom.
        return countPixels(s, band, e2e::isBlack) > 300 * 20 * 9 / 10 && countPixels(s, capsule, e2e::isBright) > 200;
    });
    ASSERT_TRUE(open) << "the welcome did not open at the top centre";
    e2e::saveShot(*open, out, "welcome-open");
    // It moved between the two pictures.
    EXPECT_NE(countPixels(*growing, card, e2e::isBlack), countPixels(*open, card, e2e::isBlack));

    // A player opens before the setup asks which run.
    const pid_t mpv = e2e::playTaggedSong(dir.path() / "porch.flac", kSong, environment(), dir.path() / "mpv.log");
    ASSERT_GT(mpv, 0);
    e2e::KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return e2e::playbackStatus(*busAddress) == "Playing"; }, 15s)) << e2e::readFile(dir.path() / "mpv.log");

    // Return: the panel folds away and the settings window opens in setup.
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    std::optional<e2e::WindowInfo> setup;
    ASSERT_TRUE(waitFor([&] { return (setup = setupWindow()).has_value(); }, 15s)) << "no \"Set Up Vantor\" window";
    ASSERT_TRUE(awaitEvent("welcome.ended", 5s, 0, [](const nlohmann::json& e) { return e.value("exit", "") == "setUp"; }))
        << appEvents.dump();
    const Region pane{setup->x, setup->y, setup->width, setup->height};
    const Region dots{setup->x + setup->width / 2 - 120, setup->y + setup->height - 42, 240, 26};
    const Region footer{setup->x, setup->y + setup->height - 60, setup->width, 60};
    const int midX = setup->x + setup->width / 2;
    // The blue step dot (of the setup, then of the tour) moves with each step; the pictures are
    // taken once the footer has stopped moving.
    auto blueDotX = [&](const testsupport::Shot& s) {
        long sum = 0, n = 0;
        for (int y = dots.y; y < dots.y + dots.h && y < s.height; ++y)
            for (int x = dots.x; x < dots.x + dots.w && x < s.width; ++x) {
                const auto c = s.at(x, y);
                if ((c & 0xFF) > 200 && ((c >> 16) & 0xFF) < 90) sum += x, ++n;
            }
        return n > 20 ? double(sum) / double(n) : -1.0;
    };
    double dotAt = -1;
    auto stepShot = [&](const std::string& name) {
        auto now = settledShotWhen(footer, [&](const testsupport::Shot& s) {
            const double x = blueDotX(s);
            return x > 0 && std::abs(x - dotAt) > 4;
        });
        if (!now)  // what the window showed instead
            if (auto last = shotWhen([](const testsupport::Shot&) { return true; })) e2e::saveShot(*last, out, name + "-failed");
        if (now) {
            e2e::saveShot(*now, out, name);
            dotAt = blueDotX(*now);
        }
        return now;
    };

    // Permissions: the panel's capsule gone (the island, showing the song, keeps the band black), and Music (any player open) checked below Spotify.
    auto permissions = settledShotWhen(pane, [&](const testsupport::Shot& s) {
        return countPixels(s, capsule, e2e::isBright) < 200 && blueDotX(s) > 0 && countPixels(s, pane, isCheckGreen) > 40;
    });
    if (!permissions)
        if (auto last = shotWhen([](const testsupport::Shot&) { return true; })) e2e::saveShot(*last, out, "setup-permissions-failed");
    ASSERT_TRUE(permissions) << "no step dots, or no player checked";
    e2e::saveShot(*permissions, out, "setup-permissions");
    dotAt = blueDotX(*permissions);
    const double permissionsDotX = dotAt;

    // Look: a click on the fourth of the six preset tiles, 80 wide and 8 apart, records it.
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(stepShot("setup-look"));
    const Region tiles{midX - 260, setup->y + kTilesY - 24, 520, 60};
    ASSERT_TRUE(settledShotWhen(tiles, [&](const testsupport::Shot& s) { return countPixels(s, tiles, e2e::isBright) > 400; }));
    const std::string presetBefore = storedValues().value("lyrics.preset", std::string());
    click(midX - 260 + 3 * 88 + 40, setup->y + kTilesY);
    ASSERT_TRUE(waitFor([&] { const auto p = storedValues().value("lyrics.preset", std::string()); return !p.empty() && p != presetBefore; }, 10s))
        << storedValues().dump();
    if (auto picked = settledShotWhen(tiles, [](const testsupport::Shot&) { return true; })) e2e::saveShot(*picked, out, "setup-look-picked");

    // Done, then "Show Me Around" (Return would be Done): the tour's first stop.
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(stepShot("setup-done"));
    const Region invite{midX + kShowMeAroundX - 70, setup->y + kShowMeAroundY - 50, 260, 80};
    ASSERT_TRUE(settledShotWhen(invite, [&](const testsupport::Shot& s) { return countPixels(s, invite, e2e::isBright) > 100; }));
    click(midX + kShowMeAroundX, setup->y + kShowMeAroundY);
    ASSERT_TRUE(stepShot("tour-1"));
    // Four Returns walk the stops; the fifth, "Open Settings", ends the setup on Now Playing.
    for (int stop = 2; stop <= 5; ++stop) {
        ASSERT_EQ(xdotool({"key", "Return"}), 0);
        ASSERT_TRUE(stepShot("tour-" + std::to_string(stop))) << "stop " << stop;
    }
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(waitFor([&] { return !setupWindow().has_value() && e2e::managedWindow(dpy, "Now Playing").has_value(); }, 15s))
        << "the tour did not end on Now Playing";
    ASSERT_TRUE(waitFor(
        [&] {
            const auto v = storedValues();
            return v.value("setup.finished", false) && v.value("setup.tourSeen", false) && v.value("welcomed", false) &&
                   v.value("whatsNew.seen", std::string()) == "2026.11";
        },
        10s))
        << storedValues().dump();

    // A restart greets no more.
    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_GE(testsupport::waitExit(app, 10s), 0);
    forget(app);
    const std::size_t mark = appEvents.count();
    const pid_t again = launchAndWait(dir.path() / "second.log");
    ASSERT_GT(again, 0);
    EXPECT_FALSE(stepSeen("launch: welcome shown", again, mark, 1s));
    auto after = shotWhen([](const testsupport::Shot&) { return true; });
    ASSERT_TRUE(after);
    e2e::saveShot(*after, out, "restart");
    // No card, and no "Set Up Vantor" capsule where it was (the desktop is black without the compositor).
    EXPECT_LT(countPixels(*after, capsule, e2e::isBright), 50);

    // General › About › Replay › Setup brings the welcome, and through it the setup, back.
    ASSERT_TRUE(openSettingsWindow());
    ASSERT_EQ(xdotool({"key", "ctrl+f"}), 0);
    ASSERT_EQ(xdotool({"type", "--delay", "20", "replay the intro"}), 0);
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    std::optional<e2e::WindowInfo> general;
    ASSERT_TRUE(waitFor([&] { return (general = e2e::managedWindow(dpy, "General")).has_value(); }, 10s));
    auto about = settledShotWhen(Region{general->x, general->y, general->width, general->height},
                                 [](const testsupport::Shot&) { return true; });
    ASSERT_TRUE(about);
    e2e::saveShot(*about, out, "general-about");
    // The search scrolls the page to its end: the menu at the right of the About section's first row.
    click(general->x + general->width - 77, general->y + 530);
    std::optional<e2e::WindowInfo> menu;
    ASSERT_TRUE(waitFor([&] { return (menu = e2e::windowNamed(dpy, "Menu")).has_value(); }, 5s)) << "no Replay menu";
    const auto rows = e2e::drawnMenuRows(dpy, *menu, 5s, 2);
    ASSERT_EQ(rows.size(), 2u);
    click(std::max(menu->x, 0) + 40, rows[0]);
    // The window gives way to the welcome, grown again; Return opens the setup as the first time.
    auto rewelcome = settledShotWhen(card, [&](const testsupport::Shot& s) {
        return countPixels(s, capsule, e2e::isBright) > 200 && countPixels(s, Region{width / 2 - 170, 220, 40, 60}, e2e::isBlack) > 40 * 60 * 9 / 10;
    });
    ASSERT_TRUE(rewelcome) << "Replay > Setup did not bring the welcome back";
    e2e::saveShot(*rewelcome, out, "replay-welcome");
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(waitFor([&] { return (setup = setupWindow()).has_value(); }, 15s)) << "no \"Set Up Vantor\" window after the replay" << e2e::readFile(dir.path() / "second.log");
    // The same window where it was: its footer is read where it was before.
    auto replayed = settledShotWhen(footer, [&](const testsupport::Shot& s) { return blueDotX(s) > 0; });
    ASSERT_TRUE(replayed);
    e2e::saveShot(*replayed, out, "replay-setup");
    EXPECT_NEAR(blueDotX(*replayed), permissionsDotX, 2);
}

INSTANTIATE_TEST_SUITE_P(Desktop, FirstRunApp, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Composited" : "Plain"; });

}  // namespace firstrun_e2e_test
