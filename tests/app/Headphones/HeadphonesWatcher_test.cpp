// The headphones watcher over a private PulseAudio daemon and dbusmock's BlueZ on a private
// system bus.
#include <gtest/gtest.h>

#include "app/Headphones/HeadphonesWatcher.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "support/ChildProcess.h"
#include "support/DbusMock.h"
#include "support/PrivateSessionBus.h"
#include "support/PulseAudioServer.h"
#include "support/doubles/FakeAudioOutputs.h"
#include "support/doubles/FakeBluetoothDevices.h"

namespace headphoneswatcher_test {

using namespace tolvin;

namespace {

bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
    return platform::RunLoop::main().runUntil(condition, seconds);
}

void settle() { platform::RunLoop::main().runFor(0.3); }

constexpr const char* headsetAddress = "AA:BB:CC:DD:EE:01";
constexpr const char* headsetPath = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01";

class HeadsetWatch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::onPath("pulseaudio") || !testsupport::onPath("gdbus") ||
            !std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock"))
            GTEST_SKIP() << "pulseaudio, gdbus or python3-dbusmock is not installed";
        server = std::make_unique<testsupport::PulseAudioServer>(std::vector<testsupport::PulseAudioServer::Sink>{
            {"speakers", "Speakers", {{"device.form_factor", "internal"}}}});
        ASSERT_TRUE(server->ok());
        bus = std::make_unique<testsupport::PrivateSessionBus>(testsupport::PrivateSessionBus::Kind::system);
        ASSERT_TRUE(bus->ok());
        bluez = std::make_unique<testsupport::DbusMock>(bus->address(), "bluez5", "org.bluez");
        ASSERT_TRUE(bluez->ok());
        ASSERT_EQ(bluez->call("/", "org.bluez.Mock.AddAdapter", {"hci0", "computer"}), 0);
        source = platform::AudioOutputs::pulse(server->server());
        ASSERT_TRUE(waitFor([&] { return source->snapshot().sinks.size() == 1; }));
        audio = AudioDevices::make(source);
        bluetooth = platform::BluetoothDevices::bluez(bus->address());
        ASSERT_TRUE(bluetooth);
    }

    // A device with a battery, the way BlueZ adds Battery1 once the headset reports one.
    void addBluetoothDevice(const std::string& address, const std::string& name, int battery, const std::string& modalias) {
        ASSERT_EQ(bluez->call("/", "org.bluez.Mock.AddDevice", {"hci0", address, name}), 0);
        std::string path = "/org/bluez/hci0/dev_" + address;
        for (auto& c : path)
            if (c == ':') c = '_';
        ASSERT_EQ(bluez->call(path, "org.freedesktop.DBus.Mock.UpdateProperties",
                              {"org.bluez.Device1", "{'Icon': <'audio-headset'>, 'Modalias': <'" + modalias + "'>}"}),
                  0);
        ASSERT_EQ(bluez->call("/", "org.bluez.Mock.ConnectDevice", {"hci0", address}), 0);
        const std::string batteryProps = "{'Percentage': <byte " + std::to_string(battery) + ">}";
        ASSERT_EQ(bluez->call(path, "org.freedesktop.DBus.Mock.AddProperties", {"org.bluez.Battery1", batteryProps}), 0);
        ASSERT_EQ(bluez->call("/", "org.freedesktop.DBus.Mock.EmitSignal",
                              {"org.freedesktop.DBus.ObjectManager", "InterfacesAdded", "oa{sa{sv}}",
                               "[<objectpath '" + path + "'>, <{'org.bluez.Battery1': " + batteryProps + "}>]"}),
                  0);
    }

    void loadHeadsetSink() {
        ASSERT_EQ(server->pactl({"load-module", "module-null-sink", "sink_name=headset",
                                 std::string("sink_properties=\"device.description='Travel Headset' device.bus=bluetooth "
                                             "api.bluez5.address=") + headsetAddress + "\""}),
                  0);
    }

    std::unique_ptr<testsupport::PulseAudioServer> server;
    std::unique_ptr<testsupport::PrivateSessionBus> bus;
    std::unique_ptr<testsupport::DbusMock> bluez;
    std::shared_ptr<platform::AudioOutputs> source;
    std::shared_ptr<AudioDevices> audio;
    std::shared_ptr<platform::BluetoothDevices> bluetooth;
};

}  // namespace

