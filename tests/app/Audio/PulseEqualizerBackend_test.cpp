// The equalizer's backend on a private daemon, then PipeWire's pulse server (sinks "one" at 44.1 kHz, the default, and "two" at
// 48 kHz, sox tones played by paplay): outputs, default and watch; the route slot on its queue;
// the counters; the playing probe; a server that is missing, vanishes and comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <optional>

#include "app/Audio/Equalizer.h"
#include "app/Audio/PulseEqualizerBackend.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "BackendTasks.h"
#include "platform/runtime/RunLoop.h"
#include "support/TempDir.h"
#include "support/ToneServer.h"

namespace tolvin::pulse_equalizer_backend_test {

using platform::RunLoop;

using backend_tasks::finish;
using backend_tasks::tapErrorKind;

// A backend whose clients all speak to the fixture's server, with its record in a folder of
// the test's own.
struct Rig {
    testsupport::ToneServer tones;
    testsupport::TempDir dir;
    std::shared_ptr<platform::AudioOutputs> outputs;
    std::shared_ptr<platform::AudioRouting> routing;
    std::shared_ptr<platform::AudioCapture> capture;
    std::shared_ptr<platform::AudioRecording> wakes;
    std::shared_ptr<PulseEqualizerBackend> backend;

    // The main loop wakes on each change the server announces and each delivery of the default
    // output's sound, so that waits re-check their conditions as things happen.
    explicit Rig(testsupport::SoundServer kind, std::shared_ptr<platform::AudioOutputs> ownOutputs = nullptr)
        : tones(60, kind) {
        if (!tones.ok()) return;
        const auto server = tones.server().server();
        outputs = ownOutputs ? std::move(ownOutputs) : platform::AudioOutputs::pulse(server);
        routing = platform::AudioRouting::pulse(server);
        capture = platform::AudioCapture::pulse(server);
        capture->setStateHandler([](const platform::AudioServerState&) { RunLoop::main().wakeUp(); });
        platform::AudioCapture::Listener listener;
        listener.onFrames = [](std::uint32_t, const float*, std::size_t, int) { RunLoop::main().wakeUp(); };
        listener.onStreamEnded = [](std::uint32_t) { RunLoop::main().wakeUp(); };
        platform::AudioCaptureFailure failure;
        wakes = capture->record({.wholeOutput = true, .clients = {}}, std::move(listener), failure);
        PulseEqualizerBackend::Environment env{outputs, routing, capture, EQRestoreStore(dir / "route.json")};
        backend = PulseEqualizerBackend::make(std::move(env));
    }
    ~Rig() {
        if (wakes) wakes->stop();
    }
    // Whether a stream plays, not paused, on the sink `name`, as the capture client last read.
    bool playsOn(const std::string& name) {
        const auto state = capture->state();
        for (const auto& input : state.sinkInputs)
            if (const auto* sink = state.sink(input.sink); sink && sink->name == name && !input.corked) return true;
        return false;
    }
    bool ready() { return backend && RunLoop::main().runUntil([&] { return backend->isSupported(); }, 10); }
    std::string modules() { return tones.server().pactlOutput({"list", "short", "modules"}); }
    std::optional<std::string> serverDefault() {
        platform::AudioRoutingFailure failure;
        const auto d = routing->defaultSink(failure);
        return d ? *d : std::nullopt;
    }
};

// Each test runs on a private PulseAudio daemon and on PipeWire's pulse server.
class PulseEqualizerBackendTest : public ::testing::TestWithParam<testsupport::SoundServer> {};

std::vector<std::string> uids(const std::vector<OutputDevice>& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices) out.push_back(d.uid);
    return out;
}

