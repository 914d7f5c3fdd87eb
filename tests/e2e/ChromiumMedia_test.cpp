// The built application and a real Chromium under Xvfb with openbox. Chromium runs with a
// throw-away profile in the test's XDG tree, our unpacked extension from the bundle and the
// host manifest the application writes at launch; the local HTTPS server plays a short WAV with
// media-session metadata on a Bandcamp subdomain mapped to it. The page reports its own media
// events to the server, so every check waits for what the page saw. Skips without chromium.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppUnderXvfb.h"
#include "AssistiveTool.h"
#include "support/AccessibilityBus.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/HttpsTestServer.h"

namespace chromiummedia_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;
using e2e::windowNamed;
using e2e::WindowInfo;
namespace fs = std::filesystem;

const fs::path kChromium = "/usr/lib/chromium/chromium";
const fs::path kExtension = fs::path(VANTOR_BUNDLE_DIR) / "Contents/Resources/Extensions/Chromium";
const std::string kHost = "tone.e2e.bandcamp.com";

// The page's own script tells the server what its <audio> did, with the position then.
const std::string kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Quiet Harbour</title></head>
<body style="background:#223">
<audio id="a" src="/tone.wav" autoplay controls></audio>
<script>
navigator.mediaSession.metadata = new MediaMetadata({
  title: "Quiet Harbour", artist: "Lumen Test", album: "Shore",
  artwork: [{src: "https://)" + kHost + R"(/cover.png", sizes: "512x512", type: "image/png"}]});
const a = document.getElementById("a");
for (const type of ["playing", "pause", "seeked"])
  a.addEventListener(type, () => fetch("/event?type=" + type + "&t=" + a.currentTime.toFixed(2)));
</script></body></html>)";

// One report of the page: its event and the element's position then.
struct PageEvent {
    std::string type;
    double position = 0;
};

std::optional<PageEvent> parseEvent(const std::string& target) {
    const auto type = target.find("type=");
    const auto t = target.find("&t=");
    if (type == std::string::npos || t == std::string::npos || t < type) return std::nullopt;
    PageEvent e;
    e.type = target.substr(type + 5, t - type - 5);
    char* end = nullptr;
    const std::string number = target.substr(t + 3);
    e.position = std::strtod(number.c_str(), &end);
    if (end == number.c_str() || !std::isfinite(e.position)) return std::nullopt;
    return e;
}

// The WAV whole, or the range "bytes=a-" / "bytes=a-b" of it.
testsupport::TestResponse toneResponse(const std::string& wav, const std::optional<std::string>& range) {
    std::size_t first = 0, last = wav.size() - 1;
    bool partial = false;
    if (range && range->rfind("bytes=", 0) == 0) {
        const std::string spec = range->substr(6);
        const auto dash = spec.find('-');
        char* end = nullptr;
        if (dash != std::string::npos && dash > 0) {
            const unsigned long long a = std::strtoull(spec.substr(0, dash).c_str(), &end, 10);
            const std::string tail = spec.substr(dash + 1);
            const unsigned long long b = tail.empty() ? last : std::strtoull(tail.c_str(), &end, 10);
            if (a < wav.size()) {
                first = std::size_t(a);
                last = std::min<std::size_t>(std::size_t(b), wav.size() - 1);
                partial = first <= last;
            }
        }
    }
    if (!partial) first = 0, last = wav.size() - 1;
    auto r = testsupport::TestResponse::text(wav.substr(first, last - first + 1), partial ? 206 : 200);
    r.headers.push_back({"Content-Type", "audio/wav"});
    r.headers.push_back({"Accept-Ranges", "bytes"});
    if (partial)
        r.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(wav.size())});
    return r;
}

