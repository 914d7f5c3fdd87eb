// The built application with browser media switched on, and the real host program started the
// way Chromium starts it (the extension's origin as argument, frames on its standard streams).
// The tab's cleaned title and artist reach the island and the status menu; Pause on the island
// reaches the host as "toggle" and shows paused at once; after the application restarts, the
// host's next message brings its hello back first. Screenshots go to browser-media-e2e/.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "AppUnderXvfb.h"
#include "core/Browser/BrowserBridgeTrust.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/PipedChild.h"

namespace browsermedia_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;
using e2e::windowNamed;
using e2e::WindowInfo;
using testsupport::waitExit;
namespace fs = std::filesystem;

const fs::path kHost = fs::path(VANTOR_BUNDLE_DIR) / "Contents/Helpers/VantorBrowserHost";
const std::string kOrigin = "chrome-extension://" + std::string(tolvin::BrowserBridgeTrust::chromeExtensionID) + "/";

std::string frame(const std::string& payload) {
    std::string out(4, '\0');
    const auto n = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + payload;
}

std::optional<std::string> readFrame(testsupport::PipedChild& child) {
    const auto header = child.readOutput(4);
    if (!header) return std::nullopt;
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>((*header)[static_cast<std::size_t>(i)]);
    return child.readOutput(n);
}

const std::string kHello = R"({"v":1,"type":"hello","agent":"Chromium","version":"1.0"})";
std::string tabState(bool playing, double position) {
    return R"({"v":1,"type":"state","tab":"12:3","url":"https://www.youtube.com/watch?v=x",)"
           R"("title":"(2) Aurora Drift (Official Video) - YouTube","artist":"Lumen Harbor - Topic",)"
           R"("duration":240,"position":)" + std::to_string(position) + R"(,"playing":)" + (playing ? "true" : "false") + "}";
}

class BrowserMedia : public e2e::AppOnPrivateBus {
protected:
    // Opens the status menu until it was built with `title`; the menu stays open. Each try waits
    // for the menu window to map and the menu's build, rather than for a time, which a loaded
    // machine can overrun.
    bool openMenuShowing(const WindowInfo& item, const std::string& title, const fs::path&) {
        return waitFor(
            [&] {
                const auto before = appEvents.count();
                click(item.x + item.width / 2, item.y + item.height / 2);
                if (!waitFor([&] { return windowNamed(dpy, "Menu").has_value(); }, 5s)) return false;
                const auto built = appEvents.waitFor("menu.rebuilt", 5s, before);
                const bool shown = built && built->dump().find(title) != std::string::npos;
                if (!shown) {
                    xdotool({"key", "Escape"});
                    waitFor([&] { return !windowNamed(dpy, "Menu").has_value(); }, 5s);
                }
                return shown;
            },
            20s);
    }
    void switchBrowserMediaOn() {
        platform::UserDefaults::Options options;
        options.domain = "app.vantor.mac";
        options.directory = dir.path() / "config" / "vantor";
        auto defaults = platform::UserDefaults::make(options);
        defaults->set("feature.browserVideo.enabled", platform::PlistValue(true));
        ASSERT_TRUE(defaults->synchronize());
    }
};

