// Input: hit testing, hover, taps, double taps, long presses, drags, scrolling, buttons.

#include <gtest/gtest.h>

#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"

namespace interaction_test {

using namespace platform;
using namespace platform::ui;

namespace {

View box(double w, double h, const std::string& id, Color c = Color(1, 0, 0)) {
    return ColorView(c).frame(w, h).accessibilityIdentifier(id);
}

class Interaction : public ::testing::Test {
protected:
    VirtualTime time;
};

}  // namespace

TEST_F(Interaction, HitTestingFollowsShapesContentShapesAndOrder) {
    // Circle: corners of its square are not hit.
    ViewHost circle(Circle().fill(Color::blue()).frame(40, 40).accessibilityIdentifier("c"), {40, 40});
    EXPECT_EQ(circle.hitTest({20, 20})->identifier, "c");
    EXPECT_FALSE(circle.hitTest({2, 2}));

    // A row with a gap is hit in the gap only with a content shape.
    auto row = [] { return HStack(0, {box(10, 10, "a"), Spacer(), box(10, 10, "b")}).frame(100, 10); };
    ViewHost plain(row(), {100, 10});
    EXPECT_FALSE(plain.hitTest({50, 5}));
    ViewHost shaped(row().contentShape(Rectangle()).accessibilityIdentifier("row"), {100, 10});
    ASSERT_TRUE(shaped.hitTest({50, 5}));

    // The topmost layer wins; one that refuses hits lets the one below take them.
    ViewHost stack(ZStack({box(40, 40, "under"), box(40, 40, "over")}), {40, 40});
    EXPECT_EQ(stack.hitTest({20, 20})->identifier, "over");
    ViewHost passthrough(ZStack({box(40, 40, "under"), box(40, 40, "over").allowsHitTesting(false)}), {40, 40});
    EXPECT_EQ(passthrough.hitTest({20, 20})->identifier, "under");

    // Clear fills are not hit; offsets move the hit area with the drawing.
    ViewHost clear(ColorView(Color::clear()).frame(40, 40), {40, 40});
    EXPECT_FALSE(clear.hitTest({20, 20}));
    ViewHost moved(box(10, 10, "m").offset(30, 0).frame(50, 10, Alignment::leading()), {50, 10});
    EXPECT_FALSE(moved.hitTest({5, 5}));
    EXPECT_EQ(moved.hitTest({35, 5})->identifier, "m");
}

TEST_F(Interaction, HoverEntersAndExits) {
    std::vector<std::string> log;
    View v = HStack(0, {box(20, 20, "a").onHover([&](bool in) { log.push_back(in ? "+a" : "-a"); }),
                        box(20, 20, "b").onHover([&](bool in) { log.push_back(in ? "+b" : "-b"); })});
    ViewHost host(v, {40, 20});
    host.pointerMoved({5, 5});
    host.pointerMoved({6, 6});
    host.pointerMoved({25, 5});
    host.pointerExited();
    EXPECT_EQ(log, (std::vector<std::string>{"+a", "-a", "+b", "-b"}));
}

TEST_F(Interaction, SingleAndDoubleTapsOnTheVirtualClock) {
    int singles = 0, doubles = 0;
    View v = box(40, 40, "t").onTapGesture(2, [&] { ++doubles; }).onTapGesture([&] { ++singles; });
    ViewHost host(v, {40, 40});

    // A single click waits out the double-click interval before it counts.
    host.click({20, 20});
    EXPECT_EQ(singles, 0);
    time.advance(ViewHost::kMultiClickInterval + 0.01);
    EXPECT_EQ(singles, 1);

    // Two quick clicks are one double tap and no single.
    host.click({20, 20});
    time.advance(0.1);
    host.click({21, 20});
    time.advance(1);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(singles, 1);

    // Two slow clicks are two singles.
    host.click({20, 20});
    time.advance(1);
    host.click({20, 20});
    time.advance(1);
    EXPECT_EQ(singles, 3);
    EXPECT_EQ(doubles, 1);

    // With only a single-tap handler the tap fires at once.
    int now = 0;
    ViewHost quick(box(40, 40, "q").onTapGesture([&] { ++now; }), {40, 40});
    quick.click({10, 10});
    EXPECT_EQ(now, 1);
    // A press that moves beyond the slop is not a tap.
    quick.drag({10, 10}, {35, 35});
    EXPECT_EQ(now, 1);
}

TEST_F(Interaction, LongPressFiresAfterItsDurationUnlessReleasedOrMoved) {
    int fired = 0, taps = 0;
    std::vector<bool> pressing;
    LongPressGesture g;
    g.minimumDuration = 0.5;
    g.onEnded = [&] { ++fired; };
    g.onPressingChanged = [&](bool p) { pressing.push_back(p); };
    ViewHost host(box(40, 40, "l").onTapGesture([&] { ++taps; }).onLongPressGesture(g), {40, 40});

    host.pointerDown({20, 20});
    time.advance(0.3);
    EXPECT_EQ(fired, 0);
    time.advance(0.3);
    EXPECT_EQ(fired, 1);
    host.pointerUp({20, 20});
    EXPECT_EQ(taps, 0);  // a completed long press is not also a tap
    EXPECT_EQ(pressing, (std::vector<bool>{true, false}));

    host.pointerDown({20, 20});
    time.advance(0.2);
    host.pointerUp({20, 20});
    time.advance(1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(taps, 1);

    host.pointerDown({20, 20});
    host.pointerMoved({38, 38});  // beyond the maximum distance
    time.advance(1);
    host.pointerUp({38, 38});
    EXPECT_EQ(fired, 1);
}

TEST_F(Interaction, DragStartsAfterTheMinimumDistanceInLocalCoordinates) {
    std::vector<DragValue> changes;
    std::optional<DragValue> ended;
    DragGesture g;
    g.minimumDistance = 10;
    g.onChanged = [&](const DragValue& v) { changes.push_back(v); };
    g.onEnded = [&](const DragValue& v) { ended = v; };
    View v = box(100, 20, "band").gesture(g).padding(Padding{.leading = 50});
    ViewHost host(v, {150, 20});

    host.pointerDown({60, 10});
    host.pointerMoved({65, 10});  // 5 points: not yet a drag
    EXPECT_TRUE(changes.empty());
    host.pointerMoved({80, 10});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].startLocation, Point(10, 10));
    EXPECT_EQ(changes[0].location, Point(30, 10));
    EXPECT_EQ(changes[0].translation, Point(20, 0));
    host.pointerUp({200, 10});
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->location, Point(150, 10));  // released beyond the band: still reported

    // Minimum distance 0: a click is a drag of no length (what a seek bar wants).
    int calls = 0;
    std::optional<Point> at;
    DragGesture zero;
    zero.minimumDistance = 0;
    zero.onChanged = [&](const DragValue&) { ++calls; };
    zero.onEnded = [&](const DragValue& v) { at = v.location; };
    ViewHost click(box(200, 12, "groove").gesture(zero), {200, 12});
    click.click({50, 6});
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->x, 50);
}