TEST_P(PulseEqualizerBackendTest, ListsTheOutputsAndReportsTheRoutedDeviceAsTheDefaultWhileLive) {
    if (!testsupport::ToneServer::available(GetParam())) GTEST_SKIP() << "needs the server, paplay and sox";
    Rig rig(GetParam());
    ASSERT_TRUE(rig.ready());
    auto& b = *rig.backend;
    EXPECT_EQ(b.name(), "real");
    EXPECT_EQ(uids(b.outputDevices()), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(b.defaultOutputUID(), std::string("one"));
    int calls = 0;
    b.watch([&] { ++calls; });

    ASSERT_EQ(finish(b.open(OutputDevice{0, "one", "one"}, EQSettings())), nullptr);
    ASSERT_EQ(finish(b.goLive()), nullptr);
    const auto route = b.route();
    ASSERT_TRUE(route);
    // The snapshot with ours as the server's default has arrived.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return rig.outputs->snapshot().serverDefaultSinkName == route->sinkName(); }, 10));
    EXPECT_EQ(uids(b.outputDevices()), (std::vector<std::string>{"one", "two"}));  // ours is never listed
    EXPECT_EQ(b.defaultOutputUID(), std::string("one"));
    // Every client of the outputs (the island, the HUDs) sees the device as the default, not ours.
    const auto snapshot = rig.outputs->snapshot();
    EXPECT_EQ(snapshot.defaultSinkName, std::string("one"));
    ASSERT_TRUE(snapshot.defaultSink());
    EXPECT_EQ(snapshot.defaultSink()->description, "First");
    ASSERT_TRUE(snapshot.sink(route->sinkName()));
    EXPECT_EQ(snapshot.sink(route->sinkName())->standsFor, std::string("one"));
    EXPECT_EQ(calls, 0);  // going live changed nothing the model plans by

    // Another device chosen while live: the watch says so, and closing keeps that choice.
    ASSERT_EQ(rig.tones.server().pactl({"set-default-sink", "two"}), 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return calls > 0; }, 10));
    EXPECT_EQ(b.defaultOutputUID(), std::string("two"));
    ASSERT_EQ(finish(b.close()), nullptr);
    EXPECT_EQ(rig.serverDefault(), std::string("two"));

    // Without a callback the watch is over.
    b.watch(nullptr);
    const int before = calls;
    ASSERT_EQ(rig.tones.server().pactl({"set-default-sink", "one"}), 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return rig.outputs->snapshot().defaultSinkName == std::string("one"); }, 10));
    EXPECT_EQ(calls, before);
}

TEST_P(PulseEqualizerBackendTest, HoldsOneRouteAtATimeAndLeavesTheServerAsItWas) {
    if (!testsupport::ToneServer::available(GetParam())) GTEST_SKIP() << "needs the server, paplay and sox";
    if (GetParam() == testsupport::SoundServer::pipewire)
        GTEST_SKIP() << "PipeWire's pulse server at times reads its default back as \"@DEFAULT_SINK@\" on a loaded "
                        "machine: not bounded yet";
    Rig rig(GetParam());
    ASSERT_TRUE(rig.ready());
    auto& b = *rig.backend;
    const auto modules = rig.modules();

    // Without a route.
    EXPECT_EQ(tapErrorKind(finish(b.goLive())), ProcessTapError::Kind::noOutputDevice);
    EXPECT_EQ(b.heardBlockCount(), 0);
    EXPECT_EQ(b.takeLatencyMS(), std::nullopt);
    EXPECT_EQ(b.bufferMS(), std::nullopt);
    EXPECT_FALSE(b.isStale());
    b.update(EQSettings());
    EXPECT_EQ(finish(b.close()), nullptr);
    b.closeNow();

    struct Case {
        const char* name;
        std::vector<std::string> opens;  // devices opened one after the other
        bool live;
        bool closeNow;
    };
    const Case cases[] = {
        {"probing, closed", {"one"}, false, false},
        {"live, closed now", {"one"}, true, true},
        {"reopened on another device, live, closed", {"one", "two"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<EQRoute> first;
        for (const auto& device : c.opens) {
            ASSERT_EQ(finish(b.open(OutputDevice{0, device, device}, EQSettings())), nullptr);
            if (!first) first = b.route();
        }
        const auto route = b.route();
        ASSERT_TRUE(route);
        EXPECT_EQ(route->device(), c.opens.back());
        // An earlier route was destroyed before this one was built: one sink of ours at a time.
        const auto listed = rig.modules();
        EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n') - std::count(modules.begin(), modules.end(), '\n'), 1);
        if (first != route) {
            EXPECT_EQ(listed.find(first->sinkName()), std::string::npos);
        }
        EXPECT_NEAR(*b.bufferMS(), route->bufferFrames() * 1000.0 / route->sampleRate(), 1e-9);
        EXPECT_GT(*b.bufferMS(), 0);
        if (c.live) {
            ASSERT_EQ(finish(b.goLive()), nullptr);
            ASSERT_EQ(finish(b.goLive()), nullptr);  // stays as it is
            EXPECT_TRUE(route->isLive());
        }
        // The playback's and recording's delay is measured without asking the server, and
        // handed out once.
        std::optional<double> latency;
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                if (!latency) latency = b.takeLatencyMS();
                return latency.has_value();
            },
            10));
        EXPECT_GT(*latency, 0);
        EXPECT_LT(*latency, 2000);
        EXPECT_FALSE(b.isStale());
        if (c.closeNow)
            b.closeNow();
        else
            ASSERT_EQ(finish(b.close()), nullptr);
        EXPECT_FALSE(b.route());
        EXPECT_EQ(rig.modules(), modules);
        EXPECT_EQ(rig.serverDefault(), std::string("one"));
        EXPECT_EQ(b.bufferMS(), std::nullopt);
    }

    // A device that is not there: no route remains, nothing changed.
    EXPECT_EQ(tapErrorKind(finish(b.open(OutputDevice{0, "nowhere", "nowhere"}, EQSettings()))),
              ProcessTapError::Kind::noOutputDevice);
    EXPECT_FALSE(b.route());
    EXPECT_EQ(rig.modules(), modules);
}

