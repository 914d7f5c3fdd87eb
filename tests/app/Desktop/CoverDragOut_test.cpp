#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/Desktop/CoverDragOut.h"
#include "platform/runtime/VirtualTime.h"

namespace coverdragout_test {

using namespace tolvin;

TEST(CoverDragOut, StartsIdleWithNoDropTaker) {
    const auto& shared = CoverDragOut::shared();
    EXPECT_EQ(&shared, &CoverDragOut::shared());
    EXPECT_FALSE(shared.isDragging.peek());
    EXPECT_EQ(shared.endedAt.peek(), 0);
    EXPECT_FALSE(shared.onDrop);
    EXPECT_FALSE(shared.islandFrame);
}

TEST(CoverDragOut, ReleasingADragIsNoClick) {
    platform::VirtualTime time;
    auto now = [] { return platform::currentClock()->mediaTime(); };
    CoverDragOut drag;
    EXPECT_TRUE(drag.acceptsCoverClick(now()));

    drag.isDragging.set(true);
    EXPECT_FALSE(drag.acceptsCoverClick(now()));
    time.advance(5);
    EXPECT_FALSE(drag.acceptsCoverClick(now()));

    drag.isDragging.set(false);
    drag.endedAt.set(now());
    time.advance(0.34);
    EXPECT_FALSE(drag.acceptsCoverClick(now()));
    time.advance(0.02);
    EXPECT_TRUE(drag.acceptsCoverClick(now()));
}

TEST(CoverDragOut, FinishHandsTheLastPlaceToTheDesktopOnlyAwayFromTheIslandAndTheOrigin) {
    platform::VirtualTime time;
    struct Case {
        const char* name;
        bool hook;
        Point to;
        bool dropped;
    } cases[] = {
        {"far out on the desktop", true, {400, 300}, true},
        {"back over the island", true, {110, 890}, false},
        {"within 40 points of the origin", true, {130, 800}, false},
        {"no desktop to take it", false, {400, 300}, false},
    };
    for (const auto& c : cases) {
        CoverDragOut drag;
        drag.islandFrame = [] { return Rect(0, 850, 300, 50); };
        std::vector<Point> drops;
        if (c.hook) drag.onDrop = [&](Point p) { return drops.push_back(p), true; };
        EXPECT_FALSE(drag.finish()) << "nothing in progress";
        EXPECT_EQ(drag.endedAt.peek(), 0);

        drag.begin(nullptr, 300);
        EXPECT_TRUE(drag.isDragging.peek());
        EXPECT_EQ(drag.ghostSide(), 120);  // clamped to 72 … 120
        drag.move({100, 800});
        drag.move({NAN, 5});  // a bad reading changes nothing
        drag.move(c.to);
        time.advance(1);
        EXPECT_EQ(drag.finish(), c.dropped) << c.name;
        EXPECT_FALSE(drag.isDragging.peek());
        EXPECT_EQ(drag.endedAt.peek(), platform::currentClock()->mediaTime());
        EXPECT_EQ(drops.size(), c.dropped ? 1u : 0u) << c.name;
        if (c.dropped) {
            EXPECT_EQ(drops[0], c.to);
        }
    }
}

}  // namespace coverdragout_test
