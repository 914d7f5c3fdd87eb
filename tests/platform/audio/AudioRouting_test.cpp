// Our routing changes against a private daemon (PulseAudio, then PipeWire's pulse server): a null
// sink loaded and unloaded, the default and a stream moved, requests refused before they reach the
// server, and a server that never answers.
#include <gtest/gtest.h>

#include <sstream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <pulse/def.h>
#include <pulse/error.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <vector>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sstream>
#include <string>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <utility>

#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioOutputs.h"
#include "platform/audio/Sound.h"
#include "platform/runtime/RunLoop.h"
#include "support/ToneServer.h"

#include "platform/audio/AudioRouting.h"
#include "support/ChildProcess.h"
#include "support/PulseAudioServer.h"

namespace audio_routing_test {

using platform::AudioRouting;
using platform::AudioRoutingFailure;
using testsupport::PulseAudioServer;

std::string modules(const PulseAudioServer& server) { return server.pactlOutput({"list", "short", "modules"}); }

// These run on a private PulseAudio daemon and on PipeWire's pulse server.
class AudioRoutingOn : public ::testing::TestWithParam<testsupport::SoundServer> {};
class AudioPipeOn : public ::testing::TestWithParam<testsupport::SoundServer> {};

TEST_P(AudioRoutingOn, LoadsOurNullSinkAndUnloadsItLeavingTheModulesAsTheyWere) {
    if (!testsupport::soundServerInstalled(GetParam()) || !testsupport::onPath("paplay"))
        GTEST_SKIP() << "needs the server and paplay";
    PulseAudioServer server({{"speakers", "Speakers", {}, true, 48000}, {"usb", "USB", {}, true, 44100}}, GetParam());
    ASSERT_TRUE(server.ok());
    ASSERT_EQ(server.pactl({"set-default-sink", "speakers"}), 0);
    const auto before = modules(server);
    auto routing = AudioRouting::pulse(server.server());
    ASSERT_TRUE(routing->reachable());

    AudioRoutingFailure failure;
    const auto module =
        routing->loadNullSink({"dev.tolvin.eq.1A2B-3C", "Vantor Equalizer", 48000, "speakers"}, failure);
    ASSERT_TRUE(module) << failure.step << " " << failure.code;
    const auto listing = server.pactlOutput({"list", "sinks"});
    EXPECT_NE(listing.find("Name: dev.tolvin.eq.1A2B-3C"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Description: Vantor Equalizer"), std::string::npos) << listing;
    EXPECT_NE(listing.find("dev.tolvin.stands-for = \"speakers\""), std::string::npos) << listing;
    EXPECT_NE(listing.find("float32le 2ch 48000Hz"), std::string::npos) << listing;
    const auto loaded = modules(server);
    EXPECT_NE(loaded.find(std::to_string(*module) + "\tmodule-null-sink\tsink_name=dev.tolvin.eq.1A2B-3C"),
              std::string::npos)
        << loaded;

    auto sinks = routing->sinks(failure);
    ASSERT_TRUE(sinks);
    const platform::RoutedSink* ours = nullptr;
    for (const auto& s : *sinks)
        if (s.name == "dev.tolvin.eq.1A2B-3C") ours = &s;
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->module, module);
    EXPECT_EQ(ours->rate, 48000u);
    EXPECT_EQ(ours->channelMap, (std::vector<std::string>{"front-left", "front-right"}));
    EXPECT_EQ(ours->monitorSource, "dev.tolvin.eq.1A2B-3C.monitor");
    // Loading a sink does not make it the default.
    EXPECT_EQ(routing->defaultSink(failure), std::optional<std::optional<std::string>>(std::string("speakers")));

    // Held, PulseAudio's sink is suspended (it renders nothing ahead); let go, it runs again.
    // PipeWire's sinks never run ahead (and an idle one shows suspended by itself): holding
    // leaves them alone and succeeds.
    const auto state = [&] {
        std::istringstream lines(server.pactlOutput({"list", "short", "sinks"}));
        for (std::string line; std::getline(lines, line);)
            if (line.find("\tdev.tolvin.eq.1A2B-3C\t") != std::string::npos) return line.substr(line.rfind('\t') + 1);
        return std::string();
    };
    const bool pulse = GetParam() == testsupport::SoundServer::pulseaudio;
    ASSERT_TRUE(routing->holdSink("dev.tolvin.eq.1A2B-3C", true, failure)) << failure.step << " " << failure.code;
    if (pulse) EXPECT_EQ(state(), "SUSPENDED");
    ASSERT_TRUE(routing->holdSink("dev.tolvin.eq.1A2B-3C", false, failure)) << failure.step << " " << failure.code;
    if (pulse) EXPECT_NE(state(), "SUSPENDED");

    ASSERT_TRUE(routing->unloadSink("dev.tolvin.eq.1A2B-3C", failure)) << failure.step << " " << failure.code;
    EXPECT_EQ(modules(server), before);
    // Gone already: nothing to do, and no other module goes.
    EXPECT_TRUE(routing->unloadSink("dev.tolvin.eq.1A2B-3C", failure));
    EXPECT_EQ(modules(server), before);
}

TEST_P(AudioRoutingOn, RefusesArgumentsThatCouldChangeWhatTheModuleIsToldAndSendsNothing) {
    if (!testsupport::soundServerInstalled(GetParam()) || !testsupport::onPath("paplay"))
        GTEST_SKIP() << "needs the server and paplay";
    PulseAudioServer server({PulseAudioServer::Sink{"speakers", "Speakers", {}}}, GetParam());
    ASSERT_TRUE(server.ok());
    const auto before = modules(server);
    auto routing = AudioRouting::pulse(server.server());
    const AudioRouting::NullSink cases[] = {
        {"", "Vantor Equalizer", 48000},
        {"dev.tolvin.eq.a sink_properties=x", "Vantor Equalizer", 48000},
        {"dev.tolvin.eq.a\"", "Vantor Equalizer", 48000},
        {"dev.tolvin.eq.a", "Vantor' device.class='x", 48000},
        {"dev.tolvin.eq.a", "Vantor\" rate=\"8000", 48000},
        {"dev.tolvin.eq.a", "line\nbreak", 48000},
        {"dev.tolvin.eq.a", "", 48000},
        {"dev.tolvin.eq.a", "Vantor Equalizer", 0},
        {"dev.tolvin.eq.a", "Vantor Equalizer", 400000},
        {std::string(129, 'a'), "Vantor Equalizer", 48000},
        {"dev.tolvin.eq.a", "Vantor Equalizer", 48000, "speakers' device.class='x"},
        {"dev.tolvin.eq.a", "Vantor Equalizer", 48000, "speakers\" rate=\"8000"},
        {"dev.tolvin.eq.a", "Vantor Equalizer", 48000, "two words"},
    };
    for (const auto& c : cases) {
        AudioRoutingFailure failure;
        EXPECT_FALSE(routing->loadNullSink(c, failure)) << c.name << " / " << c.description;
        EXPECT_EQ(failure.code, PA_ERR_INVALID) << c.name << " / " << c.description;
    }
    AudioRoutingFailure failure;
    EXPECT_FALSE(routing->holdSink("speakers\" two", true, failure));
    EXPECT_EQ(failure.code, PA_ERR_INVALID);
    EXPECT_EQ(modules(server), before);
}

TEST_P(AudioRoutingOn, MovesTheDefaultAndAStreamAndReportsWhatTheServerRefused) {
    if (!testsupport::soundServerInstalled(GetParam()) || !testsupport::onPath("paplay"))
        GTEST_SKIP() << "needs the server and paplay";
    PulseAudioServer server({{"speakers", "Speakers", {}}, {"usb", "USB", {}}}, GetParam());
    ASSERT_TRUE(server.ok());
    ASSERT_EQ(server.pactl({"set-default-sink", "speakers"}), 0);
    auto routing = AudioRouting::pulse(server.server());
    AudioRoutingFailure failure;
    ASSERT_TRUE(routing->setDefaultSink("usb", failure));
    EXPECT_NE(server.pactlOutput({"info"}).find("Default Sink: usb"), std::string::npos);

    failure = {};
    EXPECT_FALSE(routing->setDefaultSink("no-such-sink", failure));
    EXPECT_EQ(failure.step, "set default");
    EXPECT_EQ(failure.code, PA_ERR_NOENTITY);

    failure = {};
    EXPECT_FALSE(routing->moveSinkInput(424242, "speakers", failure));
    EXPECT_EQ(failure.step, "move input");
    EXPECT_NE(failure.code, 0);
    const auto inputs = routing->sinkInputs(failure);
    ASSERT_TRUE(inputs);
    EXPECT_TRUE(inputs->empty());
}

TEST(AudioRouting, AnswersWithinItsTimeoutWhenNoServerOrASilentOneIsThere) {
    testsupport::TempDir dir;
    {
        auto routing = AudioRouting::pulse("unix:" + (dir / "none").string(), 0.5);
        AudioRoutingFailure failure;
        EXPECT_FALSE(routing->reachable());
        EXPECT_FALSE(routing->loadNullSink({"dev.tolvin.eq.a", "Vantor Equalizer", 48000}, failure));
        EXPECT_EQ(failure.step, "connect");
        EXPECT_NE(failure.code, 0);
    }
    // A socket that takes the connection and never speaks: every call ends at the timeout.
    const auto path = (dir / "silent").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    {
        auto routing = AudioRouting::pulse("unix:" + path, 0.3);
        AudioRoutingFailure failure;
        EXPECT_FALSE(routing->unloadSink("dev.tolvin.eq.a", failure));
        EXPECT_EQ(failure.step, "connect");
        EXPECT_EQ(failure.code, PA_ERR_TIMEOUT);
    }
    ::close(listener);
}

// The loud mono samples a recording delivers after each call of next().
struct Heard {
    testsupport::MonoTap tap;
    platform::AudioCapture::Listener listener() {
        platform::AudioCapture::Listener l;
        l.onFrames = [this](std::uint32_t, const float* samples, std::size_t frames, int channels) {
            tap.add(samples, frames, channels);
        };
        l.onStreamEnded = [](std::uint32_t) {};
        return l;
    }
    std::optional<std::vector<float>> next(std::size_t count) { return tap.next(count); }
};

std::optional<std::uint32_t> sinkIndex(AudioRouting& routing, const std::string& name) {
    AudioRoutingFailure failure;
    if (auto sinks = routing.sinks(failure))
        for (const auto& s : *sinks)
            if (s.name == name) return s.index;
    return std::nullopt;
}

std::size_t inputsOn(AudioRouting& routing, std::uint32_t sink) {
    AudioRoutingFailure failure;
    auto inputs = routing.sinkInputs(failure);
    if (!inputs) return 0;
    return std::size_t(std::count_if(inputs->begin(), inputs->end(), [&](const auto& i) { return i.sink == sink; }));
}

// What a pipe plays on a busy machine: a playback that ran dry leaves a gap and drops what came
// late, so the tone goes on with its phase shifted. The level the pipe's cases compare is read the
// same through both; over the whole piece a jump of half a cycle took out most of it.
TEST(ToneLevel, ReadsTheSameThroughAGapAndAPhaseJump) {
    constexpr double rate = 44100, frequency = 1000, amplitude = 0.25;
    struct Row {
        const char* name;
        std::vector<std::pair<std::size_t, std::size_t>> gaps;  // silence: first sample, length
        std::size_t jumpAt;                                     // the phase shifts by half a cycle from here
    };
    const Row rows[] = {
        {"clean", {}, SIZE_MAX},
        {"a 40 ms gap", {{9000, 1764}}, SIZE_MAX},
        {"a jump", {}, 11025},
        {"a gap, then the tone goes on shifted", {{7000, 3000}}, 10000},
        {"three short gaps and a jump", {{3000, 200}, {8000, 200}, {13000, 200}}, 15000},
    };
    const auto piece = [&](const Row& row) {
        std::vector<float> samples(22050);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double phase = i >= row.jumpAt ? std::numbers::pi : 0;
            samples[i] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate + phase));
        }
        for (const auto& [at, length] : row.gaps) std::fill_n(samples.begin() + std::ptrdiff_t(at), length, 0.0f);
        return samples;
    };
    const double clean = testsupport::steadyTonePower(piece(rows[0]), frequency, rate);
    ASSERT_NEAR(10 * std::log10(clean / (amplitude * amplitude / 4)), 0, 0.05);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto samples = piece(row);
        EXPECT_NEAR(10 * std::log10(testsupport::steadyTonePower(samples, frequency, rate) / clean), 0, 0.1);
    }
    EXPECT_LT(10 * std::log10(testsupport::tonePower(piece(rows[2]), frequency, rate) / clean), -20)
        << "the whole piece's reading, which the cases took before";
}

