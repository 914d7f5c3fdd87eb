// The equalizer in the built application as a user meets it: Xvfb with openbox, a private session
// bus and a private sound server with one output ("speakers", the default), and paplay playing a
// 1 kHz tone at -24 dBFS into the default sink. The 1 kHz band was set to +12 dB before the run,
// the equalizer switched on (or off, for the user to switch it in the section). The tone reaches
// the device through the route, lifted as the settings say; a band dragged in the settings
// window's editor is stored and heard; switching off in the section and every way the process
// ends give the sound server back as it was. Screenshots go to equalizer-e2e/.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AppUnderXvfb.h"
#include "AssistiveTool.h"
#include "support/AccessibilityBus.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/PulseAudioServer.h"
#include "support/Screenshot.h"
#include "support/SinkRecorder.h"
#include "support/ToneServer.h"

namespace equalizer_e2e_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;
using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kOurs = "dev.tolvin.eq.";
constexpr int kToneHz = 1000;
constexpr int kBand1k = 5;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

std::vector<std::string> columns(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string c; in >> c;) out.push_back(c);
    return out;
}

// The process ids whose parent is `parent` and whose command line holds `word`.
std::vector<pid_t> childrenWith(pid_t parent, const std::string& word) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = readFile(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        const auto fields = columns(stat.substr(close + 1));
        if (fields.size() < 2 || fields[1] != std::to_string(parent)) continue;
        std::string cmdline = readFile(entry.path() / "cmdline");
        for (char& c : cmdline)
            if (c == '\0') c = ' ';
        if (cmdline.find(word) != std::string::npos) out.push_back(pid_t(std::stoi(name)));
    }
    return out;
}

// Each child of `parent`: its stat line and arguments, for a failure's message.
std::string describeChildren(pid_t parent) {
    std::string out;
    for (pid_t p : childrenWith(parent, "")) {
        std::string cmdline = readFile("/proc/" + std::to_string(p) + "/cmdline");
        for (char& c : cmdline)
            if (c == '\0') c = ' ';
        out += readFile("/proc/" + std::to_string(p) + "/stat").substr(0, 60) + " | " + cmdline + "\n";
    }
    return out;
}

