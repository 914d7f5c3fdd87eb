// The timer's alarm in the built application under Xvfb, with a real mpv (its MPRIS plugin on a
// private session bus) playing at volume 80: a countdown kept from the last run ends, the island
// opens on the ringing face, mpv is turned down to 20, and the stop button, clicked with the
// pointer, gives it 80 again; then a 2 s timer set on the wheels with the pointer and started
// rings the same way. Screenshots in timer-e2e/.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AppUnderXvfb.h"
#include "Mpv.h"
#include "core/Tools/TimerState.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/mpris/Bus.h"
#include "support/ChildProcess.h"
#include "support/Screenshot.h"

namespace timer_e2e_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;

constexpr const char* mpvName = "org.mpris.MediaPlayer2.mpv";

std::optional<double> mpvVolume(const std::string& address) {
    auto bus = platform::mpris::openBus(address);
    if (!bus) return std::nullopt;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    double value = 0;
    const int r = sd_bus_get_property_trivial(bus.get(), mpvName, "/org/mpris/MediaPlayer2",
                                              "org.mpris.MediaPlayer2.Player", "Volume", &error, 'd', &value);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    return value;
}

// The alarm's orange, drawn at full strength (the bell and the stop symbol), not the button's tint.
bool isOrange(std::uint32_t c) {
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    return r > 200 && g > 90 && g < 190 && b < 70;
}

// The middle of the rightmost run of orange columns in `region`: the stop button's symbol.
std::optional<std::pair<int, int>> stopSymbol(const testsupport::Shot& shot, e2e::Region region) {
    int right = -1;
    for (int x = std::min(shot.width, region.x + region.w) - 1; x >= std::max(0, region.x) && right < 0; --x)
        if (e2e::countPixels(shot, {x, region.y, 1, region.h}, isOrange) > 0) right = x;
    if (right < 0) return std::nullopt;
    int left = right;
    while (left > region.x && e2e::countPixels(shot, {left - 1, region.y, 1, region.h}, isOrange) > 0) --left;
    long sumY = 0, n = 0;
    for (int y = std::max(0, region.y); y < std::min(shot.height, region.y + region.h); ++y)
        for (int x = left; x <= right; ++x)
            if (isOrange(shot.at(x, y))) sumY += y, ++n;
    if (!n) return std::nullopt;
    return std::pair{(left + right) / 2, int(sumY / n)};
}

bool isGreen(std::uint32_t c) {
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    return g > 150 && r < 120 && b < 140;
}
bool isWhite(std::uint32_t c) { return (c & 0xFFFFFF) >= 0xE6E6E6 && ((c >> 8) & 0xFF) > 230 && (c & 0xFF) > 230; }

// The runs of columns of `region` holding a pixel `match` accepts, left to right, each with the
// mean height of those pixels; columns less than `gap` apart join one run (the glyphs of a word).
struct ColumnRun {
    int left, right, y;
};
std::vector<ColumnRun> runs(const testsupport::Shot& shot, e2e::Region region, const std::function<bool(std::uint32_t)>& match,
                            int gap = 6) {
    std::vector<ColumnRun> out;
    long sumY = 0, n = 0;
    int left = -1, last = -1;
    const int end = std::min(shot.width, region.x + region.w);
    for (int x = std::max(0, region.x); x <= end; ++x) {
        long colY = 0, colN = 0;
        if (x < end)
            for (int y = std::max(0, region.y); y < std::min(shot.height, region.y + region.h); ++y)
                if (match(shot.at(x, y))) colY += y, ++colN;
        if (left >= 0 && (x == end || (!colN && x - last >= gap))) {
            out.push_back({left, last, int(sumY / n)});
            left = -1, sumY = 0, n = 0;
        }
        if (!colN) continue;
        if (left < 0) left = x;
        last = x;
        sumY += colY, n += colN;
    }
    return out;
}