TEST_P(AudioPipeOn, PlaysWhatItRecordsThroughTheBlockAndStaysOnItsSinkWhenTheDefaultMoves) {
    if (!testsupport::ToneServer::available(GetParam())) GTEST_SKIP() << "needs the server, paplay and sox";
    testsupport::ToneServer tones(60, GetParam());
    ASSERT_TRUE(tones.ok());
    auto& server = tones.server();
    auto routing = AudioRouting::pulse(server.server());
    const auto one = sinkIndex(*routing, "one");
    ASSERT_TRUE(one);
    tones.play(1000, "two");

    std::atomic<float> gain{1};
    AudioRoutingFailure failure;
    auto pipe = routing->pipe({"two.monitor", "one", 44100, {}, 256},
                              [&gain](const float* in, std::size_t frames, float* out, int channels) {
                                  const float g = gain.load(std::memory_order_relaxed);
                                  for (std::size_t k = 0; k < frames; ++k)
                                      for (int c = 0; c < channels && c < 2; ++c)
                                          out[std::size_t(channels) * k + std::size_t(c)] = g * in[2 * k + std::size_t(c)];
                              },
                              failure);
    ASSERT_TRUE(pipe) << failure.step << " " << failure.code;
    EXPECT_GT(pipe->grantedFrames(), 0u);
    EXPECT_EQ(inputsOn(*routing, *one), 1u);

    auto capture = platform::AudioCapture::pulse(server.server());
    capture->setStateHandler([](const platform::AudioServerState&) { platform::RunLoop::main().wakeUp(); });
    Heard heard;
    platform::AudioCaptureFailure captureFailure;
    auto recording = capture->record({.wholeOutput = true, .clients = {}}, heard.listener(), captureFailure);
    ASSERT_TRUE(recording) << captureFailure.step;
    const auto next = [&](std::size_t n) { return heard.next(n); };
    const auto full = testsupport::settledPiece(next, 1000, 44100);  // the streams settled
    ASSERT_TRUE(full);
    gain = 0.5f;
    const auto half = testsupport::settledPiece(next, 1000, 44100);  // past what was under way at the old gain
    ASSERT_TRUE(half);
    const double change = 10 * std::log10(testsupport::steadyTonePower(*half, 1000, 44100) /
                                           testsupport::steadyTonePower(*full, 1000, 44100));
    EXPECT_NEAR(change, -6.02, 0.5);
    recording->stop();

    // The playback never follows the default.
    ASSERT_EQ(server.pactl({"set-default-sink", "two"}), 0);
    ASSERT_TRUE(routing->defaultSink(failure));
    EXPECT_EQ(inputsOn(*routing, *one), 1u);

    pipe->stop();
    // PipeWire's pulse server may answer a later request before the stream is gone: the capture
    // client's reading of the server's event wakes the wait.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return inputsOn(*routing, *one) == 0u; }, 10));
}