TEST_F(BrowserMedia, ATabPlaysOnTheIslandAndPausesFromTheMenu) {
    ASSERT_TRUE(fs::exists(kHost)) << kHost;
    switchBrowserMediaOn();
    const auto log = dir.path() / "vantor.log";
    pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);
    ASSERT_TRUE(awaitEvent("browser.listening", 10s)) << readFile(log);

    // Chromium starts the host with the origin and talks frames on its pipes.
    testsupport::PipedChild host({kHost.string(), kOrigin}, environment());
    ASSERT_GT(host.pid(), 0);
    ASSERT_TRUE(host.write(frame(kHello) + frame(tabState(true, 30))));
    const auto hello = [](const nlohmann::json& e) { return e.value("connection", 0) == 1 && e.value("agent", "") == "Chromium" && e.value("version", "") == "1.0"; };
    ASSERT_TRUE(awaitEvent("browser.hello", 10s, 0, hello)) << readFile(log);

    // The cleaned title and artist in the status menu, and on the island opened by hovering it.
    std::optional<WindowInfo> item;
    ASSERT_TRUE(waitFor([&] { return (item = windowNamed(dpy, "Vantor", 32)).has_value(); }, 10s));
    ASSERT_TRUE(openMenuShowing(*item, "Playing: Aurora Drift — Lumen Harbor", log)) << readFile(log);
    if (auto shot = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd"))
        EXPECT_TRUE(e2e::saveShot(*shot, "browser-media-e2e", "menu-playing"));
    xdotool({"key", "Escape"});
    const int mid = DisplayWidth(dpy, DefaultScreen(dpy)) / 2;
    const auto mark = readFile(log).size();
    const auto seen = appEvents.count();
    xdotool({"mousemove", std::to_string(mid), "2"});
    ASSERT_TRUE(awaitEvent("island.opened", 10s, seen, [](const nlohmann::json& e) { return e.value("page", "") == "nowPlaying"; })) << readFile(log).substr(mark);
    auto open = shotWhen([&](const testsupport::Shot& s) { return e2e::countPixels(s, {mid - 200, 40, 400, 220}, e2e::isBright) > 40; });
    ASSERT_TRUE(open) << "no text on the open island";
    EXPECT_TRUE(e2e::saveShot(*open, "browser-media-e2e", "tab-playing-island"));

    // Pause on the island: "toggle" to the tab, and paused at once, before the browser answers.
    click(mid - 18, 138);
    EXPECT_EQ(readFrame(host), R"({"action":"toggle","tab":"12:3","type":"command","v":1})");
    if (auto shot = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd"))
        EXPECT_TRUE(e2e::saveShot(*shot, "browser-media-e2e", "island-paused"));
    xdotool({"mousemove", "40", "400"});
    ASSERT_TRUE(awaitEvent("island.closed", 10s, seen));
    ASSERT_TRUE(openMenuShowing(*item, "Paused: Aurora Drift — Lumen Harbor", log)) << readFile(log);
    if (auto shot = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd"))
        EXPECT_TRUE(e2e::saveShot(*shot, "browser-media-e2e", "menu-paused"));
    xdotool({"key", "Escape"});
    // The browser confirms: the tab is paused.
    ASSERT_TRUE(host.write(frame(tabState(false, 31))));

    // The application restarts; the host's next message brings the hello back first.
    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(waitExit(app, 20s), 0) << readFile(log);
    forget(app);
    EXPECT_FALSE(fs::exists(dir.path() / "run/vantor/app.vantor.browser.sock"));
    const auto restartLog = dir.path() / "vantor-2.log";
    const std::size_t restarting = appEvents.count();
    app = launchAndWait(restartLog);
    ASSERT_GT(app, 0);
    ASSERT_TRUE(awaitEvent("browser.listening", 10s, restarting));
    ASSERT_TRUE(host.write(frame(tabState(true, 32))));
    ASSERT_TRUE(awaitEvent("browser.hello", 10s, restarting, hello)) << readFile(restartLog);
    std::optional<WindowInfo> again;
    ASSERT_TRUE(waitFor([&] { return (again = windowNamed(dpy, "Vantor", 32)).has_value(); }, 10s));
    EXPECT_TRUE(openMenuShowing(*again, "Playing: Aurora Drift — Lumen Harbor", restartLog)) << readFile(restartLog);
    if (auto shot = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd"))
        EXPECT_TRUE(e2e::saveShot(*shot, "browser-media-e2e", "menu-after-restart"));
    xdotool({"key", "Escape"});

    host.closeInput();
    EXPECT_EQ(host.wait(), 0);
    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(waitExit(app, 20s), 0) << readFile(restartLog);
    forget(app);
}

}  // namespace

}  // namespace browsermedia_test
