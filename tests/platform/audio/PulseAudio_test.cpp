// The PulseAudio client against a private daemon with null sinks.
#include <gtest/gtest.h>

#include "platform/audio/AudioOutputs.h"
#include "platform/runtime/RunLoop.h"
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

TEST(PulseAudioOutputs, NoServerMeansNotConnectedAndWritesDoNothing) {
    testsupport::TempDir dir;
    auto outputs = platform::AudioOutputs::pulse("unix:" + (dir / "none").string());
    platform::RunLoop::main().runFor(0.2);
    EXPECT_FALSE(outputs->snapshot().connected);
    EXPECT_TRUE(outputs->snapshot().sinks.empty());
    outputs->setVolume("x", 0.5);
    outputs->setDefaultOutput("x");
}

}  // namespace pulseaudio_test