// An ear on the default output ("one", 44.1 kHz) on a connection of its own, so not held up with
// the pipe: it counts the frames delivered, where in that count the last loud one stood, and where
// the first marker (a run of frames above `marker`) began since the last arm(); the rest of a
// marker heard before is no new one. Positions in the recording are the device's own time: a busy
// machine delays their delivery, never their count.
struct PositionEar {
    explicit PositionEar(float loud, float marker = 2) : loud(loud), marker(marker) {}
    const float loud, marker;
    std::atomic<std::size_t> frames{0};
    std::atomic<std::size_t> lastLoud{0};  // one past the last loud frame; 0: none yet
    std::atomic<std::size_t> markerAt{SIZE_MAX};
    bool inMarker = false;  // the recording's thread
    std::shared_ptr<platform::AudioCapture> capture;
    std::shared_ptr<platform::AudioRecording> recording;

    bool start(const std::string& server) {
        capture = platform::AudioCapture::pulse(server);
        platform::AudioCapture::Listener listener;
        listener.onFrames = [this](std::uint32_t, const float* in, std::size_t n, int channels) {
            const std::size_t at = frames.load(), stride = std::size_t(std::max(channels, 1));
            for (std::size_t i = 0; i < n; ++i) {
                float v = 0;
                for (std::size_t c = 0; c < stride; ++c) v = std::max(v, std::fabs(in[stride * i + c]));
                if (v > loud) lastLoud = at + i + 1;
                if (v > marker && !inMarker && markerAt.load() == SIZE_MAX) markerAt = at + i;
                inMarker = v > marker;
            }
            frames = at + n;
            platform::RunLoop::main().wakeUp();
        };
        listener.onStreamEnded = [](std::uint32_t) {};
        platform::AudioCaptureFailure failure;
        recording = capture->record({.wholeOutput = true, .clients = {}}, listener, failure);
        return recording != nullptr;
    }
    void arm() { markerAt = SIZE_MAX; }
    // Runs the main loop until `done` holds or `bound` more frames were delivered; whether it held.
    // The wait is for sound delivered, not for time (a minute is only the backstop for a recording
    // that stopped).
    template <class Done>
    bool within(std::size_t bound, Done&& done) {
        const std::size_t from = frames.load();
        platform::RunLoop::main().runUntil([&] { return done() || frames.load() >= from + bound; }, 60);
        return done();
    }
    ~PositionEar() {
        if (recording) recording->stop();
    }
};

