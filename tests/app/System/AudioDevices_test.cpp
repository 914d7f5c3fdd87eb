// The audio watchers against a private PulseAudio daemon with null sinks.
#include <gtest/gtest.h>

#include "app/System/AudioDevices.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "support/ChildProcess.h"
#include "support/PulseAudioServer.h"

namespace audiodevices_test {

using namespace tolvin;
using testsupport::PulseAudioServer;

namespace {

// Returns as soon as the condition holds; the limit matters only when something fails to arrive.
bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
    return platform::RunLoop::main().runUntil(condition, seconds);
}

// Looks up by uid, which is the sink's name on the server, and gives nothing when no listed output
// has it. The result compares directly with the optional current id.
std::optional<std::uint32_t> idOfUid(const AudioDevices& devices, const std::string& uid) {
    for (const auto& d : devices.outputs.peek())
        if (d.uid == uid) return d.id;
    return std::nullopt;
}

// Gives late duplicates a chance to arrive.
void settle() { platform::RunLoop::main().runFor(0.3); }

// Runs a daemon with three sinks and puts both watchers on one shared source. Tests change the
// daemon through pactl; the change reaches the source's snapshot and then the watchers, whose
// callbacks fill the two vectors the tests inspect.
class AudioWatchers : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so the tests may use the members
        // without checking them for null.
        if (!testsupport::onPath("pulseaudio") || !testsupport::onPath("pactl")) GTEST_SKIP() << "pulseaudio is not installed";
        server = std::make_unique<PulseAudioServer>(std::vector<PulseAudioServer::Sink>{
            {"speakers", "Speakers", {{"device.form_factor", "internal"}, {"device.bus", "pci"}}},
            {"headset", "Travel Headset", {{"device.bus", "bluetooth"}, {"api.bluez5.address", "AA:BB:CC:DD:EE:01"}}},
            {"usbdac", "USB DAC", {{"device.bus", "usb"}}},
        });
        ASSERT_TRUE(server->ok());
        // Default and volume are set before the source connects. They are thus part of its first
        // reading and do not turn up later as changes the tests would count.
        ASSERT_EQ(server->pactl({"set-default-sink", "speakers"}), 0);
        ASSERT_EQ(server->pactl({"set-sink-volume", "speakers", "50%"}), 0);
        source = platform::AudioOutputs::pulse(server->server());
        // Waits for the full picture before the watchers are made, so tests can read the list
        // straight away without waiting for it.
        ASSERT_TRUE(waitFor([&] { return source->snapshot().sinks.size() == 3 && source->snapshot().defaultSinkName; }));
        devices = AudioDevices::make(source);
        // Both callbacks are in place before their watcher starts, so nothing announced during the
        // start could be missed.
        devices->onDefaultChange = [&](const OutputDevice& d) { defaultChanges.push_back(d.name); };
        devices->start();
        monitor = VolumeMonitor::make(source);
        monitor->onChange = [&](double level, bool muted) { reports.emplace_back(level, muted); };
        monitor->start();
    }

    // Looks up by the shown name, unlike the uid lookup above. A missing name gives UINT32_MAX,
    // which differs from an empty current id, so comparing the two fails instead of passing by
    // accident.
    std::uint32_t idOf(const std::string& name) const {
        for (const auto& d : devices->outputs.peek())
            if (d.name == name) return d.id;
        return UINT32_MAX;
    }

    // Members are destroyed in reverse order, so the fixture lets go of its watchers and source
    // before the daemon.
    std::unique_ptr<PulseAudioServer> server;
    std::shared_ptr<platform::AudioOutputs> source;
    std::shared_ptr<AudioDevices> devices;
    std::shared_ptr<VolumeMonitor> monitor;
    std::vector<std::string> defaultChanges;
    std::vector<std::pair<double, bool>> reports;
};

}  // namespace

TEST_F(AudioWatchers, ListsTheSinksInOrderWithTheirTransportAndTheDefault) {
    const auto& outputs = devices->outputs.peek();
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0].name, "Speakers");
    // The transport follows from the properties given to the sinks in the setup: an internal form
    // factor reads as built in, although that sink also names the pci bus.
    EXPECT_EQ(outputs[0].transport, OutputTransport::builtIn);
    EXPECT_EQ(outputs[1].name, "Travel Headset");
    EXPECT_EQ(outputs[1].transport, OutputTransport::bluetooth);
    EXPECT_EQ(outputs[1].uid, "headset");
    EXPECT_EQ(outputs[2].transport, OutputTransport::usb);
    EXPECT_EQ(devices->currentID.peek(), idOf("Speakers"));
    // The fallback of -1 makes a missing volume fail the comparison instead of reading an empty
    // optional.
    EXPECT_NEAR(devices->volume.peek().value_or(-1), 0.5, 0.001);
    EXPECT_TRUE(defaultChanges.empty());  // the first reading announces nothing
}

