// The tap against a private PulseAudio daemon with two null sinks, with paplay and mpv playing
// known tones: the ring receives the mixed-down sound of what is chosen, and nothing else.
#include <gtest/gtest.h>

#include <pulse/def.h>
#include <time.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "app/Audio/GlowAudioEngine.h"
#include "app/Audio/ProcessTap.h"
#include "platform/mpris/PlayerProcesses.h"
#include "platform/runtime/RunLoop.h"
#include "support/ChildProcess.h"
#include "support/PipedChild.h"
#include "support/PrivateSessionBus.h"
#include "support/PulseAudioServer.h"
#include "support/TempDir.h"

namespace tolvin::process_tap_peers_test {

using testsupport::PulseAudioServer;

constexpr const char* mprisPlugin = "/usr/lib/mpv-mpris/mpris.so";

// Power of one frequency (Goertzel), normalised by the length.
double power(const std::vector<float>& x, double frequency, double rate) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / double(x.size() * x.size());
}

// The next `count` samples in the ring after any leading silence. The ring is filled on the sound
// layer's thread, which does not wake the main loop, so the loop runs in short slices meanwhile.
std::optional<std::vector<float>> take(RingBuffer& ring, std::size_t count, double limit = 15) {
    ring.readAll();
    std::vector<float> out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    while (out.size() < count && std::chrono::steady_clock::now() < until) {
        platform::RunLoop::main().runFor(0.005);
        for (float v : ring.readAll())
            if (!out.empty() || std::fabs(v) > 0.01f) out.push_back(v);
    }
    if (out.size() < count) return std::nullopt;
    out.resize(count);
    return out;
}

// CPU seconds of this process's threads named `name` (from /proc/self/task/*/stat).
double threadCPU(const std::string& name) {
    double total = 0;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != name) continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        for (int i = 0; i < 11; ++i) rest >> field;  // state … cmajflt
        double user = 0, system = 0;
        rest >> user >> system;
        total += (user + system) / tick;
    }
    return total;
}

class ProcessTapPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::onPath("pulseaudio") || !testsupport::onPath("paplay") || !testsupport::onPath("sox"))
            GTEST_SKIP() << "pulseaudio, paplay and sox are needed";
        server = std::make_unique<PulseAudioServer>(std::vector<PulseAudioServer::Sink>{
            {"one", "First", {}, true, 44100}, {"two", "Second", {}, true, 48000}});
        ASSERT_TRUE(server->ok());
        ASSERT_EQ(server->pactl({"set-default-sink", "one"}), 0);
        for (int f : {440, 1000}) {
            const auto file = dir / ("tone" + std::to_string(f) + ".wav");
            ASSERT_EQ(testsupport::runChild({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", file.string(), "synth",
                                             "120", "sine", std::to_string(f), "vol", "0.5"},
                                            env()),
                      0);
        }
        capture = platform::AudioCapture::pulse(server->server());
        capture->setStateHandler([](const platform::AudioServerState&) { platform::RunLoop::main().wakeUp(); });
        ASSERT_TRUE(capture->freshState(10));
    }
    void TearDown() override {
        for (pid_t p : children) testsupport::endChild(p);
    }
    std::vector<std::string> env() const { return {"HOME=" + dir.path().string(), "PATH=/usr/bin:/bin", "LC_ALL=C"}; }
    pid_t paplay(int frequency, const std::string& sink) {
        const pid_t pid = testsupport::spawnChild({"paplay", "--server=" + server->server(), "-d", sink,
                                                   (dir / ("tone" + std::to_string(frequency) + ".wav")).string()},
                                                  env());
        children.push_back(pid);
        return pid;
    }
    // The sound server's client of process `pid` once it has a playback stream that plays.
    std::optional<platform::AudioClient> clientOf(pid_t pid) {
        std::optional<platform::AudioClient> found;
        platform::RunLoop::main().runUntil(
            [&] {
                const auto state = capture->state();
                for (const auto& c : state.clients)
                    if (c.processID() == pid)
                        for (const auto& i : state.sinkInputs)
                            if (i.client == c.index && !i.corked) found = c;
                return found.has_value();
            },
            15);
        return found;
    }

    testsupport::TempDir dir;
    std::unique_ptr<PulseAudioServer> server;
    std::shared_ptr<platform::AudioCapture> capture;
    std::vector<pid_t> children;
};