// A sound thread held up for a moment (a busy machine) comes back to a recording that queued
// meanwhile: played on as a whole, that queue would stay in the playback as lasting delay. The
// stall is made by the block sleeping once on the pipe's thread, as a starved thread would. The
// delay is what a listener meets, read in stream positions: a marker chunk the block writes
// before the stall and one after, a known count of recorded frames apart; the ear on the
// device's monitor hears them that many frames apart plus whatever delay the stall added.
// Positions, not clock readings: a busy machine delays when the ear is woken, not where in the
// device's sound the marker stands.
TEST_P(AudioPipeOn, AStalledThreadLeavesNoLastingDelay) {
    if (!testsupport::ToneServer::available(GetParam())) GTEST_SKIP() << "needs the server, paplay and sox";
    testsupport::ToneServer tones(60, GetParam());
    ASSERT_TRUE(tones.ok());
    auto routing = AudioRouting::pulse(tones.server().server());
    tones.play(1000, "two");  // at half scale: the marker is louder than anything else there
    constexpr std::size_t rate = 44100, stallAt = 4 * rate;
    constexpr float marker = 0.9f;
    std::atomic<std::size_t> frames{0};
    std::atomic<std::size_t> markAt{SIZE_MAX}, markedFrom{SIZE_MAX};
    AudioRoutingFailure failure;
    auto pipe = routing->pipe({"two.monitor", "one", std::uint32_t(rate), {}, 256},
                              [&](const float* in, std::size_t n, float* out, int channels) {
                                  const auto before = frames.fetch_add(n);
                                  const bool mark = before <= markAt.load() && before + n > markAt.load();
                                  for (std::size_t k = 0; k < n; ++k)
                                      for (int c = 0; c < channels && c < 2; ++c)
                                          out[std::size_t(channels) * k + std::size_t(c)] =
                                              mark ? marker : in[2 * k + std::size_t(c)];
                                  if (mark) markedFrom = before;
                                  if (before < stallAt && before + n >= stallAt)
                                      std::this_thread::sleep_for(std::chrono::milliseconds(400));
                              },
                              failure);
    ASSERT_TRUE(pipe) << failure.step << " " << failure.code;
    PositionEar ear(0.01f, 0.8f * marker);
    ASSERT_TRUE(ear.start(tones.server().server()));
    // A marker written once the pipe carried `from` frames: where it was written (in recorded
    // frames) and where the ear heard it (in its own), once heard within 30 s of sound.
    const auto markerFrom = [&](std::size_t from) -> std::optional<std::pair<std::size_t, std::size_t>> {
        markedFrom = SIZE_MAX;
        ear.arm();
        markAt = from;
        if (!ear.within(30 * rate, [&] { return ear.markerAt.load() != SIZE_MAX && markedFrom.load() != SIZE_MAX; }))
            return std::nullopt;
        return std::pair{markedFrom.load(), ear.markerAt.load()};
    };
    const auto before = markerFrom(2 * rate);
    ASSERT_TRUE(before) << "the first marker was not heard";
    const auto after = markerFrom(stallAt + 2 * rate);
    ASSERT_TRUE(after) << "the marker after the stall was not heard";
    const double added = (double(after->second - before->second) - double(after->first - before->first)) * 1e3 / rate;
    std::cout << "delay added by the stall: " << added << " ms\n";
    EXPECT_LT(added, 50) << "the stall's backlog stayed in the playback";
    EXPECT_GT(added, -50);
    pipe->stop();
}

