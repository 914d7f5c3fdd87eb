/*
 * Checks a real clock, a hand-moved virtual clock and the scope object that swaps the virtual one
 * in. The real clock's readings can't be predicted, so they are held only to order and to five
 * seconds of the wall clock; the virtual one is held to exact sums of what the test told it. The
 * VirtualTime tests work on the shared main run loop, so each relies on the scope's end putting
 * the real clock back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/runtime/Clock.h"
#include "platform/runtime/VirtualTime.h"

namespace clocktest {

using namespace platform;

namespace {

TEST(SystemClock, ReadingsMoveForwardAndAgreeWithTheWallClock) {
    auto c = systemClock();
    EXPECT_FALSE(c->isVirtual());
    double u1 = c->uptime(), m1 = c->mediaTime();
    // Taken after u1, so c1 >= u1 holds even on a machine that has never slept.
    double c1 = c->continuous();
    EXPECT_GE(c1, u1);  // boot time includes the time spent asleep
    EXPECT_GE(c->continuous(), c1);
    EXPECT_GE(c->uptime(), u1);
    EXPECT_GE(c->mediaTime(), m1);
    EXPECT_NEAR(c->now().secondsSince1970, Date::now().secondsSince1970, 5.0);
}

TEST(VirtualClock, AdvanceSleepAndDateChangesMoveTheRightReadings) {
    VirtualClock c;
    EXPECT_DOUBLE_EQ(c.now().secondsSince1970, VirtualClock::defaultStartDate);
    double c0 = c.continuous(), u0 = c.uptime();
    c.advance(1.5);
    EXPECT_NEAR(c.continuous() - c0, 1.5, 1e-9);
    EXPECT_NEAR(c.uptime() - u0, 1.5, 1e-9);
    EXPECT_DOUBLE_EQ(c.now().secondsSince1970, VirtualClock::defaultStartDate + 1.5);
    // A system sleep counts for boot time and the date (1.5 + 60 = 61.5) but not for uptime or
    // media time, which stay at 1.5.
    c.sleepSystem(60);
    EXPECT_NEAR(c.continuous() - c0, 61.5, 1e-9);
    EXPECT_NEAR(c.uptime() - u0, 1.5, 1e-9);
    EXPECT_NEAR(c.mediaTime() - u0, 1.5, 1e-9);
    EXPECT_DOUBLE_EQ(c.now().secondsSince1970, VirtualClock::defaultStartDate + 61.5);
    c.setDate(Date{1000});
    EXPECT_DOUBLE_EQ(c.now().secondsSince1970, 1000);
    EXPECT_NEAR(c.continuous() - c0, 61.5, 1e-9);
    // A negative, NaN or negative infinite step must leave every reading as it was.
    for (double bad : {-1.0, std::nan(""), -std::numeric_limits<double>::infinity()}) c.advance(bad);
    EXPECT_NEAR(c.continuous() - c0, 61.5, 1e-9);
    c.setDate(Date{std::nan("")});
    EXPECT_DOUBLE_EQ(c.now().secondsSince1970, 1000);
}

TEST(VirtualClock, SecondsToNanosecondsIsSafeForAnyInput) {
    struct Case {
        double seconds;
        std::int64_t ns;
    };
    // Negative and NaN inputs give 0; 1e300 s exceeds what 64 bits can count in nanoseconds (about
    // 9.2e18), so it ends at the same limit as infinity.
    const Case cases[] = {
        {0, 0},
        {-3, 0},
        {std::nan(""), 0},
        {0.1, 100'000'000},
        {0.7, 700'000'000},
        {1e-9, 1},
        {std::numeric_limits<double>::infinity(), detail::neverNanoseconds},
        {1e300, detail::neverNanoseconds},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::secondsToNanoseconds(c.seconds), c.ns) << c.seconds;
}

TEST(VirtualTime, InstallsItsClockAsTheCurrentOneAndRestoresIt) {
    EXPECT_FALSE(currentClock()->isVirtual());
    {
        VirtualTime vt(Date{2000000000});
        EXPECT_TRUE(currentClock()->isVirtual());
        EXPECT_TRUE(RunLoop::main().isVirtual());
        EXPECT_DOUBLE_EQ(currentClock()->now().secondsSince1970, 2000000000);
        vt.advance(2);
        EXPECT_DOUBLE_EQ(vt.date().secondsSince1970, 2000000002);
        EXPECT_DOUBLE_EQ(RunLoop::main().now(), vt.now());
    }
    EXPECT_FALSE(currentClock()->isVirtual());
    EXPECT_FALSE(RunLoop::main().isVirtual());
}

TEST(VirtualTime, TimersScheduledBeforeItKeepTheirRemainingDelay) {
    int fired = 0;
    // Added while the real clock is still current: its 5 s must carry over, so 4.9 virtual seconds
    // leave it waiting and 5.1 fire it.
    auto t = RunLoop::main().addTimer(5.0, false, [&] { ++fired; });
    VirtualTime vt;
    vt.advance(4.9);
    EXPECT_EQ(fired, 0);
    vt.advance(0.2);
    EXPECT_EQ(fired, 1);
}

}  // namespace

}  // namespace clocktest
