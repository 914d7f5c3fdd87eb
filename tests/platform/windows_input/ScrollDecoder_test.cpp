// Smooth scrolling: recorded XInput2 valuator motions through the decoder.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/windows/ScrollDecoder.h"
#include "platform/windows_input/RecordedSwipe.h"

namespace scrolldecoder_test {

using namespace platform;
using platform::test::swipe;

TEST(ScrollDecoding, ValuatorsBecomePreciseDeltasWithPhasesByTheGapRule) {
    ScrollDecoder d;
    d.setValuators({{2, 15, true}, {3, 15, false}});
    std::vector<Event> out;
    for (const auto& r : swipe)
        if (auto e = d.motion(r.values, r.time)) out.push_back(*e);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].phase, EventPhase::began);
    EXPECT_EQ(out[1].phase, EventPhase::changed);
    EXPECT_EQ(out[3].phase, EventPhase::changed);
    EXPECT_DOUBLE_EQ(out[0].scrollingDeltaY, -2);   // 3 / 15 notches of 10 points, toward the end
    EXPECT_DOUBLE_EQ(out[2].scrollingDeltaY, -8);
    EXPECT_DOUBLE_EQ(out[2].scrollingDeltaX, -1);
    for (const auto& e : out) {
        EXPECT_TRUE(e.hasPreciseScrollingDeltas);
        EXPECT_EQ(e.momentumPhase, EventPhase::none);
    }
    // The gap: nothing before 80 ms have passed, then one `ended`, then nothing.
    EXPECT_FALSE(d.tick(0.048 + 0.07));
    EXPECT_DOUBLE_EQ(*d.due(), 0.048 + ScrollDecoder::kGestureGap);
    auto ended = d.tick(0.048 + 0.09);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->phase, EventPhase::ended);
    EXPECT_EQ(ended->scrollingDeltaY, 0);
    EXPECT_FALSE(d.tick(1));
    // The next movement after the pause begins a new gesture.
    auto again = d.motion({{3, 1051}}, 0.5);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->phase, EventPhase::began);
    // Junk from a device (NaN, no increment) makes nothing.
    ScrollDecoder junk;
    junk.setValuators({{0, 0, false}, {1, 15, false}});
    EXPECT_FALSE(junk.motion({{0, 1}, {1, std::nan("")}}, 0));
    EXPECT_FALSE(junk.motion({{0, 5}, {1, 3}}, 0.01));
}

}  // namespace scrolldecoder_test