// A playback that ran dry while nothing was recorded (the recorded sink held, as a device that
// stopped or a chunk lost on a busy machine leaves it) is played again once sound comes: what is
// recorded after is heard on the device within a second of its sound, not written behind the
// point the device already played and dropped for good.
TEST_P(AudioPipeOn, PlaysAgainAfterItsRecordingFellSilentForLongerThanItsFill) {
    if (!testsupport::ToneServer::available(GetParam())) GTEST_SKIP() << "needs the server, paplay and sox";
    if (GetParam() == testsupport::SoundServer::pipewire)
        GTEST_SKIP() << "PipeWire's pulse server plays nothing written after its read index passed the write "
                        "index, even ahead of it: not mended there yet";
    testsupport::ToneServer tones(60, GetParam());
    ASSERT_TRUE(tones.ok());
    auto& server = tones.server();
    auto routing = AudioRouting::pulse(server.server());
    tones.play(1000, "two");
    constexpr std::size_t rate = 44100;
    std::atomic<std::size_t> carried{0};
    AudioRoutingFailure failure;
    auto pipe = routing->pipe({"two.monitor", "one", std::uint32_t(rate), {}, 256},
                              [&](const float* in, std::size_t n, float* out, int channels) {
                                  for (std::size_t k = 0; k < n; ++k)
                                      for (int c = 0; c < channels && c < 2; ++c)
                                          out[std::size_t(channels) * k + std::size_t(c)] = in[2 * k + std::size_t(c)];
                                  carried += n;
                              },
                              failure);
    ASSERT_TRUE(pipe) << failure.step << " " << failure.code;
    PositionEar ear(0.1f);
    ASSERT_TRUE(ear.start(server.server()));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::size_t heardFrom = ear.frames.load();
        ASSERT_TRUE(ear.within(30 * rate, [&] { return ear.lastLoud.load() > heardFrom; })) << "the tone was not heard";
        // Nothing recorded: the device plays our playback dry, and a second of its sound goes by
        // without the tone, far longer than the playback's fill.
        ASSERT_EQ(server.pactl({"suspend-sink", "two", "1"}), 0);
        ASSERT_TRUE(ear.within(10 * rate, [&] { return ear.frames.load() >= ear.lastLoud.load() + rate; }))
            << "the tone went on while its sink was held";
        const std::size_t carriedBefore = carried.load();
        ASSERT_EQ(server.pactl({"suspend-sink", "two", "0"}), 0);
        // The recording runs again...
        ASSERT_TRUE(ear.within(10 * rate, [&] { return carried.load() > carriedBefore + rate / 10; }))
            << "nothing was recorded once the sink ran again";
        // ...and the device hears it within a second of its sound.
        const std::size_t resumed = ear.frames.load();
        EXPECT_TRUE(ear.within(rate, [&] { return ear.lastLoud.load() > resumed; }))
            << "the playback stayed silent after it ran dry";
        if (HasFailure()) break;
    }
    pipe->stop();
}

