/*
 * Builds a small copy of the kernel's power supply folder in a temporary directory and checks the
 * snapshots that SysfsPowerSources reads from it. The tests rewrite single attribute files between
 * reads, so each snapshot must reflect the files as they are at that moment. Change notices are
 * driven by virtual time, which makes polling exact and instant. The last test covers the
 * display-sleep assertions, with a fake and with the unavailable back end.
 */
#include <gtest/gtest.h>

#include "platform/power/PowerAssertion.h"
#include "platform/power/PowerSources.h"
#include "platform/runtime/VirtualTime.h"
#include "support/TempDir.h"
#include "support/doubles/FakePowerAssertions.h"

namespace powersources_test {

using namespace platform;
using testsupport::TempDir;

namespace {

struct Sysfs {
    // Must stay ahead of sources, whose paths are built from it.
    TempDir dir;
    SysfsPowerSources sources{dir / "supply", dir / "platform_profile"};
    // Writes just the attributes given; those from earlier calls stay. After a first call with
    // type and online, passing online alone still leaves a Mains supply.
    void supply(const std::string& name, std::map<std::string, std::string> attrs) {
        for (auto& [k, v] : attrs) dir.write("supply/" + name + "/" + k, v + "\n");
    }
};

TEST(SysfsPowerSources, MainsBatteryAndNothing) {
    Sysfs fs;
    PowerSnapshot none = fs.sources.read();
    EXPECT_FALSE(none.providingType);
    EXPECT_FALSE(none.onBattery());
    EXPECT_FALSE(none.charge());

    fs.supply("AC", {{"type", "Mains"}, {"online", "1"}});
    fs.supply("BAT0", {{"type", "Battery"}, {"present", "1"}, {"status", "Charging"}, {"capacity", "55"}});
    PowerSnapshot plugged = fs.sources.read();
    EXPECT_EQ(plugged.providingType, acPowerType);
    ASSERT_TRUE(plugged.charge());
    EXPECT_DOUBLE_EQ(*plugged.charge(), 0.55);

    fs.supply("AC", {{"online", "0"}});
    fs.supply("BAT0", {{"status", "Discharging"}});
    EXPECT_TRUE(fs.sources.read().onBattery());

    // A desktop with only a mains supply is never on battery.
    Sysfs desk;
    desk.supply("ACAD", {{"type", "Mains"}, {"online", "0"}});
    EXPECT_EQ(desk.sources.read().providingType, acPowerType);
    EXPECT_FALSE(desk.sources.read().charge());
}

TEST(SysfsPowerSources, OddFilesAreIgnoredNotTrusted) {
    Sysfs fs;
    // The capacity is not a number, so the charge comes from the energy pair: 30000 / 60000 = 0.5.
    fs.supply("BAT1", {{"type", "Battery"}, {"capacity", "abc"}, {"energy_now", "30000"}, {"energy_full", "60000"}});
    EXPECT_DOUBLE_EQ(*fs.sources.read().charge(), 0.5);
    // Now neither route works: 250 is no valid percentage, and the energy values are negative and
    // zero.
    fs.supply("BAT1", {{"capacity", "250"}, {"energy_now", "-5"}, {"energy_full", "0"}, {"charge_now", "x"}});
    EXPECT_FALSE(fs.sources.read().charge());
    fs.supply("BAT1", {{"present", "0"}});
    EXPECT_FALSE(fs.sources.read().providingType);  // an absent battery is no supply
    fs.dir.write("supply/BAT2/type", std::string(100000, 'B'));
    EXPECT_NO_THROW(fs.sources.read());
    EXPECT_FALSE(fs.sources.read().lowPowerMode);
    fs.dir.write("platform_profile", "low-power\n");
    EXPECT_TRUE(fs.sources.read().lowPowerMode);
}

TEST(SysfsPowerSources, ObserversHearChangesOnTheNextPoll) {
    VirtualTime vt;
    auto fs = std::make_shared<Sysfs>();
    // observe() needs a shared owner for its timer.
    auto sources = std::make_shared<SysfsPowerSources>(fs->dir / "supply", fs->dir / "platform_profile");
    fs->supply("AC", {{"type", "Mains"}, {"online", "1"}});
    fs->supply("BAT0", {{"type", "Battery"}, {"capacity", "80"}});
    int calls = 0;
    auto token = sources->observe([&] { ++calls; });
    // One step past the interval makes a poll due. Nothing has changed, so the observer is not
    // called.
    vt.advance(SysfsPowerSources::pollInterval + 1);
    EXPECT_EQ(calls, 0);
    fs->supply("AC", {{"online", "0"}});
    vt.advance(SysfsPowerSources::pollInterval + 1);
    EXPECT_EQ(calls, 1);
    token.cancel();
    fs->supply("AC", {{"online", "1"}});
    vt.advance(SysfsPowerSources::pollInterval + 1);
    EXPECT_EQ(calls, 1);
}

TEST(PowerAssertions, FakeAndUnavailable) {
    FakePowerAssertions fake;
    auto id = fake.preventDisplaySleep("Vantor is showing the lyrics stage");
    ASSERT_TRUE(id);
    EXPECT_NE(*id, 0u);
    fake.release(*id);
    // Releasing the same id again must not count, so released stays at 1.
    fake.release(*id);
    EXPECT_EQ(fake.released, 1);
    fake.refuse = true;
    EXPECT_FALSE(fake.preventDisplaySleep("x"));
    EXPECT_FALSE(PowerAssertions::unavailable()->preventDisplaySleep("x"));
}

}  // namespace

}  // namespace powersources_test
