// The route on a private sound server (PulseAudio, then PipeWire's pulse server) with a tone
// playing: probing leaves the default and the streams alone, live takes them over, and destroying
// leaves the server as it was.
#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <numbers>

#include "app/Audio/EQRoute.h"
#include "app/Audio/ProcessTap.h"
#include "platform/audio/AudioCapture.h"
#include "platform/runtime/RunLoop.h"
#include "support/ChildProcess.h"
#include "support/SinkRecorder.h"
#include "support/TempDir.h"
#include "support/ToneServer.h"

namespace tolvin::eq_route_test {

using platform::AudioRouting;

// A loaded machine can keep the private daemon from answering for longer than the layer's 2 s:
// the bound only ends a wait that failed.
constexpr double serverTimeout = 30;

struct ServerView {
    std::optional<std::string> defaultSink;
    std::map<std::string, int> inputsBySink;  // streams on each sink, by name
};

ServerView look(AudioRouting& routing) {
    ServerView view;
    platform::AudioRoutingFailure failure;
    if (auto d = routing.defaultSink(failure)) view.defaultSink = *d;
    const auto sinks = routing.sinks(failure);
    const auto inputs = routing.sinkInputs(failure);
    if (!sinks || !inputs) return view;
    for (const auto& input : *inputs)
        for (const auto& s : *sinks)
            if (s.index == input.sink) ++view.inputsBySink[s.name];
    return view;
}

// Wakes the main loop on each change the server announces and each delivery of the default
// output's sound, so that waits re-check their conditions as things happen.
struct Wakes {
    std::shared_ptr<platform::AudioCapture> capture;
    std::shared_ptr<platform::AudioRecording> recording;
    explicit Wakes(const std::string& server) : capture(platform::AudioCapture::pulse(server)) {
        capture->setStateHandler([](const platform::AudioServerState&) { platform::RunLoop::main().wakeUp(); });
        platform::AudioCapture::Listener listener;
        listener.onFrames = [](std::uint32_t, const float*, std::size_t, int) { platform::RunLoop::main().wakeUp(); };
        listener.onStreamEnded = [](std::uint32_t) { platform::RunLoop::main().wakeUp(); };
        platform::AudioCaptureFailure failure;
        recording = capture->record({.wholeOutput = true, .clients = {}}, std::move(listener), failure);
    }
    ~Wakes() {
        if (recording) recording->stop();
    }
};

// A private server with a player on "one" (the 1 kHz tone unless given a file), a routing client
// and the loop's wakes; start() says whether the player runs.
struct Playing {
    testsupport::ToneServer tones;
    std::shared_ptr<AudioRouting> routing;
    std::unique_ptr<Wakes> wakes;
    explicit Playing(testsupport::SoundServer kind) : tones(60, kind) {}
    bool start(const std::filesystem::path& file = {}) {
        if (!tones.ok()) return false;
        auto& server = tones.server();
        routing = AudioRouting::pulse(server.server(), serverTimeout);
        wakes = std::make_unique<Wakes>(server.server());
        tones.adopt(testsupport::spawnChild(
            {"paplay", "--server=" + server.server(), "-d", "one", (file.empty() ? tones.tone(1000) : file).string()},
            tones.env()));
        return platform::RunLoop::main().runUntil([&] { return look(*routing).inputsBySink["one"] == 1; }, 10);
    }
};

// Each test runs on a private PulseAudio daemon and on PipeWire's pulse server.
class EQRouteTest : public ::testing::TestWithParam<testsupport::SoundServer> {};

TEST_P(EQRouteTest, ProbesThenGoesLiveThenLeavesTheServerAsItWas) {
    if (!testsupport::ToneServer::available(GetParam())) GTEST_SKIP() << "needs the server, paplay and sox";
    testsupport::ToneServer tones(60, GetParam());
    ASSERT_TRUE(tones.ok());
    auto& server = tones.server();
    auto routing = AudioRouting::pulse(server.server(), serverTimeout);
    Wakes wakes(server.server());
    ASSERT_TRUE(wakes.recording);
    tones.play(1000, "one");
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return look(*routing).inputsBySink["one"] == 1; }, 10));
    const auto modules = server.pactlOutput({"list", "short", "modules"});
    testsupport::TempDir dir;
    const EQRestoreStore store(dir / "route.json");

    for (const bool goLive : {false, true}) {
        SCOPED_TRACE(goLive ? "live" : "probing only");
        EQRoute route(routing, store, "one", EQSettings());
        EXPECT_EQ(route.sampleRate(), 44100);
        EXPECT_EQ(route.layout(), EQRouteLayout());
        EXPECT_GT(route.bufferFrames(), 0u);
        auto view = look(*routing);
        EXPECT_EQ(view.defaultSink, std::string("one"));
        EXPECT_EQ(view.inputsBySink["one"], 2);  // the player and our playback
        EXPECT_EQ(view.inputsBySink[route.sinkName()], 0);
        // Probing hears the tone on the device's monitor.
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return route.processor().nonSilentBlocks() > 10; }, 10));
        ASSERT_TRUE(store.read());

        if (goLive) {
            route.goLive();
            EXPECT_TRUE(route.isLive());
            // The probing playback that went may stay listed a moment on PipeWire.
            EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return look(*routing).inputsBySink["one"] == 1; }, 10));
            view = look(*routing);
            EXPECT_EQ(view.defaultSink, route.sinkName());
            EXPECT_EQ(view.inputsBySink[route.sinkName()], 1);  // the player
            EXPECT_EQ(view.inputsBySink["one"], 1);             // our playback stays on the device
            EXPECT_EQ(store.read()->savedDefault, std::string("one"));
            const auto heard = route.processor().nonSilentBlocks();
            EXPECT_TRUE(platform::RunLoop::main().runUntil(
                [&] { return route.processor().nonSilentBlocks() > heard + 10; }, 10));
            route.goLive();  // a live route stays as it is
        }
        route.destroy();
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return look(*routing).inputsBySink["one"] == 1; }, 10));
        view = look(*routing);
        EXPECT_EQ(view.defaultSink, std::string("one"));
        EXPECT_EQ(view.inputsBySink["one"], 1);
        EXPECT_EQ(server.pactlOutput({"list", "short", "modules"}), modules);
        EXPECT_FALSE(store.read());
    }
}