TEST_P(AudioPipeOn, FailsToStartOnASourceThatIsNotThere) {
    if (!testsupport::soundServerInstalled(GetParam()) || !testsupport::onPath("paplay"))
        GTEST_SKIP() << "needs the server and paplay";
    PulseAudioServer server({PulseAudioServer::Sink{"speakers", "Speakers", {}}}, GetParam());
    ASSERT_TRUE(server.ok());
    auto routing = AudioRouting::pulse(server.server());
    AudioRoutingFailure failure;
    auto pipe = routing->pipe({"nowhere.monitor", "speakers", 48000, {}, 256},
                              [](const float*, std::size_t, float*, int) {}, failure);
    EXPECT_FALSE(pipe);
    EXPECT_EQ(failure.step, "start stream");
    EXPECT_NE(failure.code, 0);
    const auto speakers = sinkIndex(*routing, "speakers");
    ASSERT_TRUE(speakers);
    // Its playback is gone (PipeWire may list a stream for a moment after it was removed).
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return inputsOn(*routing, *speakers) == 0u; }, 10));
}

// A second of silence as 16-bit mono WAV.
platform::Data silentWAV() {
    platform::Data d;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) d.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto text = [&](const char* t) { d.insert(d.end(), t, t + 4); };
    const std::uint32_t payload = 2 * 44100;
    text("RIFF");
    put(36 + payload, 4);
    text("WAVE");
    text("fmt ");
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(44100, 4);
    put(2 * 44100, 4);
    put(2, 2);
    put(16, 2);
    text("data");
    put(payload, 4);
    d.resize(d.size() + payload, 0);
    return d;
}

