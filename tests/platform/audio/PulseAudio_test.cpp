// The PulseAudio client against a private daemon with null sinks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "platform/audio/AudioOutputs.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "support/ChildProcess.h"
#include "support/PulseAudioServer.h"

namespace pulseaudio_test {

using testsupport::PulseAudioServer;

namespace {

bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
    return platform::RunLoop::main().runUntil(condition, seconds);
}

}  // namespace

TEST(PulseAudioOutputs, ReadsSinksFollowsChangesAndWritesVolumeAndDefault) {
    if (!testsupport::onPath("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
    PulseAudioServer server({{"one", "First Output", {{"device.bus", "usb"}}},
                             {"two", "Second Output", {{"api.bluez5.address", "AA:BB:CC:DD:EE:02"}}}});
    ASSERT_TRUE(server.ok());
    ASSERT_EQ(server.pactl({"set-default-sink", "one"}), 0);
    ASSERT_EQ(server.pactl({"set-sink-volume", "one", "120%", "60%"}), 0);
    auto outputs = platform::AudioOutputs::pulse(server.server());
    int notifications = 0;
    auto token = outputs->observe([&] { ++notifications; });
    ASSERT_TRUE(waitFor([&] { return outputs->snapshot().sinks.size() == 2; }));
    auto snap = outputs->snapshot();
    EXPECT_TRUE(snap.connected);
    EXPECT_EQ(snap.defaultSinkName, "one");
    ASSERT_TRUE(snap.defaultSink());
    EXPECT_EQ(snap.defaultSink()->description, "First Output");
    EXPECT_EQ(snap.defaultSink()->properties.at("device.bus"), "usb");
    EXPECT_EQ(snap.defaultSink()->volume, 1.0);  // the loudest channel, above 100 %, reads 1
    EXPECT_EQ(snap.sink("two")->properties.at("api.bluez5.address"), "AA:BB:CC:DD:EE:02");

    outputs->setVolume("one", 0.5);  // 120 % : 60 % becomes 50 % : 25 %
    ASSERT_TRUE(waitFor([&] { return outputs->snapshot().defaultSink()->volume == 0.5; }));
    const auto listing = server.pactlOutput({"get-sink-volume", "one"});
    EXPECT_NE(listing.find("25%"), std::string::npos) << listing;

    outputs->setDefaultOutput("two");
    ASSERT_TRUE(waitFor([&] { return outputs->snapshot().defaultSinkName == "two"; }));
    const int before = notifications;
    platform::RunLoop::main().runFor(0.3);
    EXPECT_EQ(notifications, before);  // nothing more arrives without a change
    token.cancel();
}

// While a sink of ours standing in for a device is the server's default, the device is the
// default every client shows; anything else that claims to stand in is not believed.
TEST(PulseAudioOutputs, ReportsTheDeviceOurDefaultSinkStandsInForAsTheDefault) {
    if (!testsupport::onPath("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
    const auto standsFor = [](const char* device) {
        return std::map<std::string, std::string>{{platform::standsForProperty, device}};
    };
    PulseAudioServer server({{"speakers", "Speakers", {{"device.bus", "usb"}}},
                             {"dev.tolvin.eq.a", "Vantor Equalizer", standsFor("speakers")},
                             {"dev.tolvin.eq.gone", "Vantor Equalizer", standsFor("missing")},
                             {"dev.tolvin.eq.chain", "Vantor Equalizer", standsFor("dev.tolvin.eq.a")},
                             {"stranger", "Not Ours", standsFor("speakers")}});
    ASSERT_TRUE(server.ok());
    ASSERT_EQ(server.pactl({"set-sink-volume", "speakers", "40%"}), 0);
    auto outputs = platform::AudioOutputs::pulse(server.server());
    ASSERT_TRUE(waitFor([&] { return outputs->snapshot().sinks.size() == 5; }));
    EXPECT_EQ(outputs->snapshot().sink("dev.tolvin.eq.a")->standsFor, std::string("speakers"));
    EXPECT_EQ(outputs->snapshot().sink("stranger")->standsFor, std::nullopt);
    EXPECT_EQ(outputs->snapshot().sink("speakers")->standsFor, std::nullopt);

    const struct {
        const char* serverDefault;
        const char* shown;
    } cases[] = {
        {"dev.tolvin.eq.a", "speakers"},
        {"dev.tolvin.eq.gone", "dev.tolvin.eq.gone"},    // the device is not there
        {"dev.tolvin.eq.chain", "dev.tolvin.eq.chain"},  // a stand-in for a stand-in
        {"stranger", "stranger"},                        // not in our namespace
        {"speakers", "speakers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverDefault);
        ASSERT_EQ(server.pactl({"set-default-sink", c.serverDefault}), 0);
        ASSERT_TRUE(waitFor([&] { return outputs->snapshot().serverDefaultSinkName == std::string(c.serverDefault); }));
        const auto snap = outputs->snapshot();
        EXPECT_EQ(snap.defaultSinkName, std::string(c.shown));
        ASSERT_TRUE(snap.defaultSink());
        EXPECT_EQ(snap.defaultSink()->name, c.shown);
    }
    // Shown as the default, the device's own volume is the one read and the one set.
    ASSERT_EQ(server.pactl({"set-default-sink", "dev.tolvin.eq.a"}), 0);
    ASSERT_TRUE(waitFor([&] { return outputs->snapshot().defaultSinkName == std::string("speakers"); }));
    EXPECT_NEAR(*outputs->snapshot().defaultSink()->volume, 0.4, 0.01);
    outputs->setVolume(*outputs->snapshot().defaultSinkName, 0.7);
    ASSERT_TRUE(waitFor([&] { return std::fabs(*outputs->snapshot().sink("speakers")->volume - 0.7) < 0.01; }));
    EXPECT_EQ(outputs->snapshot().sink("dev.tolvin.eq.a")->volume, 1.0);
}

TEST(PulseAudioOutputs, NoServerMeansNotConnectedAndWritesDoNothing) {
    testsupport::TempDir dir;
    auto outputs = platform::AudioOutputs::pulse("unix:" + (dir / "none").string());
    platform::RunLoop::main().runFor(0.2);
    EXPECT_FALSE(outputs->snapshot().connected);
    EXPECT_TRUE(outputs->snapshot().sinks.empty());
    outputs->setVolume("x", 0.5);
    outputs->setDefaultOutput("x");
}

namespace {

// What the audio layer said at info level or above (what a user's log shows).
std::vector<std::string> spoken(const platform::LogCapture& logs) {
    std::vector<std::string> out;
    for (const auto& line : logs.lines())
        if (line.category == "audio" && line.level >= platform::LogLevel::info) out.push_back(line.message);
    return out;
}

std::size_t tries(const platform::LogCapture& logs) { return logs.matching("trying the sound server", "audio").size(); }

}  // namespace

// Waits (really, at most `seconds`) for `done`, letting virtual time pass along with the real,
// so that a quick try the client plans comes due.
bool within(platform::VirtualTime& vt, double seconds, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (platform::RunLoop::main().runUntil(done, 0.05)) return true;
        vt.advance(0.05);
    }
    return done();
}

// Without a sound server the client says so once and then waits, without a timer, for the
// server's socket: a server started later is found within 2 s of its start and its arrival is
// said. A server lost is said once, tried a few times quickly (it may be restarting) and then
// waited for again.
TEST(PulseAudioOutputs, AMissingServerIsSaidOnceAndFoundWhenItsSocketAppears) {
    if (!testsupport::onPath("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
    platform::VirtualTime vt;
    platform::LogCapture logs;
    PulseAudioServer server({{"one", "First Output", {{"device.bus", "usb"}}}});
    ASSERT_TRUE(server.ok());
    server.stop();  // its socket's place stays: the server comes up there later
    auto outputs = platform::AudioOutputs::pulse(server.server());
    ASSERT_EQ(spoken(logs).size(), 1u);
    EXPECT_EQ(spoken(logs)[0].rfind("no sound server: ", 0), 0u) << spoken(logs)[0];
    vt.advance(3600);  // nothing polls while no server runs
    EXPECT_EQ(tries(logs), 1u);
    EXPECT_FALSE(outputs->snapshot().connected);

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(within(vt, 2, [&] { return outputs->snapshot().connected; }));
    EXPECT_EQ(outputs->snapshot().sinks.size(), 1u);
    ASSERT_EQ(spoken(logs).size(), 2u);
    EXPECT_EQ(spoken(logs)[1], "connected to the sound server");

    const auto before = tries(logs);
    server.stop();
    ASSERT_TRUE(waitFor([&] { return !outputs->snapshot().connected; }));
    ASSERT_EQ(spoken(logs).size(), 3u);
    EXPECT_EQ(spoken(logs)[2].rfind("lost the sound server", 0), 0u) << spoken(logs)[2];
    vt.advance(3600);
    EXPECT_EQ(tries(logs), before + 3);  // 0.25, 0.5 and 1 s after the loss, then none

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(within(vt, 2, [&] { return outputs->snapshot().connected; }));
    EXPECT_EQ(spoken(logs).size(), 4u);
}

}  // namespace pulseaudio_test