class ChromiumMedia : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        if (!fs::exists(kChromium)) GTEST_SKIP() << "chromium is not installed (scripts/packages.txt installs it)";
        if (!testsupport::onPath("sox")) GTEST_SKIP() << "sox is needed to make the page's sound";
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!testsupport::onPath("openbox")) GTEST_SKIP() << "openbox is needed";
        wm = std::make_unique<testsupport::WindowManager>(*xvfb);
        ASSERT_TRUE(wm->ok()) << "openbox did not start";
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        a11y = std::make_unique<testsupport::AccessibilityBus>(bus.address(), display());
        if (!a11y->ok()) GTEST_SKIP() << "at-spi2-core is needed to read the settings window";
    }
    void TearDown() override {
        if (chromium > 0) testsupport::endChild(chromium);
        chromium = -1;
        wm.reset();
        AppOnPrivateBus::TearDown();
        a11y.reset();
    }

    void switchBrowserMediaOn() {
        platform::UserDefaults::Options options;
        options.domain = "app.vantor.mac";
        options.directory = dir.path() / "config" / "vantor";
        auto defaults = platform::UserDefaults::make(options);
        defaults->set("feature.browserVideo.enabled", platform::PlistValue(true));
        // A click on the cover brings the player to the front (rather than opening a page).
        defaults->set("feature.coverClicks.enabled", platform::PlistValue(false));
        ASSERT_TRUE(defaults->synchronize());
    }

    // Three minutes of a quiet tone, 8 kHz mono.
    std::string makeTone() {
        const auto wav = dir.path() / "tone.wav";
        EXPECT_EQ(testsupport::runChild({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wav.string(), "synth", "180", "sine",
                                         "440", "vol", "0.1"},
                                        testsupport::environmentWithDisplay("")),
                  0);
        return readFile(wav);
    }

    void startServer() {
        server = std::make_unique<testsupport::HttpsTestServer>(std::vector<std::string>{kHost});
        auto page = testsupport::TestResponse::text(kPage);
        page.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
        server->route("/", page);
        // Byte ranges, as a media server answers them: Chromium seeks only in a resource that
        // takes them.
        server->route("/tone.wav", [wav = makeTone()](const testsupport::TestRequest& request) {
            return toneResponse(wav, request.header("Range"));
        });
        server->route("/event", testsupport::TestResponse::text("ok"));
        auto cover = testsupport::TestResponse::generated(2048);
        cover.headers.push_back({"Content-Type", "image/png"});
        server->route("/cover.png", cover);
        server->start();
    }

    // Chromium as the issue's user starts it, with the profile in the test's config folder.
    // It stays off the private session bus: its own media-player service is not under test.
    void startChromium() {
        const std::string extension = kExtension.string();
        std::vector<std::string> argv{kChromium.string(),
                                      "--no-sandbox",
                                      "--disable-gpu",
                                      "--user-data-dir=" + (dir.path() / "config" / "chromium").string(),
                                      "--load-extension=" + extension,
                                      "--disable-extensions-except=" + extension,
                                      "--disable-features=DisableLoadExtensionCommandLineSwitch",
                                      "--host-resolver-rules=MAP " + kHost + " 127.0.0.1:" + std::to_string(server->port()),
                                      "--ignore-certificate-errors",
                                      "--autoplay-policy=no-user-gesture-required",
                                      "--no-first-run",
                                      "--no-default-browser-check",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--window-position=0,300",
                                      "--window-size=900,440",
                                      "https://" + kHost + "/"};
        std::vector<std::string> env;
        for (const auto& e : environment())
            if (e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) env.push_back(e);
        env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir.path() / "no-bus").string());
        chromium = testsupport::spawnChild(argv, env, {(dir.path() / "chromium.log").string(), false, true});
        ASSERT_GT(chromium, 0);
    }

    // The page's reports so far, in order.
    std::vector<PageEvent> events() const {
        std::vector<PageEvent> out;
        for (const auto& r : server->requests())
            if (r.path == "/event")
                if (auto e = parseEvent(r.target)) out.push_back(*e);
        return out;
    }
    std::string pageReports() const {
        std::string out;
        for (const auto& r : server->requests())
            if (r.path == "/event") out += r.target + "\n";
        return out;
    }
    // Waits for the page to report `type` after the first `after` reports; that report.
    std::optional<PageEvent> waitForEvent(const std::string& type, std::size_t after) {
        std::optional<PageEvent> found;
        waitFor(
            [&] {
                const auto all = events();
                for (std::size_t i = after; i < all.size(); ++i)
                    if (all[i].type == type) return (found = all[i]).has_value();
                return false;
            },
            30s);
        return found;
    }

    // Opens the status menu until it was built with `title` (the app tells of each build); the
    // menu window stays open. Each try waits for the menu window to map, not for time.
    std::optional<WindowInfo> openMenuShowing(const WindowInfo& item, const std::string& title, const fs::path&) {
        std::optional<WindowInfo> menu;
        const bool shown = waitFor(
            [&] {
                const auto before = appEvents.count();
                click(item.x + item.width / 2, item.y + item.height / 2);
                if (!waitFor([&] { return (menu = windowNamed(dpy, "Menu")).has_value(); }, 5s)) return false;
                const auto built = appEvents.waitFor("menu.rebuilt", 5s, before);
                if (!built || built->dump().find(title) == std::string::npos) {
                    xdotool({"key", "Escape"});
                    waitFor([&] { return !windowNamed(dpy, "Menu").has_value(); }, 5s);
                    return false;
                }
                // Rows are drawn once the window maps; wait for its first enabled row.
                return !e2e::drawnMenuRows(dpy, *menu, 5s).empty();
            },
            30s);
        if (!shown) return std::nullopt;
        return menu;
    }
    // Chooses the enabled row `index` of the open menu (0: Pause or Play, 1: Next Track).
    bool chooseRow(const WindowInfo& menu, std::size_t index) {
        const auto rows = e2e::menuRows(dpy, menu);
        if (rows.size() <= index) return false;
        click(std::max(menu.x, 0) + 40, rows[index]);
        return waitFor([&] { return !windowNamed(dpy, "Menu").has_value(); }, 5s);
    }

    std::vector<::Window> rootWindows(const char* property) { return e2e::rootWindows(dpy, property); }
    // The window's title as the taskbar shows it (_NET_WM_NAME, else WM_NAME).
    std::string nameOf(::Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string n;
        XSync(dpy, False);
        if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
            data && format == 8)
            n.assign(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        char* name = nullptr;
        if (n.empty() && XFetchName(dpy, w, &name) && name) n = name;
        if (name) XFree(name);
        return n;
    }
    // Chromium's browser window among the window manager's clients (its class is "Chromium").
    std::optional<::Window> chromiumWindow() {
        for (::Window w : rootWindows("_NET_CLIENT_LIST")) {
            XClassHint hint{};
            bool ours = false;
            if (XGetClassHint(dpy, w, &hint)) {
                ours = hint.res_class && std::string(hint.res_class).find("hromium") != std::string::npos;
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
            }
            if (ours) return w;
        }
        return std::nullopt;
    }
    bool isActive(::Window w) {
        const auto active = rootWindows("_NET_ACTIVE_WINDOW");
        return !active.empty() && active.front() == w;
    }

    std::unique_ptr<testsupport::WindowManager> wm;
    std::unique_ptr<testsupport::AccessibilityBus> a11y;
    std::unique_ptr<testsupport::HttpsTestServer> server;
    pid_t chromium = -1;
};