class EqualizerEndToEnd : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* tool : {"openbox", "sox", "pulseaudio", "pactl", "paplay", "parecord"})
            if (!testsupport::onPath(tool)) GTEST_SKIP() << tool << " is needed";
        wm = std::make_unique<testsupport::WindowManager>(*xvfb);
        ASSERT_TRUE(wm->ok()) << "openbox did not start";
        pulse = std::make_unique<testsupport::PulseAudioServer>(
            std::vector<testsupport::PulseAudioServer::Sink>{{"speakers", "Speakers", {}}});
        ASSERT_TRUE(pulse->ok()) << "the sound server did not start";
        ASSERT_EQ(pulse->pactl({"set-default-sink", "speakers"}), 0);
        pulseServer = pulse->server();
        writeDefaults(true);
        // Half scale is -6 dBFS; 0.063 brings the tone to -24 dBFS, so +12 dB stays clear of the clip.
        tone = dir.path() / "tone.wav";
        ASSERT_EQ(testsupport::runChild({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone.string(), "synth", "240",
                                         "sine", std::to_string(kToneHz), "vol", "0.063"},
                                        environment()),
                  0);
        modulesBefore = pulse->pactlOutput({"list", "short", "modules"});
    }
    void TearDown() override {
        AppOnPrivateBus::TearDown();
        for (pid_t p : children) testsupport::endChild(p);
        a11y.reset();
        pulse.reset();
        wm.reset();
    }

    // The switch on (or off) and the 1 kHz band at +12 dB, as the user left them before this run.
    void writeDefaults(bool on) {
        const auto folder = dir.path() / "config" / "vantor";
        fs::create_directories(folder);
        std::vector<double> gains(10, 0.0);
        gains[kBand1k] = 12;
        const Json defaults = {{"version", 1},
                               {"values",
                                {{"feature.equalizer.enabled", on},
                                 {"equalizer.preset", "custom"},
                                 {"equalizer.customGains", gains},
                                 {"equalizer.preamp", 0.0}}}};
        std::ofstream(folder / "app.vantor.mac.json") << defaults.dump();
        ::chmod((folder / "app.vantor.mac.json").c_str(), 0600);
    }
    std::optional<double> storedGain(int band) {
        try {
            const Json j = Json::parse(readFile(dir.path() / "config" / "vantor" / "app.vantor.mac.json"));
            // The defaults file tags doubles: {"$real": 1.5}.
            const Json& v = j.at("values").at("equalizer.customGains").at(band);
            return v.is_object() ? v.at("$real").get<double>() : v.get<double>();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // The first column of each line `pactl list short <what>` prints.
    std::set<std::string> indexes(const std::string& what) const {
        std::set<std::string> out;
        for (const auto& line : lines(pulse->pactlOutput({"list", "short", what}))) out.insert(columns(line).front());
        return out;
    }

    // The sink input of process `pid` (its application.process.id), or "".
    std::string inputOfProcess(pid_t pid) const {
        std::string input;
        for (const auto& line : lines(pulse->pactlOutput({"list", "sink-inputs"}))) {
            if (line.rfind("Sink Input #", 0) == 0) input = line.substr(12);
            else if (line.find("application.process.id = \"" + std::to_string(pid) + "\"") != std::string::npos) return input;
        }
        return "";
    }

    // paplay into whatever the default sink is; its stream is told by its process, not by being
    // new: the equalizer may go live at once and make new streams of its own meanwhile.
    void play() {
        const pid_t p = testsupport::spawnChild({"paplay", "--server=" + pulse->server(), tone.string()}, environment(),
                                                {(dir.path() / "paplay.log").string(), false, true});
        ASSERT_GT(p, 0);
        children.push_back(p);
        player = p;
        ASSERT_TRUE(waitFor([&] { return !(playerInput = inputOfProcess(p)).empty(); }, 30s))
            << readFile(dir.path() / "paplay.log") << "\n" << serverState();
    }
    // The player ends; its stream is gone.
    void stopPlaying() {
        ASSERT_GT(player, 0);
        testsupport::endChild(player);
        std::erase(children, player);
        player = -1;
        ASSERT_TRUE(waitFor([&] { return !indexes("sink-inputs").contains(playerInput); }, 30s)) << serverState();
        playerInput.clear();
    }

    std::string defaultSink() const {
        auto out = lines(pulse->pactlOutput({"get-default-sink"}));
        return out.empty() ? "" : out.front();
    }
    std::vector<std::string> ourSinks() const {
        std::vector<std::string> out;
        for (const auto& line : lines(pulse->pactlOutput({"list", "short", "sinks"}))) {
            const auto c = columns(line);
            if (c.size() > 1 && c[1].starts_with(kOurs)) out.push_back(c[1]);
        }
        return out;
    }
    std::string sinkIndex(const std::string& name) const {
        for (const auto& line : lines(pulse->pactlOutput({"list", "short", "sinks"}))) {
            const auto c = columns(line);
            if (c.size() > 1 && c[1] == name) return c[0];
        }
        return "";
    }
    // The sink the player's stream plays into, by index ("" when it is gone). A stream keeps its
    // index when it is moved.
    std::string playerSink() const {
        for (const auto& line : lines(pulse->pactlOutput({"list", "short", "sink-inputs"}))) {
            const auto c = columns(line);
            if (c.size() > 1 && c[0] == playerInput) return c[1];
        }
        return "";
    }
    bool live() const { return defaultSink().starts_with(kOurs); }
    // The server as it was before the application: our sink gone, "speakers" the default, the tone
    // playing into it, the same modules.
    bool givenBack() const {
        return ourSinks().empty() && defaultSink() == "speakers" &&
               playerSink() == sinkIndex("speakers") &&
               pulse->pactlOutput({"list", "short", "modules"}) == modulesBefore;
    }
    std::string serverState() const {
        return "default " + defaultSink() + "\nsinks\n" + pulse->pactlOutput({"list", "short", "sinks"}) + "inputs\n" +
               pulse->pactlOutput({"list", "short", "sink-inputs"}) + "recordings\n" +
               pulse->pactlOutput({"list", "short", "source-outputs"}) + "sources\n" +
               pulse->pactlOutput({"list", "short", "sources"}) + "modules\n" +
               pulse->pactlOutput({"list", "short", "modules"}) + "in detail\n" + streamDetails() + "log\n" +
               readFile(log());
    }
    // What the short listings leave out: each sink's volume and mute, each stream's corking,
    // volume, mute and owner.
    std::string streamDetails() const {
        static const char* const keys[] = {"Sink #", "Sink Input #", "Source Output #", "Name:", "State:", "Mute:",
                                           "Volume:", "Corked:", "Sink:", "Source:", "Buffer Latency:", "Sink Latency:",
                                           "Source Latency:", "application.name", "application.process.id"};
        std::string out;
        for (const char* what : {"sinks", "sink-inputs", "source-outputs"})
            for (const auto& line : lines(pulse->pactlOutput({"list", what}))) {
                const auto text = line.find_first_not_of(" \t");
                if (text == std::string::npos) continue;
                for (const char* key : keys)
                    if (line.compare(text, std::strlen(key), key) == 0) {
                        out += line.substr(text) + "\n";
                        break;
                    }
            }
        return out;
    }

    pid_t launchLive() {
        const pid_t app = launchAndWait(log());
        EXPECT_GT(app, 0);
        if (app <= 0) return app;
        EXPECT_TRUE(waitFor([&] { return live(); }, 40s)) << "the equalizer did not go live\n" << serverState();
        return app;
    }

    // The power of the tone on the device, once two pieces in a row agree; `read` adds the seconds
    // of sound read.
    std::optional<double> settledTone(testsupport::SinkRecorder& ear, double* read = nullptr) {
        auto piece = testsupport::settledPiece(
            [&](std::size_t n) {
                if (read) *read += double(n) / testsupport::SinkRecorder::rate;
                return ear.read(double(n) / testsupport::SinkRecorder::rate);
            },
            kToneHz, testsupport::SinkRecorder::rate);
        if (!piece) return std::nullopt;
        return testsupport::steadyTonePower(*piece, kToneHz, testsupport::SinkRecorder::rate);
    }

    // The tone's level on the device against `untouched`, in dB, heard by a recorder started now
    // and read piece by piece until it is within 1 dB of `expected` or 20 seconds of sound went by:
    // what was under way before (the buffers between, a second or two) passes first. A recorder
    // started before and left unread while the window was worked keeps all it heard meanwhile
    // (parecord holds what is not read, with no bound): on a busy machine that was more than a
    // minute, and 45 s of reading through it met only the old gain. Every level read, in order.
    std::vector<double> heardFromNow(double untouched, double expected) {
        testsupport::SinkRecorder ear(pulse->server(), "speakers");
        std::vector<double> heard;
        if (!ear.ok() || !ear.waitForSound(0.01f, 30)) {
            // Whether the tone still reaches our sink tells the route's part from the player's.
            float atOurs = -1;
            if (const auto ours = ourSinks(); !ours.empty()) {
                testsupport::SinkRecorder before(pulse->server(), ours.front());
                if (before.ok()) before.waitForSound(0.01f, 2);
                atOurs = before.loudestWaited();
            }
            ADD_FAILURE() << "the device's recorder heard no sound (its loudest sample " << ear.loudestWaited()
                          << "; our sink's monitor's in 2 s " << atOurs << ")\n" << serverState();
            return heard;
        }
        double read = 0;
        do {
            const auto piece = settledTone(ear, &read);
            if (!piece || !(*piece > 0)) {
                ADD_FAILURE() << "no level held for two pieces in a row over " << read << " s of sound after "
                              << trail(heard) << "\n" << serverState();
                break;
            }
            heard.push_back(10 * std::log10(*piece / untouched));
        } while (std::fabs(heard.back() - expected) > 1 && read < 20);
        return heard;
    }
    static std::string trail(const std::vector<double>& heard) {
        std::ostringstream out;
        for (double h : heard) out << h << " dB ";
        return out.str();
    }

    // The tone heard untouched on the device, then the application live with the player's stream
    // on our sink and the recorder kept on the device: the untouched power, or none.
    std::optional<double> untouchedThenLive(testsupport::SinkRecorder& ear) {
        play();
        if (HasFailure() || !ear.ok() || !ear.waitForSound(0.01f, 30)) return std::nullopt;
        const auto recordings = lines(pulse->pactlOutput({"list", "short", "source-outputs"}));
        if (recordings.size() != 1) return std::nullopt;
        const std::string recording = columns(recordings.front()).front();
        const auto untouched = settledTone(ear);
        if (!untouched || *untouched <= 0 || launchLive() <= 0 || HasFailure()) return std::nullopt;
        EXPECT_TRUE(waitFor(
            [&] {
                const auto ours = ourSinks();
                return ours.size() == 1 && playerSink() == sinkIndex(ours.front());
            },
            30s))
            << "the player's stream was not moved to ours\n" << serverState();
        // The server took the recorder along to the new default's monitor; it listens to the device.
        EXPECT_EQ(pulse->pactl({"move-source-output", recording, "speakers.monitor"}), 0);
        return untouched;
    }

    fs::path log() const { return dir.path() / "vantor.log"; }
    fs::path record() const { return dir.path() / "data" / "Vantor" / "Equalizer" / "route.json"; }
    void save(const std::string& name) {
        auto s = testsupport::screenshot(*xvfb, dir.path() / "shot.xwd");
        ASSERT_TRUE(s) << "no screenshot";
        EXPECT_TRUE(e2e::saveShot(*s, "equalizer-e2e", name));
    }

    std::unique_ptr<testsupport::WindowManager> wm;
    std::unique_ptr<testsupport::PulseAudioServer> pulse;
    std::unique_ptr<testsupport::AccessibilityBus> a11y;
    fs::path tone;
    std::string modulesBefore;
    std::string playerInput;  // the player's sink input, by index
    pid_t player = -1;
    std::vector<pid_t> children;
};

TEST_F(EqualizerEndToEnd, LiveTheToneReachesTheDeviceLiftedByTheStoredBand) {
    testsupport::SinkRecorder ear(pulse->server(), "speakers");
    const auto untouched = untouchedThenLive(ear);
    ASSERT_TRUE(untouched) << serverState();
    ASSERT_FALSE(HasFailure());
    const auto heard = heardFromNow(*untouched, 12);
    ASSERT_FALSE(heard.empty());
    EXPECT_NEAR(heard.back(), 12, 1) << "heard " << trail(heard) << "\n" << serverState();
}

TEST_F(EqualizerEndToEnd, ABandDraggedInTheEditorIsStoredAndHeard) {
    a11y = std::make_unique<testsupport::AccessibilityBus>(bus.address(), display());
    if (!a11y->ok()) GTEST_SKIP() << "at-spi2-core is needed";
    testsupport::SinkRecorder ear(pulse->server(), "speakers");
    const auto untouched = untouchedThenLive(ear);
    ASSERT_TRUE(untouched) << serverState();
    ASSERT_FALSE(HasFailure());

    // The settings window's editor: the status names the device, the 1 kHz fader is dragged down.
    // The window may still be filling in its pages, so each press is judged by what it shows; a
    // node is pressed again only when the window replaced it (and, for "Advanced", while the part
    // still reads closed).
    ASSERT_TRUE(openSettingsWindow()) << readFile(dir.path() / "second.log");
    const Json opening = Json::array({
        {{"awaitName", "Now Playing"}, {"role", "push button"}, {"seconds", 30}},
        {{"pressUntil", "Now Playing"}, {"role", "push button"}, {"shows", "Island, "}, {"seconds", 60}},
        {{"pressUntil", "Advanced"}, {"role", "push button"}, {"whileDescription", "Shows more settings"},
         {"shows", "Shaping the sound on Speakers"}, {"seconds", 60}},
    });
    e2e::AssistiveTool tool(*a11y, dir.path(), log());
    const Json opened = tool.act("Vantor", opening);
    ASSERT_TRUE(opened.contains("steps") && opened.at("steps").size() == opening.size()) << opened.dump();
    for (std::size_t i : {1, 2}) ASSERT_TRUE(opened.at("steps")[i].value("found", false)) << i << "\n" << opened.dump();
    // The equalizer is the last part of Advanced, below the status list and the try-it tiles: the
    // page is scrolled to its end by the wheel, so its "Custom" button shows.
    ASSERT_EQ(xdotool({"mousemove", "730", "400", "click", "--repeat", "40", "5"}), 0);
    const Json steps = Json::array({
        {{"pressUntil", "Custom"}, {"role", "push button"}, {"shows", "1k hertz"}, {"seconds", 60}},
        {{"awaitName", "1k hertz"}, {"role", "slider"}, {"as", "band"}, {"seconds", 30}},
        {{"extents", "band"}},
    });
    const Json out = tool.act("Vantor", steps);
    ASSERT_TRUE(out.contains("steps") && out.at("steps").size() == steps.size()) << out.dump();
    for (std::size_t i : {0, 1}) ASSERT_TRUE(out.at("steps")[i].value("found", false)) << i << "\n" << out.dump();
    // The editor sits low on the page: the page is scrolled down as a user would, by the wheel
    // over it, until the fader stands higher than it did.
    const int openedTop = out.at("steps").back().at("extents")[1].get<int>();
    Json extents = out.at("steps").back().at("extents");
    ASSERT_EQ(xdotool({"mousemove", "730", "400", "click", "--repeat", "8", "5"}), 0);
    ASSERT_TRUE(waitFor(
        [&] {
            const Json now = tool.act("Vantor", Json::array({{{"awaitName", "1k hertz"}, {"role", "slider"}, {"as", "band"}, {"seconds", 10}},
                                                             {{"extents", "band"}}}));
            if (!now.contains("steps") || now.at("steps").size() != 2 || !now.at("steps")[1].contains("extents")) return false;
            extents = now.at("steps")[1].at("extents");
            return extents[1].get<int>() < openedTop;
        },
        30s))
        << extents.dump();
    const int left = extents[0].get<int>(), top = extents[1].get<int>(), width = extents[2].get<int>();
    const int x = left + width / 2, y = top + extents[3].get<int>() / 2;
    ASSERT_GT(extents[3].get<int>(), 40) << out.dump();
    save("editor-open");
    // The fader's gain text, its top 12 points, as drawn before the drag ("+12").
    const auto before = testsupport::screenshot(*xvfb, dir.path() / "before.xwd");
    ASSERT_TRUE(before);
    auto gainText = [&](const testsupport::Shot& shot) {
        std::vector<std::uint32_t> px;
        for (int row = top; row < top + 12 && row < shot.height; ++row)
            for (int col = std::max(left, 0); col < left + width && col < shot.width; ++col) px.push_back(shot.at(col, row));
        return px;
    };
    const auto textBefore = gainText(*before);

    // A relative drag: press anywhere on the fader, move down in small steps, let go. Half the
    // way down from +12 lands well clear of both levels the recorder heard before (0 and +12 dB).
    std::vector<std::string> drag{"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"};
    for (int dy = 4; dy <= 24; dy += 4) {
        drag.insert(drag.end(), {"mousemove", std::to_string(x), std::to_string(y + dy)});
    }
    drag.insert(drag.end(), {"mouseup", "1"});
    ASSERT_EQ(xdotool(drag), 0);
    // The store may first show a step of the drag on its way (coalesced writes): the fader is read
    // once the stored gain reached the range the drag aims at, and the store then holds the same.
    ASSERT_TRUE(waitFor([&] { return storedGain(kBand1k).value_or(12) < 10; }, 30s))
        << "dragged from " << x << ", " << y << "; the fader's extents " << extents.dump() << "; stored "
        << storedGain(kBand1k).value_or(12);
    const Json reread = tool.act("Vantor", Json::array({
                                               {{"awaitName", "1k hertz"}, {"role", "slider"}, {"as", "band"}, {"seconds", 30}},
                                               {{"value", "band"}},
                                           }));
    ASSERT_TRUE(reread.contains("steps") && reread.at("steps").size() == 2u) << reread.dump();
    const auto current = reread.at("steps")[1].value("current", Json());
    ASSERT_TRUE(current.is_number()) << reread.dump();
    const double stored = current.get<double>();
    EXPECT_TRUE(waitFor([&] { return std::fabs(storedGain(kBand1k).value_or(12) - stored) < 0.01; }, 30s))
        << "the fader reads " << stored << ", the store " << storedGain(kBand1k).value_or(12);
    EXPECT_EQ(std::round(stored * 2), stored * 2) << "half-decibel steps";
    ASSERT_TRUE(stored > 2 && stored < 10) << stored;

    // The window draws the fader's text anew.
    std::optional<testsupport::Shot> after;
    EXPECT_TRUE(waitFor(
        [&] {
            after = testsupport::screenshot(*xvfb, dir.path() / "after.xwd");
            return after && gainText(*after) != textBefore;
        },
        30s))
        << "the fader's text still reads as before the drag";
    save("band-dragged");

    // What the device plays follows the stored gain.
    const auto heard = heardFromNow(*untouched, stored);
    ASSERT_FALSE(heard.empty());
    EXPECT_NEAR(heard.back(), stored, 1) << "stored " << stored << "; heard " << trail(heard) << "\n" << serverState();
}

// Stored off: the user opens the equalizer's section and switches it on while nothing plays. It
// listens on the device; once the tone plays it shapes it there, the stored band heard. Switched
// off again, the server is as it was before the launch and the tone is heard untouched.
TEST_F(EqualizerEndToEnd, SwitchedOnAndOffInTheSection) {
    a11y = std::make_unique<testsupport::AccessibilityBus>(bus.address(), display());
    if (!a11y->ok()) GTEST_SKIP() << "at-spi2-core is needed";
    writeDefaults(false);
    // The tone untouched on the device, before the application: the level all else is judged by.
    testsupport::SinkRecorder ear(pulse->server(), "speakers");
    play();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(ear.ok() && ear.waitForSound(0.01f, 30));
    const auto recordings = indexes("source-outputs");
    ASSERT_EQ(recordings.size(), 1u);
    const std::string recording = *recordings.begin();
    const auto untouched = settledTone(ear);
    ASSERT_TRUE(untouched && *untouched > 0);
    stopPlaying();
    ASSERT_FALSE(HasFailure());

    ASSERT_GT(launchAndWait(log()), 0);
    ASSERT_TRUE(openSettingsWindow()) << readFile(dir.path() / "second.log");
    e2e::AssistiveTool tool(*a11y, dir.path(), log());
    const std::string listening = "Listening for your music on Speakers\u2026";
    const Json on = tool.act(
        "Vantor",
        Json::array({
            {{"awaitName", "Now Playing"}, {"role", "push button"}, {"seconds", 30}},
            {{"pressUntil", "Now Playing"}, {"role", "push button"}, {"shows", "Island, "}, {"seconds", 60}},
            {{"pressUntil", "Advanced"}, {"role", "push button"}, {"whileDescription", "Shows more settings"},
             {"shows", "Shapes how your music sounds"}, {"seconds", 60}},
            {{"awaitName", "Equalizer"}, {"role", "toggle button"}, {"as", "switch"}, {"seconds", 30}},
            {{"state", "switch"}},
            {{"action", "press"}, {"on", "switch"}},
            {{"awaitName", "Listening for your music on"}, {"seconds", 30}},
        }));
    ASSERT_TRUE(on.contains("steps") && on.at("steps").size() == 7u) << on.dump();
    for (std::size_t i : {1, 2, 3}) ASSERT_TRUE(on.at("steps")[i].value("found", false)) << i << "\n" << on.dump();
    const auto switchStates = on.at("steps")[4].at("states");
    EXPECT_EQ(std::find(switchStates.begin(), switchStates.end(), "checked"), switchStates.end()) << "stored off";
    ASSERT_TRUE(on.at("steps")[5].value("ran", false)) << on.dump();
    ASSERT_TRUE(on.at("steps")[6].value("found", false)) << on.dump() << "\n" << serverState();
    EXPECT_EQ(on.at("steps")[6].value("name", ""), listening);
    // Listening: our sink stands beside the device, which stays the default.
    EXPECT_TRUE(waitFor([&] { return ourSinks().size() == 1; }, 30s)) << serverState();
    EXPECT_EQ(defaultSink(), "speakers");
    save("section-listening");

    // The music starts: the equalizer hears it, goes live and takes the player's stream along.
    play();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitFor(
        [&] {
            const auto ours = ourSinks();
            return live() && ours.size() == 1 && playerSink() == sinkIndex(ours.front());
        },
        // Once past 40 s in a loaded CI run (the route went live just after): slow, not stuck.
        90s))
        << "the equalizer did not go live\n" << serverState();
    // The server took the recorder along to the new default's monitor; it listens to the device.
    EXPECT_EQ(pulse->pactl({"move-source-output", recording, "speakers.monitor"}), 0);
    const Json shaping = tool.act(
        "Vantor", Json::array({{{"awaitName", "Shaping the sound on Speakers \u00b7 adds about "}, {"seconds", 60}}}));
    ASSERT_TRUE(shaping.contains("steps") && shaping.at("steps").size() == 1u) << shaping.dump();
    ASSERT_TRUE(shaping.at("steps")[0].value("found", false)) << shaping.dump() << "\n" << serverState();
    const std::string status = shaping.at("steps")[0].value("name", "");
    EXPECT_TRUE(std::regex_match(status, std::regex("Shaping the sound on Speakers \u00b7 adds about [0-9]+ ms"))) << status;
    const auto lifted = heardFromNow(*untouched, 12);
    ASSERT_FALSE(lifted.empty());
    EXPECT_NEAR(lifted.back(), 12, 1) << "heard " << trail(lifted) << "\n" << serverState();
    save("section-live");

    // Switched off in the section: the status goes with the options, the server is given back.
    const Json off = tool.act("Vantor", Json::array({
                                            {{"awaitName", "Equalizer"}, {"role", "toggle button"}, {"as", "switch"}, {"seconds", 30}},
                                            {{"action", "press"}, {"on", "switch"}},
                                            {{"awaitGone", "Shaping the sound on"}, {"seconds", 30}},
                                            {{"state", "switch"}},
                                        }));
    ASSERT_TRUE(off.contains("steps") && off.at("steps").size() == 4u) << off.dump();
    ASSERT_TRUE(off.at("steps")[1].value("ran", false)) << off.dump();
    EXPECT_TRUE(off.at("steps")[2].value("gone", false)) << off.dump();
    const auto offStates = off.at("steps")[3].at("states");
    EXPECT_EQ(std::find(offStates.begin(), offStates.end(), "checked"), offStates.end()) << off.dump();
    EXPECT_TRUE(waitFor([&] { return givenBack(); }, 30s)) << serverState();
    EXPECT_FALSE(fs::exists(record()));
    const auto heard = heardFromNow(*untouched, 0);
    ASSERT_FALSE(heard.empty());
    EXPECT_NEAR(heard.back(), 0, 1) << "heard " << trail(heard) << "\n" << serverState();
    save("section-off");
}

