// The screen glow in the built application as a user meets it: Xvfb with openbox (and xcompmgr,
// or not), a private session bus and sound server, mpv (with mpv-mpris) playing a sox-made drum
// loop at 120 BPM through that server, consent given and beat mode chosen. With a compositing
// manager the edges light and the middle stays as it was, the Diduv page (read by an assistive
// tool over AT-SPI) says it hears the music at about 120 BPM, and pausing mpv clears the edges
// within three seconds of silence. Without one the screen is left untouched. Screenshots go to
// glow-e2e/.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "AppUnderXvfb.h"
#include "Mpv.h"
#include "AssistiveTool.h"
#include "platform/mpris/Bus.h"
#include "support/AccessibilityBus.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/PipedChild.h"
#include "support/PulseAudioServer.h"
#include "support/Screenshot.h"

namespace glowendtoend_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::Region;
using e2e::waitFor;
using Json = nlohmann::json;
namespace fs = std::filesystem;


// Strips along the left, right and bottom edges (the island owns the top's centre), and the
// middle of the 1280 x 800 screen.
const Region kEdges[] = {{0, 250, 14, 300}, {1266, 250, 14, 300}, {400, 786, 480, 14}};
const Region kMiddle{340, 220, 600, 360};

// How many pixels of `r` differ from `before` by more than `tolerance` in some channel.
int changed(const testsupport::Shot& before, const testsupport::Shot& now, Region r, int tolerance) {
    int n = 0;
    for (int y = r.y; y < r.y + r.h && y < now.height; ++y)
        for (int x = r.x; x < r.x + r.w && x < now.width; ++x) {
            const std::uint32_t a = before.at(x, y), b = now.at(x, y);
            for (int shift : {0, 8, 16})
                if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) {
                    ++n;
                    break;
                }
        }
    return n;
}

// Every edge strip mostly lit (most of its pixels changed), or every one as it was.
bool edgesLit(const testsupport::Shot& before, const testsupport::Shot& now) {
    for (const Region& r : kEdges)
        if (changed(before, now, r, 20) < r.w * r.h * 6 / 10) return false;
    return true;
}
bool edgesClear(const testsupport::Shot& before, const testsupport::Shot& now) {
    for (const Region& r : kEdges)
        if (changed(before, now, r, 3) > 0) return false;
    return true;
}

using e2e::KillAtEnd;
using e2e::mpvCommand;
using e2e::playbackStatus;

class GlowEndToEnd : public e2e::AppOnPrivateBus {
protected:
    virtual bool composited() const { return true; }

    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* tool : {"openbox", "xcompmgr", "mpv", "sox", "pulseaudio", "pactl"})
            if (!testsupport::onPath(tool)) GTEST_SKIP() << tool << " is needed";
        if (!fs::exists(e2e::mpvMprisPlugin)) GTEST_SKIP() << "mpv-mpris is needed";
        startDesktop(composited());
        if (HasFatalFailure()) return;
        pulse = std::make_unique<testsupport::PulseAudioServer>(
            std::vector<testsupport::PulseAudioServer::Sink>{{"speakers", "Speakers", {}}});
        ASSERT_TRUE(pulse->ok()) << "the sound server did not start";
        pulseServer = pulse->server();
        // Switched on, consent given, beat mode: what the user set before this run.
        writeDefaults({{"feature.beatGlow.enabled", true}, {"glow.audioConsent", true}, {"glow.mode", "beat"}});
    }
    void TearDown() override {
        AppOnPrivateBus::TearDown();
        a11y.reset();
        pulse.reset();
    }

    // A kick (a falling sine) every half second, 30 s of it, stereo at the
    // sink's rate.
    fs::path makeLoop() {
        const auto loop = dir.path() / "drums.wav";
        EXPECT_EQ(testsupport::runChild({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", loop.string(), "synth", "0.14", "sine",
                                         "150:45", "fade", "q", "0.002", "0.14", "0.12", "pad", "0", "0.36", "repeat", "59",
                                         "vol", "0.9"},
                                        environment()),
                  0);
        return loop;
    }
    // mpv sounding through the private server, the loop repeating.
    pid_t startMpv(const fs::path& loop) {
        return testsupport::spawnChild({"mpv", "--no-config", "--script=" + std::string(e2e::mpvMprisPlugin), "--ao=pulse", "--vo=null",
                                        "--no-video", "--loop-file=inf", "--no-terminal", "--input-ipc-server=" + socket().string(),
                                        loop.string()},
                                       environment(), {(dir.path() / "mpv.log").string(), false, true});
    }
    fs::path socket() const { return dir.path() / "mpv.sock"; }
    fs::path log() const { return dir.path() / "vantor.log"; }
    testsupport::Shot shot(const char* file = "screen.xwd") {
        auto s = testsupport::screenshot(*xvfb, dir.path() / file);
        return s ? *s : testsupport::Shot{};
    }
    void save(const testsupport::Shot& s, const std::string& name) { EXPECT_TRUE(e2e::saveShot(s, "glow-e2e", name)); }

    // Opens the settings window (a second launch does), goes to the Diduv page, opens its
    // "Advanced" part and waits for the hearing note to name a tempo. The note's text, or "".
    std::string hearingNote() {
        if (!openSettingsWindow()) {
            ADD_FAILURE() << "no settings window\n" << readFile(dir.path() / "second.log");
            return "";
        }
        const Json steps = Json::array({
            {{"awaitName", "Diduv"}, {"role", "push button"}, {"as", "page"}, {"seconds", 20}},
            {{"action", "press"}, {"on", "page"}},
            {{"awaitName", "Preview of the glow's colours"}, {"seconds", 20}},
            // The page before may have an "Advanced" too: wait for it to go.
            {{"awaitGone", "The player Vantor follows"}, {"seconds", 20}},
            {{"awaitName", "Advanced"}, {"role", "push button"}, {"as", "advanced"}, {"seconds", 20}},
            {{"action", "press"}, {"on", "advanced"}},
            {{"awaitName", "Hearing the music, about "}, {"as", "note"}, {"seconds", 40}},
        });
        e2e::AssistiveTool tool(*a11y, dir.path(), log());
        const Json out = tool.act("Vantor", steps);
        if (!out.contains("steps") || out.at("steps").size() != steps.size()) {
            ADD_FAILURE() << out.dump();
            return "";
        }
        const Json& last = out.at("steps").back();
        EXPECT_TRUE(last.value("found", false)) << out.dump();
        return last.value("name", "");
    }

    std::unique_ptr<testsupport::PulseAudioServer> pulse;
    std::unique_ptr<testsupport::AccessibilityBus> a11y;
};