TEST_P(EQRouteTest, KeepsADeviceChosenWhileLiveAndRefusesAMissingOne) {
    if (!testsupport::ToneServer::available(GetParam())) GTEST_SKIP() << "needs the server, paplay and sox";
    testsupport::ToneServer tones(60, GetParam());
    ASSERT_TRUE(tones.ok());
    auto& server = tones.server();
    auto routing = AudioRouting::pulse(server.server(), serverTimeout);
    testsupport::TempDir dir;
    const EQRestoreStore store(dir / "route.json");
    try {
        EQRoute route(routing, store, "nowhere", EQSettings());
        ADD_FAILURE() << "built on a device that is not there";
    } catch (const ProcessTapError& e) {
        EXPECT_EQ(e.kind(), ProcessTapError::Kind::noOutputDevice);
    }
    {
        EQRoute route(routing, store, "one", EQSettings());
        route.goLive();
        ASSERT_EQ(server.pactl({"set-default-sink", "two"}), 0);
        // PipeWire's session manager applies a chosen default after pactl returns
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return look(*routing).defaultSink == std::optional<std::string>("two"); }, 10));
    }
    EXPECT_EQ(look(*routing).defaultSink, std::string("two"));
    EXPECT_FALSE(store.read());
}

// Going live right after the player started, while the device (a null sink that had only the
// player's long buffer to serve) still renders ahead of real time, leaves no lasting delay: once
// the device caught up, the route's measured delay is that of its own buffers, not the device's
// head start queued up in our playback.
TEST_P(EQRouteTest, LiveAddsOnlyItsOwnBuffersDelay) {
    if (!testsupport::ToneServer::available(GetParam())) GTEST_SKIP() << "needs the server, paplay and sox";
    if (GetParam() == testsupport::SoundServer::pipewire)
        GTEST_SKIP() << "PipeWire's pulse server starts our playback late at times: 30-280 ms, not bounded yet";
    Playing playing(GetParam());
    ASSERT_TRUE(playing.start());
    testsupport::TempDir dir;
    EQRoute route(playing.routing, EQRestoreStore(dir / "route.json"), "one", EQSettings());
    route.goLive();

    // Once the route carried a few seconds of sound (the device caught up meanwhile), the next 200
    // delays it measures (one a chunk, a second or so); each delivery of the default output (ours)
    // wakes the loop. The median, since the library's interpolated timing jumps now and then.
    const auto carried = route.processor().nonSilentBlocks() + 3 * 44100 / 256;
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return route.processor().nonSilentBlocks() > carried; }, 30))
        << "the route carried " << route.processor().nonSilentBlocks() << " blocks of sound, not " << carried;
    route.takeLatencyMS();
    std::vector<double> delays;
    // A playback left behind its read index (it ran dry and lost sound) measures no delay at all.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            if (const auto ms = route.takeLatencyMS()) delays.push_back(*ms);
            return delays.size() >= 200;
        },
        30))
        << "only " << delays.size() << " delays measured";
    std::sort(delays.begin(), delays.end());
    std::cout << "delay: median " << delays[100] << " ms, most " << delays.back() << " ms\n";
    EXPECT_LT(delays[100], 150) << "a backlog queued in the playback";
}

