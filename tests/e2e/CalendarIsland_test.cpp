// The calendar in the island of the built application under Xvfb, on a private session bus that
// starts Evolution Data Server on demand, over a local calendar seeded with a Zoom meeting five
// minutes ahead: the closed island's orange countdown wings, the island opened by hovering and
// switched to the calendar page by its page switcher, the page's Join capsule, and an event
// another program adds showing up.
// Screenshots go to <build>/calendar-e2e/.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AppUnderXvfb.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ChildProcess.h"

namespace calendar_island_e2e_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::Region;

std::string stamp(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

std::string vevent(const std::string& uid, const std::string& title, std::time_t start, int minutes,
                   const std::string& location) {
    return "BEGIN:VEVENT\nUID:" + uid + "\nDTSTAMP:" + stamp(start) + "\nDTSTART:" + stamp(start) +
           "\nDTEND:" + stamp(start + minutes * 60) + "\nSUMMARY:" + title + "\nLOCATION:" + location + "\nEND:VEVENT\n";
}

bool orange(std::uint32_t c) {
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return r > 200 && g > 110 && g < 190 && b < 70;
}
bool green(std::uint32_t c) {
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return g > 140 && r < 90 && b < 110 && g > r + 60;
}

// A zone where it is about noon now: today's events, a few minutes and half an hour ahead, stay
// today however close to midnight the run is.
std::string zoneNearNoon(std::time_t now) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    const int ahead = 12 - tm.tm_hour;  // -11 ... 12; Etc/GMT's sign is the other way round
    if (ahead == 0) return "Etc/GMT";
    return ahead > 0 ? "Etc/GMT-" + std::to_string(ahead) : "Etc/GMT+" + std::to_string(-ahead);
}

class CalendarApp : public e2e::AppUnderXvfb {
protected:
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> env;
    std::unique_ptr<testsupport::PrivateSessionBus> bus;
    Display* dpy = nullptr;
    std::time_t start = std::time(nullptr);

    void SetUp() override {
        if (!std::filesystem::exists("/usr/share/dbus-1/services/org.gnome.evolution.dataserver.Sources5.service"))
            GTEST_SKIP() << "Evolution Data Server is not installed";
        if (!testsupport::onPath("dbus-daemon") || !std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "dbus-daemon and /usr/bin/python3 are needed";
        AppUnderXvfb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The bus starts the calendar server with this process's environment: the application's
        // folders, so both read the same calendars.
        const auto p = dir.path();
        const std::pair<const char*, std::string> vars[] = {
            {"HOME", (p / "home").string()},          {"XDG_CONFIG_HOME", (p / "config").string()},
            {"XDG_DATA_HOME", (p / "data").string()}, {"XDG_CACHE_HOME", (p / "cache").string()},
            {"XDG_RUNTIME_DIR", (p / "run").string()}, {"GSETTINGS_BACKEND", "memory"},
            {"TZ", zoneNearNoon(start)},
        };
        for (const auto& [name, value] : vars) env.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
        dir.write("config/evolution/sources/team.source",
                  "[Data Source]\nDisplayName=Team\nEnabled=true\nParent=local-stub\n\n"
                  "[Calendar]\nBackendName=local\nColor=#1badf8\nSelected=true\n");
        dir.write("data/evolution/calendar/team/calendar.ics",
                  "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\n" +
                      vevent("standup", "Standup", start + 5 * 60, 15, "https://zoom.us/j/123") + "END:VCALENDAR\n");
        bus = std::make_unique<testsupport::PrivateSessionBus>(testsupport::PrivateSessionBus::Kind::session,
                                                               std::vector<std::string>{"/usr/share/dbus-1/services"});
        ASSERT_TRUE(bus->ok());
        busAddress = bus->address();
        platform::UserDefaults::Options o;
        o.domain = "app.vantor.mac";
        o.directory = p / "config" / "vantor";
        auto defaults = platform::UserDefaults::make(o);
        defaults->set("feature.calendar.enabled", platform::PlistValue(true));
        ASSERT_TRUE(defaults->synchronize());
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        dpy = XOpenDisplay(display().c_str());
        ASSERT_TRUE(dpy);
    }
    void TearDown() override {
        if (dpy) XCloseDisplay(dpy);
        AppUnderXvfb::TearDown();
        bus.reset();
        env.clear();
    }
    void save(const testsupport::Shot& shot, const std::string& name) { EXPECT_TRUE(e2e::saveShot(shot, "calendar-e2e", name)); }
    // Another program adds an event to the calendar through the server.
    int addEvent(const std::string& ics) {
        const auto file = dir.path() / "added.ics";
        dir.write("added.ics", ics);
        std::vector<std::string> environment;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                                 "GSETTINGS_BACKEND", "PATH"})
            if (const char* v = std::getenv(name)) environment.push_back(std::string(name) + "=" + v);
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus->address());
        const std::string helper = std::string(VANTOR_SOURCE_DIR) + "/tests/platform/calendar/eds_helper.py";
        const pid_t pid = testsupport::spawnChild({"/bin/sh", "-c", "exec /usr/bin/python3 \"$0\" add team < \"$1\"", helper, file.string()},
                                                  environment, {(dir.path() / "helper.log").string(), true, true});
        return pid > 0 ? testsupport::waitExit(pid, 30s) : -1;
    }
};

