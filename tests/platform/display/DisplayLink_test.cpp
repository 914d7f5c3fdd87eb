/*
 * Checks how often a display link ticks and when it stops, with virtual time in place of the real
 * clock, so a second passes in one advance call and tick counts can be compared with the rate.
 * Each link is made for a headless screen of a given refresh rate and reports through its
 * callback. The VirtualTime object is created before the link.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/display/DisplayLink.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"

namespace displaylink_test {

using namespace platform;

namespace {

Screen screenAt(int hz) { return HeadlessWindowServer::makeScreen({0, 0, 1000, 800}, 7, "Panel", hz); }

struct Case {
    int hz;
    float preferred;
    double rate;
};

TEST(DisplayLink, TicksOnTheScreensRefreshGrid) {
    // The rate is the refresh divided by a whole number. On 60 Hz a wish for 24 gives 30 (60 / 2),
    // as 60 / 3 = 20 would fall short; on 120 Hz 24 fits exactly (120 / 5). Zero, NaN and 500 all
    // end at the full refresh rate.
    for (const Case& c : {Case{60, 60, 60}, Case{60, 30, 30}, Case{60, 24, 30}, Case{120, 60, 60}, Case{120, 24, 24},
                          Case{120, 0, 120}, Case{60, 500, 60}, Case{60, NAN, 60}}) {
        VirtualTime vt;
        std::vector<double> stamps;
        std::vector<double> targets;
        auto link = DisplayLink::make(screenAt(c.hz), [&](DisplayLink& l) {
            stamps.push_back(l.timestamp());
            targets.push_back(l.targetTimestamp());
        });
        link->setPreferredFrameRateRange({c.preferred, c.preferred, c.preferred});
        EXPECT_DOUBLE_EQ(link->actualFramesPerSecond(), c.rate) << c.hz << " " << c.preferred;
        vt.advance(1.0);
        EXPECT_NEAR(double(stamps.size()), c.rate, 1.0) << c.hz << " " << c.preferred;
        ASSERT_GE(stamps.size(), 3u);
        EXPECT_NEAR(stamps[2] - stamps[1], 1.0 / c.rate, 1e-6);
        EXPECT_NEAR(targets[1] - stamps[1], 1.0 / c.rate, 1e-6);
        link->invalidate();
    }
}

TEST(DisplayLink, RetunesPausesAndStops) {
    VirtualTime vt;
    int ticks = 0;
    std::shared_ptr<DisplayLink> link;
    link = DisplayLink::make(screenAt(120), [&](DisplayLink& l) {
        if (++ticks == 12) l.setPreferredFrameRateRange({30, 30, 30});  // from inside a tick
    });
    vt.advance(0.1);
    EXPECT_EQ(ticks, 12);
    vt.advance(1.0);
    // The new rate set in the twelfth tick holds from then on: one second at 30 Hz adds 30 ticks.
    EXPECT_NEAR(ticks, 12 + 30, 1);
    link->setPaused(true);
    int paused = ticks;
    vt.advance(0.5);
    EXPECT_EQ(ticks, paused);
    link->setPaused(false);
    vt.advance(0.5);
    EXPECT_NEAR(ticks, paused + 15, 1);
    // Expiry at the end shows that an invalidated link is kept alive by nobody but its owner.
    std::weak_ptr<DisplayLink> weak = link;
    link->invalidate();
    link.reset();
    int stopped = ticks;
    vt.advance(0.5);
    EXPECT_EQ(ticks, stopped);
    EXPECT_TRUE(weak.expired());
}

}  // namespace

}  // namespace displaylink_test