// What the device plays, heard on its own monitor through a pipe of ours to the other sink.
struct DeviceEar {
    testsupport::MonoTap tap{0.001f};  // the device's buffers fill after the route went live
    std::shared_ptr<platform::AudioPipe> pipe;
    DeviceEar(AudioRouting& routing, const std::string& monitor, const std::string& elsewhere) {
        platform::AudioRoutingFailure failure;
        pipe = routing.pipe({monitor, elsewhere, 44100, {}, 256},
                            [this](const float* in, std::size_t frames, float*, int) { tap.add(in, frames, 2); }, failure);
    }
    ~DeviceEar() {
        if (pipe) pipe->stop();
    }
    std::optional<std::vector<float>> next(std::size_t count) { return tap.next(count); }
};

TEST_P(EQRouteTest, LiveTheDeviceHearsTheProcessedSignal) {
    if (!testsupport::ToneServer::available(GetParam())) GTEST_SKIP() << "needs the server, paplay and sox";
    if (GetParam() == testsupport::SoundServer::pipewire)
        GTEST_SKIP() << "PipeWire's pulse server lets our playback run dry on a loaded machine: not bounded yet";
    Playing playing(GetParam());
    ASSERT_TRUE(playing.start());
    auto& server = playing.tones.server();
    auto& routing = playing.routing;
    // The half-scale tone down to -24 dBFS, so a +12 dB band stays clear of the soft clip.
    platform::AudioRoutingFailure failure;
    const auto inputs = routing->sinkInputs(failure);
    ASSERT_TRUE(inputs && inputs->size() == 1);
    ASSERT_EQ(server.pactl({"set-sink-input-volume", std::to_string(inputs->front().index), "-18dB"}), 0);

    testsupport::TempDir dir;
    EQRoute route(routing, EQRestoreStore(dir / "route.json"), "one", EQSettings());
    route.goLive();
    DeviceEar ear(*routing, "one.monitor", "two");
    ASSERT_TRUE(ear.pipe);
    const auto next = [&](std::size_t n) { return ear.next(n); };
    const auto flat = testsupport::settledPiece(next, 1000, 44100);  // past the ramp, the streams settled
    ASSERT_TRUE(flat);

    EQSettings lifted;
    lifted.setGain(12, 5);  // the 1 kHz band
    route.update(lifted);
    const auto boosted = testsupport::settledPiece(next, 1000, 44100);  // past the glide
    ASSERT_TRUE(boosted);
    const double flatPower = testsupport::steadyTonePower(*flat, 1000, 44100);
    ASSERT_GT(flatPower, 0);
    const double lift = 10 * std::log10(testsupport::steadyTonePower(*boosted, 1000, 44100) / flatPower);
    EXPECT_NEAR(lift, 12, 0.5);
}

// A float32 stereo WAV of `frames` frames at `rate`: `cycle` (interleaved) over and over.
bool writeStereoWav(const std::filesystem::path& path, std::uint32_t rate, std::uint32_t frames,
                    const std::vector<float>& cycle) {
    const std::uint32_t bytes = frames * 8, cycleFrames = std::uint32_t(cycle.size() / 2);
    if (cycleFrames == 0) return false;
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3);  // IEEE float
    u16(2);
    u32(rate);
    u32(rate * 8);
    u16(8);
    u16(32);
    out.write("data", 4);
    u32(bytes);
    for (std::uint32_t i = 0; i < frames; i += cycleFrames)
        out.write(reinterpret_cast<const char*>(cycle.data()),
                  std::streamsize(std::min<std::uint32_t>(cycleFrames, frames - i) * 8));
    return bool(out);
}

// A known stereo signal: three sines on each channel, every one a multiple of 100 Hz, so that at
// 44,100 Hz the whole repeats every 441 frames; the channels differ, so a swap shows.
struct ToneMix {
    static constexpr int rate = 44100;
    static constexpr int period = 441;
    static constexpr double amplitude = 0.02;  // each; the sum peaks at -24 dBFS
    static constexpr double frequencies[2][3] = {{100, 1000, 6000}, {300, 2500, 9000}};

    static double at(int channel, double frame) {
        double v = 0;
        for (const double f : frequencies[channel]) v += amplitude * std::sin(2 * std::numbers::pi * f * frame / rate);
        return v;
    }

    // A float32 WAV of `seconds`.
    static bool write(const std::filesystem::path& path, int seconds) {
        std::vector<float> one(std::size_t(period) * 2);
        for (int i = 0; i < period; ++i)
            for (int c = 0; c < 2; ++c) one[std::size_t(i * 2 + c)] = float(at(c, i));
        return writeStereoWav(path, rate, std::uint32_t(seconds) * rate, one);
    }