TEST_F(AudioWatchers, DefaultOutputChangesAreAnnouncedOnceWhoeverMakesThem) {
    ASSERT_EQ(server->pactl({"set-default-sink", "usbdac"}), 0);
    ASSERT_TRUE(waitFor([&] { return !defaultChanges.empty(); }));
    // The wait above ends at the first announcement. Running on for a moment lets a second one for
    // the same switch show up in the exact comparison below.
    settle();
    EXPECT_EQ(defaultChanges, std::vector<std::string>{"USB DAC"});
    EXPECT_EQ(devices->currentID.peek(), idOf("USB DAC"));

    // This time the app makes the switch itself. It must be announced once too, just like the one
    // made with pactl.
    devices->setDefaultOutput(idOf("Travel Headset"));
    ASSERT_TRUE(waitFor([&] { return defaultChanges.size() == 2; }));
    settle();
    EXPECT_EQ(defaultChanges.back(), "Travel Headset");
    EXPECT_EQ(defaultChanges.size(), 2u);
    EXPECT_TRUE(reports.empty());  // switching outputs is not a volume change
}

// The equalizer's own sink, standing in for the speakers, is no output of its own; becoming the
// server's default it changes neither the output shown nor its volume.
TEST_F(AudioWatchers, TheEqualizersSinkIsNotListedAndAsTheDefaultShowsTheDeviceItStandsFor) {
    ASSERT_EQ(server->pactl({"load-module", "module-null-sink", "sink_name=dev.tolvin.eq.x",
                             std::string("sink_properties=") + platform::standsForProperty + "=speakers"}),
              0);
    // The source does count the new sink, giving four, while the device list stays at three: the
    // filtering happens in the list, not in the source.
    ASSERT_TRUE(waitFor([&] { return source->snapshot().sinks.size() == 4; }));
    EXPECT_EQ(devices->outputs.peek().size(), 3u);
    ASSERT_EQ(server->pactl({"set-default-sink", "dev.tolvin.eq.x"}), 0);
    // Waits on the server's real default, which the snapshot keeps apart from the one it shows.
    // Without this the checks below could pass simply because the switch had not arrived.
    ASSERT_TRUE(waitFor([&] { return source->snapshot().serverDefaultSinkName == std::string("dev.tolvin.eq.x"); }));
    EXPECT_EQ(devices->currentID.peek(), idOf("Speakers"));
    EXPECT_NEAR(devices->volume.peek().value_or(-1), 0.5, 0.001);
    EXPECT_TRUE(defaultChanges.empty());
    EXPECT_TRUE(reports.empty());
    // The device's own volume is what the HUD reports.
    ASSERT_EQ(server->pactl({"set-sink-volume", "speakers", "30%"}), 0);
    ASSERT_TRUE(waitFor([&] { return !reports.empty(); }));
    EXPECT_NEAR(reports.back().first, 0.3, 0.01);
}

TEST_F(AudioWatchers, VolumeAndMuteSetFromOutsideAreReportedOnceEach) {
    ASSERT_EQ(server->pactl({"set-sink-volume", "speakers", "30%"}), 0);
    ASSERT_TRUE(waitFor([&] { return !reports.empty(); }));
    settle();
    // Stops the test on a wrong count, because the lines below index into the reports.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NEAR(reports[0].first, 0.3, 0.001);
    EXPECT_FALSE(reports[0].second);
    // The fixture's callback only records, so the test hands the report on to the device list
    // itself.
    devices->volumeChanged(reports[0].first, reports[0].second);
    EXPECT_NEAR(devices->volume.peek().value_or(-1), 0.3, 0.001);

    ASSERT_EQ(server->pactl({"set-sink-mute", "speakers", "1"}), 0);
    ASSERT_TRUE(waitFor([&] { return reports.size() == 2; }));
    settle();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[1].second);
    // The mute was not handed over by the test, so the device list must have picked it up from the
    // source.
    EXPECT_TRUE(devices->isMuted.peek());

    // A change on another output is not the default's.
    ASSERT_EQ(server->pactl({"set-sink-volume", "usbdac", "10%"}), 0);
    // No report is expected, so there is nothing to wait for but time.
    settle();
    EXPECT_EQ(reports.size(), 2u);

    // Above 100 % reads as full.
    ASSERT_EQ(server->pactl({"set-sink-volume", "speakers", "150%"}), 0);
    ASSERT_TRUE(waitFor([&] { return reports.size() == 3; }));
    EXPECT_DOUBLE_EQ(reports[2].first, 1.0);
}

