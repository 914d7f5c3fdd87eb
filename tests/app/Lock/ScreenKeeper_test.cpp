#include <gtest/gtest.h>

#include "app/Lock/ScreenKeeper.h"
#include "platform/runtime/VirtualTime.h"
#include "support/doubles/FakePowerAssertions.h"
#include "support/doubles/FakePowerSources.h"

namespace screenkeeper_test {

using namespace tolvin;
using platform::FakePowerAssertions;
using platform::FakePowerSources;

namespace {

struct KeeperFixture : ::testing::Test {
    platform::VirtualTime vt;
    std::shared_ptr<FakePowerAssertions> assertions = std::make_shared<FakePowerAssertions>();
    std::shared_ptr<FakePowerSources> power = std::make_shared<FakePowerSources>();
    std::shared_ptr<ScreenKeeper> keeper =
        ScreenKeeper::make(ScreenKeeper::lyricsStageReason, assertions, power, vt.sharedClock());
    platform::Date now() { return vt.date(); }
};

using ScreenKeeperTest = KeeperFixture;

TEST_F(ScreenKeeperTest, DecisionTable) {
    struct Case {
        const char* name;
        platform::PowerSnapshot power;
        bool onStage, playing;
        std::optional<double> pausedAgo;
        bool holds;
    };
    const Case cases[] = {
        {"off stage while playing", FakePowerSources::mains(), false, true, std::nullopt, false},
        {"playing on battery at 0.2", FakePowerSources::battery(0.2), true, true, std::nullopt, true},
        {"playing on battery at 0.19", FakePowerSources::battery(0.19), true, true, std::nullopt, false},
        {"mains at 0.05", FakePowerSources::mains(0.05), true, true, std::nullopt, true},
        {"no power information", platform::PowerSnapshot{}, true, true, std::nullopt, true},
        {"paused, no pause time", FakePowerSources::mains(), true, false, std::nullopt, false},
        {"paused 119 s ago", FakePowerSources::mains(), true, false, 119.0, true},
        {"paused 200 s ago", FakePowerSources::mains(), true, false, 200.0, false},
        {"paused 120 s ago", FakePowerSources::mains(), true, false, 120.0, false},
    };
    for (const auto& c : cases) {
        power->snapshot = c.power;
        std::optional<platform::Date> since;
        if (c.pausedAgo) since = now() - *c.pausedAgo;
        keeper->update(c.onStage, c.playing, since);
        EXPECT_EQ(keeper->isHolding(), c.holds) << c.name;
        EXPECT_EQ(keeper->hasBatteryCheck(), c.holds) << c.name;
        EXPECT_EQ(keeper->hasPendingDeadline(), c.holds && c.pausedAgo.has_value()) << c.name;
        EXPECT_EQ(assertions->held.size(), c.holds ? 1u : 0u) << c.name;
        keeper->update(false, false, std::nullopt);
    }
    EXPECT_EQ(assertions->created, 4);
    EXPECT_EQ(assertions->held.size(), 0u);
}

TEST_F(ScreenKeeperTest, GraceRecheckReleasesAfterThePause) {
    power->snapshot = FakePowerSources::mains();
    keeper->update(true, false, now() - 119);
    ASSERT_TRUE(keeper->isHolding());
    EXPECT_EQ(assertions->held.begin()->second, "Vantor is showing the lyrics stage");
    vt.advance(1.0);
    EXPECT_TRUE(keeper->isHolding());
    vt.advance(0.06);  // 1.05 s after the update
    EXPECT_FALSE(keeper->isHolding());
    EXPECT_FALSE(keeper->hasBatteryCheck());

    // New inputs meanwhile win: playing again keeps it held past the old deadline.
    keeper->update(true, false, now() - 110);
    keeper->update(true, true, std::nullopt);
    vt.advance(20);
    EXPECT_TRUE(keeper->isHolding());
    EXPECT_EQ(assertions->created, 2);
}

TEST_F(ScreenKeeperTest, BatteryCheckEndsTheHoldWhenChargeDrops) {
    power->snapshot = FakePowerSources::battery(0.5);
    keeper->update(true, true, std::nullopt);
    keeper->update(true, true, std::nullopt);  // already holding: no second assertion
    EXPECT_EQ(assertions->created, 1);
    power->snapshot = FakePowerSources::battery(0.1);
    vt.advance(59);
    EXPECT_TRUE(keeper->isHolding());
    vt.advance(12);  // the check may run up to 10 s late
    EXPECT_FALSE(keeper->isHolding());
}

TEST_F(ScreenKeeperTest, RefusalAndRelease) {
    keeper->release();  // released already: nothing
    EXPECT_EQ(assertions->released, 0);
    assertions->refuse = true;
    power->snapshot = FakePowerSources::mains();
    keeper->update(true, true, std::nullopt);
    EXPECT_FALSE(keeper->isHolding());
    EXPECT_FALSE(keeper->hasBatteryCheck());
    assertions->refuse = false;
    keeper->update(true, true, std::nullopt);
    EXPECT_TRUE(keeper->isHolding());
    keeper->release();
    EXPECT_FALSE(keeper->isHolding());
    EXPECT_EQ(assertions->released, 1);

    // A keeper that goes away lets go, and its pending re-check does nothing.
    keeper->update(true, false, now() - 100);
    keeper.reset();
    EXPECT_TRUE(assertions->held.empty());
    EXPECT_NO_THROW(vt.advance(30));
}

TEST(ScreenKeeperPower, ReadsTheSources) {
    FakePowerSources none;
    auto p = ScreenKeeper::power(none);
    EXPECT_FALSE(p.onBattery);
    EXPECT_FALSE(p.charge);
    none.snapshot = FakePowerSources::battery(0.42);
    p = ScreenKeeper::power(none);
    EXPECT_TRUE(p.onBattery);
    EXPECT_DOUBLE_EQ(*p.charge, 0.42);
}

}  // namespace

}  // namespace screenkeeper_test