    // What is left of interleaved stereo `frames` once the mix, delayed by the best `lag` (in
    // frames, fractions too) at unit gain, is taken away: its power against the window's, in dB.
    static double residualDB(const float* samples, int frames) {
        const auto error = [&](double lag) {
            double e = 0;
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < 2; ++c) {
                    const double d = samples[i * 2 + c] - at(c, i - lag);
                    e += d * d;
                }
            return e;
        };
        // The best whole lag by correlation, then the fraction around it by golden section.
        int best = 0;
        double bestScore = -1e300;
        for (int lag = 0; lag < period; ++lag) {
            double score = 0;
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < 2; ++c) score += samples[i * 2 + c] * at(c, i - lag);
            if (score > bestScore) bestScore = score, best = lag;
        }
        double a = best - 1.0, b = best + 1.0;
        const double g = (std::sqrt(5.0) - 1) / 2;
        double x1 = b - g * (b - a), x2 = a + g * (b - a), e1 = error(x1), e2 = error(x2);
        for (int i = 0; i < 40; ++i) {
            if (e1 < e2) {
                b = x2, x2 = x1, e2 = e1;
                x1 = b - g * (b - a), e1 = error(x1);
            } else {
                a = x1, x1 = x2, e1 = e2;
                x2 = a + g * (b - a), e2 = error(x2);
            }
        }
        double power = 0;
        for (int i = 0; i < frames * 2; ++i) power += double(samples[i]) * samples[i];
        return 10 * std::log10(std::min(e1, e2) / power);
    }
};

// Frames in a row of exact silence on both channels that make a gap: the mix never has more
// than one (its sines meet at zero only where its period starts), and a sink plays silence
// where its stream ran dry.
constexpr int gapFrames = 4;
// Windows after a gap's that still belong to it: once its thread runs again the pipe first gives
// the playback what it asks for, then lets go of the recording that queued meanwhile, a skip
// without silence within its next reads (70 ms).
constexpr int recovery = 3;

// Whether interleaved stereo `frames` that do not match as a whole hold a skip: the copy jumped
// (the pipe let go of queued recording without the sink running dry), so each quarter matches
// with a lag of its own but not all with one. A garbled copy fails in its quarters too.
bool skipped(const float* samples, int frames) {
    const int quarter = frames / 4;
    int matching = 0;
    for (int q = 0; q < 4; ++q) matching += ToneMix::residualDB(samples + 2 * q * quarter, quarter) < -50;
    return matching >= 3;
}

// Live with a flat design, the device plays the source as it was: recorded on its monitor by
// parecord, each 23 ms window matches the mix delayed, at unit gain, to under -50 dB. The windows
// are short so that the playback's rate corrections (a few ppm) cannot add up to an error. A
// loaded machine now and then keeps the sound thread or the server waiting and the playback runs
// dry: the sink plays silence there and the copy goes on later, a gap. Gaps are scheduling, not
// what the route does to the sound: windows holding one are counted and left out, every other
// window must match, and reading goes on until 36 windows without a gap were heard.
TEST_P(EQRouteTest, LiveAndFlatTheDevicePlaysTheSourceAsItWas) {
    if (!testsupport::ToneServer::available(GetParam()) || !testsupport::onPath("parecord"))
        GTEST_SKIP() << "needs the server, paplay, sox and parecord";
    if (GetParam() == testsupport::SoundServer::pipewire)
        GTEST_SKIP() << "PipeWire's pulse server lets our playback run dry on a loaded machine (129 of 400 windows "
                        "held a gap in one run): not bounded yet";
    Playing playing(GetParam());
    const auto mix = playing.tones.dir() / "mix.wav";
    ASSERT_TRUE(playing.tones.ok() && ToneMix::write(mix, 30));
    ASSERT_TRUE(playing.start(mix));
    auto& server = playing.tones.server();

    testsupport::TempDir dir;
    EQRoute route(playing.routing, EQRestoreStore(dir / "route.json"), "one", EQSettings());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return route.processor().nonSilentBlocks() > 10; }, 10));
    route.goLive();
    testsupport::SinkRecorder recorder(server.server(), "one", 2);
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(recorder.waitForSound(0.005f));
    // Past the level's ramp and the moved stream's first blocks.
    ASSERT_TRUE(recorder.read(0.5));
    constexpr int window = 1024, wanted = 36, most = 400;  // 400 windows: 9 s of sound
    std::vector<double> residuals;
    int gaps = 0;
    // A window's residual waits until the next window shows whether the silence it ends in goes on
    // into a gap.
    std::optional<double> pending;
    int silent = 0;
    int sinceGap = recovery + 1;  // windows since the last that held a gap
    for (int i = 0; i < most && int(residuals.size()) < wanted; ++i) {
        const auto piece = recorder.read(double(window) / ToneMix::rate);
        ASSERT_TRUE(piece);
        bool gap = false;
        for (int f = 0; f < window; ++f) {
            silent = (*piece)[std::size_t(2 * f)] == 0.0f && (*piece)[std::size_t(2 * f + 1)] == 0.0f ? silent + 1 : 0;
            if (silent < gapFrames) continue;
            gap = true;
            if (silent > f + 1 && pending) pending.reset(), ++gaps;  // it began in the window before
        }
        if (pending) residuals.push_back(*pending);
        pending.reset();
        sinceGap = gap ? 0 : sinceGap + 1;
        if (sinceGap <= recovery) {
            ++gaps;
            continue;
        }
        const double residual = ToneMix::residualDB(piece->data(), window);
        if (residual >= -50 && skipped(piece->data(), window)) {
            ++gaps;
            continue;
        }
        pending = residual;
    }
    ASSERT_EQ(int(residuals.size()), wanted) << gaps << " windows held a gap, its recovery or a skip";
    std::sort(residuals.begin(), residuals.end());
    std::cout << "residual: best " << residuals.front() << " dB, median " << residuals[wanted / 2] << " dB, worst "
              << residuals.back() << " dB; " << gaps << " windows held a gap, its recovery or a skip\n";
    EXPECT_LT(residuals.back(), -50);
}