TEST_F(Interaction, DragReportsPointsInTheViewsOwnScaledCoordinates) {
    std::optional<DragValue> ended;
    DragGesture g;
    g.minimumDistance = 0;
    g.onEnded = [&](const DragValue& v) { ended = v; };
    View v = box(50, 50, "s").gesture(g).scaleEffect(2, UnitPoint::topLeading()).frame(100, 100, Alignment::topLeading());
    ViewHost host(v, {100, 100});
    host.click({80, 40});
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->location, Point(40, 20));
}

TEST_F(Interaction, ButtonShowsPressedStateAndFiresOnReleaseInside) {
    int fired = 0;
    std::vector<bool> seen;
    View b = Button([&](bool pressed) {
                 seen.push_back(pressed);
                 return ColorView(pressed ? Color(0, 0, 1) : Color(1, 0, 0)).frame(40, 40);
             },
                    [&] { ++fired; })
                 .accessibilityIdentifier("b");
    ViewHost host(b, {100, 100});
    host.pointerDown({50, 50});
    EXPECT_GT(host.colorAt({50, 50}).b, 0.9);  // drawn pressed
    host.pointerMoved({90, 90});                // dragged off: no longer pressed
    EXPECT_GT(host.colorAt({50, 50}).r, 0.9);
    host.pointerUp({90, 90});
    EXPECT_EQ(fired, 0);

    host.click({50, 50});
    EXPECT_EQ(fired, 1);
    EXPECT_GT(host.colorAt({50, 50}).r, 0.9);  // released
    EXPECT_TRUE(hasTrait(host.find("b")->traits, AccessibilityTrait::button));
}

