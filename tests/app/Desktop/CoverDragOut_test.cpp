/*
 * Checks on a virtual clock that a cover click is refused during a drag and shortly after its
 * release, and that the shared object starts idle with no drop handler.
 */
#include <gtest/gtest.h>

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
    // Time is counted from endedAt: 0.34 s after the release still refuses and 0.36 s accepts, so
    // the limit lies between.
    time.advance(0.34);
    EXPECT_FALSE(drag.acceptsCoverClick(now()));
    time.advance(0.02);
    EXPECT_TRUE(drag.acceptsCoverClick(now()));
}

}  // namespace coverdragout_test