// A click train: a 1 ms burst of 2 kHz every half second, the first 100 ms into the file.
struct ClickTrain {
    static constexpr int rate = 44100;
    static constexpr int period = rate / 2;

    static constexpr double leadMS = 100;  // where in the period each click sits

    static bool write(const std::filesystem::path& path, int seconds) {
        std::vector<float> cycle(std::size_t(period) * 2, 0.0f);
        const int lead = int(leadMS * rate / 1000);
        for (int i = 0; i < rate / 1000; ++i)
            cycle[std::size_t(2 * (lead + i))] = cycle[std::size_t(2 * (lead + i) + 1)] =
                float(0.5 * std::sin(2 * std::numbers::pi * 2000 * (i + 1) / rate));
        return writeStereoWav(path, rate, std::uint32_t(seconds) * rate, cycle);
    }

    // The recording's frame at which each click in `mono` begins (the first loud sample after a
    // quiet stretch of a tenth of a period); `offset` is the recording's frame at mono[0].
    static void arrivals(const std::vector<float>& mono, std::int64_t offset, std::vector<std::int64_t>& out,
                         std::int64_t& lastLoud) {
        for (std::size_t i = 0; i < mono.size(); ++i) {
            if (std::fabs(mono[i]) < 0.05f) continue;
            const std::int64_t at = offset + std::int64_t(i);
            if (at - lastLoud > period / 10) out.push_back(at);
            lastLoud = at;
        }
    }

    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    }
};