TEST_F(GlowEndToEnd, TheEdgesFollowTheDrumsThePageHearsTheTempoAndAPauseClearsThem) {
    a11y = std::make_unique<testsupport::AccessibilityBus>(bus.address(), display());
    if (!a11y->ok()) GTEST_SKIP() << "at-spi2-core is needed";
    const auto loop = makeLoop();
    ASSERT_FALSE(HasFailure());
    const auto before = shot("before.xwd");
    ASSERT_GT(before.width, 0);
    const pid_t mpv = startMpv(loop);
    ASSERT_GT(mpv, 0);
    KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return playbackStatus(bus.address()) == "Playing"; }, 15s)) << readFile(dir.path() / "mpv.log");

    ASSERT_GT(launchAndWait(log()), 0);
    ASSERT_TRUE(awaitEvent("glow.up", 30s, 0, [](const nlohmann::json& e) { return e.value("shown", 0) == 1 && e.value("screens", 0) == 1; }))
        << readFile(log());

    // Lit: every edge strip glows; the middle is exactly what was there before.
    auto lit = shotWhen([&](const testsupport::Shot& s) { return edgesLit(before, s); });
    if (!lit) save(shot(), "not-lit");
    ASSERT_TRUE(lit) << "the edges did not light";
    save(*lit, "lit");
    EXPECT_EQ(changed(before, *lit, kMiddle, 3), 0) << "the middle is not clear";

    // The page hears the loop's tempo.
    const std::string note = hearingNote();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(note, m, std::regex(R"(Hearing the music, about (\d+) BPM\.)"))) << note;
    EXPECT_NEAR(std::stoi(m[1]), 120, 2) << note;
    if (auto page = shotWhen([](const testsupport::Shot&) { return true; })) save(*page, "page");

    // Paused: the sound stops and the edges clear.
    ASSERT_TRUE(mpvCommand(socket(), R"({"command":["set_property","pause",true]})"));
    const auto paused = std::chrono::steady_clock::now();
    auto clear = shotWhen([&](const testsupport::Shot& s) { return edgesClear(before, s); });
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - paused).count();
    if (!clear) save(shot(), "not-cleared");
    ASSERT_TRUE(clear) << "the edges stayed lit after the pause";
    save(*clear, "paused");
    // How soon is the envelope's (its fade and idle times are checked on the virtual clock); here
    // the wall time on a loaded machine is only recorded.
    RecordProperty("cleared_after_pause_s", std::to_string(took));
}