std::string threadName(const std::string& task) {
    std::string n;
    std::getline(std::ifstream("/proc/self/task/" + task + "/comm"), n);
    return n;
}

std::size_t threadsNamed(const std::string& name) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        count += threadName(entry.path().filename().string()) == name;
    return count;
}

// The outputs, capture, routing and sounds of one server share one connection: one thread, named
// for it, while the thread that made them keeps its name.
TEST(AudioRouting, OneServersClientsShareOneNamedThread) {
    const std::string self = std::to_string(::gettid());
    const std::string before = threadName(self);
    auto routing = AudioRouting::pulse("unix:/nonexistent/socket", 0.2);
    auto capture = platform::AudioCapture::pulse("unix:/nonexistent/socket");
    auto outputs = platform::AudioOutputs::pulse("unix:/nonexistent/socket");
    platform::Sound::Options options;
    options.server = "unix:/nonexistent/socket";
    auto sound = platform::Sound::fromWAV(silentWAV(), options);
    ASSERT_TRUE(sound);
    sound->play();
    EXPECT_EQ(threadName(self), before);
    // A new thread takes its name as it starts running: wait for it to have.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (threadsNamed("pulse") == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(threadsNamed("pulse"), 1u);
    EXPECT_EQ(threadName(self), before);
}

// On a real server, all four connect through one client of this process: the server lists one.
TEST_P(AudioRoutingOn, OutputsCaptureRoutingAndSoundsAreOneClientOfTheServer) {
    if (!testsupport::soundServerInstalled(GetParam())) GTEST_SKIP() << "needs the server";
    PulseAudioServer server({PulseAudioServer::Sink{"speakers", "Speakers", {}}}, GetParam());
    ASSERT_TRUE(server.ok());
    auto outputs = platform::AudioOutputs::pulse(server.server());
    auto routing = AudioRouting::pulse(server.server());
    auto capture = platform::AudioCapture::pulse(server.server());
    platform::Sound::Options options;
    options.server = server.server();
    auto sound = platform::Sound::fromWAV(silentWAV(), options);
    ASSERT_TRUE(sound);
    sound->play();
    ASSERT_TRUE(routing->reachable());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return outputs->snapshot().connected; }, 10));
    const auto own = routing->ownClient();
    ASSERT_TRUE(own);
    const auto state = capture->freshState(5);
    ASSERT_TRUE(state);
    std::size_t ours = 0;
    for (const auto& client : state->clients) ours += client.processID() == ::getpid();
    EXPECT_EQ(ours, 1u);
    EXPECT_EQ(threadsNamed("pulse"), 1u);
    // The sound's stream is that client's too.
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            const auto inputs = capture->freshState(5);
            return inputs && std::any_of(inputs->sinkInputs.begin(), inputs->sinkInputs.end(),
                                         [&](const auto& input) { return input.client == own; });
        },
        10));
    sound->stop();
    // What the outputs change goes through that same client.
    outputs->setMuted("speakers", true);
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return outputs->snapshot().sink("speakers") && outputs->snapshot().sink("speakers")->muted; }, 10));
}

// Made and let go at once, a connection neither aborts in the client library nor leaves anything
// behind: its loop thread runs from the start, and a one-off task handed to it unlocked while it
// ran aborted now and then (once in a few thousand); one it had no time to run was leaked.
TEST(AudioRouting, ConnectionsMadeAndLetGoInQuickSuccession) {
    for (int i = 0; i < 10000; ++i) AudioRouting::pulse("unix:/nonexistent/socket", 0.2).reset();
}

INSTANTIATE_TEST_SUITE_P(Servers, AudioRoutingOn, ::testing::ValuesIn(testsupport::soundServers()),
                         testsupport::SoundServerCaseName());
INSTANTIATE_TEST_SUITE_P(Servers, AudioPipeOn, ::testing::ValuesIn(testsupport::soundServers()),
                         testsupport::SoundServerCaseName());

}  // namespace audio_routing_test