// The delay the route adds, heard on the device's monitor. One parecord recording of it runs
// throughout, so its frames count time; a click train started by paplay at a known moment lands so
// many frames later, directly on the device (no route) and through the live route (played to the
// default, ours, never moved). Through the route the clicks of a train land the same distance
// apart as they were played, so the delay holds steady, and the figure the route reports for the
// page is no less than what the monitor shows it added.
TEST_P(EQRouteTest, TheAddedDelayHeardOnTheDeviceIsTheOneReported) {
    if (!testsupport::ToneServer::available(GetParam()) || !testsupport::onPath("parecord"))
        GTEST_SKIP() << "needs the server, paplay, sox and parecord";
    if (GetParam() == testsupport::SoundServer::pipewire)
        GTEST_SKIP() << "PipeWire's pulse server starts our playback late at times: 30-280 ms, not bounded yet";
    testsupport::ToneServer tones(1, GetParam());
    const auto clicks = tones.dir() / "clicks.wav";
    ASSERT_TRUE(tones.ok() && ClickTrain::write(clicks, 3));
    auto& server = tones.server();
    auto routing = AudioRouting::pulse(server.server(), serverTimeout);
    testsupport::SinkRecorder recorder(server.server(), "one");
    ASSERT_TRUE(recorder.ok());

    // Frames recorded so far, and the steady clock at recorded frame 0, from the first read on
    // (the recording's own start-up is not counted: only differences matter).
    using Clock = std::chrono::steady_clock;
    std::int64_t recorded = 0;
    ASSERT_TRUE(recorder.read(0.2));
    const auto origin = Clock::now() - std::chrono::milliseconds(200);
    recorded = ClickTrain::rate / 5;
    // Starts a click train on `sink` (none: the default) and listens for `seconds`: each click's
    // arrival less its place in the file and the moment the player was started, in ms.
    const auto train = [&](const std::optional<std::string>& sink, double seconds, std::vector<double>& delays) {
        std::vector<std::string> argv{"paplay", "--server=" + server.server()};
        if (sink) argv.insert(argv.end(), {"-d", *sink});
        argv.push_back(clicks.string());
        // Where the recording stands when the player starts: the frames read plus what the
        // recorder holds unread, taken from the clock.
        const double startedMS = std::chrono::duration<double, std::milli>(Clock::now() - origin).count();
        const pid_t player = testsupport::spawnChild(argv, tones.env());
        std::vector<std::int64_t> at;
        std::int64_t lastLoud = -ClickTrain::period;
        const auto piece = recorder.read(seconds);
        if (!piece) return false;
        ClickTrain::arrivals(*piece, recorded, at, lastLoud);
        recorded += std::int64_t(piece->size());
        tones.end(player);
        // A click lost while the stream started must not shift the count: each is taken as the
        // one of the train nearest its arrival (delays are far under half a period).
        for (const auto frame : at) {
            const double since = double(frame) * 1000 / ClickTrain::rate - startedMS - ClickTrain::leadMS;
            const double k = std::max(0.0, std::round(since / 500));
            delays.push_back(since - k * 500);
        }
        return true;
    };

    std::vector<double> direct, routed;
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(train("one", 1.6, direct));
    // The route is built and goes live while the recording goes on being read: a recorder left
    // unread would lose sound, and the frames would no longer count time.
    testsupport::TempDir dir;
    auto building = std::async(std::launch::async, [&] {
        auto route = std::make_unique<EQRoute>(routing, EQRestoreStore(dir / "route.json"), "one", EQSettings());
        route->goLive();
        return route;
    });
    do {
        ASSERT_TRUE(recorder.read(0.1));
        recorded += ClickTrain::rate / 10;
    } while (building.wait_for(std::chrono::seconds(0)) != std::future_status::ready);
    auto routePtr = building.get();
    auto& route = *routePtr;
    ASSERT_TRUE(recorder.read(0.5));  // the level ramps up
    recorded += ClickTrain::rate / 2;
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(train(std::nullopt, 1.6, routed));
    // One long train while live: its clicks show whether the delay moves while playing.
    std::vector<double> steady;
    ASSERT_TRUE(train(std::nullopt, 3.1, steady));
    // What the route reports once it carried sound for seconds (the device, a null sink that ran
    // ahead for the first players, has caught up with real time): ten readings a tenth apart.
    route.takeLatencyMS();
    std::vector<double> reported;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(recorder.read(0.1));
        if (const auto ms = route.takeLatencyMS()) reported.push_back(*ms);
    }
    ASSERT_GE(direct.size(), 4u);
    ASSERT_GE(routed.size(), 4u);
    ASSERT_GE(steady.size(), 5u);

    const double shift = ClickTrain::median(routed) - ClickTrain::median(direct);
    const auto [least, most] = std::minmax_element(steady.begin() + 1, steady.end());
    ASSERT_FALSE(reported.empty());
    const double reportedMS = ClickTrain::median(reported);
    std::cout << "on the device's monitor the route moved the clicks by " << shift << " ms (direct "
              << ClickTrain::median(direct) << ", routed " << ClickTrain::median(routed)
              << "; the clicks of one train within " << *most - *least << " ms); the route reports " << reportedMS
              << " ms\n";
    EXPECT_LT(*most - *least, 5) << "the delay moved while playing";
    // A null sink's monitor hears what the sink renders ahead of playing it, so what it shows of
    // the route is at most what the route's streams hold; the figure shown never says less.
    EXPECT_GE(reportedMS, shift - 2);
    EXPECT_LT(reportedMS, 150) << "a backlog queued in the playback";
}

// A player of our own and listeners on sinks' monitors. The player writes a click train (a 1 ms
// burst every half second) on a stream of default buffering, as players do, which the route may
// move. A listener records a sink's monitor in small pieces and dates each click it hears on the
// monotonic clock (µs) from the recording's own latency: a null sink renders ahead of playing,
// and its monitor hears it that much early, so the date is when the sink plays it.
class ClickLoop {
public:
    ClickLoop(const std::string& server, const std::string& sink) : loop_(pa_threaded_mainloop_new()) {
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "click loop");
        pa_context_set_state_callback(context_, &ClickLoop::onContext, this);
        if (pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOFLAGS, nullptr) < 0) return;
        pa_threaded_mainloop_lock(loop_);
        pa_threaded_mainloop_start(loop_);
        while (pa_context_get_state(context_) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
            pa_threaded_mainloop_wait(loop_);
        if (pa_context_get_state(context_) == PA_CONTEXT_READY) ok_ = listen(sink, 1) && connectPlay(sink);
        pa_threaded_mainloop_unlock(loop_);
    }
    ~ClickLoop() {
        pa_threaded_mainloop_stop(loop_);
        for (auto& l : listeners_) release(l->stream);
        release(play_);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
    }
    bool ok() const { return ok_; }
    // Listens on another sink's monitor in pieces of `pieceMS` (a longer piece than its other
    // recordings ask leaves the sink's block size as it was); its clicks are heard(1), heard(2)...
    bool listenToo(const std::string& sink, int pieceMS) {
        pa_threaded_mainloop_lock(loop_);
        const bool ok = listen(sink, pieceMS);
        pa_threaded_mainloop_unlock(loop_);
        return ok;
    }
    // When the listener `which` (0: the player's own sink) heard each click (µs). A null sink
    // plays at the nominal rate on the monotonic clock, so a click's date is its frame's place in
    // the recording from one anchor: the median of every piece's own date. Each piece dated alone
    // carried the library's interpolated latency, which on a loaded machine slid by up to 2 ms
    // between its timing updates (every 1.5 s) and then jumped back.
    std::vector<double> heard(std::size_t which) {
        std::lock_guard lock(mutex_);
        if (which >= listeners_.size() || listeners_[which]->anchors.empty()) return {};
        const Listener& l = *listeners_[which];
        std::vector<double> anchors = l.anchors;
        const auto middle = anchors.begin() + std::ptrdiff_t(anchors.size() / 2);
        std::nth_element(anchors.begin(), middle, anchors.end());
        std::vector<double> onsets;
        onsets.reserve(l.onsetFrames.size());
        for (const std::int64_t frame : l.onsetFrames) onsets.push_back(*middle + double(frame) * 1e6 / rate);
        return onsets;
    }

