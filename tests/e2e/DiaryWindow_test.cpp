// The Listening Log as a user meets it: mpv plays a short song, the log counts it, the hot key
// shows the window listing it under today, and the window turns dark with the desktop.
#include "AppUnderXvfb.h"

#include <X11/Xlib.h>

#include <filesystem>

#include "Mpv.h"
#include "support/ChildProcess.h"
#include "support/SettingsPortal.h"

namespace diarywindow_test {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;

const e2e::TaggedSong kSong{"Morning Tone", "Band", "Album", 40};

class DiaryWindowApp : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* tool : {"openbox", "mpv", "sox"})
            if (!testsupport::onPath(tool)) GTEST_SKIP() << tool << " is needed";
        if (!std::filesystem::exists(e2e::mpvMprisPlugin)) GTEST_SKIP() << "mpv-mpris is needed";
        if (!testsupport::SettingsPortal::available()) GTEST_SKIP() << "xdg-desktop-portal and its GTK back end are needed";
        startDesktop(false);
        if (HasFatalFailure()) return;
        portal = std::make_unique<testsupport::SettingsPortal>(*busAddress, display(), dir.path() / "portal", "default");
        ASSERT_TRUE(portal->ok()) << portal->logs();
        writeDefaults({{"feature.diary.enabled", true}});
    }
    void TearDown() override {
        AppOnPrivateBus::TearDown();
        portal.reset();
    }
    std::filesystem::path log() const { return dir.path() / "vantor.log"; }
    testsupport::Shot shot(const char* file) {
        auto s = testsupport::screenshot(*xvfb, dir.path() / file);
        return s ? *s : testsupport::Shot{};
    }
    // How many bright pixels the middle of the window shows.
    int brightInside(const testsupport::Shot& s, const e2e::WindowInfo& w) {
        return e2e::countPixels(s, {w.x + w.width / 4, w.y + w.height / 4, w.width / 2, w.height / 2}, e2e::isBright);
    }

    std::unique_ptr<testsupport::SettingsPortal> portal;
};

TEST_F(DiaryWindowApp, ASongPlayedIsCountedListedUnderTodayAndTheWindowFollowsTheDesktopsDark) {
    const pid_t mpv = e2e::playTaggedSong(dir.path() / "tone.flac", kSong, environment(), dir.path() / "mpv.log");
    ASSERT_GT(mpv, 0);
    e2e::KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return e2e::playbackStatus(*busAddress) == "Playing"; }, 15s)) << readFile(dir.path() / "mpv.log");
    const pid_t app = launchAndWait(log());
    ASSERT_GT(app, 0);

    // Counted at the log's tick once half a minute was heard, and written to the log file.
    ASSERT_TRUE(appEvents.waitFor("diary.recorded", 90s, 0, [](const nlohmann::json& e) { return e.value("title", "") == kSong.title; }))
        << readFile(log());
    const auto file = dir.path() / "data" / "Vantor" / "Diary" / "diary.json";
    EXPECT_NE(readFile(file).find(kSong.title), std::string::npos) << readFile(file);

    // The hot key shows the window, centred, listing the song under today.
    auto mark = appEvents.count();
    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+n"}), 0);
    ASSERT_TRUE(appEvents.waitFor("diary.page", 15s, mark, [](const nlohmann::json& e) {
        const auto songs = e.value("songs", nlohmann::json::array());
        return e.value("today", false) && songs.size() == 1 && songs[0] == kSong.title;
    })) << readFile(log());
    std::optional<e2e::WindowInfo> window;
    ASSERT_TRUE(waitFor([&] { return (window = e2e::managedWindow(dpy, "Listening Log")).has_value(); }, 10s));
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy));
    EXPECT_NEAR(window->x + window->width / 2, screenW / 2, 40);
    EXPECT_NEAR(window->width, 720, 2);
    // Below the island, whose level bars move over the window's top.
    const e2e::Region inside{window->x + 20, window->y + 100, window->width - 40, 400};
    auto light = settledShotWhen(inside, [&](const testsupport::Shot& s) { return brightInside(s, *window) > 1000; });
    ASSERT_TRUE(light) << "the window never drew light";
    EXPECT_TRUE(e2e::saveShot(*light, "diary-e2e", "window-light"));

    // The desktop turns dark: so does the window, without being shown again.
    portal->setColorScheme("prefer-dark");
    auto dark = settledShotWhen(inside, [&](const testsupport::Shot& s) { return brightInside(s, *window) < brightInside(*light, *window) / 4; });
    if (!dark) e2e::saveShot(shot("dark.xwd"), "diary-e2e", "window-dark-failed");
    ASSERT_TRUE(dark) << "the window stayed light\n" << readFile(log());
    EXPECT_TRUE(e2e::saveShot(*dark, "diary-e2e", "window-dark"));

    // Moved to a corner, then, while it is the key window, the hot key hides it; the next press
    // brings the one window back centred at its size.
    ASSERT_EQ(xdotool({"search", "--name", "^Listening Log$", "windowmove", "%@", "0", "0"}), 0);
    ASSERT_TRUE(waitFor([&] { return (window = e2e::managedWindow(dpy, "Listening Log")) && window->x < 40; }, 10s));
    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+n"}), 0);
    ASSERT_TRUE(waitFor([&] { return !e2e::managedWindow(dpy, "Listening Log").has_value(); }, 10s));
    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+n"}), 0);
    ASSERT_TRUE(waitFor([&] { return (window = e2e::managedWindow(dpy, "Listening Log")) && window->x > 40; }, 10s));
    EXPECT_NEAR(window->x + window->width / 2, screenW / 2, 40);
    EXPECT_NEAR(window->width, 720, 2);
    int named = 0;
    for (const auto& w : e2e::viewableWindows(dpy)) named += w.name == "Listening Log";
    EXPECT_LE(named, 1);
}

}  // namespace diarywindow_test