TEST_F(ChromiumMedia, APlayingTabReachesTheIslandAndTheIslandsCommandsReachThePage) {
    switchBrowserMediaOn();
    startServer();
    const auto log = dir.path() / "vantor.log";
    ASSERT_GT(launchAndWait(log), 0);
    ASSERT_TRUE(awaitEvent("browser.listening", 10s)) << readFile(log);
    // Debian's chromium.desktop in /usr/share marks Chromium installed: its manifest is written.
    ASSERT_TRUE(awaitEvent("browser.manifest", 10s, 0, [](const nlohmann::json& e) { return e.value("browser", "") == "Chromium"; }))
        << readFile(log);
    const auto manifest = dir.path() / "config/chromium/NativeMessagingHosts/app.vantor.browser.json";
    ASSERT_TRUE(fs::exists(manifest));

    startChromium();
    ASSERT_TRUE(awaitEvent("browser.connected", 60s, 0, [](const nlohmann::json& e) { return e.value("from", "") == "org.chromium.Chromium"; }))
        << readFile(log) << "\n--- chromium\n" << readFile(dir.path() / "chromium.log");
    ASSERT_TRUE(awaitEvent("browser.hello", 30s, 0, [](const nlohmann::json& e) { return e.value("connection", 0) == 1 && e.value("agent", "") == "Chromium"; })) << readFile(log);
    ASSERT_TRUE(waitForEvent("playing", 0)) << "the page never played";

    // The status menu and the island show the page's title and artist.
    std::optional<WindowInfo> item;
    ASSERT_TRUE(waitFor([&] { return (item = windowNamed(dpy, "Vantor", 32)).has_value(); }, 10s));
    auto menu = openMenuShowing(*item, "Playing: Quiet Harbour — Lumen Test", log);
    ASSERT_TRUE(menu) << readFile(log);
    if (auto shot = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd"))
        EXPECT_TRUE(e2e::saveShot(*shot, "chromium-media-e2e", "menu-playing"));

    // Pause in our menu pauses the page's element.
    std::size_t seen = events().size();
    ASSERT_TRUE(chooseRow(*menu, 0));
    const auto paused = waitForEvent("pause", seen);
    ASSERT_TRUE(paused) << readFile(log);
    menu = openMenuShowing(*item, "Paused: Quiet Harbour — Lumen Test", log);
    ASSERT_TRUE(menu) << readFile(log);

    if (auto shot = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd"))
        EXPECT_TRUE(e2e::saveShot(*shot, "chromium-media-e2e", "menu-paused"));
    // Next Track skips the element 15 s on (it stands paused, so exactly from where it stopped).
    seen = events().size();
    ASSERT_TRUE(chooseRow(*menu, 1));
    const auto skipped = waitForEvent("seeked", seen);
    ASSERT_TRUE(skipped) << readFile(log);
    EXPECT_NEAR(skipped->position - paused->position, 15.0, 0.5) << pageReports();

    // Play again from the menu: the element plays on from there.
    menu = openMenuShowing(*item, "Paused: Quiet Harbour — Lumen Test", log);
    ASSERT_TRUE(menu) << readFile(log);
    seen = events().size();
    ASSERT_TRUE(chooseRow(*menu, 0));
    const auto resumed = waitForEvent("playing", seen);
    ASSERT_TRUE(resumed) << readFile(log);
    EXPECT_NEAR(resumed->position, skipped->position, 0.5);

    // The open island shows the song.
    const int mid = DisplayWidth(dpy, DefaultScreen(dpy)) / 2;
    auto mark = readFile(log).size();
    const auto opening = appEvents.count();
    xdotool({"mousemove", std::to_string(mid), "2"});
    ASSERT_TRUE(awaitEvent("island.opened", 10s, opening, [](const nlohmann::json& e) { return e.value("page", "") == "nowPlaying"; })) << readFile(log).substr(mark);
    auto open = shotWhen([&](const testsupport::Shot& s) { return e2e::countPixels(s, {mid - 200, 40, 400, 220}, e2e::isBright) > 40; });
    ASSERT_TRUE(open) << "no text on the open island";
    EXPECT_TRUE(e2e::saveShot(*open, "chromium-media-e2e", "island-playing"));

    // Bringing the player to the front (a click on the cover) raises Chromium's window from
    // the taskbar and activates it.
    const auto window = chromiumWindow();
    ASSERT_TRUE(window);
    xdotool({"windowminimize", "--sync", std::to_string(*window)});
    ASSERT_TRUE(waitFor([&] { return !isActive(*window); }, 10s));
    click(mid - 205, 87);
    EXPECT_TRUE(waitFor([&] { return isActive(*window); }, 15s)) << "Chromium's window was not activated\n" << readFile(log).substr(mark);
    if (auto shot = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd"))
        EXPECT_TRUE(e2e::saveShot(*shot, "chromium-media-e2e", "chromium-in-front"));
    xdotool({"mousemove", "1200", "780"});
    ASSERT_TRUE(awaitEvent("island.closed", 10s, opening));

    // The page named its artwork at the local server; the application's guarded fetch resolves
    // the name itself and never reaches the address Chromium was told to use.
    for (const auto& r : server->requests())
        EXPECT_FALSE(r.header("User-Agent").value_or("").rfind("Vantor", 0) == 0) << r.target;

    // The settings window's browser card, as an assistive tool reads it: the Island page's
    // Advanced part names the connected browser. The window may still be building its pages, so
    // each press is judged by what it shows; a node is pressed again only when the window replaced
    // it and the part still reads closed.
    mark = readFile(log).size();
    const auto title = openSettingsWindow();
    ASSERT_TRUE(title) << readFile(dir.path() / "second.log") << readFile(log).substr(mark);
    e2e::AssistiveTool tool(*a11y, dir.path(), log);
    const auto card = tool.act("Vantor", nlohmann::json::array({
        {{"awaitName", "Island"}, {"role", "push button"}, {"seconds", 30}},
        {{"pressUntil", "Island"}, {"role", "push button"}, {"shows", "When idle"}, {"seconds", 60}},
        // The page before may have an "Advanced" too.
        {{"awaitGone", "The player Vantor follows"}, {"seconds", 30}},
        {{"pressUntil", "Advanced"}, {"role", "push button"}, {"whileDescription", "Shows more settings"},
         {"shows", "Connected to Chromium"}, {"seconds", 60}},
    }));
    ASSERT_TRUE(card.contains("steps")) << card.dump();
    const auto& steps = card.at("steps");
    ASSERT_EQ(steps.size(), 4u) << card.dump();
    EXPECT_TRUE(steps[1].at("found")) << "the Island page did not show\n" << card.dump();
    EXPECT_TRUE(steps[2].at("gone")) << card.dump();
    EXPECT_TRUE(steps[3].at("found")) << "the browser card does not read \"Connected to Chromium\"\n" << card.dump();
    if (auto shot = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd"))
        EXPECT_TRUE(e2e::saveShot(*shot, "chromium-media-e2e", "settings-browser-card"));
    xdotool({"key", "ctrl+w"});

    // Closing the tab (a new tab first keeps the window): the song leaves the menu.
    xdotool({"windowactivate", "--sync", std::to_string(*window)});
    ASSERT_TRUE(waitFor([&] { return isActive(*window); }, 10s));
    xdotool({"key", "ctrl+t"});
    ASSERT_TRUE(waitFor([&] { return nameOf(*window).find("Quiet Harbour") == std::string::npos; }, 10s)) << nameOf(*window);
    xdotool({"key", "ctrl+1"});
    ASSERT_TRUE(waitFor([&] { return nameOf(*window).find("Quiet Harbour") != std::string::npos; }, 10s)) << nameOf(*window);
    xdotool({"key", "ctrl+w"});
    ASSERT_TRUE(waitFor([&] { return nameOf(*window).find("Quiet Harbour") == std::string::npos; }, 10s)) << nameOf(*window);
    menu = openMenuShowing(*item, "Nothing playing", log);
    EXPECT_TRUE(menu) << readFile(log);
    if (menu) xdotool({"key", "Escape"});
}

}  // namespace

}  // namespace chromiummedia_test