TEST_F(ProcessTapPeers, TheWholeComputerIsHeardAtTheOutputsRateAndTheEngineHearsItToo) {
    ASSERT_TRUE(clientOf(paplay(1000, "one")));
    auto ring = std::make_shared<RingBuffer>(65536);
    ProcessTap tap(ring, capture);
    tap.start({}, true);
    EXPECT_EQ(tap.sampleRate(), 44100);
    auto heard = take(*ring, 8192);
    ASSERT_TRUE(heard);
    EXPECT_GT(power(*heard, 1000, 44100), 100 * power(*heard, 440, 44100));
    // Stereo mixed down to mono: the tone's amplitude stays 0.5.
    EXPECT_NEAR(std::sqrt(power(*heard, 1000, 44100)), 0.25, 0.05);

    // The CPU the tap costs while it runs: the sound layer's thread over five seconds of sound.
    const double before = threadCPU("pulse-capture");
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(take(*ring, 5 * 44100, 20));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = threadCPU("pulse-capture") - before;
    RecordProperty("tap_cpu_percent", std::to_string(100 * cpu / wall));
    std::printf("a running tap: %.2f %% of one CPU (%.3f s over %.2f s)\n", 100 * cpu / wall, cpu, wall);

    // The engine analyses what the tap writes, on its own clock.
    tap.stop();
    auto engine = GlowAudioEngine::make([] { platform::RunLoop::main().wakeUp(); });
    ProcessTap fed(engine->ring(), capture);
    fed.start({}, true);
    engine->start(fed.sampleRate());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !engine->signal().isSilent; }, 15));
    const auto signal = engine->signal();
    EXPECT_EQ(signal.sampleRate, 44100);
    EXPECT_NEAR(signal.level, 0.5 / std::sqrt(2), 0.05);
    EXPECT_TRUE(signal.lastNonZero.has_value());
    fed.stop();
    engine->stop();
    engine->flush();
}

TEST_F(ProcessTapPeers, OnlyThePlayersAreHeardAndTheirStreamsAreFollowed) {
    if (!testsupport::onPath("mpv") || !std::filesystem::exists(mprisPlugin)) GTEST_SKIP() << "mpv and mpv-mpris are needed";
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    const pid_t mpv = testsupport::spawnChild(
        {"mpv", "--no-config", "--script=" + std::string(mprisPlugin), "--ao=pulse", "--vo=null", "--no-video",
         "--loop-file=inf", "--no-terminal", (dir / "tone440.wav").string()},
        testsupport::environmentWith({"HOME=" + dir.path().string(), "PULSE_SERVER=" + server->server(),
                                      "DBUS_SESSION_BUS_ADDRESS=" + bus.address()}),
        {(dir / "mpv.log").string(), false, true});
    ASSERT_GT(mpv, 0);
    children.push_back(mpv);
    const pid_t other = paplay(1000, "one");
    ASSERT_TRUE(clientOf(other));
    auto mpvClient = clientOf(mpv);
    ASSERT_TRUE(mpvClient) << "mpv did not play on the sound server";
    // mpv takes its bus name once its plugin has loaded; nothing tells this process when.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!platform::mpris::playerProcesses(bus.address()).count(mpv) && std::chrono::steady_clock::now() < until)
        platform::RunLoop::main().runFor(0.02);
    ASSERT_EQ(platform::mpris::playerProcesses(bus.address()).count(mpv), 1u) << "mpv did not come onto the bus";

    const auto players = AudioProcess::list(true, *capture, [&] { return platform::mpris::playerProcesses(bus.address()); });
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].object, mpvClient->index);
    EXPECT_EQ(players[0].bundleID, "com.apple.Music");
    EXPECT_TRUE(players[0].isPlaying);
    const auto all = AudioProcess::list(false, *capture);
    EXPECT_GE(all.size(), 2u);  // the players and paplay (and the capture's own client)

    auto ring = std::make_shared<RingBuffer>(65536);
    ProcessTap tap(ring, capture);
    tap.start({players[0].object}, false);
    EXPECT_EQ(tap.streamCount(), 1u);
    auto heard = take(*ring, 8192);
    ASSERT_TRUE(heard);
    EXPECT_GT(power(*heard, 440, 44100), 100 * power(*heard, 1000, 44100));

    // mpv moves to the other output: the tap follows, and still hears only mpv.
    std::uint32_t input = UINT32_MAX;
    for (const auto& i : capture->state().sinkInputs)
        if (i.client == mpvClient->index) input = i.index;
    ASSERT_EQ(server->pactl({"move-sink-input", std::to_string(input), "two"}), 0);
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            for (const auto& i : capture->state().sinkInputs)
                if (i.index == input) return capture->state().sink(i.sink)->name == "two";
            return false;
        },
        15));
    auto moved = take(*ring, 8192);
    ASSERT_TRUE(moved);
    EXPECT_GT(power(*moved, 440, 44100), 100 * power(*moved, 1000, 44100));
    EXPECT_EQ(tap.sampleRate(), 44100);  // the tap keeps its rate; the server resamples

    // mpv quits: nothing is left to hear.
    testsupport::endChild(mpv);
    children.erase(std::find(children.begin(), children.end(), mpv));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return tap.streamCount() == 0; }, 15));
    tap.stop();
}

}  // namespace tolvin::process_tap_peers_test