TEST_F(CalendarApp, TheCountdownWingsThePageAndAnAddedEvent) {
    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);
    const auto events = [](int n) { return [n](const nlohmann::json& e) { return e.value("events", -1) == n; }; };
    ASSERT_TRUE(awaitEvent("calendar.loaded", 30s, 0, events(1))) << readFile(log);

    // Closed: the orange minutes right of the notch, the orange symbol left of it.
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy));
    const int mid = screenW / 2;
    const Region rightWing{mid + 95, 0, 45, 32}, leftWing{mid - 140, 0, 45, 32};
    auto wings = shotWhen([&](const testsupport::Shot& s) {
        return e2e::countPixels(s, rightWing, orange) > 10 && e2e::countPixels(s, leftWing, orange) > 10;
    });
    if (!wings)
        if (auto last = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd")) save(*last, "wings-missing");
    ASSERT_TRUE(wings) << "no countdown wings on screen\n" << readFile(log);
    save(*wings, "closed-wings");

    // Hover at the top centre: it opens on the player page. The page switcher is the lit capsule
    // in the header left of the notch; clicks along it select page after page until the calendar.
    const std::size_t seen = appEvents.count();
    xdotool({"mousemove", std::to_string(mid - 1), "2", "mousemove_relative", "--", "1", "0"});
    ASSERT_TRUE(awaitEvent("island.opened", 10s, seen)) << readFile(log);
    // Its places are read once it has grown open and stands still.
    ASSERT_TRUE(awaitEvent("island.settled", 10s, seen, [](const nlohmann::json& e) { return e.value("mode", "") == "open"; }))
        << appEvents.dump();
    const auto lit = [](std::uint32_t c) { return ((c >> 16) & 0xFF) > 10 && ((c >> 8) & 0xFF) > 10 && (c & 0xFF) > 10; };
    // A page's symbol, drawn in white at least half strong; the capsules behind are far dimmer.
    const auto ink = [](std::uint32_t c) { return ((c >> 16) & 0xFF) > 70 && ((c >> 8) & 0xFF) > 70 && (c & 0xFF) > 70; };
    int top = -1;
    const auto findTop = [&](const testsupport::Shot& s) {
        top = -1;
        for (int y = 4; y < 48 && top < 0; ++y)
            for (int x = mid - 420; x < mid - 100; ++x)
                if (lit(s.at(x, y)) && lit(s.at(x + 6, y))) {
                    top = y;
                    break;
                }
        return top >= 0;
    };
    // The frame it stood still in may still be on its way to the display: two alike pictures.
    auto header = settledShotWhen({mid - 420, 0, 330, 56}, findTop);
    if (!header)
        if (auto last = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd")) save(*last, "switcher-missing");
    ASSERT_TRUE(header) << "no page switcher, or it never stood still";
    ASSERT_TRUE(findTop(*header));
    const int centreY = top + 12;  // the capsule is 24 high
    int left = -1, right = -1;
    for (int x = mid - 420; x < mid - 100 && (left < 0 || right < 0); ++x) {
        if (left < 0 && lit(header->at(x, centreY))) left = x;
        else if (left >= 0 && !lit(header->at(x, centreY))) right = x;
    }
    ASSERT_GT(left, 0);
    if (right < 0) right = mid - 100;
    // One button per symbol: runs of columns with ink in the capsule, those closer than 8 px one.
    std::vector<int> buttons;
    int runStart = -1, runEnd = -1;
    for (int x = left; x < right; ++x) {
        bool inked = false;
        for (int y = top; y < top + 24; ++y) inked = inked || ink(header->at(x, y));
        if (!inked) continue;
        if (runStart >= 0 && x - runEnd >= 8) {
            buttons.push_back((runStart + runEnd) / 2);
            runStart = -1;
        }
        if (runStart < 0) runStart = x;
        runEnd = x;
    }
    if (runStart >= 0) buttons.push_back((runStart + runEnd) / 2);
    save(*header, "open-header");
    ASSERT_GE(buttons.size(), 2u) << "the switcher's buttons between x " << left << " and " << right;
    // The first is the player's page, on show; the others in turn until the calendar's. Each click
    // waits for its page to stand in place before the next.
    std::string shown = "nowPlaying";
    for (std::size_t i = 1; i < buttons.size() && shown != "calendar"; ++i) {
        const std::size_t before = appEvents.count();
        click(buttons[i], centreY);
        const auto page = appEvents.waitFor("island.page.shown", 10s, before,
                                            [&](const nlohmann::json& e) { return e.value("page", "") != shown; });
        ASSERT_TRUE(page) << "no page for the button at x " << buttons[i] << "\n" << appEvents.dump();
        shown = page->value("page", "");
    }
    ASSERT_EQ(shown, "calendar") << appEvents.dump();
    // The meeting's row with its green Join capsule, inside the island below the header.
    const Region page{mid - 250, 40, 500, 110};
    // Counted once the page has come in whole: the added event is told by a second capsule's worth.
    auto open = settledShotWhen(page, [&](const testsupport::Shot& s) { return e2e::countPixels(s, page, green) > 150; });
    if (!open)
        if (auto last = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd")) save(*last, "page-missing");
    ASSERT_TRUE(open) << "no Join capsule on the calendar page";
    save(*open, "calendar-page");
    const int joins = e2e::countPixels(*open, page, green);

    // Another program adds a second meeting: the page lists it, with a second Join capsule.
    const std::size_t adding = appEvents.count();
    ASSERT_EQ(addEvent(vevent("review", "Review", start + 20 * 60, 30, "https://meet.google.com/abc-defg-hij")), 0)
        << readFile(dir.path() / "helper.log");
    ASSERT_TRUE(awaitEvent("calendar.loaded", 30s, adding, events(2))) << readFile(log);
    auto added = shotWhen([&](const testsupport::Shot& s) { return e2e::countPixels(s, page, green) > joins * 3 / 2; });
    ASSERT_TRUE(added) << "the added event did not show";
    save(*added, "calendar-page-added");
}

}  // namespace

}  // namespace calendar_island_e2e_test
