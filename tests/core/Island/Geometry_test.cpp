#include <gtest/gtest.h>

#include <cmath>

#include "core/Island/IslandHeader.h"
#include "core/Island/IslandModel.h"
#include "core/Island/Notch.h"

namespace geometry_test {

using namespace tolvin;
using Kind = IslandMode::Kind;

namespace {

// A notch that the screen really has, with its measured size.
NotchSpec physical(double w, double h) { return {{w, h}, true}; }
// A drawn notch has a fixed width, so the height is the one thing that varies.
NotchSpec drawn(double h) { return {{NotchSpec::syntheticWidth, h}, false}; }

const Rect screen(0, 0, 1512, 982);  // top edge at 982, mid-x 756

}  // namespace

// A real notch is what the two top areas leave free: 1512 - 656 - 656 = 200 wide and as high as
// the safe area, 32. If one of these inputs is missing, zero or NaN, or the areas leave no gap,
// the notch is drawn at the height of the menu bar. A menu bar height that is zero, negative or
// NaN gives 32 instead.
TEST(NotchSpec, ResolveFromScreenMeasurements) {
    struct Case {
        const char* name;
        double width, safeTop;
        std::optional<double> left, right;
        double menuBar;
        NotchSpec expected;
    };
    // The NaN rows matter because comparisons such as `<= 0` are false for NaN; a guard written
    // that way would let it through into the size.
    const Case cases[] = {
        {"camera housing", 1512, 32, 656, 656, 37, physical(200, 32)},
        {"no top-left area", 1512, 32, std::nullopt, 656, 24, drawn(24)},
        {"no top-right area", 1512, 32, 656, std::nullopt, 24, drawn(24)},
        {"no safe area", 1512, 0, 656, 656, 24, drawn(24)},
        {"areas fill the width", 1512, 32, 756, 756, 24, drawn(24)},
        {"menu bar takes no room", 1920, 0, std::nullopt, std::nullopt, 0, drawn(32)},
        {"negative menu bar", 1920, 0, std::nullopt, std::nullopt, -3, drawn(32)},
        {"NaN safe area", 1512, std::nan(""), 656, 656, 24, drawn(24)},
        {"NaN width", std::nan(""), 32, 656, 656, 24, drawn(24)},
        {"NaN menu bar", 1920, 0, std::nullopt, std::nullopt, std::nan(""), drawn(32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotchSpec::resolve(c.width, c.safeTop, c.left, c.right, c.menuBar), c.expected);
    }
}

// The menu bar height is the gap between the tops of the frame and the visible frame. On the
// second screen that is 1240 - 1216 = 24, and the screen's offset must cancel out.
TEST(NotchSpec, FromAScreenDescription) {
    ScreenInfo notched;
    notched.frame = Rect(0, 0, 1512, 982);
    notched.visibleFrame = Rect(0, 0, 1512, 945);
    notched.safeAreaTop = 32;
    notched.auxiliaryTopLeftArea = Rect(0, 950, 656, 32);
    notched.auxiliaryTopRightArea = Rect(856, 950, 656, 32);
    // The menu bar here would be 982 - 945 = 37 high, but a real notch takes its height from the
    // safe area.
    EXPECT_EQ(notchSpec(notched), physical(200, 32));

    // A second screen to the right, its menu bar 24 points tall.
    ScreenInfo plain;
    plain.frame = Rect(1512, -200, 2560, 1440);
    plain.visibleFrame = Rect(1512, -200, 2560, 1416);
    EXPECT_EQ(notchSpec(plain), drawn(24));
    // With equal frames the menu bar takes no room, so the fallback height of 32 applies.
    plain.visibleFrame = plain.frame;
    EXPECT_EQ(notchSpec(plain), drawn(32));
}

// The order is open, HUD, peek, live, closed. The big flag counts while the island is open and is
// ignored otherwise, as the closed result in the last of these checks shows.
TEST(IslandMode, PriorityPicksOneMode) {
    const HUDEvent hud(HUDKind::volume, 0.5, false);
    const Peek peek(0, PeekKind::track, "Song", "Artist", "music.note");
    const std::optional<HUDEvent> noHUD;
    const std::optional<Peek> noPeek;
    auto page = IslandPage::shelf;

    EXPECT_EQ(IslandMode::resolve(true, page, hud, true, false, peek), IslandMode::open(page));
    EXPECT_EQ(IslandMode::resolve(true, page, hud, true, true, peek), IslandMode::big(page));
    EXPECT_EQ(IslandMode::resolve(false, page, hud, true, true, peek), IslandMode::hud(hud));
    EXPECT_EQ(IslandMode::resolve(false, page, noHUD, true, true, peek), IslandMode::peek(peek));
    EXPECT_EQ(IslandMode::resolve(false, page, noHUD, true, true, noPeek), IslandMode::live());
    EXPECT_EQ(IslandMode::resolve(false, page, noHUD, false, true, noPeek), IslandMode::closed());

    // The bare-kind form follows the same priority.
    for (int bits = 0; bits < 32; ++bits) {
        // Five flags give 32 combinations, one bit each, so the two forms of the priority are
        // compared over their whole input and cannot drift apart unnoticed.
        bool open = bits & 1, hasHUD = bits & 2, live = bits & 4, big = bits & 8, hasPeek = bits & 16;
        auto mode = IslandMode::resolve(open, page, hasHUD ? std::optional(hud) : noHUD, live, big,
                                        hasPeek ? std::optional(peek) : noPeek);
        EXPECT_EQ(mode.kind(), IslandMode::resolveKind(open, hasHUD, live, big, hasPeek)) << bits;
        EXPECT_EQ(mode.isOpen(), open);
    }
}

// Two peeks with the same text but different ids are different modes, so showing the same track
// again counts as a change. Open and big differ even on the same page.
TEST(IslandMode, EqualityComparesPayloads) {
    Peek a(1, PeekKind::track, "Song", "Artist", "music.note");
    Peek b = a;
    b.id = 2;
    EXPECT_NE(IslandMode::peek(a), IslandMode::peek(b));
    EXPECT_NE(IslandMode::open(IslandPage::shelf), IslandMode::open(IslandPage::lyrics));
    EXPECT_NE(IslandMode::open(IslandPage::shelf), IslandMode::big(IslandPage::shelf));
    EXPECT_NE(IslandMode::hud(HUDEvent(HUDKind::volume, 0.5, false)),
              IslandMode::hud(HUDEvent(HUDKind::volume, 0.5, true)));
    EXPECT_EQ(IslandMode(), IslandMode::closed());
    EXPECT_EQ(IslandMode::big(IslandPage::timer).page(), IslandPage::timer);
    EXPECT_FALSE(IslandMode::live().page());
}

TEST(HUDEvent, LevelIsClamped) {
    EXPECT_EQ(HUDEvent(HUDKind::volume, 1.4, false).level, 1);
    EXPECT_EQ(HUDEvent(HUDKind::volume, -0.2, true).level, 0);
    EXPECT_EQ(HUDEvent(HUDKind::brightness, 0.25, false).level, 0.25);
    // NaN needs its own handling: std::clamp compares with `<`, which is false for NaN, and would
    // hand it back.
    EXPECT_EQ(HUDEvent(HUDKind::volume, std::nan(""), false).level, 0);
}

// Page counts below one are treated as one. An item is 30 wide up to four pages and 26 from five
// on; the switcher adds 2 between items and 4 around them, so five pages give 5 * 26 + 4 * 2 + 4 =
// 142. The ear is the switcher plus 28 but at least 158, a limit that four pages meet exactly (130
// + 28).
TEST(IslandHeader, WidthsByPageCount) {
    struct Row {
        int pages;
        double item, switcher, ear;
    };
    const Row rows[] = {{-3, 30, 34, 158}, {0, 30, 34, 158},  {1, 30, 34, 158},  {2, 30, 66, 158},
                        {3, 30, 98, 158},  {4, 30, 130, 158}, {5, 26, 142, 170}, {6, 26, 170, 198},
                        {7, 26, 198, 226}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pages);
        EXPECT_EQ(IslandHeader::itemWidth(r.pages), r.item);
        EXPECT_EQ(IslandHeader::switcherWidth(r.pages), r.switcher);
        EXPECT_EQ(IslandHeader::earWidth(r.pages), r.ear);
    }
    // The header is 4 higher than the notch but at least 38: 32 + 4 stays below that limit, while
    // 38 + 4 gives 42.
    EXPECT_EQ(IslandHeader::height(physical(200, 32)), 38);
    EXPECT_EQ(IslandHeader::height(physical(300, 38)), 42);
    EXPECT_EQ(IslandHeader::height(drawn(24)), 38);
}

TEST(IslandLayout, GeometryOfEveryModeForSeveralNotches) {
    struct Row {
        const char* name;
        NotchSpec notch;
        int pages;
        Kind kind;
        double width, height, top, bottom;
    };
    // Widths include the top value on both sides: closed is 200 + 2 * 6 = 212, and live adds two
    // ears of 40 to reach 292. Open with six pages is 200 + 2 * 198 + 28 = 624; with three pages
    // the same sum is 544, and the lower limit of 548 applies. A closed island on a drawn notch
    // has no height, since there is no hardware to cover.
    const Row rows[] = {
        {"200x32 closed", physical(200, 32), 3, Kind::closed, 212, 32, 6, 10},
        {"200x32 live", physical(200, 32), 3, Kind::live, 292, 32, 6, 12},
        {"200x32 hud", physical(200, 32), 3, Kind::hud, 368, 32, 6, 12},
        {"200x32 peek", physical(200, 32), 3, Kind::peek, 404, 62, 6, 16},
        {"200x32 open", physical(200, 32), 3, Kind::open, 548, 170, 14, 28},
        {"200x32 big", physical(200, 32), 3, Kind::big, 788, 330, 14, 32},
        {"200x32 open, 6 pages", physical(200, 32), 6, Kind::open, 624, 170, 14, 28},
        {"200x32 big, 6 pages", physical(200, 32), 6, Kind::big, 788, 330, 14, 32},
        {"200x32 open, 0 pages", physical(200, 32), 0, Kind::open, 548, 170, 14, 28},
        {"drawn 24 closed", drawn(24), 3, Kind::closed, 190, 0, 0, 0},
        {"drawn 24 live", drawn(24), 3, Kind::live, 266, 24, 6, 12},
        {"drawn 24 peek", drawn(24), 3, Kind::peek, 394, 54, 6, 16},
        {"300x38 big", physical(300, 38), 3, Kind::big, 868, 334, 14, 32},
        {"300x38 open, 7 pages", physical(300, 38), 7, Kind::open, 300 + 2 * 226 + 28, 170 + 4, 14, 28},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto g = IslandLayout::geometry(r.kind, r.notch, r.pages);
        EXPECT_EQ(g, (IslandGeometry{{r.width, r.height}, r.top, r.bottom}));
        // The body is what remains between the two top corners; for the closed island on a real
        // notch this is the notch width again, 212 - 12 = 200.
        EXPECT_EQ(g.bodyWidth(), r.width - 2 * r.top);
    }
    // The payload does not matter.
    EXPECT_EQ(IslandLayout::geometry(IslandMode::open(IslandPage::shelf), physical(200, 32), 3),
              IslandLayout::geometry(IslandMode::open(IslandPage::timer), physical(200, 32), 3));
}

// The canvas is the big island plus 56 in width and plus the notch height and 34 in height: 788 +
// 56 = 844 and 330 + 32 + 34 = 396. If the big size changes, these values have to follow.
TEST(IslandLayout, CanvasHoldsTheBiggestIsland) {
    EXPECT_EQ(IslandLayout::canvasSize(physical(200, 32)), (Size{844, 396}));
    EXPECT_EQ(IslandLayout::canvasSize(drawn(24)), (Size{844, 388}));
    EXPECT_EQ(IslandLayout::canvasSize(physical(300, 38)), (Size{924, 406}));
    EXPECT_EQ(IslandLayout::liveEarWidth(physical(200, 32)), 40);
}

// A closed island is hit on the notch grown by 6 at the sides and below; the other modes here use
// the island's own size grown by 2. Live is therefore 292 + 4 = 296 wide and 32 + 2 = 34 high.
TEST(IslandLayout, HotRectanglesHangFromTheTopEdge) {
    struct Row {
        const char* name;
        NotchSpec notch;
        Kind kind;
        Rect expected;
    };
    const Row rows[] = {
        // The notch plus 6 to the sides and below.
        {"closed physical", physical(200, 32), Kind::closed, Rect(756 - 100 - 6, 982 - 32 - 6, 212, 38)},
        // Even when the closed drawn island has no height.
        {"closed drawn", drawn(24), Kind::closed, Rect(756 - 95 - 6, 982 - 24 - 6, 202, 30)},
        {"live", physical(200, 32), Kind::live, Rect(756 - 146 - 2, 982 - 32 - 2, 296, 34)},
        {"peek", physical(200, 32), Kind::peek, Rect(756 - 202 - 2, 982 - 62 - 2, 408, 64)},
        {"open", physical(200, 32), Kind::open, Rect(756 - 274 - 2, 982 - 170 - 2, 552, 172)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto rect = IslandLayout::hotRect(r.kind, r.notch, screen, 3);
        EXPECT_EQ(rect, r.expected);
        EXPECT_EQ(rect.maxY(), screen.maxY());  // never above the top edge
    }
    // On a screen away from the origin.
    const Rect other(1512, -200, 2560, 1440);
    // The screen's middle is 1512 + 1280 = 2792 and its top edge -200 + 1440 = 1240, so an area
    // computed from the origin alone would miss this screen.
    auto rect = IslandLayout::hotRect(IslandMode::closed(), physical(200, 32), other, 3);
    EXPECT_EQ(rect, Rect(2792 - 106, 1240 - 38, 212, 38));
    EXPECT_TRUE(rect.contains({2792, 1239}));
    EXPECT_FALSE(rect.contains({2792, 1240}));  // the top edge itself is outside
    EXPECT_FALSE(rect.contains({2792, 1240 - 39}));
}

// The area for drags is much larger than the one for the pointer: the notch plus 100 on each side
// and 40 below. That makes 400 x 72 for the real notch and 390 x 64 for the drawn one, both
// centred and touching the top edge.
TEST(IslandLayout, DragActivationRectangle) {
    auto rect = IslandLayout::dragActivationRect(physical(200, 32), screen);
    EXPECT_EQ(rect, Rect(756 - 160 - 40, 982 - 72, 400, 72));
    EXPECT_EQ(rect.width(), 200 + 200);
    EXPECT_EQ(rect.midX(), screen.midX());
    auto drawnRect = IslandLayout::dragActivationRect(drawn(24), screen);
    EXPECT_EQ(drawnRect, Rect(756 - 195, 982 - 64, 390, 64));
}

}  // namespace geometry_test