TEST_F(Interaction, DisabledSubtreesIgnoreInput) {
    int fired = 0, taps = 0;
    View v = VStack(0, {Button(ColorView(Color::red()).frame(40, 20), [&] { ++fired; }).accessibilityIdentifier("b"),
                        box(40, 20, "t").onTapGesture([&] { ++taps; })})
                 .disabled();
    ViewHost host(v, {40, 40});
    host.click({20, 10});
    host.click({20, 30});
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(taps, 0);
    EXPECT_FALSE(host.find("b")->isEnabled);
    EXPECT_FALSE(host.find("t")->isEnabled);  // every element below a disabled view says so
    // A disabled button is drawn dimmed.
    EXPECT_LT(host.colorAt({20, 10}).a, 0.6);
}

TEST_F(Interaction, ScrollViewMovesItsContentWithinBounds) {
    std::vector<int> rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    View list = VStack(0, {ForEach(rows, [](int i) {
        return ColorView(Color::red()).frame(Frame{.height = 30}).accessibilityIdentifier("row" + std::to_string(i));
    })});
    ViewHost host(ScrollView(list).frame(100, 90), {100, 90});
    EXPECT_EQ(host.find("row0")->frame.minY(), 0);
    host.scrollWheel({50, 45}, 0, 45);
    EXPECT_EQ(host.find("row0")->frame.minY(), -45);
    EXPECT_EQ(host.hitTest({50, 10})->identifier, "row1");
    host.scrollWheel({50, 45}, 0, 10000);  // clamped at the end: 300 - 90
    EXPECT_EQ(host.find("row0")->frame.minY(), -210);
    host.scrollWheel({50, 45}, 0, -10000);
    EXPECT_EQ(host.find("row0")->frame.minY(), 0);
    // Content scrolled out of the viewport is not hit through the clip.
    host.scrollWheel({50, 45}, 0, 60);
    EXPECT_FALSE(host.hitTest({50, 95}).has_value());
}

TEST_F(Interaction, OverlayScrollIndicatorShowsWhileScrollingOrHoveredOnTheVirtualClock) {
    // 300 points of white rows in a 100-point view: the bar is a third of the track, at the
    // trailing edge, drawn over the content.
    auto list = [](double length) {
        return ScrollView(ColorView(Color::white()).frame(Frame{.height = length})).frame(100, 100);
    };
    ViewHost host(list(300), {100, 100});
    auto bar = [&](double y) { return host.colorAt({95.5, y}).r < 0.8; };
    EXPECT_FALSE(bar(20));
    host.scrollWheel({50, 50}, 0, 100);
    host.layout();
    // Half way down: the thumb (32 of a 96 track) sits in the middle.
    EXPECT_TRUE(bar(50));
    EXPECT_FALSE(bar(20));
    EXPECT_FALSE(host.colorAt({50, 50}).r < 0.99) << "the content beside it stays as it was";
    time.advance(0.5);
    EXPECT_TRUE(bar(50));
    host.scrollWheel({50, 50}, 0, 10);  // scrolling again keeps it longer
    time.advance(0.5);
    EXPECT_TRUE(bar(53));
    time.advance(0.5);
    EXPECT_FALSE(bar(53)) << "gone once the scrolling stopped";

    // The pointer over the view shows it; leaving hides it.
    host.pointerMoved({50, 50});
    EXPECT_TRUE(bar(53));
    time.advance(5);
    EXPECT_TRUE(bar(53));
    host.pointerExited();
    EXPECT_FALSE(bar(53));

    // Content that fits has none.
    ViewHost fits(list(80), {100, 100});
    fits.pointerMoved({50, 50});
    fits.scrollWheel({50, 50}, 0, 10);
    EXPECT_FALSE(fits.colorAt({95.5, 40}).r < 0.8);
}

TEST_F(Interaction, ScrollWheelHandlerGetsTheDeltas) {
    std::optional<ScrollEvent> got;
    ViewHost host(box(40, 40, "w").onScrollWheel([&](const ScrollEvent& e) { got = e; }).padding(10), {60, 60});
    host.scrollWheel({15, 20}, 3, -7);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->deltaX, 3);
    EXPECT_EQ(got->deltaY, -7);
    EXPECT_EQ(got->location, Point(5, 10));
}

TEST_F(Interaction, InnerGesturesWinOverOuterOnes) {
    int inner = 0, outer = 0;
    View v = box(20, 20, "in").onTapGesture([&] { ++inner; }).frame(60, 60).contentShape(Rectangle()).onTapGesture([&] { ++outer; });
    ViewHost host(v, {60, 60});
    host.click({30, 30});
    host.click({5, 5});
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 1);
}

