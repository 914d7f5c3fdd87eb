// The headphones on the island as a user meets them: Xvfb with openbox and xcompmgr, a private
// session bus and sound server whose only output at first is "Speakers", mpv (with mpv-mpris)
// playing a tone through it, and the headphones look chosen before the run. A Bluetooth-like null
// sink "Travel Headphones" then arrives and becomes the default: the headphones peek rises, and
// the open island's sound-output button (found by an assistive tool) shows the model turning with
// the look "model" and the still symbol with "symbol". Screenshots go to headphones-e2e/.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "AppUnderXvfb.h"
#include "AssistiveTool.h"
#include "Mpv.h"
#include "support/AccessibilityBus.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/PulseAudioServer.h"
#include "support/Screenshot.h"

namespace headphonesisland_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::Region;
using e2e::waitFor;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// How many pixels of `r` differ between the shots by more than `tolerance` in some channel.
int changed(const testsupport::Shot& a, const testsupport::Shot& b, Region r, int tolerance) {
    int n = 0;
    for (int y = std::max(r.y, 0); y < r.y + r.h && y < a.height && y < b.height; ++y)
        for (int x = std::max(r.x, 0); x < r.x + r.w && x < a.width && x < b.width; ++x) {
            const std::uint32_t p = a.at(x, y), q = b.at(x, y);
            for (int shift : {0, 8, 16})
                if (std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)) > tolerance) {
                    ++n;
                    break;
                }
        }
    return n;
}

// More pixels of the button than this changed: the model was drawn again at another angle.
constexpr int modelMoved = 10;

