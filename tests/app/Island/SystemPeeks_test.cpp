// System peeks from the watchers over fake sources: Do Not Disturb, the battery and Bluetooth
// outputs.
#include <gtest/gtest.h>

#include "IslandFixture.h"
#include "app/Island/SystemPeeks.h"
#include "platform/bluetooth/BluetoothDevices.h"
#include "platform/focus/DoNotDisturb.h"
#include "platform/power/Battery.h"
#include "support/doubles/FakeBatteryMonitor.h"
#include "support/doubles/FakeBluetoothDevices.h"
#include "support/doubles/FakeNotificationInhibition.h"

namespace systempeeks_test {

using namespace tolvin;

namespace {

// Puts fake sources for Do Not Disturb, the battery and Bluetooth under the watchers and
// SystemPeeks, on the virtual clock. A test changes a fake, runs the pending work and reads the
// peek or the queue from the island. SetUp leaves every source quiet and every switch on. The
// peeks are built separately by makePeeks, so a test can turn a switch off before the watchers
// start.
class Peeks : public tolvin::testing::IslandFixture {
protected:
    std::shared_ptr<platform::FakeNotificationInhibition> dnd = std::make_shared<platform::FakeNotificationInhibition>();
    std::shared_ptr<platform::FakeBatteryMonitor> battery = std::make_shared<platform::FakeBatteryMonitor>();
    std::shared_ptr<platform::FakeBluetoothDevices> bluetooth = std::make_shared<platform::FakeBluetoothDevices>();
    std::shared_ptr<SystemPeeks> peeks;