// How long a kick takes from the sound server to the screen: the speakers' monitor recorded in
// 2 ms pieces (each kick's onset timed within the piece that brought it), the left edge's glow
// read from the screen every millisecond, and each kick matched with the first reading after it
// that is brighter than the one before it. A measurement, not a check: run it by hand with
// --gtest_also_run_disabled_tests; the figures go to standard output.
TEST_F(GlowEndToEnd, DISABLED_MeasuresAKickToTheFirstBrighterEdge) {
    using Clock = std::chrono::steady_clock;
    const auto loop = makeLoop();
    ASSERT_FALSE(HasFailure());
    const auto before = shot("before.xwd");
    ASSERT_GT(before.width, 0);
    const pid_t mpv = startMpv(loop);
    ASSERT_GT(mpv, 0);
    KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return playbackStatus(bus.address()) == "Playing"; }, 15s));
    ASSERT_GT(launchAndWait(log()), 0);
    ASSERT_TRUE(awaitEvent("glow.up", 30s, 0, [](const nlohmann::json& e) { return e.value("shown", 0) == 1 && e.value("screens", 0) == 1; }))
        << readFile(log());
    ASSERT_TRUE(shotWhen([&](const testsupport::Shot& s) { return edgesLit(before, s); })) << "the edges did not light";

    constexpr int rate = 44100, piece = rate / 500;  // 2 ms
    testsupport::PipedChild recorder({"/usr/bin/parecord", "--raw", "--format=float32le", "--rate=44100", "--channels=1",
                                      "--latency-msec=2", "--device=speakers.monitor"},
                                     testsupport::environmentWith({"PULSE_SERVER=" + *pulseServer}));
    ASSERT_GT(recorder.pid(), 0);
    std::mutex mutex;
    std::vector<Clock::time_point> kicks;
    std::atomic<bool> done{false};
    std::thread listener([&] {
        double quietFor = 0;
        while (!done) {
            const auto bytes = recorder.readOutput(piece * sizeof(float), 2000ms);
            const auto at = Clock::now();
            if (!bytes) return;
            const auto* x = reinterpret_cast<const float*>(bytes->data());
            for (int i = 0; i < piece; ++i) {
                if (std::fabs(x[i]) < 0.05f) {
                    quietFor += 1.0 / rate;
                    continue;
                }
                if (quietFor > 0.2) {
                    std::lock_guard lock(mutex);
                    kicks.push_back(at - std::chrono::microseconds(std::int64_t(1e6 * (piece - i) / rate)));
                }
                quietFor = 0;
            }
        }
    });
    // A patch of the left edge, away from the island; its brightness as the sum of its channels.
    std::vector<std::pair<Clock::time_point, int>> edge;
    const auto end = Clock::now() + 8s;
    while (Clock::now() < end) {
        XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), 2, 390, 8, 20, AllPlanes, ZPixmap);
        const auto at = Clock::now();
        if (!image) continue;
        int sum = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 8; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                sum += int((p >> 16) & 0xff) + int((p >> 8) & 0xff) + int(p & 0xff);
            }
        XDestroyImage(image);
        edge.emplace_back(at, sum / 160);
        std::this_thread::sleep_for(1ms);
    }
    done = true;
    ::kill(recorder.pid(), SIGTERM);
    listener.join();

    std::vector<double> latencies;
    std::lock_guard lock(mutex);
    for (const auto kick : kicks) {
        for (std::size_t i = 1; i < edge.size(); ++i) {
            if (edge[i].first <= kick) continue;
            if (edge[i].first - kick > 400ms) break;
            if (edge[i].second > edge[i - 1].second + 4) {
                latencies.push_back(std::chrono::duration<double, std::milli>(edge[i].first - kick).count());
                break;
            }
        }
    }
    ASSERT_GE(latencies.size(), 4u) << kicks.size() << " kicks heard, " << edge.size() << " readings";
    std::sort(latencies.begin(), latencies.end());
    std::cout << kicks.size() << " kicks, " << edge.size() << " screen readings; kick to brighter edge: "
              << latencies.front() << " to " << latencies.back() << " ms, median " << latencies[latencies.size() / 2]
              << " ms\n";
}

class GlowWithoutCompositor : public GlowEndToEnd {
protected:
    bool composited() const override { return false; }
};

TEST_F(GlowWithoutCompositor, LeavesTheScreenUntouched) {
    const auto loop = makeLoop();
    ASSERT_FALSE(HasFailure());
    const auto before = shot("before.xwd");
    ASSERT_GT(before.width, 0);
    const pid_t mpv = startMpv(loop);
    ASSERT_GT(mpv, 0);
    KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return playbackStatus(bus.address()) == "Playing"; }, 15s)) << readFile(dir.path() / "mpv.log");

    ASSERT_GT(launchAndWait(log()), 0);
    ASSERT_TRUE(awaitEvent("glow.unavailable", 30s, 0, [](const nlohmann::json& e) { return e.value("reason", "") == "no compositing manager"; }))
        << readFile(log());
    EXPECT_FALSE(awaitEvent("glow.up", 0s));
    EXPECT_FALSE(e2e::windowNamed(dpy, "Glow").has_value()) << "a glow window is mapped";
    const auto after = shot();
    save(after, "no-compositor");
    for (const Region& r : kEdges) EXPECT_EQ(changed(before, after, r, 3), 0);
    EXPECT_EQ(changed(before, after, kMiddle, 3), 0);
}

}  // namespace

}  // namespace glowendtoend_test
