/*
 * Checks the path from captured sound to mono samples in a ring, and the way sound clients are
 * named and listed. Deliveries go through mixDown, or per stream through StreamSum, into a
 * RingBuffer that the tests then empty to compare counts and values. The tap itself is run only
 * against a missing server, to see which error comes out. The listing tests put a hand-written
 * server state into StateCapture; AudioProcess::list remembers identities between calls, so the
 * order of those calls is part of the test.
 */
#include <gtest/gtest.h>

#include <pulse/def.h>

#include <cstring>
#include <map>
#include <vector>

#include "app/Audio/ProcessTap.h"
#include "support/TempDir.h"

namespace tolvin::process_tap_test {

// Reading also empties the ring, so the next count starts from zero.
std::vector<float> drain(RingBuffer& ring) { return ring.readAll(); }

// The last field is a size in bytes, not frames: four floats give 16. Only the vector's pointer is
// handed over, so the vector has to outlive the view.
AudioBufferView view(const std::vector<float>& samples, int channels) {
    return {channels, samples.data(), static_cast<std::uint32_t>(samples.size() * sizeof(float))};
}

TEST(ProcessTapMixDown, FollowsTheRuleForEachShapeOfDelivery) {
    // One scratch buffer serves all cases, so samples left by an earlier, longer case would show
    // up in a later sum if they were not overwritten.
    std::vector<float> scratch(ProcessTap::scratchFrames);
    std::vector<float> stereo(512 * 2);
    for (std::size_t i = 0; i < 512; ++i) stereo[2 * i] = 1.0f;  // left 1, right 0
    std::vector<float> first{0.2f, 0.4f, 0.6f, 0.8f};
    std::vector<float> shortOne{1.0f, 1.0f};
    std::vector<float> quad{1, 2, 3, 4, -4, -3, -2, -1};  // two frames of four channels
    std::vector<float> huge(20000 * 2, 0.25f);
    std::vector<float> oneFloat{0.5f};

    struct Case {
        const char* name;
        std::vector<AudioBufferView> buffers;
        std::vector<float> expected;  // empty with `count` for long results
        std::size_t count;
    };
    // The divisor is the total channel count, and the first buffer sets the length. A second
    // buffer without data still counts as a channel, so 0.2 becomes 0.1. With the short second
    // buffer, (0.2 + 1) / 2 = 0.6 and (0.4 + 1) / 2 = 0.7, then 0.6 / 2 = 0.3 where it has run
    // out. The first frame of four channels gives (1 + 2 + 3 + 4) / 4 = 2.5.
    const std::vector<Case> cases{
        {"stereo interleaved, left 1 and right 0", {view(stereo, 2)}, {}, 512},
        {"two buffers, the second without data", {view(first, 1), {1, nullptr, 16}}, {0.1f, 0.2f, 0.3f, 0.4f}, 4},
        {"a shorter second buffer adds to its own length", {view(first, 1), view(shortOne, 1)}, {0.6f, 0.7f, 0.3f, 0.4f}, 4},
        {"four interleaved channels are averaged", {view(quad, 4)}, {2.5f, -2.5f}, 2},
        {"fewer bytes than one frame", {view(oneFloat, 2)}, {}, 0},
        {"a first buffer without data", {{2, nullptr, 4096}}, {}, 0},
        {"no buffers", {}, {}, 0},
        {"20,000 frames give 16,384", {view(huge, 2)}, {}, 16384},
        {"zero channels count as one", {view(first, 0)}, {0.2f, 0.4f, 0.6f, 0.8f}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Larger than the longest result, 16,384, so a short count comes from mixDown and not from
        // a full ring.
        RingBuffer ring(65536);
        const auto written = mixDown(c.buffers, scratch, ring);
        EXPECT_EQ(written, std::int64_t(c.count));
        const auto out = drain(ring);
        ASSERT_EQ(out.size(), c.count);
        // Long results are constant and recognised by their count: 512 frames of (1 + 0) / 2, or
        // 16,384 of 0.25. A new long case with another count would have only its length checked.
        if (!c.expected.empty()) {
            for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << i;
        } else if (c.count == 512) {
            for (float v : out) ASSERT_FLOAT_EQ(v, 0.5f);
        } else if (c.count == 16384) {
            for (float v : out) ASSERT_FLOAT_EQ(v, 0.25f);
        }
    }
}

TEST(ProcessTapStreamSum, SumsStreamsOnceEachHasReachedAPlace) {
    RingBuffer ring(65536);
    StreamSum sum;
    const std::vector<float> ones(100, 1.0f), twos(60, 2.0f);
    // One stream alone passes straight on.
    sum.add(7, ones, ring);
    EXPECT_EQ(ring.available(), 100);
    drain(ring);
    // A second stream joins where the sum stands: nothing passes until both reach a place.
    sum.add(9, twos, ring);
    // Stream 9 begins at sample 100, where stream 7 stands, so its 60 samples have no partner yet.
    EXPECT_EQ(ring.available(), 0);
    // Stream 7 now reaches 200 and stream 9 only 160: the shared 60 samples pass as 1 + 2 = 3, and
    // 40 of stream 7 stay held.
    sum.add(7, ones, ring);
    auto out = drain(ring);
    ASSERT_EQ(out.size(), 60u);
    for (float v : out) ASSERT_FLOAT_EQ(v, 3.0f);
    // The stream that ends gives way: what the other has alone passes on.
    sum.end(9, ring);
    out = drain(ring);
    ASSERT_EQ(out.size(), 40u);
    for (float v : out) ASSERT_FLOAT_EQ(v, 1.0f);
}

TEST(ProcessTapStreamSum, AStreamFarBehindCountsAsSilentAndLanesAreBounded) {
    RingBuffer ring(1 << 17);
    StreamSum sum;
    const std::vector<float> block(1000, 0.5f);
    sum.add(1, block, ring);
    // These ten samples join at position 1000, after the block that stream 1 has already passed on
    // alone.
    sum.add(2, std::vector<float>(10, 1.0f), ring);  // then stays quiet
    drain(ring);
    // Stream 1 runs on: once it is more than the lag ahead of stream 2, it passes on alone.
    for (int i = 0; i < 10; ++i) sum.add(1, block, ring);
    const auto out = drain(ring);
    // Stream 1 has delivered 11,000 samples in all. The newest StreamSum::lag of them are held
    // back for stream 2, and the first 1,000 were drained above.
    ASSERT_EQ(std::int64_t(out.size()), 11000 - StreamSum::lag - 1000);
    EXPECT_FLOAT_EQ(out[0], 1.5f);  // where both sounded
    EXPECT_FLOAT_EQ(out[10], 0.5f);
    // More streams than lanes: the extra ones are left out, never written out of bounds.
    StreamSum many;
    RingBuffer big(1 << 17);
    const std::vector<float> ten(10, 1.0f);
    for (std::uint32_t s = 0; s < StreamSum::lanes + 5; ++s) many.add(s, ten, big);
    EXPECT_EQ(drain(big), std::vector<float>(10, 1.0f));  // the first alone, before the others joined
    // Streams 1 to lanes - 1 wait with ten samples each after stream 0's first ten. Its second
    // block completes that stretch, so each sample is 1.0 times the number of lanes; the five
    // extra streams add nothing.
    many.add(0, ten, big);
    EXPECT_EQ(drain(big), std::vector<float>(10, float(StreamSum::lanes)));
}

TEST(ProcessTapError, DescriptionsNameTheStepAndNumber) {
    EXPECT_EQ(ProcessTapError::failed("create tap", -50).description(), "create tap failed (-50)");
    EXPECT_EQ(ProcessTapError::failed("start device", 6).description(), "start device failed (6)");
    EXPECT_EQ(ProcessTapError::noProcesses().description(), "no player is running");
    EXPECT_EQ(ProcessTapError::noOutputDevice().description(), "no output device");
    // Separately built errors with the same step and status compare equal.
    EXPECT_EQ(ProcessTapError::failed("create tap", 6), ProcessTapError::failed("create tap", 6));
    EXPECT_FALSE(ProcessTapError::noProcesses() == ProcessTapError::noOutputDevice());
}

TEST(ProcessTap, StartsStopsAndFailsWithoutAServer) {
    testsupport::TempDir dir;
    // Nothing creates a socket at this path in the fresh folder, so each connection is refused.
    auto capture = platform::AudioCapture::pulse("unix:" + (dir / "none").string());
    auto ring = std::make_shared<RingBuffer>(1024);
    ProcessTap tap(ring, capture);
    EXPECT_EQ(tap.sampleRate(), 48000);
    tap.stop();  // nothing runs: nothing happens
    try {
        // An empty list gives noProcesses, not the connection error, even though the server is
        // missing too.
        tap.start({}, false);
        FAIL() << "no processes must throw";
    } catch (const ProcessTapError& e) {
        EXPECT_EQ(e.kind(), ProcessTapError::Kind::noProcesses);
    }
    try {
        tap.start({3}, false);
        FAIL() << "no server must throw";
    } catch (const ProcessTapError& e) {
        EXPECT_EQ(e.kind(), ProcessTapError::Kind::failed);
        EXPECT_EQ(e.step(), "create tap");
        EXPECT_EQ(e.status(), PA_ERR_CONNECTIONREFUSED);
    }
    // A failed start must leave the tap stopped and its rate at the initial 48000.
    EXPECT_FALSE(tap.isRunning());
    EXPECT_EQ(tap.sampleRate(), 48000);  // no format was read
    EXPECT_THROW(ProcessTap::outputUID(*capture), ProcessTapError);
}

// A sound server state handed out as it stands.
class StateCapture final : public platform::AudioCapture {
public:
    // Tests change this between calls; state() and freshState() both return it at once.
    platform::AudioServerState current;
    platform::AudioServerState state() const override { return current; }
    std::optional<platform::AudioServerState> freshState(double) override { return current; }
    void setStateHandler(std::function<void(const platform::AudioServerState&)>) override {}
    std::shared_ptr<platform::AudioRecording> record(const Target&, Listener, platform::AudioCaptureFailure& f,
                                                     double) override {
        // Recording is refused: the failure is filled in and null returned.
        f = {"connect", PA_ERR_NOTSUPPORTED};
        return nullptr;
    }
};

// The client's own name is the same for all, and it is not a fallback: a client without properties
// gets an empty identity.
platform::AudioClient client(std::uint32_t index, std::map<std::string, std::string> properties) {
    return {index, "client", std::move(properties)};
}

TEST(AudioProcessIdentity, PlayersByOwnerOrAncestorElseTheApplicationsOwnNames) {
    const AudioProcess::PlayerOwners owners{{100, "com.apple.Music"}, {500, "com.spotify.client"}};
    // 300 leads through 200 to the owner 100, 400 ends at 1 without meeting an owner, and 600
    // points to itself, which would loop forever if the walk did not stop.
    const std::map<int, int> parents{{300, 200}, {200, 100}, {400, 1}, {600, 600}};
    auto parentOf = [&](int pid) -> std::optional<int> {
        auto it = parents.find(pid);
        return it == parents.end() ? std::nullopt : std::optional<int>(it->second);
    };
    struct Case {
        const char* name;
        std::map<std::string, std::string> properties;
        std::string expected;
    };
    // The order of preference is owner or ancestor, application id, binary, then an empty string.
    // "100x" must be rejected whole: read as 100 it would give com.apple.Music.
    const std::vector<Case> cases{
        {"the owner of a player's name", {{"application.process.id", "100"}, {"application.id", "mpv"}}, "com.apple.Music"},
        {"a descendant of the owner", {{"application.process.id", "300"}}, "com.apple.Music"},
        {"Spotify's owner", {{"application.process.id", "500"}}, "com.spotify.client"},
        {"no player: the application's id", {{"application.process.id", "400"}, {"application.id", "org.example.Game"}, {"application.process.binary", "game"}}, "org.example.Game"},
        {"no id: the binary", {{"application.process.id", "400"}, {"application.process.binary", "pacat"}}, "pacat"},
        {"a process that is its own parent ends the walk", {{"application.process.id", "600"}, {"application.process.binary", "loop"}}, "loop"},
        {"a process id that is not a number", {{"application.process.id", "100x"}, {"application.process.binary", "odd"}}, "odd"},
        {"nothing readable", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioProcess::identity(client(1, c.properties), owners, parentOf), c.expected);
    }
}

TEST(AudioProcessList, PlayersOnlyByPrefixPlayingByAnOpenStreamAndIdentitiesReadOnce) {
    StateCapture capture;
    capture.current.connected = true;
    capture.current.clients = {
        client(1, {{"application.process.id", "1001"}, {"application.id", "com.spotify.client"}}),
        client(2, {{"application.process.id", "1002"}, {"application.id", "com.apple.Music.helper"}}),
        client(3, {{"application.process.id", "1003"}, {"application.id", "org.example.Game"}}),
        client(4, {}),
    };
    // The second field is the client's index and the last says whether the stream is corked.
    // Client 2 has a stream, but a corked one, so it does not count as playing.
    capture.current.sinkInputs = {{10, 1, 0, false}, {11, 2, 0, true}, {12, 3, 0, false}};
    int asked = 0;
    // Counts the owner lookups. The empty answer means no process or ancestor can match, so the
    // names come from the properties alone.
    auto owners = [&] {
        ++asked;
        return AudioProcess::PlayerOwners{};
    };
    const auto all = AudioProcess::list(false, capture, owners);
    EXPECT_EQ(all, (std::vector<AudioProcess>{{1, "com.spotify.client", true},
                                              {2, "com.apple.Music.helper", false},
                                              {3, "org.example.Game", true},
                                              {4, "", false}}));
    const auto players = AudioProcess::list(true, capture, owners);
    // The helper stays because its id begins with a player's id; the game is dropped although it
    // is playing.
    EXPECT_EQ(players, (std::vector<AudioProcess>{{1, "com.spotify.client", true}, {2, "com.apple.Music.helper", false}}));
    EXPECT_EQ(asked, 1);  // the second listing found every client known
    // A client index taken by another process is read again; one that went is forgotten.
    capture.current.clients = {client(3, {{"application.process.id", "2003"}, {"application.process.binary", "pacat"}})};
    capture.current.sinkInputs.clear();
    // Index 3 belonged to process 1003 before. Identities remembered by index alone would still
    // answer org.example.Game here.
    EXPECT_EQ(AudioProcess::list(false, capture, owners), (std::vector<AudioProcess>{{3, "pacat", false}}));
    EXPECT_EQ(asked, 2);
}

}  // namespace tolvin::process_tap_test
