/*
 * These tests feed scripted scroll events to a pager and check when it answers with a page step.
 * Trackpad gestures add up sideways travel and may step once per gesture, while wheel ticks step
 * at once and are then held back by a cooldown. The pager keeps state between events, so each
 * sequence must run in order on one pager and each table case starts with a new one. The last test
 * checks which page a click on the cover leads to, a choice that depends on its three arguments
 * alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Island/SwipePager.h"

namespace swipepager_test {

using namespace tolvin;
using Phase = SwipePager::Phase;
using Dir = std::optional<PageDirection>;

namespace {

// Gestures need 36 units of sideways travel; wheel steps need 0.35 s between them.
SwipePager islandPager() { return SwipePager(36, 0.35); }
SwipePager::Input gesture(Phase phase, double dx, double dy = 0) { return {dx, dy, phase, true, 0}; }
SwipePager::Input wheel(double dx, double dy, double time, bool precise = false) {
    return {dx, dy, Phase::none, precise, time};
}

}  // namespace

TEST(SwipePager, OneStepPerGesture) {
    auto pager = islandPager();
    EXPECT_EQ(pager.feed(gesture(Phase::began, 0)), Dir());
    EXPECT_EQ(pager.feed(gesture(Phase::changed, -30)), Dir());
    EXPECT_EQ(pager.travel(), -30);
    // The travel is now -30 - 10 = -40. Firing also clears it, so travel() reads 0 right after the
    // step.
    EXPECT_EQ(pager.feed(gesture(Phase::changed, -10)), PageDirection::forward);  // crosses 36
    EXPECT_EQ(pager.travel(), 0);
    // Each of these events alone exceeds 36, so only the memory of having fired keeps them from
    // paging again.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(pager.feed(gesture(Phase::changed, -50)), Dir());
    // Coasting changes nothing, not even the travel.
    const double travelled = pager.travelX;
    EXPECT_EQ(pager.feed(gesture(Phase::momentum, -80)), Dir());
    EXPECT_EQ(pager.travelX, travelled);
    EXPECT_EQ(pager.feed(gesture(Phase::ended, 0)), Dir());
    EXPECT_EQ(pager.travelX, 0);
    EXPECT_FALSE(pager.firedThisGesture);
    // A new gesture can step again; a began event that is already far enough fires on its own.
    EXPECT_EQ(pager.feed(gesture(Phase::began, 40)), PageDirection::backward);
}

TEST(SwipePager, GestureFiringTable) {
    struct Case {
        const char* name;
        double dx, dy;
        Dir expected;
    };
    const Case cases[] = {
        {"exactly +36 pages back", 36, 0, PageDirection::backward},
        {"exactly -36 pages forward", -36, 0, PageDirection::forward},
        {"35 is short", 35.9, 0, Dir()},
        {"diagonal 40 across, 27 down", 40, 27, Dir()},  // 1.5 × 27 = 40.5 is not below 40
        {"diagonal 40 across, 26 down", 40, 26, PageDirection::backward},
        {"diagonal upward", -40, -26, PageDirection::forward},
        {"vertical", 0, 100, Dir()},
        {"NaN", std::nan(""), 0, Dir()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pager per case, since leftover travel or a fired gesture would change the next
        // result.
        auto pager = islandPager();
        pager.feed(gesture(Phase::began, 0));
        EXPECT_EQ(pager.feed(gesture(Phase::changed, c.dx, c.dy)), c.expected);
    }
    // A cancelled gesture starts over.
    auto pager = islandPager();
    // Without the reset, 20 + 20 = 40 would pass 36 and the last event would page back.
    pager.feed(gesture(Phase::began, 20));
    pager.feed(gesture(Phase::cancelled, 0));
    EXPECT_EQ(pager.feed(gesture(Phase::changed, 20)), Dir());
}

TEST(SwipePager, WheelTicks) {
    struct Tick {
        double dx, dy, time;
        bool precise;
        Dir expected;
    };
    struct Case {
        const char* name;
        std::vector<Tick> ticks;
    };
    // In the held case the tick at 1.36 comes only 0.16 s after the ignored one at 1.2 but 0.36 s
    // after the step at 1.0, so it fires: the cooldown counts from the last step. Equal deltas,
    // such as 3 and 3, count as vertical.
    const Case cases[] = {
        {"first tick never waits", {{1, 0, 0.0, false, PageDirection::backward}}},
        {"0.2 s apart: one step",
         {{-1, 0, 10.0, false, PageDirection::forward}, {-1, 0, 10.2, false, Dir()}}},
        {"0.35 s apart: two steps",
         {{-1, 0, 0.0, false, PageDirection::forward}, {1, 0, 0.35, false, PageDirection::backward}}},
        {"held ticks do not restart the cooldown",
         {{1, 0, 1.0, false, PageDirection::backward}, {1, 0, 1.2, false, Dir()},
          {1, 0, 1.36, false, PageDirection::backward}}},
        {"dx 0", {{0, 0, 0, false, Dir()}, {0, 3, 0, false, Dir()}}},
        {"vertical wins", {{2, -3, 0, false, Dir()}, {3, 3, 0, false, Dir()}}},
        {"precise outside a gesture", {{5, 0, 0, true, Dir()}}},
        {"NaN delta", {{std::nan(""), 0, 0, false, Dir()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pager = islandPager();
        for (const auto& t : c.ticks) EXPECT_EQ(pager.feed(wheel(t.dx, t.dy, t.time, t.precise)), t.expected);
    }
}

TEST(CoverClicks, Table) {
    using P = IslandPage;
    struct Case {
        bool isBig;
        P page;
        bool lyrics;
        CoverClickAction expected;
    };
    // A compact cover opens the big view on nowPlaying whatever the page. In the big view only
    // nowPlaying with lyrics leads to the lyrics page.
    const Case cases[] = {
        {false, P::nowPlaying, true, CoverClickAction::openBig(P::nowPlaying)},
        {false, P::shelf, false, CoverClickAction::openBig(P::nowPlaying)},
        {true, P::nowPlaying, true, CoverClickAction::showPage(P::lyrics)},
        {true, P::nowPlaying, false, CoverClickAction::showPage(P::nowPlaying)},
        {true, P::lyrics, true, CoverClickAction::showPage(P::nowPlaying)},
        {true, P::shelf, true, CoverClickAction::showPage(P::nowPlaying)},
        {true, P::timer, false, CoverClickAction::showPage(P::nowPlaying)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.page)) + (c.isBig ? " big" : " compact") + (c.lyrics ? " lyrics" : ""));
        EXPECT_EQ(CoverClicks::action(c.isBig, c.page, c.lyrics), c.expected);
    }
}

}  // namespace swipepager_test
