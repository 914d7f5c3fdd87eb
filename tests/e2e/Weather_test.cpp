// The weather of the built application under Xvfb with openbox, from a stored place and a stored
// forecast that is still fresh for two hours (so nothing goes to the network): the closed island
// wears the temperature wing, the island opens on the weather page, and a search in the settings
// jumps to the weather card with the place. Screenshots go to weather-e2e/.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "AppUnderXvfb.h"
#include "core/Weather/ForecastSchedule.h"
#include "platform/foundation/UserDefaults.h"
#include "support/Desktop.h"
#include "support/Screenshot.h"

namespace weather_e2e_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;

class WeatherApp : public e2e::AppUnderXvfb {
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

        platform::UserDefaults::Options o;
        o.domain = "app.vantor.mac";
        o.directory = dir.path() / "config" / "vantor";
        auto defaults = platform::UserDefaults::make(o);
        const tolvin::WeatherPlace oslo{"Oslo", 59.91, 10.75, tolvin::WeatherPlace::Source::city};
        const double hour = std::floor(platform::Date::now().secondsSince1970 / 3600) * 3600;
        std::vector<tolvin::ForecastPoint> points;
        for (int i = 0; i < 8; ++i)
            points.push_back({platform::Date{hour + 3600.0 * i}, 21.4 - i, std::string(i % 2 ? "rain" : "clearsky_day"),
                              i % 2 ? 1.5 : 0.0, 3.3});
        const platform::Date now = platform::Date::now();
        const tolvin::ForecastCache cache{oslo, points, {now, now + 7200, std::string("Mon, 14 Dec 2026 12:40:00 GMT")}};
        defaults->set("feature.weather.enabled", platform::PlistValue(true));
        defaults->set("weather.place", platform::PlistValue(platform::dataFromString(oslo.json().dump())));
        defaults->set("weather.cache", platform::PlistValue(platform::dataFromString(cache.data())));
        // The island's pages as the user arranges them: the weather among them.
        defaults->set("feature.islandPages.enabled", platform::PlistValue(true));
        // The switcher holds music, lyrics, shelf and weather: the other pages stay out of its row.
        defaults->set("hiddenPages", platform::PlistValue::strings({"timer", "tools", "calendar"}));
        ASSERT_TRUE(defaults->synchronize());
    }
    void TearDown() override {
        if (dpy) XCloseDisplay(dpy);
        dpy = nullptr;
        wm.reset();
        AppUnderXvfb::TearDown();
    }
    // The name of a client of the window manager named `name` (the settings window is named
    // after its page).
    bool clientNamed(const std::string& name) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        XSync(dpy, False);
        if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_CLIENT_LIST", False), 0, 1024, False,
                               XA_WINDOW, &type, &format, &count, &after, &data) == Success && data && format == 32) {
            auto* ids = reinterpret_cast<unsigned long*>(data);
            for (unsigned long i = 0; i < count && !found; ++i) {
                char* n = nullptr;
                if (XFetchName(dpy, ids[i], &n) && n) {
                    found = name == n;
                    XFree(n);
                }
            }
        }
        if (data) XFree(data);
        return found;
    }
    // Bright (text) pixels in a band of the screen.
    static int brightIn(const testsupport::Shot& shot, e2e::Region r) { return e2e::countPixels(shot, r, e2e::isBright); }

    std::unique_ptr<testsupport::WindowManager> wm;
    Display* dpy = nullptr;
};

}  // namespace

TEST_F(WeatherApp, TheWingThePageAndTheSettingsShowTheStoredForecast) {
    const auto log = dir.path() / "vantor.log";
    ASSERT_GT(launchAndWait(log), 0);
    const int width = DisplayWidth(dpy, DefaultScreen(dpy));
    const int centre = width / 2;

    // Closed: the temperature beside the notch, white on the island's black.
    auto closed = shotWhen([&](const testsupport::Shot& s) { return brightIn(s, {centre - 260, 0, 520, 40}) > 20; });
    ASSERT_TRUE(closed) << readFile(log);
    e2e::saveShot(*closed, "weather-e2e", "closed-wing");

    // The pointer resting at the top centre opens the island; its page switcher leads to the
    // weather, whose clear hour shows a yellow sun.
    xdotool({"mousemove", std::to_string(centre), "2"});
    ASSERT_TRUE(awaitEvent("island.opened", 10s)) << readFile(log);
    const auto yellow = [](std::uint32_t c) { return ((c >> 16) & 0xFF) > 220 && ((c >> 8) & 0xFF) > 170 && (c & 0xFF) < 90; };
    auto opened = shotWhen([&](const testsupport::Shot& s) { return brightIn(s, {centre - 280, 40, 560, 160}) > 200; });
    ASSERT_TRUE(opened);
    e2e::saveShot(*opened, "weather-e2e", "island-open");
    // The weather's button in the page switcher (the fourth, after music, lyrics and shelf).
    click(centre - 133, 28);
    auto open = shotWhen([&](const testsupport::Shot& s) { return e2e::countPixels(s, {centre - 420, 40, 840, 380}, yellow) > 40; });
    ASSERT_TRUE(open) << readFile(log);
    e2e::saveShot(*open, "weather-e2e", "island-weather-page");
    xdotool({"mousemove", std::to_string(centre), "700"});

    // A second launch presents the settings; the search jumps to the weather card.
    const pid_t second = launch(dir.path() / "second.log");
    ASSERT_GT(second, 0);
    ASSERT_TRUE(waitFor([&] { return clientNamed("Now Playing"); }, 20s)) << readFile(log);
    xdotool({"key", "ctrl+f"});
    xdotool({"type", "--delay", "40", "forecast"});
    xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return clientNamed("Island"); }, 10s)) << readFile(log);
    auto settings = shotWhen([&](const testsupport::Shot& s) { return brightIn(s, {0, 0, s.width, s.height}) > 1000; });
    ASSERT_TRUE(settings);
    e2e::saveShot(*settings, "weather-e2e", "settings-weather-card");
}

}  // namespace weather_e2e_test
