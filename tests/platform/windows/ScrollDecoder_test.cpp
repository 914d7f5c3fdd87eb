// Smooth scrolling: recorded XInput2 valuator motions through the decoder, then to views.
#include <gtest/gtest.h>

#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/ScrollDecoder.h"

namespace scrolldecoder_test {

using namespace platform;
using namespace platform::ui;

namespace {
// A two-finger swipe up on a touchpad as XInput2 reported it (valuator 3 vertical, increment 15;
// valuator 2 horizontal), then a pause: time in seconds, absolute values.
struct Recorded {
    double time;
    std::map<int, double> values;
};
const std::vector<Recorded> swipe = {
    {0.000, {{2, 0}, {3, 1000}}},  // first report: where the valuators start
    {0.012, {{3, 1003}}},
    {0.024, {{3, 1009}}},
    {0.036, {{2, 1.5}, {3, 1021}}},
    {0.048, {{3, 1036}}},
};
}  // namespace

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

TEST(ScrollDecoding, DecodedSwipesReachAScrollViewAndAPager) {
    VirtualTime vt;
    auto server = std::make_shared<HeadlessWindowServer>();
    server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1000, 800}, 1));
    WindowServer::install(server);
    std::vector<EventPhase> pagerPhases;
    auto w = server->makeWindow({100, 100, 300, 200}, {StyleMask::nonactivatingPanel, true, ""});
    w->setContentHost(std::make_shared<ViewHost>([] {
        std::vector<View> rows;
        for (int i = 0; i < 30; ++i) rows.push_back(Text("Row").frame(Frame{.height = 20}).accessibilityIdentifier("row" + std::to_string(i)));
        return HStack(0, {ScrollView(VStack(0, rows)).frame(150, 200), ColorView(Color::gray()).frame(150, 200)});
    }));
    w->setEventHandler([&](const Event& e) {
        if (e.type == EventType::scrollWheel && e.locationInWindow.x > 150) pagerPhases.push_back(e.phase);
    });
    w->orderFront();
    server->activate();
    ScrollDecoder d;
    d.setValuators({{3, 15, false}});
    // The recorded swipe, forward (values growing) or back.
    auto feed = [&](Point at, bool back) {
        server->movePointer(at);
        for (const auto& r : swipe) {
            std::map<int, double> values;
            for (auto [k, v] : r.values) values[k] = back ? -v : v;
            if (auto e = d.motion(values, r.time))
                server->scroll(e->scrollingDeltaX, e->scrollingDeltaY, e->phase, e->momentumPhase, true);
        }
        if (auto e = d.tick(1)) server->scroll(0, 0, e->phase, e->momentumPhase, true);
        d.reset();
    };
    auto offset = [&] { return w->contentHost()->find("row0")->frame.minY(); };
    double start = offset();
    feed({150, 200}, false);
    double afterForward = offset();
    feed({150, 200}, true);
    EXPECT_TRUE(afterForward != start || offset() != afterForward) << "the scroll view never moved";
    feed({350, 200}, false);
    EXPECT_EQ(pagerPhases, (std::vector<EventPhase>{EventPhase::began, EventPhase::changed, EventPhase::changed,
                                                     EventPhase::changed, EventPhase::ended}));
    WindowServer::install(nullptr);
}

}  // namespace scrolldecoder_test
