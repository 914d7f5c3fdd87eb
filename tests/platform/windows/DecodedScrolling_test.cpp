// Smooth scrolling: a recorded XInput2 swipe through the decoder, then to views in a window.
#include <gtest/gtest.h>

#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/ScrollDecoder.h"
#include "platform/windows_input/RecordedSwipe.h"

namespace decodedscrolling_test {

using namespace platform;
using namespace platform::ui;
using platform::test::swipe;

TEST(ScrollDecoding, DecodedSwipesReachAScrollViewAndAPager) {
    VirtualTime vt;
    auto server = std::make_shared<HeadlessWindowServer>();
    server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1000, 800}, 1));
    WindowServer::install(server);
    // Filled by the window's event handler, so it has to be declared before the window that writes
    // to it.
    std::vector<EventPhase> pagerPhases;
    auto w = server->makeWindow({100, 100, 300, 200}, {StyleMask::nonactivatingPanel, true, ""});
    // Thirty rows of 20 points make 600 points of content in a 200-point scroll view, which leaves
    // 400 points to scroll.
    w->setContentHost(std::make_shared<ViewHost>([] {
        std::vector<View> rows;
        for (int i = 0; i < 30; ++i) rows.push_back(Text("Row").frame(Frame{.height = 20}).accessibilityIdentifier("row" + std::to_string(i)));
        return HStack(0, {ScrollView(VStack(0, rows)).frame(150, 200), ColorView(Color::gray()).frame(150, 200)});
    }));
    // The two halves of the window meet at x 150, so only scrolls over the right half are
    // recorded. The pointer at screen x 350 is at 250 in the window and counts; at screen x 150 it
    // is at 50 and does not.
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
        // An event from this last tick is sent with zero deltas, so it carries phases but no
        // movement. The reset then keeps one swipe's state out of the next.
        if (auto e = d.tick(1)) server->scroll(0, 0, e->phase, e->momentumPhase, true);
        d.reset();
    };
    auto offset = [&] { return w->contentHost()->find("row0")->frame.minY(); };
    double start = offset();
    feed({150, 200}, false);
    double afterForward = offset();
    feed({150, 200}, true);
    // The list starts at its top, where one of the two directions may have nowhere to go. Either
    // swipe moving it is enough.
    EXPECT_TRUE(afterForward != start || offset() != afterForward) << "the scroll view never moved";
    feed({350, 200}, false);
    EXPECT_EQ(pagerPhases, (std::vector<EventPhase>{EventPhase::began, EventPhase::changed, EventPhase::changed,
                                                     EventPhase::changed, EventPhase::ended}));
    WindowServer::install(nullptr);
}

}  // namespace decodedscrolling_test
