// The route on a private sound server (PulseAudio, then PipeWire's pulse server) with a tone
// playing: probing leaves the default and the streams alone, live takes them over, and destroying
// leaves the server as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/Audio/EQRoute.h"
#include "app/Audio/ProcessTap.h"
#include "platform/audio/AudioCapture.h"
#include "platform/runtime/RunLoop.h"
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
    }
    EXPECT_EQ(look(*routing).defaultSink, std::string("two"));
    EXPECT_FALSE(store.read());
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
    testsupport::ToneServer tones(60, GetParam());
    ASSERT_TRUE(tones.ok());
    auto& server = tones.server();
    auto routing = AudioRouting::pulse(server.server(), serverTimeout);
    Wakes wakes(server.server());
    tones.play(1000, "one");
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return look(*routing).inputsBySink["one"] == 1; }, 10));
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
    const double flatPower = testsupport::tonePower(*flat, 1000, 44100);
    ASSERT_GT(flatPower, 0);
    const double lift = 10 * std::log10(testsupport::tonePower(*boosted, 1000, 44100) / flatPower);
    EXPECT_NEAR(lift, 12, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Servers, EQRouteTest, ::testing::ValuesIn(testsupport::soundServers()),
                         testsupport::SoundServerCaseName());

}  // namespace tolvin::eq_route_test
