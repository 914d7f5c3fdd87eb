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

// Replies from the daemons arrive through the main run loop, so waiting has to run that loop; a
// plain sleep would never see them. The result is false when the time runs out first.
bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
    return platform::RunLoop::main().runUntil(condition, seconds);
}

// Gives unwanted callbacks time to arrive before a test asserts that there were none.
void settle() { platform::RunLoop::main().runFor(0.3); }

constexpr const char* headsetAddress = "AA:BB:CC:DD:EE:01";
// The object path BlueZ derives from headsetAddress, with underscores for colons. The two
// constants have to change together.
constexpr const char* headsetPath = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01";

// Starts the daemons first, then the clients that talk to them. The watcher itself is left to each
// test, because whether the headset comes before or after start() is what the tests differ in.
class HeadsetWatch : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed assertion here leaves SetUp early with the remaining members null;
        // GoogleTest then does not run the test body.
        if (!testsupport::onPath("pulseaudio") || !testsupport::onPath("gdbus") ||
            !std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock"))
            GTEST_SKIP() << "pulseaudio, gdbus or python3-dbusmock is not installed";
        // The server begins with one built-in output, so a sink count of 2 later means that the
        // headset has been added.
        server = std::make_unique<testsupport::PulseAudioServer>(std::vector<testsupport::PulseAudioServer::Sink>{
            {"speakers", "Speakers", {{"device.form_factor", "internal"}}}});
        ASSERT_TRUE(server->ok());
        bus = std::make_unique<testsupport::PrivateSessionBus>(testsupport::PrivateSessionBus::Kind::system);
        ASSERT_TRUE(bus->ok());
        bluez = std::make_unique<testsupport::DbusMock>(bus->address(), "bluez5", "org.bluez");
        ASSERT_TRUE(bluez->ok());
        ASSERT_EQ(bluez->call("/", "org.bluez.Mock.AddAdapter", {"hci0", "computer"}), 0);
        source = platform::AudioOutputs::pulse(server->server());
        // The client connects asynchronously. Waiting for the first sink ensures that the tests
        // begin with a source that has already had its answer.
        ASSERT_TRUE(waitFor([&] { return source->snapshot().sinks.size() == 1; }));
        audio = AudioDevices::make(source);
        bluetooth = platform::BluetoothDevices::bluez(bus->address());
        ASSERT_TRUE(bluetooth);
    }

    // A device with a battery, the way BlueZ adds Battery1 once the headset reports one.
    void addBluetoothDevice(const std::string& address, const std::string& name, int battery, const std::string& modalias) {
        // A failed assertion in this helper returns from the helper only; the calling test carries
        // on with its next line.
        ASSERT_EQ(bluez->call("/", "org.bluez.Mock.AddDevice", {"hci0", address, name}), 0);
        std::string path = "/org/bluez/hci0/dev_" + address;
        for (auto& c : path)
            if (c == ':') c = '_';
        // AddDevice takes just adapter, address and name, so the icon and modalias are set
        // afterwards. The values are written as GVariant text, where <...> wraps a variant.
        ASSERT_EQ(bluez->call(path, "org.freedesktop.DBus.Mock.UpdateProperties",
                              {"org.bluez.Device1", "{'Icon': <'audio-headset'>, 'Modalias': <'" + modalias + "'>}"}),
                  0);
        ASSERT_EQ(bluez->call("/", "org.bluez.Mock.ConnectDevice", {"hci0", address}), 0);
        const std::string batteryProps = "{'Percentage': <byte " + std::to_string(battery) + ">}";
        ASSERT_EQ(bluez->call(path, "org.freedesktop.DBus.Mock.AddProperties", {"org.bluez.Battery1", batteryProps}), 0);
        // The battery is a new interface on an object that already exists, which ObjectManager
        // clients learn of through InterfacesAdded. The signal repeats the properties just added,
        // so a client that reads the signal and one that queries the object see the same
        // percentage.
        ASSERT_EQ(bluez->call("/", "org.freedesktop.DBus.Mock.EmitSignal",
                              {"org.freedesktop.DBus.ObjectManager", "InterfacesAdded", "oa{sa{sv}}",
                               "[<objectpath '" + path + "'>, <{'org.bluez.Battery1': " + batteryProps + "}>]"}),
                  0);
    }

    void loadHeadsetSink() {
        // The bus property marks this null sink as Bluetooth, and the address ties it to the BlueZ
        // device. The description contains a space, hence the single quotes inside the
        // double-quoted list.
        ASSERT_EQ(server->pactl({"load-module", "module-null-sink", "sink_name=headset",
                                 std::string("sink_properties=\"device.description='Travel Headset' device.bus=bluetooth "
                                             "api.bluez5.address=") + headsetAddress + "\""}),
                  0);
    }

    // Members are destroyed in reverse order, so the fixture lets go of its clients before the bus
    // and the sound server they are connected to.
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
    // With only built-in speakers present the watcher stays silent; it does not report an initial
    // "no headset".
    EXPECT_TRUE(changes.empty());

    // Another headset with a low battery: its reading must never show for ours.
    addBluetoothDevice("AA:BB:CC:DD:EE:02", "Travel Headset", 10, "bluetooth:v0000p0000d0000");
    addBluetoothDevice(headsetAddress, "Travel Headset", 80, "bluetooth:v004Cp2014d0100");
    // Both devices are known before the sink exists. They share a name, so only the address can
    // pick the right battery.
    ASSERT_TRUE(waitFor([&] { return bluetooth->devices().size() == 2; }));
    loadHeadsetSink();
    ASSERT_TRUE(waitFor([&] { return !connects.empty(); }));
    // One arrival gives one change and one connect, both carrying the same device.
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_TRUE(changes[0]);
    EXPECT_EQ(*changes[0], connects[0]);
    EXPECT_EQ(connects[0].address, headsetAddress);
    // Percentages become fractions: 80 gives 0.8, while a mix-up with the other headset would give
    // 0.1.
    EXPECT_EQ(connects[0].main, 0.8);
    EXPECT_EQ(connects[0].kind, HeadphoneKind::airPodsPro);  // by the product id of its modalias
    EXPECT_TRUE(connects[0].isConnected);

    ASSERT_EQ(bluez->call(headsetPath, "org.freedesktop.DBus.Mock.UpdateProperties",
                          {"org.bluez.Battery1", "{'Percentage': <byte 60>}"}),
              0);
    // A new battery level is a change but not a new connection, so the connect count stays at 1.
    ASSERT_TRUE(waitFor([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes[1]->main, 0.6);
    EXPECT_EQ(connects.size(), 1u);

    ASSERT_EQ(server->pactl({"unload-module", "module-null-sink"}), 0);  // every null sink goes
    // The method takes an object path, and the type prefix keeps the argument from being parsed as
    // a plain string.
    ASSERT_EQ(bluez->call("/org/bluez/hci0", "org.bluez.Adapter1.RemoveDevice", {"objectpath '" + std::string(headsetPath) + "'"}), 0);
    // The sink and the BlueZ device leave through two daemons, in either order: one reading
    // of the headset between the two may show before it is gone.
    ASSERT_TRUE(waitFor([&] { return changes.size() >= 3 && !changes.back(); }));
    settle();
    EXPECT_FALSE(changes.back());
    // Two changes so far, at most one reading between the two removals, and the final empty one.
    EXPECT_LE(changes.size(), 4u);
    EXPECT_EQ(connects.size(), 1u);
}

TEST_F(HeadsetWatch, AHeadsetPresentAtStartIsShownButNotAnnounced) {
    loadHeadsetSink();
    ASSERT_TRUE(waitFor([&] { return source->snapshot().sinks.size() == 2; }));
    // Started ahead of the watcher only in this test; elsewhere starting the watcher is enough.
    audio->start();
    auto watcher = HeadphonesWatcher::make(audio, bluetooth);
    std::vector<std::optional<HeadphoneDevice>> changes;
    int connects = 0;
    watcher->onChange = [&](const std::optional<HeadphoneDevice>& d) { changes.push_back(d); };
    watcher->onConnect = [&](const HeadphoneDevice&) { ++connects; };
    watcher->start();
    ASSERT_TRUE(waitFor([&] { return !changes.empty(); }));
    // The change has arrived by now; this leaves time for a connect that should not follow it.
    settle();
    EXPECT_EQ(connects, 0);
    // Unknown to BlueZ: a device made from the output's name, without levels.
    EXPECT_EQ(changes[0]->name, "Travel Headset");
    EXPECT_FALSE(changes[0]->headphonesLevel());
    // The sink does carry an address, but it is not copied into a device that was made from the
    // output alone.
    EXPECT_EQ(changes[0]->address, "");
}

TEST(HeadphonesWatcher, RefreshesEveryFiveMinutesAndStopsWithTheWatcher) {
    platform::VirtualTime vt;
    auto outputs = std::make_shared<platform::FakeAudioOutputs>();
    platform::AudioSnapshot snap;
    snap.connected = true;
    // The address equals that of the fake Bluetooth device below, which is how the sink gets its
    // battery level of 40.
    snap.sinks.push_back({7, "bt", "Buds", {{"device.bus", "bluetooth"}, {"api.bluez5.address", "00:11:22:33:44:55"}}, 0.5, false});
    snap.defaultSinkName = "bt";
    outputs->set(snap);
    auto audio = AudioDevices::make(outputs);
    auto bt = std::make_shared<platform::FakeBluetoothDevices>();
    bt->set({{"/d", "00:11:22:33:44:55", "Buds", "audio-headset", "", true, 40}});
    int changes = 0;
    {
        // The inner scope destroys the watcher while the clock, the audio and the Bluetooth fakes
        // live on, so a refresh loop that outlived it would still be counted.
        auto watcher = HeadphonesWatcher::make(audio, bt);
        watcher->onChange = [&](const std::optional<HeadphoneDevice>& d) {
            ++changes;
            EXPECT_EQ(d->main, 0.4);
            EXPECT_EQ(d->kind, HeadphoneKind::earbuds);
        };
        watcher->start();
        vt.runPending();
        EXPECT_EQ(changes, 1);
        // 299 s is one second short of the interval, and the next advance reaches exactly 300 s.
        // The refresh reports again although the reading is the same.
        vt.advance(299);
        EXPECT_EQ(changes, 1);
        vt.advance(1);
        EXPECT_EQ(changes, 2);
    }
    // Time for two more refreshes, had the loop not ended with the watcher.
    vt.advance(600);
    EXPECT_EQ(changes, 2);
}

namespace {

// The index is a parameter of its own so that the same headset can come back under another number.
platform::AudioSink btSink(std::uint32_t index, const std::string& name, const std::string& description,
                           const std::string& address) {
    return {index, name, description, {{"device.bus", "bluetooth"}, {"api.bluez5.address", address}}, 0.5, false};
}

// Puts the speakers first and names them as default, so a headset is found by its presence in the
// list and not by being the default output. An empty argument still means a connected server,
// unlike a default-constructed snapshot.
platform::AudioSnapshot answer(std::vector<platform::AudioSink> sinks) {
    sinks.insert(sinks.begin(), {1, "speakers", "Speakers", {{"device.form_factor", "internal"}}, 0.5, false});
    return {true, std::move(sinks), "speakers"};
}

}  // namespace

// Started before the sound server's first answer, and through restarts of the server, the
// watcher announces only a headset that really arrived while it was connected.
TEST(HeadphonesWatcher, NeitherTheFirstAnswerNorAServerRestartAnnouncesAHeadset) {
    platform::VirtualTime vt;
    auto outputs = std::make_shared<platform::FakeAudioOutputs>();
    auto audio = AudioDevices::make(outputs);
    auto bt = std::make_shared<platform::FakeBluetoothDevices>();
    bt->set({{"/a", "00:11:22:33:44:55", "Buds", "audio-headset", "", true, 40},
             {"/b", "00:11:22:33:44:66", "Other Buds", "audio-headset", "", true, 70}});
    auto watcher = HeadphonesWatcher::make(audio, bt);
    std::vector<std::string> changes;  // the name, or "none"
    std::vector<std::string> connects;
    watcher->onChange = [&](const std::optional<HeadphoneDevice>& d) { changes.push_back(d ? d->name : "none"); };
    watcher->onConnect = [&](const HeadphoneDevice& d) { connects.push_back(d.name); };
    watcher->start();
    // No snapshot has been set yet, so the watcher is already running when the first answer comes.
    vt.runPending();

    const auto buds = btSink(7, "bt-a", "Buds", "00:11:22:33:44:55");
    const auto other = btSink(8, "bt-b", "Other Buds", "00:11:22:33:44:66");
    // Both expected lists hold everything reported since the start, not just what the step adds,
    // so the steps depend on their order.
    struct Step {
        const char* what;
        std::vector<platform::AudioSnapshot> readings;  // delivered together, before the watcher looks
        std::vector<std::string> changesAfter, connectsAfter;
    };
    // Only the index differs from buds. A watcher that told headsets apart by index would announce
    // this one as new.
    auto renumbered = buds;
    renumbered.index = 12;
    const platform::AudioSnapshot away{};
    // Losing the server keeps the last headset shown and reports no "none". The first answer after
    // a loss sets a new baseline: it may change what is shown, even from "none" to "Buds", but
    // announces nothing. Only "Other Buds" appears between two connected readings, so it is the
    // one connect in the whole run.
    const Step steps[] = {
        {"first answer with a headset", {answer({buds})}, {"Buds"}, {}},
        {"server gone", {away}, {"Buds"}, {}},
        {"back, the headset under a new index", {answer({renumbered})}, {"Buds"}, {}},
        {"gone and back before the watcher looks", {away, answer({buds})}, {"Buds"}, {}},
        {"a headset arrives", {answer({buds, other})}, {"Buds", "Other Buds"}, {"Other Buds"}},
        {"back without the one shown", {away, answer({buds})}, {"Buds", "Other Buds", "Buds"}, {"Other Buds"}},
        {"back without any headset", {away, answer({})}, {"Buds", "Other Buds", "Buds", "none"}, {"Other Buds"}},
        {"back with one again", {away, answer({buds})}, {"Buds", "Other Buds", "Buds", "none", "Buds"}, {"Other Buds"}},
    };
    for (const auto& step : steps) {
        // The loop does not run between readings, so the outputs already hold the last one when
        // the watcher looks. It still has to know that the server was away in between: in the
        // final step, going from no headset to Buds would otherwise pass for an arrival.
        for (const auto& reading : step.readings) outputs->set(reading);
        vt.runPending();
        EXPECT_EQ(changes, step.changesAfter) << step.what;
        EXPECT_EQ(connects, step.connectsAfter) << step.what;
    }
    // While the server is away the refresh goes on without it, and shows nothing new.
    outputs->set(away);
    // Two refreshes fall due here. With a server present each would report again, as the
    // five-minute test shows; without one the count stays at the five of the last step.
    vt.advance(HeadphonesWatcher::refreshInterval * 2);
    EXPECT_EQ(changes.size(), 5u);
}

// A headset already there when the app starts, and still there after the sound server restarts,
// is shown but never announced; one that arrives afterwards is.
TEST(HeadphonesWatcherLife, AHeadsetAlreadyThereIsNotAnnouncedAtLaunchOrAfterAServerRestart) {
    if (!testsupport::onPath("pulseaudio") || !testsupport::onPath("pactl")) GTEST_SKIP() << "pulseaudio is not installed";
    platform::VirtualTime vt;  // the client's quick tries and the refresh loop wait on it
    // The headset is part of the server's own set-up, so it is there again after start() without
    // being loaded by hand.
    testsupport::PulseAudioServer server(
        {{"speakers", "Speakers", {{"device.form_factor", "internal"}}},
         {"headset", "Travel Headset", {{"device.bus", "bluetooth"}, {"api.bluez5.address", headsetAddress}}}});
    ASSERT_TRUE(server.ok());
    auto source = platform::AudioOutputs::pulse(server.server());
    auto audio = AudioDevices::make(source);
    // Without a Bluetooth source the devices come from the outputs alone, so this test needs no
    // bus.
    auto watcher = HeadphonesWatcher::make(audio, nullptr);
    std::vector<std::string> changes, connects;
    watcher->onChange = [&](const std::optional<HeadphoneDevice>& d) { changes.push_back(d ? d->name : "none"); };
    watcher->onConnect = [&](const HeadphoneDevice& d) { connects.push_back(d.name); };
    // Guards the case under test: the first answer has to come after the watcher starts.
    ASSERT_FALSE(source->snapshot().connected);
    watcher->start();
    ASSERT_TRUE(waitFor([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, std::vector<std::string>{"Travel Headset"});
    EXPECT_TRUE(connects.empty());

    server.stop();
    // The loss has to be noticed before the restart. Otherwise the wait for two outputs below
    // could be met by the old list, and the reconnection would go untested.
    ASSERT_TRUE(waitFor([&] { return !audio->isConnected.peek(); }));
    ASSERT_TRUE(server.start());
    vt.advance(2);  // the socket brings the try; a quick one follows should that come too soon
    ASSERT_TRUE(waitFor([&] { return audio->outputs.peek().size() == 2; }));
    // Runs what the new outputs queued on the virtual clock; without it the checks below could
    // pass before the watcher had looked.
    vt.runPending();
    EXPECT_EQ(changes, std::vector<std::string>{"Travel Headset"});
    EXPECT_TRUE(connects.empty());

    // This sink has no address, so the Bluetooth bus property is enough for an arrival to be
    // announced.
    ASSERT_EQ(server.pactl({"load-module", "module-null-sink", "sink_name=buds",
                            "sink_properties=\"device.description='Buds' device.bus=bluetooth\""}),
              0);
    ASSERT_TRUE(waitFor([&] { return !connects.empty(); }));
    // The whole list is compared, so a late announcement of the first headset would fail here too.
    EXPECT_EQ(connects, std::vector<std::string>{"Buds"});
}

}  // namespace headphoneswatcher_test