    // The base goes first because features, island and outputs come from it.
    void SetUp() override {
        IslandFixture::SetUp();
        // A peek needs both its feature here and its own appearance setting below. PeekSwitches
        // turns off one or the other and expects silence either way.
        for (const auto* id : {&FeatureCatalog::focusPeek, &FeatureCatalog::chargingPeek, &FeatureCatalog::airpods})
            features->setEnabled(*id, true);
        island->appearance().setShowFocusPeek(true);
        island->appearance().setShowChargingPeek(true);
        island->appearance().setShowAirPodsPeek(true);
        dnd->value = false;
        // The baseline is 50 percent, neither charging nor on external power, so a later plug-in
        // is a real change.
        battery->status = platform::BatteryStatus{true, 50, false, false};
        platform::AudioSnapshot s;
        s.connected = true;
        // The only sink is an internal speaker, so nothing counts as headphones until connectBuds
        // adds some.
        s.sinks = {{1, "speakers", "Speakers", {{"device.form_factor", "internal"}}, 0.5, false}};
        s.defaultSinkName = "speakers";
        outputs->set(s);
        island->start();
    }
    // Call this once, after any switch has been changed. The last step drains the work queued by
    // starting, so the baseline is dealt with before a test changes a source.
    void makePeeks() {
        SystemPeeks::Watchers w;
        FocusWatcher::Options options;
        options.executable = "/nonexistent/gsettings";  // only the notification server answers
        options.inhibition = dnd;
        w.focus = FocusWatcher::make(options);
        w.power = PowerWatcher::make(battery);
        w.headphones = HeadphonesWatcher::make(audio, bluetooth);
        peeks = SystemPeeks::make(island, features, w);
        island->systemPeeks = peeks;
        peeks->start();
        vt.runPending();
    }
    // Publishes the same buds twice, first as a Bluetooth device with a battery level and then as
    // an audio sink. Both records carry the same name and address, and the peek needs both sides:
    // the connection and the level.
    void connectBuds(std::optional<int> battery = 40) {
        platform::BluetoothDevice d;
        d.path = "/org/bluez/hci0/dev_AA";
        d.address = "AA:BB:CC:DD:EE:01";
        d.name = "Travel Buds";
        d.icon = "audio-headset";
        d.connected = true;
        d.battery = battery;
        bluetooth->set({d});
        // Starts from the current snapshot so the speakers stay listed and stay the default sink.
        // The buds therefore raise their peek by being connected, not by becoming the default.
        auto s = outputs->current;
        s.sinks.push_back({2, "bluez_output.AA", "Travel Buds",
                           {{"device.bus", "bluetooth"}, {"api.bluez5.address", "AA:BB:CC:DD:EE:01"}}, 0.5, false});
        outputs->set(s);
        vt.runPending();
    }
    // Lets the visible peek run out. A test calls this between two changes so that a peek seen
    // afterwards can only come from the second one.
    void expire() {
        vt.advance(5);
        ASSERT_FALSE(island->peek());
    }
};

TEST_F(Peeks, FocusOnAndOffNameTheLastModeSeenOn) {
    makePeeks();
    dnd->set(true);
    vt.runPending();
    ASSERT_TRUE(island->peek());
    EXPECT_EQ(island->peek()->kind, PeekKind::focus);
    EXPECT_EQ(island->peek()->title, "Do Not Disturb");
    EXPECT_EQ(island->peek()->subtitle, "On");
    // Focus has no amount to show, unlike charging and headphones, whose level is a fraction.
    EXPECT_FALSE(island->peek()->level);
    expire();
    dnd->set(false);
    vt.runPending();
    ASSERT_TRUE(island->peek());
    EXPECT_EQ(island->peek()->subtitle, "Off");
    // The fake only says on or off, so the mode is the default one, and its symbol is still there
    // once focus is off.
    EXPECT_EQ(island->peek()->symbol, FocusMode{FocusMode::defaultIdentifier}.symbol());
}

// Walks through three power states. Charging at 80 percent gives a level of 80 / 100 = 0.8, going
// back to battery gives no peek, and 100 percent on power without charging gives a peek with
// another title and symbol.
TEST_F(Peeks, PluggingInRaisesAChargingPeekAndUnpluggingNone) {
    makePeeks();
    battery->set(platform::BatteryStatus{true, 80, true, true});
    vt.runPending();
    ASSERT_TRUE(island->peek());
    EXPECT_EQ(island->peek()->title, "Charging");
    EXPECT_EQ(island->peek()->symbol, "bolt.fill");
    EXPECT_DOUBLE_EQ(*island->peek()->level, 0.8);
    expire();
    // The percentage stays at 80, so the only change is losing power, which must stay silent.
    battery->set(platform::BatteryStatus{true, 80, false, false});
    vt.runPending();
    EXPECT_FALSE(island->peek());
    battery->set(platform::BatteryStatus{true, 100, false, true});  // full, on power
    vt.runPending();
    ASSERT_TRUE(island->peek());
    EXPECT_EQ(island->peek()->title, "On power");
    EXPECT_EQ(island->peek()->symbol, "powerplug.fill");
}

TEST_F(Peeks, HeadphonesConnectingRaiseAPeekAndFeedTheWing) {
    makePeeks();
    connectBuds(40);
    ASSERT_TRUE(island->peek());
    EXPECT_EQ(island->peek()->kind, PeekKind::airpods);
    EXPECT_EQ(island->peek()->title, "Travel Buds");
    EXPECT_EQ(island->peek()->subtitle, "Connected");
    // The 40 percent given to connectBuds arrives as 40 / 100 = 0.4, which shows that the
    // Bluetooth battery was joined to the audio sink.
    EXPECT_DOUBLE_EQ(*island->peek()->level, 0.4);
    ASSERT_TRUE(island->appearance().headphones());
    EXPECT_EQ(island->appearance().headphones()->name, "Travel Buds");
    // The wing shows the headphones once wings are active and headphones is the chosen idle wing.
    island->appearance().setWingsActive(true);
    island->appearance().setIdleWing(IdleWing::headphones);
    EXPECT_EQ(island->appearance().wing(), IdleWing::headphones);
}

// Each row switches one thing off, then every source fires once.
struct Settings {
    // The table of cases is built before any fixture exists, so its lambdas capture nothing and
    // get the fixture's objects through these references.
    IslandController& island;
    FeatureRegistry& features;
    Preferences& preferences;
};
struct SwitchCase {
    const char* name;
    // Runs before makePeeks, so the watchers start with the switch already off.
    std::function<void(const Settings&)> off;
    std::optional<PeekKind> silenced;  // none: every kind
};

class PeekSwitches : public Peeks, public ::testing::WithParamInterface<SwitchCase> {
protected:
    // Looks at the waiting peeks as well as the visible one, because several sources fire close
    // together and only one peek is current at a time.
    bool raised(PeekKind kind) const {
        const auto& q = island->peekQueue();
        if (q.current() && q.current()->kind == kind) return true;
        for (const auto& p : q.pending())
            if (p.kind == kind) return true;
        return false;
    }
};

TEST_P(PeekSwitches, EachSwitchTurnsItsPeekOff) {
    const auto& c = GetParam();
    c.off(Settings{*island, *features, *preferences});
    makePeeks();
    // Taken before any source fires. If the number is unchanged at the end, no peek was created at
    // all, which is stronger than finding none in the queue.
    const auto id = island->nextPeekID();
    // Highest priority first, so no peek pre-empts another and each one raised stays visible.
    dnd->set(true);
    connectBuds();
    battery->set(platform::BatteryStatus{true, 60, true, true});
    vt.runPending();
    // With charging silenced, focus and headphones are expected and charging is not. With no kind
    // named, the first half of the condition is false, so none of the three is expected.
    for (auto kind : {PeekKind::focus, PeekKind::charging, PeekKind::airpods})
        EXPECT_EQ(raised(kind), c.silenced && *c.silenced != kind) << rawValue(kind);
    if (!c.silenced) {
        EXPECT_EQ(island->nextPeekID(), id);
    }
    // The wing follows the headphones whether or not they raise a peek.
    EXPECT_TRUE(island->appearance().headphones());
}

INSTANTIATE_TEST_SUITE_P(
    Switches, PeekSwitches,
    ::testing::Values(
        SwitchCase{"focusSetting", [](const Settings& t) { t.island.appearance().setShowFocusPeek(false); }, PeekKind::focus},
        SwitchCase{"chargingSetting", [](const Settings& t) { t.island.appearance().setShowChargingPeek(false); },
                   PeekKind::charging},
        SwitchCase{"headphonesSetting", [](const Settings& t) { t.island.appearance().setShowAirPodsPeek(false); },
                   PeekKind::airpods},
        SwitchCase{"focusFeature", [](const Settings& t) { t.features.setEnabled(FeatureCatalog::focusPeek, false); },
                   PeekKind::focus},
        SwitchCase{"chargingFeature", [](const Settings& t) { t.features.setEnabled(FeatureCatalog::chargingPeek, false); },
                   PeekKind::charging},
        SwitchCase{"headphonesFeatureWithWings",
                   [](const Settings& t) {
                       t.features.setEnabled(FeatureCatalog::airpods, false);
                       // The wings stay on in this row, so the headphones must still reach the
                       // appearance while their peek is silent.
                       t.features.setEnabled(FeatureCatalog::idleWings, true);
                   },
                   PeekKind::airpods},
        SwitchCase{"peeksPreference", [](const Settings& t) { t.preferences.setShowPeeks(false); }, std::nullopt},
        SwitchCase{"peeksFeature", [](const Settings& t) { t.features.setEnabled(FeatureCatalog::peeks, false); },
                   std::nullopt}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace systempeeks_test
