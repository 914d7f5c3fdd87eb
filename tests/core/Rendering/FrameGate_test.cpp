/*
 * Covers the timing helpers behind frame drawing: whether another drawable may be requested,
 * whether a layer is due for a refresh, and how a list of frame times is summed up. Times are
 * passed in as literal seconds, so no clock is involved and the order of the calls within a test
 * is what builds up the state being checked.
 */
#include <gtest/gtest.h>

#include "core/Rendering/DrawableGate.h"
#include "core/Rendering/FrameTimeline.h"
#include "core/Rendering/LayerRefresh.h"

namespace framegate_test {

using namespace tolvin;

TEST(DrawableGate, KeepsOneDrawableInReserve) {
    DrawableGate g;
    EXPECT_TRUE(g.mayAsk(0.0, 3));
    g.asked(0.0, 0.001, true);
    EXPECT_TRUE(g.mayAsk(0.01, 3));
    g.asked(0.01, 0.001, true);
    // Two of three are out, and the last one is held back until shown gives one back.
    EXPECT_FALSE(g.mayAsk(0.02, 3));
    g.shown(0.03);
    EXPECT_EQ(g.waiting(), 1);
    EXPECT_TRUE(g.mayAsk(0.04, 3));

    // With one or two drawables a single request is still allowed, otherwise nothing could ever be
    // drawn.
    for (int n : {1, 2}) {
        DrawableGate small;
        EXPECT_TRUE(small.mayAsk(0, n));
        small.asked(0, 0.001, true);
        EXPECT_FALSE(small.mayAsk(0.01, n)) << n;
    }
}

TEST(DrawableGate, SlowRequestsMakeItCautious) {
    DrawableGate g;
    g.asked(10.0, 0.005, true);
    EXPECT_FALSE(g.isCautious(10.01));
    g.shown(10.02);
    g.asked(10.5, 0.005, true);  // second slow one within a second
    // Caution ends two seconds after the slow request finished: 10.5 + 0.005 + 2 = 12.505.
    EXPECT_TRUE(g.isCautious(12.504));
    EXPECT_FALSE(g.isCautious(12.506));
    EXPECT_FALSE(g.mayAsk(11.0, 3));  // one outstanding and cautious

    DrawableGate h;
    h.asked(1.0, 0.009, false);  // over budget on its own; no drawable: nothing outstanding
    EXPECT_TRUE(h.isCautious(2.5));
    EXPECT_EQ(h.waiting(), 0);
    EXPECT_TRUE(h.mayAsk(1.1, 3));
}

TEST(DrawableGate, LostPresentationsRecover) {
    DrawableGate g;
    g.asked(5.0, 0.001, true);
    g.asked(5.01, 0.001, true);
    EXPECT_FALSE(g.mayAsk(5.9, 3));
    // By now no request has been made for over a second, so mayAsk itself clears the count. The
    // late shown below must not take it under zero.
    EXPECT_TRUE(g.mayAsk(6.1, 3));
    EXPECT_EQ(g.waiting(), 0);
    g.shown(6.2);
    EXPECT_EQ(g.waiting(), 0);
}

TEST(LayerRefresh, DueAtThreeQuartersOfThePeriod) {
    LayerRefresh r(10);
    EXPECT_TRUE(r.isDue(0));
    r.refreshed(1.0);
    // Ten a second is a period of 0.1, of which three quarters is 0.075: a gap of 0.07 is too
    // short and 0.08 is enough.
    EXPECT_FALSE(r.isDue(1.07));
    EXPECT_TRUE(r.isDue(1.08));
    EXPECT_TRUE(r.isDue(0.5));  // the clock went back
    r.invalidate();
    EXPECT_TRUE(r.isDue(1.01));
    LayerRefresh zero(0);
    zero.refreshed(1);
    EXPECT_TRUE(zero.isDue(1));
    LayerRefresh a(10), b(10);
    EXPECT_EQ(a, b);
    a.refreshed(1);
    EXPECT_NE(a, b);
}

TEST(FrameTimeline, SummarisesGapsHitchesAndPauses) {
    FrameTimeline t({0, 1.0 / 60, 2.0 / 60, 0.1, 1.2}, 1.0 / 60, 0.5);
    EXPECT_EQ(t.frames, 5);
    EXPECT_EQ(t.pauses, 1);
    EXPECT_NEAR(t.longestPause, 1100, 1e-6);
    EXPECT_EQ(t.hitches, 1);
    ASSERT_EQ(t.hitchList.size(), 1u);
    EXPECT_NEAR(t.hitchList[0].at, 0.1, 1e-12);
    // The pause splits the run: 0 to 0.1 holds six intervals, so seven frames, and the frame after
    // the pause makes eight.
    EXPECT_EQ(t.expectedFrames, 8);
    EXPECT_NEAR(t.max, 66.67, 0.01);
    EXPECT_EQ(t.line().rfind("frames=5 expected=8 hitches=1 pauses=1 ", 0), 0u);
    EXPECT_NE(t.line().find("longest_pause=1100"), std::string::npos);

    FrameTimeline shuffled({1.2, 0.1, 0, 2.0 / 60, 1.0 / 60}, 1.0 / 60, 0.5);
    EXPECT_EQ(shuffled, t);

    FrameTimeline one({3.0}, 1.0 / 60, 0.5);
    EXPECT_EQ(one.frames, 1);
    EXPECT_EQ(one.expectedFrames, 1);
    EXPECT_EQ(one.max, 0);
}

TEST(FrameTimeline, HitchListStopsAt400) {
    std::vector<double> times;
    // 402 times give 401 gaps of 50 ms; the counter goes on after the list is full.
    for (int i = 0; i <= 401; ++i) times.push_back(i * 0.05);
    FrameTimeline t(times, 1.0 / 60, 0.5);
    EXPECT_EQ(t.hitches, 401);
    EXPECT_EQ(t.hitchList.size(), 400u);
}

TEST(FrameTimeline, Percentiles) {
    EXPECT_EQ(FrameTimeline::percentile({}, 0.5), 0);
    // Takes a value from the list without interpolating: half of four is rank 2, and a fraction of
    // 0 still gives the first.
    EXPECT_EQ(FrameTimeline::percentile({1, 2, 3, 4}, 0.5), 2);
    EXPECT_EQ(FrameTimeline::percentile({1, 2, 3, 4}, 0.99), 4);
    EXPECT_EQ(FrameTimeline::percentile({1, 2, 3, 4}, 0), 1);
    EXPECT_TRUE(FrameTimeline::isHitch(0.0246, 1.0 / 60));
    EXPECT_FALSE(FrameTimeline::isHitch(0.0240, 1.0 / 60));
}

}  // namespace framegate_test