// Something drawn over the island's black body: the model's lit side or the symbol's strokes.
bool lit(std::uint32_t c) { return std::max({(c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff}) > 60; }

class HeadphonesIsland : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* tool : {"openbox", "xcompmgr", "mpv", "sox", "pulseaudio", "pactl"})
            if (!testsupport::onPath(tool)) GTEST_SKIP() << tool << " is needed";
        if (!fs::exists(e2e::mpvMprisPlugin)) GTEST_SKIP() << "mpv-mpris is needed";
        a11y = std::make_unique<testsupport::AccessibilityBus>(bus.address(), display());
        if (!a11y->ok()) GTEST_SKIP() << "at-spi2-core is needed";
        startDesktop();
        if (HasFatalFailure()) return;
        pulse = std::make_unique<testsupport::PulseAudioServer>(
            std::vector<testsupport::PulseAudioServer::Sink>{{"speakers", "Speakers", {{"device.form_factor", "internal"}}}});
        ASSERT_TRUE(pulse->ok()) << "the sound server did not start";
        pulseServer = pulse->server();
    }
    void TearDown() override {
        AppOnPrivateBus::TearDown();
        a11y.reset();
        pulse.reset();
    }

    // The look the user chose before this run.
    void chooseLook(const std::string& look) {
        writeDefaults({{"headphones.look", look}});
    }
    // mpv sounding a quiet 30 s tone through the private server, repeating.
    pid_t startMpv() {
        const auto tone = dir.path() / "tone.wav";
        EXPECT_EQ(testsupport::runChild({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone.string(), "synth", "30", "sine",
                                         "440", "vol", "0.2"},
                                        environment()),
                  0);
        return testsupport::spawnChild({"mpv", "--no-config", "--script=" + std::string(e2e::mpvMprisPlugin), "--ao=pulse", "--vo=null",
                                        "--no-video", "--loop-file=inf", "--no-terminal", tone.string()},
                                       environment(), {(dir.path() / "mpv.log").string(), false, true});
    }
    fs::path log() const { return dir.path() / "vantor.log"; }
    testsupport::Shot shot() {
        auto s = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd");
        return s ? *s : testsupport::Shot{};
    }
    void save(const testsupport::Shot& s, const std::string& name) { EXPECT_TRUE(e2e::saveShot(s, "headphones-e2e", name)); }
    // Screenshots until `done` holds for one (that one), for up to 30 s.
    std::optional<testsupport::Shot> shotWithin30s(const std::function<bool(const testsupport::Shot&)>& done) {
        std::optional<testsupport::Shot> s;
        waitFor(
            [&] {
                s = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd");
                return s && done(*s);
            },
            30s);
        return s && done(*s) ? s : std::nullopt;
    }

    // The headphones arrive as a Bluetooth output and the user makes them the default.
    void connectHeadphones() {
        ASSERT_EQ(pulse->pactl({"load-module", "module-null-sink", "sink_name=travel",
                                "sink_properties=\"device.description='Travel Headphones' device.bus=bluetooth "
                                "device.form_factor=headphones api.bluez5.address=AA:BB:CC:DD:EE:47\""}),
                  0);
        ASSERT_EQ(pulse->pactl({"set-default-sink", "travel"}), 0);
    }

    // The open island's sound-output button on the screen, as an assistive tool finds it.
    std::optional<Region> outputButton() {
        const Json steps = Json::array({
            {{"awaitName", "Sound output"}, {"role", "push button"}, {"as", "button"}, {"seconds", 40}},
            {{"extents", "button"}},
        });
        e2e::AssistiveTool tool(*a11y, dir.path(), log());
        const Json out = tool.act("Vantor", steps);
        if (!out.contains("steps") || out.at("steps").size() != steps.size() || !out.at("steps")[0].value("found", false)) {
            ADD_FAILURE() << out.dump();
            return std::nullopt;
        }
        const Json& e = out.at("steps")[1].at("extents");
        return Region{e[0].get<int>(), e[1].get<int>(), e[2].get<int>(), e[3].get<int>()};
    }

    // The whole run with `look` chosen: the peek, then the open island's button. Returns the
    // button's place and two shots of it, the second once something else on the island (the
    // playing time) has moved on.
    struct Seen {
        Region button;
        testsupport::Shot first, later;
    };
    std::optional<Seen> run(const std::string& look) {
        chooseLook(look);
        const pid_t mpv = startMpv();
        if (mpv <= 0) {
            ADD_FAILURE() << "mpv did not start";
            return std::nullopt;
        }
        // Made in place: a moved-from KillAtEnd would end mpv as it goes.
        stopMpv.reset(new e2e::KillAtEnd{mpv});
        if (!waitFor([&] { return e2e::playbackStatus(bus.address()) == "Playing"; }, 30s)) {
            ADD_FAILURE() << "mpv is not playing\n" << readFile(dir.path() / "mpv.log");
            return std::nullopt;
        }
        if (launchAndWait(log()) <= 0) return std::nullopt;
        if (!awaitEvent("a11y.registered", 30s)) {
            ADD_FAILURE() << readFile(log());
            return std::nullopt;
        }

        // The headphones come and become the default: their peek rises.
        const auto peek = [](std::string kind, std::string mode) {
            return [=](const nlohmann::json& e) { return e.value("peek", "") == kind && e.value("mode", "") == mode; };
        };
        const std::size_t mark = appEvents.count();
        connectHeadphones();
        if (HasFatalFailure()) return std::nullopt;
        if (!awaitEvent("island.peek", 30s, mark, peek("airpods", "peek"))) {
            ADD_FAILURE() << "no headphones peek\n" << readFile(log());
            return std::nullopt;
        }
        save(shot(), "peek-" + look);
        // The peek gives way to the live island: the application has read mpv playing.
        const std::size_t peeked = appEvents.count();
        if (!awaitEvent("island.peek", 30s, peeked, peek("", "live"))) {
            ADD_FAILURE() << "no live island after the peek\n" << readFile(log());
            return std::nullopt;
        }

        // The pointer rests at the top centre: the island opens on the player.
        const int screenW = DisplayWidth(dpy, DefaultScreen(dpy));
        const std::size_t beforeOpen = appEvents.count();
        xdotool({"mousemove", std::to_string(screenW / 2), "2"});
        if (!awaitEvent("island.opened", 30s, beforeOpen, [](const nlohmann::json& e) { return e.value("page", "") == "nowPlaying"; })) {
            ADD_FAILURE() << "the island did not open\n" << readFile(log());
            return std::nullopt;
        }
        // Its content scales in as the island opens: the button's place is asked for once the
        // opening has settled, as the other island cases do.
        if (!awaitEvent("island.settled", 30s, beforeOpen, [](const nlohmann::json& e) { return e.value("mode", "") == "open"; })) {
            ADD_FAILURE() << "the island did not settle open\n" << readFile(log());
            return std::nullopt;
        }
        const auto button = outputButton();
        if (!button) return std::nullopt;
        EXPECT_GE(button->w, 16);
        EXPECT_GE(button->h, 16);
        // The island has finished opening once its outline (the band across its top edge and
        // down its sides, the button's row left out) holds still between two shots.
        const Region island{screenW / 2 - 320, 0, 640, 320};
        const Region outline{screenW / 2 - 320, 0, 640, 4};
        std::optional<testsupport::Shot> previous;
        auto settled = shotWithin30s([&](const testsupport::Shot& s) {
            const bool still = previous && changed(*previous, s, outline, 0) == 0 &&
                               changed(*previous, s, {island.x, 0, 60, 200}, 0) == 0;
            previous = s;
            return still;
        });
        if (!settled) {
            ADD_FAILURE() << "the island never held still";
            return std::nullopt;
        }
        // The model shows in its button, then turns on: each step a change of more than a sliver,
        // as two shots one frame of the turn apart may differ in a pixel or two. The open island
        // elsewhere moves on with the playing time. A later shot is one where that has changed.
        Seen seen{*button, *settled, {}};
        std::optional<testsupport::Shot> later;
        bool movedOnce = false;
        if (look == "model") {
            const auto turnedFrom = [&](const testsupport::Shot& from) {
                return [&, from](const testsupport::Shot& s) { return changed(from, s, *button, 8) > modelMoved; };
            };
            if (auto shown = shotWithin30s(turnedFrom(seen.first))) {
                seen.first = *shown;
                movedOnce = true;
                later = shotWithin30s(turnedFrom(*shown));
            }
        } else {
            later = shotWithin30s([&](const testsupport::Shot& s) {
                return changed(seen.first, s, island, 8) > changed(seen.first, s, *button, 8);
            });
        }
        save(seen.first, "island-" + look);
        if (!later) {
            const auto last = shot();
            save(last, "unchanged-" + look);
            // Whether the window went on drawing elsewhere (the playing time) tells a model that
            // stopped from a window that did.
            ADD_FAILURE() << (look != "model" ? "nothing on the island moved"
                              : movedOnce       ? "the button's model moved once, then not again"
                                                : "the button's model never moved")
                          << " (" << changed(seen.first, last, island, 8) - changed(seen.first, last, *button, 8)
                          << " pixels of the island around it changed)\n"
                          << readFile(log());
            return std::nullopt;
        }
        seen.later = *later;
        save(seen.later, "island-later-" + look);
        return seen;
    }

    std::unique_ptr<testsupport::AccessibilityBus> a11y;
    std::unique_ptr<testsupport::PulseAudioServer> pulse;
    std::unique_ptr<e2e::KillAtEnd> stopMpv;
};

TEST_F(HeadphonesIsland, WithTheModelLookThePeekRisesAndTheButtonShowsTheModelTurning) {
    const auto seen = run("model");
    ASSERT_TRUE(seen);
    // The model is drawn in the button and moved between the shots.
    EXPECT_GT(e2e::countPixels(seen->first, seen->button, lit), 20);
    EXPECT_GT(changed(seen->first, seen->later, seen->button, 8), modelMoved);
}

TEST_F(HeadphonesIsland, WithTheSymbolLookTheButtonStaysStillWhileTheIslandMovesOn) {
    const auto seen = run("symbol");
    ASSERT_TRUE(seen);
    // The symbol is drawn and stays exactly as it was while the playing time moved on.
    EXPECT_GT(e2e::countPixels(seen->first, seen->button, lit), 4);
    EXPECT_EQ(changed(seen->first, seen->later, seen->button, 8), 0);
}

}  // namespace

}  // namespace headphonesisland_test