TEST_F(Interaction, RotatedViewsAreHitWhereTheyAreDrawn) {
    int taps = 0;
    // A 60x10 bar turned a quarter: it now covers a 10x60 column through the centre.
    View v = box(60, 10, "bar").onTapGesture([&] { ++taps; }).rotationEffect(M_PI / 2).frame(60, 60);
    ViewHost host(v, {60, 60});
    host.click({30, 5});
    EXPECT_EQ(taps, 1);
    host.click({5, 30});  // where the bar was laid out, but not where it is drawn
    EXPECT_EQ(taps, 1);
    EXPECT_NEAR(host.find("bar")->frame.height(), 60, 1e-9);
    // Scaled to nothing: neither drawn nor hit.
    ViewHost gone(box(20, 20, "z").scaleEffect(0), {20, 20});
    EXPECT_FALSE(gone.hitTest({10, 10}));
    EXPECT_EQ(gone.colorAt({10, 10}).a, 0);
}

TEST_F(Interaction, ScrollOffsetsStayWithTheirViewAndGoWithIt) {
    bool shown = true;
    std::vector<int> rows(10);
    ViewHost host([&] {
        View list = ScrollView(VStack(0, {ForEach(rows, [](int) { return ColorView(Color::red()).frame(Frame{.height = 30}); })})
                                   .accessibilityIdentifier("content"))
                        .frame(100, 90);
        return shown ? list.id("list") : View();
    }, {100, 90});
    host.scrollWheel({50, 45}, 0, 40);
    host.setNeedsLayout();
    EXPECT_EQ(host.find("content")->frame.minY(), -40);  // kept across rebuilds of the body
    shown = false;
    host.setNeedsLayout();
    host.layout();
    shown = true;
    host.setNeedsLayout();
    EXPECT_EQ(host.find("content")->frame.minY(), 0);  // a new scroll view starts at the top
}

TEST_F(Interaction, TheTreeChangingUnderAGestureIsSafe) {
    // Mid-press, the body swaps the dragged view for one that takes other input at the same
    // place in the tree, then removes it; nothing stale is called.
    int phase = 0, drags = 0, taps = 0, buttons = 0;
    DragGesture g;
    g.minimumDistance = 0;
    g.onChanged = [&](const DragValue&) { ++drags; };
    ViewHost host([&]() -> View {
        if (phase == 0) return box(50, 50, "v").gesture(g);
        if (phase == 1) return box(50, 50, "v").onTapGesture([&] { ++taps; });
        if (phase == 2) return Button(box(50, 50, "v"), [&] { ++buttons; });
        return View();
    }, {50, 50});
    host.pointerDown({10, 10});
    EXPECT_EQ(drags, 1);
    for (phase = 1; phase <= 3; ++phase) {
        host.setNeedsLayout();
        host.pointerMoved({12.0 + phase, 10});
    }
    host.pointerUp({15, 10});
    EXPECT_EQ(taps + buttons, 0);

    // A long press whose view turns into a button before the press completes.
    phase = 0;
    LongPressGesture lp;
    int longs = 0;
    lp.onEnded = [&] { ++longs; };
    ViewHost second([&]() -> View {
        if (phase == 0) return box(50, 50, "v").onLongPressGesture(lp);
        return Button(box(50, 50, "v"), [&] { ++buttons; });
    }, {50, 50});
    second.pointerDown({10, 10});
    phase = 1;
    second.setNeedsLayout();
    time.advance(1);
    second.pointerUp({10, 10});
    EXPECT_EQ(longs, 0);
}

TEST_F(Interaction, ADragEndsAWaitingLongPress) {
    int longs = 0, drags = 0;
    std::vector<bool> pressing;
    LongPressGesture lp;
    lp.maximumDistance = 100;  // the movement alone would not cancel it
    lp.onEnded = [&] { ++longs; };
    lp.onPressingChanged = [&](bool p) { pressing.push_back(p); };
    DragGesture g;
    g.minimumDistance = 5;
    g.onChanged = [&](const DragValue&) { ++drags; };
    ViewHost host(box(100, 100, "v").gesture(g).onLongPressGesture(lp), {100, 100});
    host.pointerDown({10, 10});
    host.pointerMoved({30, 10});
    time.advance(2);
    host.pointerUp({30, 10});
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(longs, 0);
    EXPECT_EQ(pressing, (std::vector<bool>{true, false}));
}

}  // namespace interaction_test