private:
    static constexpr std::uint32_t rate = ClickTrain::rate;
    static constexpr std::int64_t lead = std::int64_t(ClickTrain::leadMS * rate / 1000);
    struct Listener {
        ClickLoop* owner = nullptr;
        pa_stream* stream = nullptr;
        std::int64_t frames = 0, lastLoud = -ClickTrain::period;
        // Under the owner's mutex: each click's frame, and each timed piece's date of frame 0.
        std::vector<std::int64_t> onsetFrames;
        std::vector<double> anchors;
    };

    static void release(pa_stream* s) {
        if (!s) return;
        pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
    bool listen(const std::string& sink, int pieceMS) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, 1};
        auto listener = std::make_unique<Listener>();
        listener->owner = this;
        listener->stream = pa_stream_new(context_, "clicks heard", &spec, nullptr);
        pa_stream_set_read_callback(listener->stream, &ClickLoop::onRead, listener.get());
        pa_stream_set_state_callback(listener->stream, &ClickLoop::onStream, this);
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);
        attr.fragsize = std::uint32_t(pieceMS) * (rate / 1000) * 4;
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
        const std::string monitor = sink + ".monitor";
        pa_stream* stream = listener->stream;
        {
            std::lock_guard lock(mutex_);
            listeners_.push_back(std::move(listener));
        }
        if (pa_stream_connect_record(stream, monitor.c_str(), &attr, flags) != 0) return false;
        return settle(stream);
    }
    bool connectPlay(const std::string& sink) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, 1};
        play_ = pa_stream_new(context_, "clicks played", &spec, nullptr);
        pa_stream_set_write_callback(play_, &ClickLoop::onWrite, this);
        pa_stream_set_state_callback(play_, &ClickLoop::onStream, this);
        if (pa_stream_connect_playback(play_, sink.c_str(), nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) != 0)
            return false;
        return settle(play_);
    }
    bool settle(pa_stream* s) {
        while (pa_stream_get_state(s) == PA_STREAM_CREATING) pa_threaded_mainloop_wait(loop_);
        return pa_stream_get_state(s) == PA_STREAM_READY;
    }

    static void onContext(pa_context*, void* user) { pa_threaded_mainloop_signal(static_cast<ClickLoop*>(user)->loop_, 0); }
    static void onStream(pa_stream*, void* user) { pa_threaded_mainloop_signal(static_cast<ClickLoop*>(user)->loop_, 0); }
    static void onWrite(pa_stream* s, std::size_t bytes, void* user) {
        auto* self = static_cast<ClickLoop*>(user);
        void* data = nullptr;
        if (pa_stream_begin_write(s, &data, &bytes) < 0 || !data) return;
        auto* out = static_cast<float*>(data);
        for (std::size_t i = 0; i < bytes / 4; ++i, ++self->written_) {
            const std::int64_t into = self->written_ % ClickTrain::period - lead;
            out[i] = into >= 0 && into < rate / 1000 ? float(0.5 * std::sin(2 * std::numbers::pi * 2000 * (into + 1) / rate))
                                                     : 0.0f;
        }
        pa_stream_write(s, data, bytes / 4 * 4, nullptr, 0, PA_SEEK_RELATIVE);
    }
    static void onRead(pa_stream* s, std::size_t, void* user) {
        auto* l = static_cast<Listener*>(user);
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            pa_usec_t latency = 0;
            int negative = 0;
            const bool timed = pa_stream_get_latency(s, &latency, &negative) == 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
            if (data) {
                if (timed) {
                    const double first = double(pa_rtclock_now()) + (negative ? double(latency) : -double(latency));
                    std::lock_guard lock(l->owner->mutex_);
                    l->anchors.push_back(first - double(l->frames) * 1e6 / rate);
                }
                const auto* x = static_cast<const float*>(data);
                for (std::size_t i = 0; i < bytes / 4; ++i) {
                    ++l->frames;
                    if (std::fabs(x[i]) < 0.05f) continue;
                    if (l->frames - l->lastLoud > ClickTrain::period / 10) {
                        std::lock_guard lock(l->owner->mutex_);
                        l->onsetFrames.push_back(l->frames - 1);
                    }
                    l->lastLoud = l->frames;
                }
            }
            pa_stream_drop(s);
        }
    }

    pa_threaded_mainloop* loop_;
    pa_context* context_ = nullptr;
    pa_stream* play_ = nullptr;
    bool ok_ = false;
    std::int64_t written_ = 0;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Listener>> listeners_;
};