// Each termination signal while live: the process ends and the server is as it was.
TEST_F(EqualizerEndToEnd, ATerminationSignalWhileLiveGivesTheServerBack) {
    const struct {
        int signal;
        const char* name;
    } rows[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    play();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const pid_t app = launchLive();
        ASSERT_FALSE(HasFailure());
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(app, row.signal), 0);
        ASSERT_GE(testsupport::waitExit(app, 30s), 0) << "the process did not end\n" << serverState();
        forget(app);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        std::cout << row.name << " ended the process in " << took.count() << " ms\n";
        // Given back by the process itself, before it ended.
        EXPECT_TRUE(givenBack()) << serverState();
        EXPECT_FALSE(fs::exists(record()));
    }
}

TEST_F(EqualizerEndToEnd, AfterSigkillTheGuardianGivesTheServerBack) {
    play();
    const pid_t app = launchLive();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(childrenWith(app, "--equalizer-guard").size(), 1u) << "no guardian among " << describeChildren(app) << "\n"
                                                                 << serverState();
    ASSERT_EQ(::kill(app, SIGKILL), 0);
    ASSERT_GE(testsupport::waitExit(app, 30s), 0);
    forget(app);
    const auto gone = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor([&] { return givenBack(); }, 30s)) << serverState();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gone);
    std::cout << "the guardian gave the server back " << took.count() << " ms after SIGKILL\n";
    EXPECT_TRUE(waitFor([&] { return !fs::exists(record()); }, 30s));
}

// Both gone: the sink is left over until the next launch, which undoes it even switched off.
TEST_F(EqualizerEndToEnd, AfterTheGuardianDiesTooTheNextLaunchGivesTheServerBack) {
    play();
    const pid_t app = launchLive();
    ASSERT_FALSE(HasFailure());
    const auto guardians = childrenWith(app, "--equalizer-guard");
    ASSERT_EQ(guardians.size(), 1u) << "no guardian";
    // The guardian is ours: started by the application this test launched.
    ASSERT_EQ(::kill(guardians.front(), SIGKILL), 0);
    ASSERT_EQ(::kill(app, SIGKILL), 0);
    ASSERT_GE(testsupport::waitExit(app, 30s), 0);
    forget(app);
    ASSERT_EQ(ourSinks().size(), 1u) << serverState();
    EXPECT_TRUE(live()) << "the leftover sink is still the default";
    EXPECT_TRUE(fs::exists(record()));

    writeDefaults(false);
    ASSERT_GT(launchAndWait(log()), 0);
    EXPECT_TRUE(waitFor([&] { return givenBack(); }, 30s)) << serverState();
    EXPECT_FALSE(fs::exists(record()));
    save("next-launch");
}

}  // namespace

}  // namespace equalizer_e2e_test