TEST_F(HeadsetWatch, AHeadsetAppearsWithItsBatteryChangesAndGoesAway) {
    auto watcher = HeadphonesWatcher::make(audio, bluetooth);
    std::vector<std::optional<HeadphoneDevice>> changes;
    std::vector<HeadphoneDevice> connects;
    watcher->onChange = [&](const std::optional<HeadphoneDevice>& d) { changes.push_back(d); };
    watcher->onConnect = [&](const HeadphoneDevice& d) { connects.push_back(d); };
    watcher->start();
    settle();
    EXPECT_TRUE(changes.empty());

    // Another headset with a low battery: its reading must never show for ours.
    addBluetoothDevice("AA:BB:CC:DD:EE:02", "Travel Headset", 10, "bluetooth:v0000p0000d0000");
    addBluetoothDevice(headsetAddress, "Travel Headset", 80, "bluetooth:v004Cp2014d0100");
    ASSERT_TRUE(waitFor([&] { return bluetooth->devices().size() == 2; }));
    loadHeadsetSink();
    ASSERT_TRUE(waitFor([&] { return !connects.empty(); }));
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_TRUE(changes[0]);
    EXPECT_EQ(*changes[0], connects[0]);
    EXPECT_EQ(connects[0].address, headsetAddress);
    EXPECT_EQ(connects[0].main, 0.8);
    EXPECT_EQ(connects[0].kind, HeadphoneKind::airPodsPro);  // by the product id of its modalias
    EXPECT_TRUE(connects[0].isConnected);

    ASSERT_EQ(bluez->call(headsetPath, "org.freedesktop.DBus.Mock.UpdateProperties",
                          {"org.bluez.Battery1", "{'Percentage': <byte 60>}"}),
              0);
    ASSERT_TRUE(waitFor([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes[1]->main, 0.6);
    EXPECT_EQ(connects.size(), 1u);

    ASSERT_EQ(server->pactl({"unload-module", "module-null-sink"}), 0);  // every null sink goes
    ASSERT_EQ(bluez->call("/org/bluez/hci0", "org.bluez.Adapter1.RemoveDevice", {"objectpath '" + std::string(headsetPath) + "'"}), 0);
    // The sink and the BlueZ device leave through two daemons, in either order: one reading
    // of the headset between the two may show before it is gone.
    ASSERT_TRUE(waitFor([&] { return changes.size() >= 3 && !changes.back(); }));
    settle();
    EXPECT_FALSE(changes.back());
    EXPECT_LE(changes.size(), 4u);
    EXPECT_EQ(connects.size(), 1u);
}

TEST_F(HeadsetWatch, AHeadsetPresentAtStartIsShownButNotAnnounced) {
    loadHeadsetSink();
    ASSERT_TRUE(waitFor([&] { return source->snapshot().sinks.size() == 2; }));
    audio->start();
    auto watcher = HeadphonesWatcher::make(audio, bluetooth);
    std::vector<std::optional<HeadphoneDevice>> changes;
    int connects = 0;
    watcher->onChange = [&](const std::optional<HeadphoneDevice>& d) { changes.push_back(d); };
    watcher->onConnect = [&](const HeadphoneDevice&) { ++connects; };
    watcher->start();
    ASSERT_TRUE(waitFor([&] { return !changes.empty(); }));
    settle();
    EXPECT_EQ(connects, 0);
    // Unknown to BlueZ: a device made from the output's name, without levels.
    EXPECT_EQ(changes[0]->name, "Travel Headset");
    EXPECT_FALSE(changes[0]->headphonesLevel());
    EXPECT_EQ(changes[0]->address, "");
}

TEST(HeadphonesWatcher, RefreshesEveryFiveMinutesAndStopsWithTheWatcher) {
    platform::VirtualTime vt;
    auto outputs = std::make_shared<platform::FakeAudioOutputs>();
    platform::AudioSnapshot snap;
    snap.connected = true;
    snap.sinks.push_back({7, "bt", "Buds", {{"device.bus", "bluetooth"}, {"api.bluez5.address", "00:11:22:33:44:55"}}, 0.5, false});
    snap.defaultSinkName = "bt";
    outputs->set(snap);
    auto audio = AudioDevices::make(outputs);
    auto bt = std::make_shared<platform::FakeBluetoothDevices>();
    bt->set({{"/d", "00:11:22:33:44:55", "Buds", "audio-headset", "", true, 40}});
    int changes = 0;
    {
        auto watcher = HeadphonesWatcher::make(audio, bt);
        watcher->onChange = [&](const std::optional<HeadphoneDevice>& d) {
            ++changes;
            EXPECT_EQ(d->main, 0.4);
            EXPECT_EQ(d->kind, HeadphoneKind::earbuds);
        };
        watcher->start();
        vt.runPending();
        EXPECT_EQ(changes, 1);
        vt.advance(299);
        EXPECT_EQ(changes, 1);
        vt.advance(1);
        EXPECT_EQ(changes, 2);
    }
    vt.advance(600);
    EXPECT_EQ(changes, 2);
}

}  // namespace headphoneswatcher_test