TEST_P(PulseEqualizerBackendTest, HearsBlocksAndTellsWhetherAnotherProgramPlays) {
    if (!testsupport::ToneServer::available(GetParam())) GTEST_SKIP() << "needs the server, paplay and sox";
    Rig rig(GetParam());
    ASSERT_TRUE(rig.ready());
    auto& b = *rig.backend;
    ASSERT_EQ(finish(b.open(OutputDevice{0, "one", "one"}, EQSettings())), nullptr);
    // Only our own streams: nothing plays.
    EXPECT_FALSE(b.playingProbe()());
    EXPECT_EQ(b.heardBlockCount(), 0);

    // A player on the other device is not one the route could hear.
    const auto elsewhere = rig.tones.play(440, "two");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return rig.playsOn("two"); }, 10));
    EXPECT_FALSE(b.playingProbe()());
    rig.tones.end(elsewhere);

    rig.tones.play(1000, "one");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return b.playingProbe()(); }, 10));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return b.heardBlockCount() > 10; }, 10));
    // Live, the player's stream moves to ours and still counts.
    ASSERT_EQ(finish(b.goLive()), nullptr);
    EXPECT_TRUE(b.playingProbe()());
    const auto heard = b.heardBlockCount();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return b.heardBlockCount() > heard + 10; }, 10));
    b.closeNow();
    // Without a route any other program's stream counts (PipeWire reports a stream it has just
    // moved back as corked until it plays again).
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return b.playingProbe()(); }, 10));
}

