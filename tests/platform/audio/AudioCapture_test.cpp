// Hearing the sound server: a private PulseAudio daemon, then PipeWire's pulse server, each with
// two null sinks and paplay playing sox-made tones on them.
#include <gtest/gtest.h>

#include <pulse/def.h>
#include <pulse/error.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <mutex>
#include <numbers>

#include "platform/audio/AudioCapture.h"
#include "platform/runtime/RunLoop.h"
#include "support/ChildProcess.h"
#include "support/PulseAudioServer.h"
#include "support/ToneServer.h"
#include "support/TempDir.h"

namespace audio_capture_test {

using testsupport::PulseAudioServer;

using testsupport::tonePower;
constexpr auto power = tonePower;

// What a recording delivered, as mono, with the streams that ended; wakes the main loop.
struct Heard {
    testsupport::MonoTap tap;
    std::mutex mutex;
    std::vector<std::uint32_t> ended;
    std::set<std::uint32_t> streams;
    bool wrongChannels = false;

    platform::AudioCapture::Listener listener() {
        platform::AudioCapture::Listener l;
        l.onFrames = [this](std::uint32_t stream, const float* samples, std::size_t frames, int channels) {
            {
                std::lock_guard lock(mutex);
                if (channels != 2) wrongChannels = true;
                streams.insert(stream);
            }
            tap.add(samples, frames, channels);
        };
        l.onStreamEnded = [this](std::uint32_t stream) {
            {
                std::lock_guard lock(mutex);
                ended.push_back(stream);
            }
            platform::RunLoop::main().wakeUp();
        };
        return l;
    }
    // Waits for `count` loud samples delivered after this call.
    std::optional<std::vector<float>> next(std::size_t count) { return tap.next(count); }
    std::size_t endedCount() {
        std::lock_guard lock(mutex);
        return ended.size();
    }
};

class AudioCaptureTest : public ::testing::TestWithParam<testsupport::SoundServer> {
protected:
    void SetUp() override {
        if (!testsupport::ToneServer::available(GetParam()))
            GTEST_SKIP() << testsupport::soundServerName(GetParam()) << ", paplay and sox are needed";
        tones = std::make_unique<testsupport::ToneServer>(60, GetParam());
        ASSERT_TRUE(tones->ok());
        server = &tones->server();
        capture = platform::AudioCapture::pulse(server->server());
        capture->setStateHandler([](const platform::AudioServerState&) { platform::RunLoop::main().wakeUp(); });
    }
    std::vector<std::string> env() const { return tones->env(); }
    pid_t play(int frequency, const std::string& sink) { return tones->play(frequency, sink); }
    // The client of process `pid` and its one playback stream, once the server has them and the
    // stream plays (PipeWire reports a new stream corked until it runs).
    std::optional<std::pair<platform::AudioClient, platform::AudioSinkInput>> streamOf(pid_t pid) {
        std::optional<std::pair<platform::AudioClient, platform::AudioSinkInput>> found;
        platform::RunLoop::main().runUntil(
            [&] {
                const auto state = capture->state();
                for (const auto& c : state.clients)
                    if (c.processID() == pid)
                        for (const auto& i : state.sinkInputs)
                            if (i.client == c.index && !i.corked) found = std::make_pair(c, i);
                return found.has_value();
            },
            15);
        return found;
    }
    std::uint32_t sinkIndex(const std::string& name) {
        for (const auto& s : capture->state().sinks)
            if (s.name == name) return s.index;
        return UINT32_MAX;
    }

    std::unique_ptr<testsupport::ToneServer> tones;
    PulseAudioServer* server = nullptr;
    std::shared_ptr<platform::AudioCapture> capture;
};

TEST_P(AudioCaptureTest, TheWholeOutputIsHeardAtItsRateAndFollowsTheDefault) {
    ASSERT_TRUE(capture->freshState(10));
    const pid_t paplay = play(1000, "one");
    auto stream = streamOf(paplay);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->first.properties.at("application.process.binary"), "pacat");  // paplay is pacat
    EXPECT_FALSE(stream->second.corked);
    EXPECT_EQ(stream->second.sink, sinkIndex("one"));