// The delay the route adds where the device plays: a player's click train plays on the device,
// the route goes live under it and moves the stream into our sink. Each click is then dated twice,
// where our sink plays it (when the player's stream counts it played) and where the device does;
// the difference is what the route adds. While live the clicks stay within 5 ms of each other, and
// the figure the route reports for the page is within 5 ms of the one measured. On a loaded
// machine the route's playback runs dry now and then; when each underrun waited for a new fill,
// the delay stepped up by about 19 ms two to three seconds after going live in most runs. The
// route read its recording's latency while still holding the chunk just read, so its figure was
// 4-5.6 ms high. Counted in wall time from before going live (as this case once did) the move
// itself showed as delay, 36-86 ms in 3 runs of 14 at a load of about 30: the server, moving a
// stream, rewinds it by the old sink's latency and plays again what that sink could not take back,
// and the player's clock goes back with it.
TEST_P(EQRouteTest, TheDelayTheRouteAddsWhereTheDevicePlaysIsTheOneReportedAndStaysPut) {
    if (!testsupport::ToneServer::available(GetParam()))
        GTEST_SKIP() << "needs the server, paplay and sox";
    if (GetParam() == testsupport::SoundServer::pipewire)
        GTEST_SKIP() << "PipeWire's pulse server starts our playback late at times: 30-280 ms, not bounded yet";
    testsupport::ToneServer tones(1, GetParam());
    ASSERT_TRUE(tones.ok());
    auto& server = tones.server();
    auto routing = AudioRouting::pulse(server.server(), serverTimeout);
    ClickLoop clicks(server.server(), "one");
    ASSERT_TRUE(clicks.ok());
    auto& loop = platform::RunLoop::main();
    const auto heard = [&](std::size_t which, std::size_t count) {
        return loop.runUntil([&] { return clicks.heard(which).size() >= count; }, 5);
    };
    ASSERT_TRUE(heard(0, 3));
    testsupport::TempDir dir;
    auto route = std::make_unique<EQRoute>(routing, EQRestoreStore(dir / "route.json"), "one", EQSettings());
    ASSERT_TRUE(clicks.listenToo(route->sinkName(), 20));
    const double liveFrom = double(pa_rtclock_now());
    route->goLive();
    const double live = double(pa_rtclock_now());
    route->takeLatencyMS();
    std::vector<double> reported;
    for (std::size_t n = 2; n < 20; ++n) {
        ASSERT_TRUE(heard(1, n)) << "our sink stopped hearing clicks after " << clicks.heard(1).size()
                                 << " (going live took " << (live - liveFrom) / 1000 << " ms)";
        if (const auto ms = route->takeLatencyMS()) reported.push_back(*ms);
    }
    ASSERT_TRUE(heard(0, clicks.heard(0).size() + 1));
    // Each click our sink played from a second after going live, against the device's first
    // click after it (a route adds far less than the half second between clicks).
    const auto ours = clicks.heard(1), device = clicks.heard(0);
    std::vector<double> added;
    for (const double at : ours) {
        if (at < live + 1'000'000) continue;
        const auto next = std::lower_bound(device.begin(), device.end(), at);
        if (next != device.end() && *next - at < 250'000) added.push_back((*next - at) / 1000);
    }
    ASSERT_GE(added.size(), 10u);
    ASSERT_FALSE(reported.empty());
    const double addedMS = ClickTrain::median(added);
    const auto [least, most] = std::minmax_element(added.begin(), added.end());
    const double reportedMS = ClickTrain::median(reported);
    std::cout << "added where the device plays (ms): ";
    for (const double x : added) std::cout << x << " ";
    std::cout << "\nthe route added " << addedMS << " ms (" << added.size() << " clicks within " << *most - *least
              << " ms); it reports " << reportedMS << " ms; going live took " << (live - liveFrom) / 1000 << " ms\n";
    EXPECT_LT(*most - *least, 5) << "the delay moved while playing";
    EXPECT_NEAR(reportedMS, addedMS, 5);
}

INSTANTIATE_TEST_SUITE_P(Servers, EQRouteTest, ::testing::ValuesIn(testsupport::soundServers()),
                         testsupport::SoundServerCaseName());

}  // namespace tolvin::eq_route_test