TEST_P(PulseEqualizerBackendTest, WhileLiveVolumeAndMuteSetOnTheDefaultActOnTheDevice) {
    if (!testsupport::ToneServer::available(GetParam())) GTEST_SKIP() << "needs the server, paplay and sox";
    Rig rig(GetParam());
    ASSERT_TRUE(rig.ready());
    auto& b = *rig.backend;
    auto& server = rig.tones.server();
    ASSERT_EQ(server.pactl({"set-sink-volume", "one", "70%"}), 0);
    ASSERT_EQ(finish(b.open(OutputDevice{0, "one", "one"}, EQSettings())), nullptr);
    ASSERT_EQ(finish(b.goLive()), nullptr);
    const auto ours = b.route()->sinkName();
    const auto sink = [&](const std::string& name) {
        const auto snapshot = rig.outputs->snapshot();
        const auto* s = snapshot.sink(name);
        return s ? std::optional<platform::AudioSink>(*s) : std::nullopt;
    };
    const auto at = [&](const std::string& name, double volume, bool muted) {
        return RunLoop::main().runUntil(
            [&] {
                const auto s = sink(name);
                return s && s->volume && std::fabs(*s->volume - volume) < 0.01 && s->muted == muted;
            },
            10);
    };
    // Ours shows the device's volume, so the desktop's keys step from there.
    EXPECT_TRUE(at(ours, 0.7, false));

    struct Step {
        const char* name;
        std::vector<std::string> pactl;
        const char* sink;  // where it is set
        double volume;
        bool muted;
    } steps[] = {
        {"volume on the default", {"set-sink-volume", "@DEFAULT_SINK@", "50%"}, "ours", 0.5, false},
        {"mute on the default", {"set-sink-mute", "@DEFAULT_SINK@", "1"}, "ours", 0.5, true},
        {"unmute on the default", {"set-sink-mute", "@DEFAULT_SINK@", "0"}, "ours", 0.5, false},
        {"volume on the device itself", {"set-sink-volume", "one", "80%"}, "device", 0.8, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_EQ(server.pactl(step.pactl), 0);
        EXPECT_TRUE(at("one", step.volume, step.muted));
        EXPECT_TRUE(at(ours, step.volume, step.muted));
    }
    ASSERT_EQ(finish(b.close()), nullptr);
    EXPECT_TRUE(at("one", 0.8, false));
}

TEST_P(PulseEqualizerBackendTest, WithoutAServerIsUnsupportedUntilOneStarts) {
    if (!testsupport::ToneServer::available(GetParam())) GTEST_SKIP() << "needs the server";
    testsupport::PulseAudioServer server(
        std::vector<testsupport::PulseAudioServer::Sink>{{.name = "speakers", .description = "Speakers"}}, GetParam());
    ASSERT_TRUE(server.ok());
    server.stop();
    testsupport::TempDir dir;
    PulseEqualizerBackend::Environment env{platform::AudioOutputs::pulse(server.server()),
                                           platform::AudioRouting::pulse(server.server()),
                                           platform::AudioCapture::pulse(server.server()),
                                           EQRestoreStore(dir / "route.json")};
    auto backend = PulseEqualizerBackend::make(std::move(env));
    int calls = 0;
    backend->watch([&] { ++calls; });
    EXPECT_FALSE(backend->isSupported());
    EXPECT_TRUE(backend->outputDevices().empty());
    EXPECT_EQ(backend->defaultOutputUID(), std::nullopt);
    EXPECT_FALSE(backend->playingProbe()());  // gives up within the server's timeout
    EXPECT_NE(finish(backend->open(OutputDevice{0, "speakers", "Speakers"}, EQSettings())), nullptr);
    EXPECT_FALSE(backend->route());

    ASSERT_TRUE(server.start());
    // The server's socket appearing brings the outputs client's next try; the watch says when it
    // got through, within 2 s of the server's start.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return calls > 0 && backend->isSupported(); }, 2));
    EXPECT_EQ(uids(backend->outputDevices()), std::vector<std::string>{"speakers"});
    EXPECT_EQ(backend->defaultOutputUID(), std::string("speakers"));
}

// The equalizer switched on while no sound server runs: once one starts, it attaches to the
// server's default output within 2 s of the server's start, with nothing polling meanwhile.
TEST(EqualizerWithoutAServer, AttachesWithinTwoSecondsOfTheServersStart) {
    if (!testsupport::soundServerInstalled(testsupport::SoundServer::pulseaudio)) GTEST_SKIP() << "needs pulseaudio";
    testsupport::PulseAudioServer server(
        std::vector<testsupport::PulseAudioServer::Sink>{{.name = "speakers", .description = "Speakers"}});
    ASSERT_TRUE(server.ok());
    server.stop();
    testsupport::TempDir dir;
    PulseEqualizerBackend::Environment backendEnv{platform::AudioOutputs::pulse(server.server()),
                                                  platform::AudioRouting::pulse(server.server()),
                                                  platform::AudioCapture::pulse(server.server()),
                                                  EQRestoreStore(dir / "route.json")};
    auto descriptors = FeatureCatalog::all();
    std::map<std::string, bool> switches;
    for (const auto& d : descriptors)
        if (d.id == FeatureCatalog::equalizer) switches[d.defaultsKey] = true;
    Equalizer::Environment env;
    env.backend = PulseEqualizerBackend::make(std::move(backendEnv));
    env.defaults = platform::UserDefaults::ephemeral("eq.server.test");
    env.addSignalHook = [](std::function<void(int)>) { return std::uint64_t(1); };
    env.removeSignalHook = [](std::uint64_t) {};
    env.recoverLeftovers = [] {};
    env.startGuardian = [] { return std::function<void()>([] {}); };
    auto eq = Equalizer::make(std::make_shared<FeatureRegistry>(descriptors, std::make_shared<InMemoryFlagStore>(switches),
                                                                [](const std::string&) { return false; }),
                              std::move(env));
    eq->start();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return eq->route().isAside(EQStepAsideReason::unsupported); }, 5));
    EXPECT_FALSE(eq->isSupported());

    ASSERT_TRUE(server.start());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return eq->route() == EQRouteState::probing("speakers"); }, 2))
        << eq->statusText();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(eq->isSupported());
    eq->stop();
}