    Heard heard;
    platform::AudioCaptureFailure failure;
    auto recording = capture->record({.wholeOutput = true}, heard.listener(), failure);
    ASSERT_TRUE(recording) << failure.step << " " << failure.code;
    EXPECT_EQ(recording->rate(), 44100u);
    EXPECT_EQ(recording->streamCount(), 1u);
    auto tone = heard.next(8192);
    ASSERT_TRUE(tone);
    EXPECT_GT(power(*tone, 1000, 44100), 100 * power(*tone, 440, 44100));
    EXPECT_NEAR(std::sqrt(power(*tone, 1000, 44100)), 0.25, 0.05);  // half the tone's amplitude of 0.5

    // The default moves to the other output, where another tone plays: the recording moves too,
    // at the rate it began with.
    ASSERT_TRUE(streamOf(play(440, "two")));  // playing before the default moves
    ASSERT_EQ(server->pactl({"set-default-sink", "two"}), 0);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return heard.endedCount() >= 1; }, 15));
    // The tone that plays only there is heard now (the server may move the first one along). The
    // first windows after the move may hold the move itself, or a gap a loaded server leaves:
    // the tone is heard whole in one of the next ten.
    double level = 0;
    for (int i = 0; i < 10 && std::fabs(level - 0.25) > 0.05; ++i) {
        auto after = heard.next(8192);
        ASSERT_TRUE(after);
        level = std::sqrt(power(*after, 440, 44100));
    }
    EXPECT_NEAR(level, 0.25, 0.05);
    EXPECT_EQ(recording->rate(), 44100u);
    EXPECT_FALSE(heard.wrongChannels);
    recording->stop();
    recording->stop();
    EXPECT_EQ(recording->streamCount(), 0u);
}

TEST_P(AudioCaptureTest, AClientsStreamsAreFollowedAsTheyComeMoveAndGo) {
    ASSERT_TRUE(capture->freshState(10));
    const pid_t chosen = play(1000, "one");
    auto stream = streamOf(chosen);
    ASSERT_TRUE(stream);
    play(440, "one");  // another client on the same output, not chosen

    Heard heard;
    platform::AudioCaptureFailure failure;
    auto recording = capture->record({.clients = {stream->first.index}}, heard.listener(), failure);
    ASSERT_TRUE(recording) << failure.step << " " << failure.code;
    EXPECT_EQ(recording->streamCount(), 1u);
    auto tone = heard.next(8192);
    ASSERT_TRUE(tone);
    EXPECT_GT(power(*tone, 1000, 44100), 100 * power(*tone, 440, 44100));
    {
        std::lock_guard lock(heard.mutex);
        EXPECT_EQ(heard.streams, (std::set<std::uint32_t>{stream->second.index}));
    }

    // Moved to the other output: its stream there is recorded instead.
    ASSERT_TRUE(server->moveSinkInput(stream->second.index, "two"));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return heard.endedCount() >= 1; }, 15));
    auto moved = heard.next(8192);
    ASSERT_TRUE(moved);
    EXPECT_GT(power(*moved, 1000, 44100), 100 * power(*moved, 440, 44100));
    EXPECT_EQ(recording->streamCount(), 1u);

    // The player quits: its stream ends and nothing is recorded.
    tones->end(chosen);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return heard.endedCount() >= 2; }, 15));
    EXPECT_EQ(recording->streamCount(), 0u);
}

TEST(AudioCapture, FailuresNameTheStepAndLibpulsesNumber) {
    testsupport::TempDir dir;
    auto capture = platform::AudioCapture::pulse("unix:" + (dir / "none").string());
    platform::AudioCaptureFailure failure;
    EXPECT_FALSE(capture->record({.wholeOutput = true}, {}, failure, 5));
    EXPECT_EQ(failure.step, "connect");
    EXPECT_EQ(failure.code, PA_ERR_CONNECTIONREFUSED) << pa_strerror(failure.code);
    EXPECT_FALSE(capture->freshState(1));
    EXPECT_FALSE(capture->state().connected);

    if (!testsupport::onPath("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
    PulseAudioServer empty({});  // no output at all
    ASSERT_TRUE(empty.ok());
    auto bare = platform::AudioCapture::pulse(empty.server());
    platform::AudioCaptureFailure none;
    EXPECT_FALSE(bare->record({.wholeOutput = true}, {}, none, 5));
    EXPECT_EQ(none.step, "no output");
    // Clients without streams yet are followed all the same.
    auto waiting = bare->record({.clients = {12345}}, {}, none, 5);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->streamCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Servers, AudioCaptureTest, ::testing::ValuesIn(testsupport::soundServers()),
                         testsupport::SoundServerCaseName());

}  // namespace audio_capture_test
