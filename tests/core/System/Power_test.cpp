/*
 * Checks how a power source description becomes a reading, and how a series of readings becomes
 * plugged-in and unplugged events. The first step treats missing, mistyped and out-of-range
 * values; the second depends on the order of the readings, as the detector compares each with the
 * one before.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/System/Power.h"

namespace power_test {

using namespace tolvin;

namespace {

PowerDescription battery(double current, std::optional<double> max, bool ac, bool charging = false) {
    PowerDescription d{{"Type", std::string("InternalBattery")}, {"Current Capacity", current},
                       {"Is Charging", charging}, {"Power Source State", std::string(ac ? "AC Power" : "Battery Power")}};
    // Without a value the key is left out altogether, which tests the default for a missing
    // maximum.
    if (max) d["Max Capacity"] = *max;
    return d;
}

PowerReading reading(bool ac, double level = 0.5, bool charging = false, bool battery = true) {
    return PowerReading{battery, level, charging, ac};
}

}  // namespace

TEST(PowerReading, LevelsAndDefaults) {
    // The level is current divided by maximum, held between 0 and 1, so 150 of 100 gives 1. A
    // missing maximum counts as 100, hence 40 gives 0.4. A maximum of zero or a current value that
    // is not a number gives 0.
    struct Case {
        double current;
        std::optional<double> max;
        double level;
    } cases[] = {{57, 100, 0.57}, {57, 0, 0}, {150, 100, 1}, {-5, 100, 0}, {40, std::nullopt, 0.4}, {NAN, 100, 0}};
    for (const auto& c : cases) {
        auto r = PowerReading::fromDescription(battery(c.current, c.max, false));
        ASSERT_TRUE(r);
        EXPECT_DOUBLE_EQ(r->level, c.level) << c.current;
        EXPECT_TRUE(r->hasBattery);
    }
    // A source that isn't an internal battery, or whose type is missing or no string, gives no
    // reading at all.
    EXPECT_FALSE(PowerReading::fromDescription({{"Type", std::string("UPS")}}));
    EXPECT_FALSE(PowerReading::fromDescription({{"Type", 1.0}}));
    EXPECT_FALSE(PowerReading::fromDescription({}));
    auto odd = battery(50, 100, true);
    odd["Power Source State"] = std::string("Off Line");
    odd["Is Charging"] = 1.0;  // wrong type: default
    // Still gives a reading, but one without a battery. When the key is missing, as in the table
    // above, the battery counts as present.
    odd["Is Present"] = false;
    auto r = PowerReading::fromDescription(odd);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->onExternalPower);
    EXPECT_FALSE(r->isCharging);
    EXPECT_FALSE(r->hasBattery);
}

TEST(ChargingDetector, ReportsOnlyExternalPowerTransitions) {
    ChargingDetector d;
    EXPECT_FALSE(d.feed(reading(true)));                     // first reading: baseline
    EXPECT_EQ(d.feed(reading(false, 0.8)), ChargingEvent::unplugged(0.8));
    // The event carries the level and charging state of the new reading, so a full battery is
    // plugged in without charging.
    EXPECT_EQ(d.feed(reading(true, 1.0, false)), ChargingEvent::pluggedIn(1.0, false));
    EXPECT_FALSE(d.feed(reading(true, 0.9, true)));           // charging starts: no event
    EXPECT_FALSE(d.feed(reading(false, 0.9, false, false)));  // no battery: nothing, but the reference
    // This is an event only because the silent reading before it was remembered as off external
    // power. Had it been skipped, the last known state would still be plugged in.
    EXPECT_EQ(d.feed(reading(true, 0.9, true)), ChargingEvent::pluggedIn(0.9, true));
}

}  // namespace power_test
