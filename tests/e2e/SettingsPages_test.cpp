// Every page of the settings window of the built application under Xvfb with openbox and
// xcompmgr, reached as a user reaches it: a click on its sidebar row, then a search for one of its
// settings and Return. Each arrival is seen by the window's title and by a page header drawn anew,
// and is saved as a screenshot, dark on the sidebar walk and light on the search walk (one launch
// each). With General open, the screen split into two RandR monitors lists both in its Displays
// section, read as a screen reader reads it. Screenshots go to settings-pages/ in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "AppUnderXvfb.h"
#include "AssistiveTool.h"
#include "support/AccessibilityBus.h"
#include "support/Desktop.h"

namespace settingspages_e2e_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::Region;
using e2e::waitFor;

struct Stop {
    std::string title;
    std::string file;
    int rowY;           // the sidebar row's centre, from the window's top
    std::string query;  // a setting only this page holds
};

// The page rows start below the header (46) and the field (32), 24 high and 2 apart; the
// Listening Log and General stand apart below them.
int row(int i) { return 78 + i * 26 + 12; }

const std::vector<Stop> kStops = {
    {"Now Playing", "now-playing", row(0), "what's on"},
    {"Island", "island", row(1), "shelf"},
    {"Lock Screen", "lock-screen", row(2), "lock and unlock sounds"},
    {"Face Unlock", "face-unlock", row(3), "face unlock"},
    {"Desktop", "desktop", row(4), "desktop scenes"},
    {"Lyrics", "lyrics", row(5), "lyrics look"},
    {"Diduv", "glow", row(6), "glow style"},
    {"Headphones", "headphones", row(7), "airpods peek"},
    {"General", "general", 334, "open at login"},
};

// How many pixels of `r` differ between two shots by more than a little in some channel.
int changed(const testsupport::Shot& a, const testsupport::Shot& b, Region r) { return e2e::changedPixels(a, b, r, 24); }

// How many pixels of `r` stand clearly apart from the page's backdrop (read at its bottom right
// corner): a drawn header holds a title and cards, a blank or barely faded-in page none.
int ink(const testsupport::Shot& s, Region r) {
    const std::uint32_t backdrop = s.at(r.x + r.w - 1, r.y + r.h - 1);
    int n = 0;
    for (int y = std::max(r.y, 0); y < r.y + r.h && y < s.height; ++y)
        for (int x = std::max(r.x, 0); x < r.x + r.w && x < s.width; ++x)
            for (int shift : {0, 8, 16})
                if (std::abs(int((s.at(x, y) >> shift) & 0xff) - int((backdrop >> shift) & 0xff)) > 60) {
                    ++n;
                    break;
                }
    return n;
}

class SettingsPagesApp : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!testsupport::onPath("openbox") || !testsupport::onPath("xcompmgr")) GTEST_SKIP() << "openbox and xcompmgr are needed";
        startDesktop(true);
    }

    // Opens the window on General, its last page, so that every stop changes the page.
    void open(const std::string& look) {
        writeDefaults({{"settings.page", "general"}, {"settings.look", look}});
        log = dir.path() / "vantor.log";
        ASSERT_GT(launchAndWait(log), 0);
        ASSERT_EQ(openSettingsWindow(), std::optional<std::string>("General")) << readFile(log);
        ASSERT_TRUE(waitFor([&] { return (window = e2e::managedWindow(dpy, "General")).has_value(); }, 10s));
        last = settledShotWhen(header(), [](const testsupport::Shot&) { return true; });
        ASSERT_TRUE(last);
    }

    // The page's title and the top of its hero, right of the sidebar.
    Region header() const { return {window->x + 210, window->y + 10, 560, 120}; }

    // The window carries the page's title and, once its header has stopped changing, shows a
    // header drawn in full and other than the page before: saved under `name`.
    void arrived(const Stop& stop, const std::string& name) {
        EXPECT_TRUE(waitFor([&] { return e2e::managedWindow(dpy, stop.title).has_value(); }, 10s))
            << stop.title << " not reached\n"
            << readFile(log);
        auto shot = settledShotWhen(header(), [&](const testsupport::Shot& s) { return changed(*last, s, header()) > 200 && ink(s, header()) > 400; });
        if (!shot)
            if (auto now = shotWhen([](const testsupport::Shot&) { return true; })) e2e::saveShot(*now, "settings-pages", name + "-failed");
        ASSERT_TRUE(shot) << stop.title << ": the page's header was not drawn anew";
        EXPECT_TRUE(e2e::saveShot(*shot, "settings-pages", name));
        last = shot;
    }

    // Types `query` into the sidebar's search field (Ctrl+F) over what it held, then Return.
    void search(const std::string& query) {
        xdotool({"key", "ctrl+f"});
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "20", query});
        xdotool({"key", "Return"});
    }

    std::filesystem::path log;
    std::optional<e2e::WindowInfo> window;
    std::optional<testsupport::Shot> last;
};

}  // namespace