class TimerApp : public e2e::AppOnPrivateBus {
protected:
    bool atVolume(double v) const {
        auto now = mpvVolume(bus.address());
        return now && std::fabs(*now - v) < 1e-6;
    }
};

TEST_F(TimerApp, TheAlarmOpensTheIslandTurnsMpvDownAndTheStopButtonGivesItBack) {
    if (!testsupport::onPath("mpv") || !testsupport::onPath("sox") || !std::filesystem::exists(e2e::mpvMprisPlugin))
        GTEST_SKIP() << "mpv, mpv-mpris and sox are needed";
    const auto song = dir.path() / "night.flac";
    ASSERT_EQ(testsupport::runChild({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "--comment", "TITLE=Night Song",
                                     "--add-comment", "ARTIST=Band", song.string(), "synth", "10", "sine", "440"},
                                    environment()),
              0);
    const pid_t mpv = testsupport::spawnChild({"mpv", "--no-config", "--script=" + std::string(e2e::mpvMprisPlugin), "--ao=null",
                                               "--vo=null", "--no-video", "--loop-file=inf", "--no-terminal", "--volume=80",
                                               song.string()},
                                              environment(), {(dir.path() / "mpv.log").string(), false, true});
    ASSERT_GT(mpv, 0);
    struct End {
        pid_t pid;
        ~End() { testsupport::endChild(pid); }
    } endMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return atVolume(0.8); }, 15s)) << readFile(dir.path() / "mpv.log");

    // A countdown of the last run, ending 12 s from now: time for the application to start and
    // to read mpv as the playing player before the alarm. The timer page starts hidden; this user
    // shows it.
    {
        platform::UserDefaults::Options options;
        options.domain = "app.vantor.mac";
        options.directory = dir.path() / "config" / "vantor";
        auto defaults = platform::UserDefaults::make(options);
        const auto now = platform::Date::now();
        const tolvin::TimerState running(tolvin::TimerDuration(12.0), tolvin::TimerPhase::running(now + 12, 12));
        defaults->set("timer.state", *running.encoded());
        defaults->set("shownPages", platform::PlistValue::strings({"timer"}));
        defaults->synchronize();
    }

    const auto log = dir.path() / "vantor.log";
    const pid_t app = launchAndWait(log);
    ASSERT_GT(app, 0);
    ASSERT_TRUE(awaitEvent("island.opened", 30s, 0, [](const nlohmann::json& e) { return e.value("page", "") == "timer"; })) << readFile(log);

    const int mid = DisplayWidth(dpy, DefaultScreen(dpy)) / 2;
    const e2e::Region island{mid - 400, 0, 800, 260};
    auto ringing = shotWhen([&](const testsupport::Shot& s) { return e2e::countPixels(s, island, isOrange) > 60; });
    if (!ringing)
        if (auto last = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd")) e2e::saveShot(*last, "timer-e2e", "ringing-missing");
    ASSERT_TRUE(ringing) << "no alarm face on the island\n" << readFile(log);
    EXPECT_TRUE(e2e::saveShot(*ringing, "timer-e2e", "ringing"));

    ASSERT_TRUE(waitFor([&] { return atVolume(0.2); }, 10s)) << mpvVolume(bus.address()).value_or(-1) << "\n" << readFile(log);

    const auto stop = stopSymbol(*ringing, island);
    ASSERT_TRUE(stop);
    click(stop->first, stop->second);
    ASSERT_TRUE(waitFor([&] { return atVolume(0.8); }, 10s)) << mpvVolume(bus.address()).value_or(-1) << "\n" << readFile(log);
    // The wheels again, with the countdown's 12 s on them: read once they stand still, since the
    // places of their digits are where the test turns and taps them.
    auto wheels = settledShotWhen(island, [&](const testsupport::Shot& s) {
        return e2e::countPixels(s, island, isOrange) == 0 && e2e::countPixels(s, island, isGreen) > 20;
    });
    ASSERT_TRUE(wheels) << readFile(log);
    EXPECT_TRUE(e2e::saveShot(*wheels, "timer-e2e", "after-stop"));

    // 2 s set on the wheels as a user does: the seconds wheel (the last white digits left of the
    // start button) turned up to its end, 00, then the row under the middle tapped twice (01, 02;
    // rows are 24 points in the small island), then the start button.
    const auto start = runs(*wheels, island, isGreen);
    ASSERT_FALSE(start.empty());
    const ColumnRun play = start.back();
    const e2e::Region band{island.x, play.y - 30, play.left - 20 - island.x, 70};
    const auto digits = runs(*wheels, band, isWhite);
    ASSERT_GE(digits.size(), 3u);
    const ColumnRun seconds = digits.back();
    const int sx = (seconds.left + seconds.right) / 2;
    const e2e::Region secondsBox{sx - 14, seconds.y - 12, 28, 24};
    xdotool({"mousemove", std::to_string(sx), std::to_string(seconds.y)});
    for (int i = 0; i < 15; ++i) xdotool({"click", "4"});
    // At its end the seconds wheel shows what the minutes wheel shows, "00"; each tap then shows
    // other digits in the middle.
    const ColumnRun minutes = digits[digits.size() - 2];
    const e2e::Region minutesBox{(minutes.left + minutes.right) / 2 - 14, seconds.y - 12, 28, 24};
    auto secondsInk = [&](const testsupport::Shot& s) { return e2e::countPixels(s, secondsBox, isWhite); };
    // (The same digits fall on other pixels there, so their ink differs a little.)
    auto shown = shotWhen([&](const testsupport::Shot& s) {
        const int zeros = e2e::countPixels(s, minutesBox, isWhite);
        return std::abs(secondsInk(s) - zeros) * 12 < zeros;
    });
    if (!shown)
        if (auto last = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd")) {
            e2e::saveShot(*last, "timer-e2e", "seconds-not-at-00");
            ADD_FAILURE() << secondsInk(*last) << " " << e2e::countPixels(*last, minutesBox, isWhite) << " sx " << sx << " y "
                          << seconds.y << " minutes " << minutes.left << "-" << minutes.right;
        }
    ASSERT_TRUE(shown) << "the seconds wheel did not reach 00";
    for (int tap = 0; tap < 2; ++tap) {
        const int before = secondsInk(*shown);
        click(sx, seconds.y + 24);
        shown = shotWhen([&](const testsupport::Shot& s) { return secondsInk(s) != before; });
        ASSERT_TRUE(shown) << "tap " << tap << " picked nothing";
    }
    EXPECT_TRUE(e2e::saveShot(*shown, "timer-e2e", "wheels-at-2s"));
    click((play.left + play.right) / 2, play.y);
    ASSERT_TRUE(shotWhen([&](const testsupport::Shot& s) { return e2e::countPixels(s, island, isOrange) > 60; }))
        << "the 2 s timer did not ring\n" << readFile(log);
    ASSERT_TRUE(waitFor([&] { return atVolume(0.2); }, 10s)) << mpvVolume(bus.address()).value_or(-1);
    const std::string text = readFile(log);
    EXPECT_NE(text.find("opened on timer"), std::string::npos);
    auto again = shotWhen([&](const testsupport::Shot& s) { return e2e::countPixels(s, island, isOrange) > 60; });
    ASSERT_TRUE(again);
    const auto stopAgain = stopSymbol(*again, island);
    ASSERT_TRUE(stopAgain);
    click(stopAgain->first, stopAgain->second);
    ASSERT_TRUE(waitFor([&] { return atVolume(0.8); }, 10s)) << mpvVolume(bus.address()).value_or(-1);

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    EXPECT_EQ(testsupport::waitExit(app, 20s), 0) << readFile(log);
    forget(app);
}

}  // namespace

}  // namespace timer_e2e_test
