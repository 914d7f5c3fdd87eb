// The tap against a private PulseAudio daemon, then PipeWire's pulse server, with two null sinks, with paplay and mpv playing
// known tones: the ring receives the mixed-down sound of what is chosen, and nothing else.
#include <gtest/gtest.h>

#include <pulse/def.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>

#include "app/Audio/GlowAudioEngine.h"
#include "app/Audio/ProcessTap.h"
#include "platform/mpris/PlayerProcesses.h"
#include "platform/runtime/RunLoop.h"
#include "support/ChildProcess.h"
#include "support/PipedChild.h"
#include "support/PrivateSessionBus.h"
#include "support/PulseAudioServer.h"
#include "support/ToneServer.h"
#include "support/TempDir.h"

namespace tolvin::process_tap_peers_test {

using testsupport::PulseAudioServer;

constexpr const char* mprisPlugin = "/usr/lib/mpv-mpris/mpris.so";

using testsupport::tonePower;
constexpr auto power = tonePower;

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

class ProcessTapPeers : public ::testing::TestWithParam<testsupport::SoundServer> {
protected:
    void SetUp() override {
        if (!testsupport::ToneServer::available(GetParam()))
            GTEST_SKIP() << testsupport::soundServerName(GetParam()) << ", paplay and sox are needed";
        tones = std::make_unique<testsupport::ToneServer>(120, GetParam());
        ASSERT_TRUE(tones->ok());
        server = &tones->server();
        capture = platform::AudioCapture::pulse(server->server());
        capture->setStateHandler([](const platform::AudioServerState&) { platform::RunLoop::main().wakeUp(); });
        ASSERT_TRUE(capture->freshState(10));
    }
    std::vector<std::string> env() const { return tones->env(); }
    pid_t paplay(int frequency, const std::string& sink) { return tones->play(frequency, sink); }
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

    std::unique_ptr<testsupport::ToneServer> tones;
    PulseAudioServer* server = nullptr;
    std::shared_ptr<platform::AudioCapture> capture;
};

TEST_P(ProcessTapPeers, TheWholeComputerIsHeardAtTheOutputsRateAndTheEngineHearsItToo) {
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
    const double before = threadCPU("pulse");
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(take(*ring, 5 * 44100, 20));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = threadCPU("pulse") - before;
    RecordProperty("tap_cpu_percent", std::to_string(100 * cpu / wall));
    std::printf("a running tap: %.2f %% of one CPU (%.3f s over %.2f s)\n", 100 * cpu / wall, cpu, wall);

    tap.stop();

    // The server delivers in blocks of the layer's length: the glow hears a beat no sooner than
    // the block after the one that holds it.
    std::mutex mutex;
    std::vector<std::size_t> deliveries;
    platform::AudioCapture::Listener listener;
    listener.onFrames = [&](std::uint32_t, const float*, std::size_t frames, int) {
        {
            std::lock_guard lock(mutex);
            deliveries.push_back(frames);
        }
        platform::RunLoop::main().wakeUp();
    };
    platform::AudioCaptureFailure failure;
    auto recording = capture->record({.wholeOutput = true, .clients = {}}, std::move(listener), failure);
    ASSERT_TRUE(recording);
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            std::lock_guard lock(mutex);
            return deliveries.size() >= 50;
        },
        15));
    recording->stop();
    std::sort(deliveries.begin(), deliveries.end());
    const double block = platform::AudioCapture::deliverySeconds * 44100;
    std::printf("deliveries: median %zu frames, most %zu\n", deliveries[deliveries.size() / 2], deliveries.back());
    EXPECT_LE(double(deliveries[deliveries.size() / 2]), block * 1.05);

    // The engine analyses what the tap writes, on its own clock.
    auto engine = GlowAudioEngine::make([] { platform::RunLoop::main().wakeUp(); });
    ProcessTap fed(engine->ring(), capture);
    fed.start({}, true);
    engine->start(fed.sampleRate());
    // Its level rises to the tone's over the first blocks (PipeWire starts a new capture softly).
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            const auto s = engine->signal();
            return !s.isSilent && std::abs(s.level - 0.5 / std::sqrt(2)) < 0.05;
        },
        15));
    const auto signal = engine->signal();
    EXPECT_EQ(signal.sampleRate, 44100);
    EXPECT_NEAR(signal.level, 0.5 / std::sqrt(2), 0.05);
    EXPECT_TRUE(signal.lastNonZero.has_value());
    fed.stop();
    engine->stop();
    engine->flush();
}

TEST_P(ProcessTapPeers, OnlyThePlayersAreHeardAndTheirStreamsAreFollowed) {
    if (!testsupport::onPath("mpv") || !std::filesystem::exists(mprisPlugin)) GTEST_SKIP() << "mpv and mpv-mpris are needed";
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    const pid_t mpv = testsupport::spawnChild(
        {"mpv", "--no-config", "--script=" + std::string(mprisPlugin), "--ao=pulse", "--vo=null", "--no-video",
         "--loop-file=inf", "--no-terminal", tones->tone(440).string()},
        testsupport::environmentWith({"HOME=" + tones->dir().path().string(), "PULSE_SERVER=" + server->server(),
                                      "DBUS_SESSION_BUS_ADDRESS=" + bus.address()}),
        {(tones->dir() / "mpv.log").string(), false, true});
    ASSERT_GT(mpv, 0);
    tones->adopt(mpv);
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
    ASSERT_TRUE(server->moveSinkInput(input, "two")) << server->pactlOutput({"list", "short", "sink-inputs"});
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            // One reading of the state per look: an input's sink may be missing from another reading.
            const auto state = capture->state();
            for (const auto& i : state.sinkInputs)
                if (i.index == input) return state.sink(i.sink) && state.sink(i.sink)->name == "two";
            return false;
        },
        15));
    auto moved = take(*ring, 8192);
    ASSERT_TRUE(moved);
    EXPECT_GT(power(*moved, 440, 44100), 100 * power(*moved, 1000, 44100));
    EXPECT_EQ(tap.sampleRate(), 44100);  // the tap keeps its rate; the server resamples

    // mpv quits: nothing is left to hear.
    tones->end(mpv);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return tap.streamCount() == 0; }, 15));
    tap.stop();
}

INSTANTIATE_TEST_SUITE_P(Servers, ProcessTapPeers, ::testing::ValuesIn(testsupport::soundServers()),
                         testsupport::SoundServerCaseName());

}  // namespace tolvin::process_tap_peers_test