TEST_F(SettingsPagesApp, EveryPageFromItsSidebarRowOnTheDarkLook) {
    open("black");
    if (HasFatalFailure()) return;
    for (const Stop& stop : kStops) {
        SCOPED_TRACE(stop.title);
        click(window->x + 70, window->y + stop.rowY);
        arrived(stop, stop.file + "-sidebar-dark");
        if (HasFatalFailure()) return;
    }
}

TEST_F(SettingsPagesApp, EveryPageFromASearchOnTheLightLook) {
    open("white");
    if (HasFatalFailure()) return;
    // Now Playing has its own case below.
    for (const Stop& stop : std::vector<Stop>(kStops.begin() + 1, kStops.end())) {
        SCOPED_TRACE(stop.title);
        search(stop.query);
        arrived(stop, stop.file + "-search-light");
        if (HasFatalFailure()) return;
    }
}

// Now Playing's settings sit in its folded Advanced part, which the jump opens while the page
// fades in.
TEST_F(SettingsPagesApp, NowPlayingFromASearchOnTheLightLook) {
    open("white");
    if (HasFatalFailure()) return;
    search(kStops.front().query);
    arrived(kStops.front(), kStops.front().file + "-search-light");
}

class GeneralDisplaysApp : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!testsupport::onPath("openbox") || !testsupport::onPath("xrandr")) GTEST_SKIP() << "openbox and xrandr are needed";
        a11y = std::make_unique<testsupport::AccessibilityBus>(bus.address(), display());
        if (!a11y->ok()) GTEST_SKIP() << "at-spi2-core is needed";
        startDesktop(false);
    }
    void TearDown() override {
        AppOnPrivateBus::TearDown();
        a11y.reset();
    }
    std::unique_ptr<testsupport::AccessibilityBus> a11y;
};

TEST_F(GeneralDisplaysApp, TwoMonitorsPluggedWhileTheSectionIsOpenAreBothListed) {
    using Json = nlohmann::json;
    writeDefaults({{"settings.page", "general"}, {"settings.look", "black"}});
    const auto log = dir.path() / "vantor.log";
    ASSERT_GT(launchAndWait(log), 0);
    ASSERT_EQ(openSettingsWindow(), std::optional<std::string>("General")) << readFile(log);
    ASSERT_TRUE(awaitEvent("a11y.registered", 20s)) << readFile(log);
    e2e::AssistiveTool tool(*a11y, dir.path(), log);
    // One screen: the section's single row.
    const Json one = tool.act("Vantor", Json::array({{{"awaitName", "Displays"}, {"seconds", 10}}}));
    ASSERT_TRUE(one.contains("steps")) << one.dump();

    const int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
    const std::string half = std::to_string(w / 2) + "/169x" + std::to_string(h) + "/212";
    ASSERT_EQ(xvfb->run({"xrandr", "--setmonitor", "*Left", half + "+0+0", "screen"}), 0);
    ASSERT_EQ(xvfb->run({"xrandr", "--setmonitor", "Right", half + "+" + std::to_string(w / 2) + "+0", "none"}), 0);
    const Json two = tool.act("Vantor", Json::array({{{"awaitName", "Left"}, {"seconds", 15}},
                                                     {{"awaitName", "Right"}, {"seconds", 15}},
                                                     {{"awaitName", "Island shows on"}, {"seconds", 15}}}));
    ASSERT_TRUE(two.contains("steps")) << two.dump();
    for (const auto& step : two.at("steps")) EXPECT_TRUE(step.value("found", false)) << step.dump();
    if (auto shot = shotWhen([](const testsupport::Shot&) { return true; })) EXPECT_TRUE(e2e::saveShot(*shot, "settings-pages", "general-two-displays"));
}

}  // namespace settingspages_e2e_test