TEST_F(AudioWatchers, SettingTheVolumeScalesEveryChannelSoTheBalanceStays) {
    ASSERT_EQ(server->pactl({"set-sink-volume", "speakers", "40%", "20%"}), 0);
    ASSERT_TRUE(waitFor([&] { return reports.size() == 1; }));
    EXPECT_NEAR(reports[0].first, 0.4, 0.001);  // the loudest channel

    // The request is capped at 1.0. The loudest channel goes from 40% to 100%, a factor of 2.5,
    // and the other follows from 20% to 50%, which keeps the two to one balance.
    devices->setVolume(1.7);
    // Read without running the loop in between: the new value shows at once, before the server
    // confirms it.
    EXPECT_EQ(devices->volume.peek(), 1.0);
    ASSERT_TRUE(waitFor([&] { return reports.size() == 2; }));
    const auto listing = server->pactlOutput({"get-sink-volume", "speakers"});
    EXPECT_NE(listing.find("100%"), std::string::npos) << listing;
    EXPECT_NE(listing.find("50%"), std::string::npos) << listing;

    // Not a number fails every ordered comparison, so a plain cap would not catch it. The volume
    // must stay as it was.
    devices->setVolume(std::nan(""));
    EXPECT_EQ(devices->volume.peek(), 1.0);
}

TEST_F(AudioWatchers, ASinkThatVanishesLeavesTheListAndTheDaemonGoingAwayEmptiesIt) {
    // Each null sink comes from a module of its own, so unloading that module removes just this
    // output. A negative number means none was found.
    const int module = server->moduleOf("usbdac");
    ASSERT_GE(module, 0);
    ASSERT_EQ(server->pactl({"unload-module", std::to_string(module)}), 0);
    ASSERT_TRUE(waitFor([&] { return devices->outputs.peek().size() == 2; }));
    EXPECT_EQ(idOf("USB DAC"), UINT32_MAX);

    server->stop();
    ASSERT_TRUE(waitFor([&] { return devices->outputs.peek().empty(); }));
    // Without a server the current output and the volume are empty, rather than keeping their last
    // values.
    EXPECT_FALSE(devices->currentID.peek());
    EXPECT_FALSE(devices->volume.peek());
    EXPECT_FALSE(source->snapshot().connected);

    // A restarted sound server is found again.
    ASSERT_TRUE(server->start());
    // Three again, not two: the restart brings back the whole set of sinks, including the one
    // unloaded above.
    ASSERT_TRUE(waitFor([&] { return devices->outputs.peek().size() == 3; }));
    EXPECT_TRUE(devices->currentID.peek());
}

// Started before the sound server's first answer, then the server restarted with nothing changed:
// no output is announced and no volume is reported. A real switch afterwards still is.
TEST(AudioWatchersLife, NeitherLaunchNorAServerRestartAnnouncesAnOutput) {
    if (!testsupport::onPath("pulseaudio") || !testsupport::onPath("pactl")) GTEST_SKIP() << "pulseaudio is not installed";
    platform::VirtualTime vt;  // the client's quick tries wait on it
    PulseAudioServer server({{"speakers", "Speakers", {{"device.form_factor", "internal"}}},
                             {"headset", "Travel Headset", {{"device.bus", "bluetooth"}}},
                             {"usbdac", "USB DAC", {{"device.bus", "usb"}}}});
    ASSERT_TRUE(server.ok());
    // Chosen before the client connects, so the first answer already names the speakers.
    ASSERT_EQ(server.pactl({"set-default-sink", "speakers"}), 0);
    auto source = platform::AudioOutputs::pulse(server.server());
    auto devices = AudioDevices::make(source);
    auto monitor = VolumeMonitor::make(source);
    std::vector<std::string> announced;
    int reports = 0;
    devices->onDefaultChange = [&](const OutputDevice& d) { announced.push_back(d.name); };
    monitor->onChange = [&](double, bool) { ++reports; };
    ASSERT_FALSE(source->snapshot().connected);  // the first answer always comes later
    // Unlike the fixture, this starts the watchers on a source that has no data yet, so the first
    // full list arrives while they run and could be mistaken for a change.
    devices->start();
    monitor->start();
    ASSERT_TRUE(waitFor([&] { return devices->outputs.peek().size() == 3; }));
    EXPECT_EQ(devices->currentID.peek(), idOfUid(*devices, "speakers"));
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(reports, 0);

    server.stop();
    // The loss must be noticed before the restart. Otherwise the wait for three outputs could be
    // met by the old list.
    ASSERT_TRUE(waitFor([&] { return !devices->isConnected.peek(); }));
    ASSERT_TRUE(server.start());
    vt.advance(2);  // the socket brings the try; a quick one follows should that come too soon
    ASSERT_TRUE(waitFor([&] { return devices->outputs.peek().size() == 3; }));
    EXPECT_TRUE(devices->currentID.peek());
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(reports, 0);

    // Shows that the silence so far was not deafness: after the restart the watcher still
    // announces a real switch.
    ASSERT_EQ(server.pactl({"set-default-sink", "usbdac"}), 0);
    ASSERT_TRUE(waitFor([&] { return !announced.empty(); }));
    EXPECT_EQ(announced, std::vector<std::string>{"USB DAC"});
}

}  // namespace audiodevices_test