TEST_P(PulseEqualizerBackendTest, AServerThatVanishesMakesTheRouteStaleAndOneThatReturnsTakesANewRoute) {
    if (!testsupport::ToneServer::available(GetParam())) GTEST_SKIP() << "needs the server, paplay and sox";
    Rig rig(GetParam());
    ASSERT_TRUE(rig.ready());
    auto& b = *rig.backend;
    auto& server = rig.tones.server();
    const auto modules = rig.modules();
    int calls = 0;
    b.watch([&] { ++calls; });
    ASSERT_EQ(finish(b.open(OutputDevice{0, "one", "one"}, EQSettings())), nullptr);
    ASSERT_EQ(finish(b.goLive()), nullptr);
    EXPECT_FALSE(b.isStale());

    server.stop();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return b.isStale() && !b.isSupported(); }, 10));
    EXPECT_GT(calls, 0);
    b.closeNow();  // nothing answers: it gives up rather than hang
    EXPECT_FALSE(b.route());

    ASSERT_TRUE(server.start());
    // Found as soon as the server's socket appears, while PipeWire's session manager may still be
    // choosing the default: the test waits until both connections see it settled.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return b.isSupported() && b.defaultOutputUID() == "one" && rig.serverDefault() == "one"; }, 30));
    EXPECT_EQ(rig.modules(), modules);
    ASSERT_EQ(finish(b.open(OutputDevice{0, "one", "one"}, EQSettings())), nullptr);
    ASSERT_EQ(finish(b.goLive()), nullptr);
    EXPECT_FALSE(b.isStale());
    EXPECT_EQ(rig.serverDefault(), b.route()->sinkName());
    ASSERT_EQ(finish(b.close()), nullptr);
    // The session manager, fresh from its start, takes a moment to make the restored choice the
    // server's default again.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return rig.serverDefault() == "one"; }, 10)) << rig.serverDefault().value_or("none");
    EXPECT_EQ(rig.modules(), modules);
}

// The device's rate as the outputs client reports it, the route built on the real server.
class RateOverride final : public platform::AudioOutputs {
public:
    explicit RateOverride(std::shared_ptr<platform::AudioOutputs> real) : real_(std::move(real)) {}
    std::optional<std::uint32_t> rate;
    platform::AudioSnapshot snapshot() const override {
        auto s = real_->snapshot();
        if (rate)
            for (auto& sink : s.sinks)
                if (sink.name == "one") sink.rate = *rate;
        return s;
    }
    platform::ObserverToken observe(std::function<void()> handler) override { return real_->observe(std::move(handler)); }
    void setVolume(const std::string& sinkName, double level) override { real_->setVolume(sinkName, level); }
    void setDefaultOutput(const std::string& sinkName) override { real_->setDefaultOutput(sinkName); }
    void setMuted(const std::string& sinkName, bool muted) override { real_->setMuted(sinkName, muted); }

private:
    std::shared_ptr<platform::AudioOutputs> real_;
};

TEST_P(PulseEqualizerBackendTest, IsStaleOnceTheDeviceRateMovedByMoreThanOneHertz) {
    if (!testsupport::ToneServer::available(GetParam())) GTEST_SKIP() << "needs the server, paplay and sox";
    std::shared_ptr<RateOverride> outputs;
    Rig rig(GetParam());
    ASSERT_TRUE(rig.tones.ok());
    outputs = std::make_shared<RateOverride>(platform::AudioOutputs::pulse(rig.tones.server().server()));
    PulseEqualizerBackend::Environment env{outputs, rig.routing, rig.capture, EQRestoreStore(rig.dir / "other.json")};
    auto backend = PulseEqualizerBackend::make(std::move(env));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return backend->isSupported(); }, 10));
    ASSERT_EQ(finish(backend->open(OutputDevice{0, "one", "one"}, EQSettings())), nullptr);
    ASSERT_EQ(backend->route()->sampleRate(), 44100);
    const struct {
        std::optional<std::uint32_t> rate;
        bool stale;
    } cases[] = {{std::nullopt, false}, {44101, false}, {44099, false}, {44102, true}, {48000, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate ? std::to_string(*c.rate) : "as built");
        outputs->rate = c.rate;
        EXPECT_EQ(backend->isStale(), c.stale);
    }
    backend->closeNow();
}

INSTANTIATE_TEST_SUITE_P(Servers, PulseEqualizerBackendTest, ::testing::ValuesIn(testsupport::soundServers()),
                         testsupport::SoundServerCaseName());

}  // namespace tolvin::pulse_equalizer_backend_test
