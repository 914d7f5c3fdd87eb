// The first launch of the built application with fresh folders, under openbox and xcompmgr: the
// welcome grows at the top centre, Return opens the setup, Returns walk it to Done, the defaults
// record it, and a restart greets no more. Screenshots go to test-output/first-run/.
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
#include "support/ChildProcess.h"
#include "support/Screenshot.h"

namespace firstrun_e2e_test {

using namespace std::chrono_literals;
using e2e::countPixels;
using e2e::Region;
using e2e::waitFor;
namespace fs = std::filesystem;

class FirstRunApp : public e2e::AppOnPrivateBus {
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

TEST_F(FirstRunApp, WelcomeSetupAndNoSecondWelcome) {
    startDesktop(true);
    ASSERT_FALSE(HasFatalFailure());
    const pid_t app = launchAndWait(dir.path() / "first.log");
    ASSERT_GT(app, 0);
    ASSERT_TRUE(stepSeen("launch: welcome shown", app));

    const int width = DisplayWidth(dpy, DefaultScreen(dpy));
    // The card: 380 x 296 under the top edge, centred; its band at the top is solid black.
    const Region card{width / 2 - 190, 0, 380, 296};
    const Region band{width / 2 - 150, 4, 300, 20};
    // The first picture with the card's band black: the spring has started (it runs 0.4 s).
    auto growing = shotWhen([&](const testsupport::Shot& s) { return countPixels(s, band, e2e::isBlack) > 0; });
    ASSERT_TRUE(growing);
    e2e::saveShot(*growing, "test-output/first-run", "welcome-growing");
    auto open = settledShotWhen(card, [&](const testsupport::Shot& s) {
        // Open: black across the band and the white "Set Up Vantor" capsule near the bottom.
        return countPixels(s, band, e2e::isBlack) > 300 * 20 * 9 / 10 &&
               countPixels(s, Region{width / 2, 296 - 60, 190, 50}, e2e::isBright) > 200;
    });
    ASSERT_TRUE(open) << "the welcome did not open at the top centre";
    e2e::saveShot(*open, "test-output/first-run", "welcome-open");
    // It moved between the two pictures.
    EXPECT_NE(countPixels(*growing, card, e2e::isBlack), countPixels(*open, card, e2e::isBlack));

    // Return: the panel folds away and the settings window opens in setup.
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    std::optional<e2e::WindowInfo> setup;
    ASSERT_TRUE(waitFor([&] { return (setup = setupWindow()).has_value(); }, 15s)) << "no \"Set Up Vantor\" window";
    ASSERT_TRUE(waitFor([&] { return e2e::readFile(dir.path() / "first.log").find("welcome ended: setUp") != std::string::npos; }, 5s));
    // Permissions -> Look -> Done: each Return moves the blue step dot (the row itself moves with
    // the footer's buttons); the picture is taken once the footer has stopped moving. The third
    // Return closes the window.
    const Region pane{setup->x, setup->y, setup->width, setup->height};
    const Region dots{setup->x + setup->width / 2 - 50, setup->y + setup->height - 42, 100, 26};
    const Region footer{setup->x, setup->y + setup->height - 60, setup->width, 60};
    auto blueDotX = [&](const testsupport::Shot& s) {
        long sum = 0, n = 0;
        for (int y = dots.y; y < dots.y + dots.h && y < s.height; ++y)
            for (int x = dots.x; x < dots.x + dots.w && x < s.width; ++x) {
                const auto c = s.at(x, y);
                if ((c & 0xFF) > 200 && ((c >> 16) & 0xFF) < 90) sum += x, ++n;
            }
        return n > 20 ? double(sum) / double(n) : -1.0;
    };
    // The panel gone from the top, the setup drawn with its dots.
    auto setupShot = settledShotWhen(pane, [&](const testsupport::Shot& s) {
        return countPixels(s, band, e2e::isBlack) < 300 * 20 / 2 && blueDotX(s) > 0;
    });
    ASSERT_TRUE(setupShot) << "no step dots under the setup";
    e2e::saveShot(*setupShot, "test-output/first-run", "setup-permissions");
    double dotAt = blueDotX(*setupShot);
    for (const char* step : {"setup-look", "setup-done"}) {
        ASSERT_EQ(xdotool({"key", "Return"}), 0);
        // The footer has stopped (the look step's preview plays on above it).
        auto now = settledShotWhen(footer, [&](const testsupport::Shot& s) {
            const double x = blueDotX(s);
            return x > 0 && std::abs(x - dotAt) > 4;
        });
        if (!now)  // what the window showed instead
            if (auto last = shotWhen([](const testsupport::Shot&) { return true; }))
                e2e::saveShot(*last, "test-output/first-run", std::string(step) + "-failed");
        ASSERT_TRUE(now) << step << ": the step dot at " << dotAt;
        e2e::saveShot(*now, "test-output/first-run", step);
        dotAt = blueDotX(*now);
    }
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(waitFor([&] { return !setupWindow().has_value(); }, 15s)) << "the setup did not close on Done";
    ASSERT_TRUE(waitFor(
        [&] {
            const auto v = storedValues();
            return v.value("setup.finished", false) && v.value("welcomed", false) && v.value("whatsNew.seen", std::string()) == "2026.11";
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
    EXPECT_LT(countPixels(*after, Region{width / 2 - 190, 60, 380, 200}, e2e::isBlack), 380 * 200 / 4);
}

}  // namespace firstrun_e2e_test
