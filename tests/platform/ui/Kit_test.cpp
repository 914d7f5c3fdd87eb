// The composition kit: keyed lists with transitions, trimmed shapes, animatable shape data,
// 3-D turns, ViewThatFits, timelines, scroll readers, styles, content transitions and
// weak-owner actions.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/runtime/Clock.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/Kit.h"
#include "platform/ui/ViewHost.h"

namespace kit_test {

using namespace platform;
using namespace platform::ui;
namespace ui = platform::ui;

namespace {

// The clock is a fixture member, so it exists before a test body builds its first host and
// outlives the hosts, which are locals of that body.
class KitTest : public ::testing::Test {
protected:
    VirtualTime time;
    // Moves the virtual clock in steps of a sixtieth of a second instead of one jump, so an
    // animation passes through its frames on the way. The count is rounded, not cut off, so a
    // product that lands just under a whole number loses no frame: 0.15 seconds gives 9 steps, 0.3
    // gives 18.
    void frames(double seconds) {
        int n = int(std::lround(seconds * 60));
        for (int i = 0; i < n; ++i) time.advance(1.0 / 60);
    }
};

// A row that counts its own taps: its state shows whether identity followed the key.
View Row(int id) {
    // The tap action captures the state handle by value, so it can still set the count after the
    // body that made it has returned. The text reads "id:taps", for example "2:1" for row 2 after
    // one tap, which lets a test read the state back through the element tree.
    return Component([id] {
        auto taps = state<int>(0);
        return Text(std::to_string(id) + ":" + std::to_string(taps.get()))
            .frame(Frame{.height = 20, .maxWidth = kInfinity})
            .background(Color(1, 0, 0))
            .onTapGesture([taps] { taps.set(taps.get() + 1); })
            .accessibilityIdentifier("row" + std::to_string(id));
    });
}

// Walks the tree from the given element down and counts exact matches. Unlike a search that stops
// at the first hit, it tells one copy of a text from two, which the cross-fade test below relies
// on.
std::size_t countText(const Element& e, const std::string& text) {
    // The text is optional, so it is tested before it is dereferenced.
    std::size_t n = e.text && *e.text == text ? 1 : 0;
    for (const auto& c : e.children) n += countText(c, text);
    return n;
}

}  // namespace

// One host goes through removal, insertion, a move and a plain change in turn, so each part starts
// from the list the part before it left behind. Rows are 20 points high, which gives the expected
// positions.
TEST_F(KitTest, AKeyedListInsertsRemovesAndMovesWithTransitions) {
    // Carries the list's state handle out of the component so the test can change the list from
    // outside. It stays null until the body has run, so the host must have been built before the
    // first set.
    std::shared_ptr<State<std::vector<int>>> items;
    ViewHost host([&] {
        return Component([&] {
            auto list = state<std::vector<int>>({1, 2, 3});
            items = std::make_shared<State<std::vector<int>>>(list);
            return VStack(0, {ForEach(list.get(), [](int i) { return i; }, [](int i) { return Row(i); }), Spacer(0)});
        });
    }, {100, 200});
    // Looks the row up afresh on each call, because positions change between layouts. The result
    // is dereferenced unchecked, so ask only for rows known to be in the tree.
    auto y = [&](int id) { return host.find("row" + std::to_string(id))->frame.minY(); };
    EXPECT_EQ(y(3), 40);
    host.click({50, 30});  // row 2 counts a tap
    EXPECT_EQ(host.find("row2")->text, "2:1");

    // Removal inside an animation: row 1 shrinks away while the rows below slide up.
    withAnimation(Animation::linear(0.3), [&] { items->set({2, 3}); });
    // Builds the changed list before the clock moves, so that the frames below are counted from
    // the start of the animation.
    host.layout();
    EXPECT_TRUE(host.isRequestingFrames());
    frames(0.15);
    ASSERT_TRUE(host.find("row1"));
    // Row 2 travels from 20 to 0 and is near 10 after half of the 0.3 seconds. The wide limits
    // prove it is under way without depending on the exact frame.
    EXPECT_GT(y(2), 2);
    EXPECT_LT(y(2), 18);
    // The point just above row 2 lies in the strip that row 1 is leaving. Hitting nothing there is
    // fine, and so is hitting something else, but a row on its way out must not take the input.
    EXPECT_FALSE(host.hitTest({50, y(2) - 1}).has_value() && host.hitTest({50, y(2) - 1})->identifier == "row1");
    // With the 0.15 seconds already run this makes 0.45, well past the end at 0.3, so the removed
    // row must be gone and no more frames asked for.
    frames(0.3);
    EXPECT_FALSE(host.find("row1"));
    EXPECT_EQ(y(2), 0);
    EXPECT_EQ(host.find("row2")->text, "2:1");  // its state went with its key
    EXPECT_FALSE(host.isRequestingFrames());

    // Insertion: row 9 grows in at the top and fades in.
    withAnimation(Animation::linear(0.3), [&] { items->set({9, 2, 3}); });
    host.layout();
    frames(0.15);
    ASSERT_TRUE(host.find("row9"));
    // The same journey the other way: row 9 pushes row 2 from 0 to 20, so it is near 10 at half
    // time.
    EXPECT_GT(y(2), 2);
    EXPECT_LT(y(2), 18);
    Color mid = host.colorAt({50, 2});
    EXPECT_GT(mid.a, 0.2);  // half faded in
    EXPECT_LT(mid.a, 0.8);
    frames(0.3);
    EXPECT_EQ(y(2), 20);
    EXPECT_TRUE(host.colorAt({50, 2}).isClose(Color(1, 0, 0), 0.02));

    // A move slides each row to its new place; state still follows the key.
    withAnimation(Animation::linear(0.3), [&] { items->set({9, 3, 2}); });
    host.layout();
    frames(0.15);
    // Rows 2 and 3 swap places, so row 2 goes from 20 to 40 and passes 30 half way.
    EXPECT_GT(y(2), 22);
    EXPECT_LT(y(2), 38);
    frames(0.3);
    EXPECT_EQ(y(2), 40);
    EXPECT_EQ(y(3), 20);
    EXPECT_EQ(host.find("row2")->text, "2:1");

    // Without an animation the list simply changes.
    items->set({3});
    host.layout();
    EXPECT_FALSE(host.find("row9"));
    EXPECT_EQ(y(3), 0);
    EXPECT_FALSE(host.isRequestingFrames());
}

// Two items share the key "a". Both must be shown, and removing "b" must still run the transition
// set on the item itself in place of the list's default.
TEST_F(KitTest, AKeyedListHonoursAnItemsTransitionAndRepeatedKeys) {
    std::shared_ptr<State<std::vector<std::string>>> items;
    ViewHost host([&] {
        return Component([&] {
            auto list = state<std::vector<std::string>>({"a", "a", "b"});
            items = std::make_shared<State<std::vector<std::string>>>(list);
            return VStack(0, {ForEach(list.get(), [](const std::string& s) { return s; },
                                      [](const std::string& s) {
                                          return ColorView(Color(0, 0, 1)).frame(50, 10).accessibilityIdentifier(s)
                                              .transition(Transition::move(Edge::trailing));
                                      })});
        });
    }, {100, 100});
    auto root = host.layout();
    EXPECT_EQ(root.children.size(), 1u);
    EXPECT_EQ(host.elements().size(), 3u);  // both "a" items show
    withAnimation(Animation::linear(1), [&] { items->set({"a", "a"}); });
    host.layout();
    frames(0.5);
    auto b = host.find("b");
    ASSERT_TRUE(b);
    // At rest a 50-point item centred in 100 points has its left edge at 25. Asking for 10 points
    // more rules out an item that merely fades where it stands.
    EXPECT_GT(b->frame.minX(), 25 + 10);  // moving out toward the trailing edge
}

TEST_F(KitTest, TrimKeepsTheStretchOfTheOutlineAskedFor) {
    // The range is given in fractions of the outline's length, and the bounds as x, y, width and
    // height. On the 400-point outline 0.125 to 0.375 is the stretch from 50 to 150: the right
    // half of the top side, then the upper half of the right side, so its bounds are {50, 0, 50,
    // 50}.
    struct Case {
        double from, to;
        Rect bounds;
    };
    // A rectangle's outline starts at its top-left corner and runs clockwise (perimeter 400).
    for (auto c : std::vector<Case>{{0, 0.25, {0, 0, 100, 0}},
                                    {0, 0.5, {0, 0, 100, 100}},
                                    {0.25, 0.5, {100, 0, 0, 100}},
                                    {0.125, 0.375, {50, 0, 50, 50}},
                                    {0, 1, {0, 0, 100, 100}}}) {
        Rect b = Rectangle().trim(c.from, c.to).path({0, 0, 100, 100}).boundingRect();
        EXPECT_NEAR(b.minX(), c.bounds.minX(), 0.01) << c.from << "-" << c.to;
        EXPECT_NEAR(b.minY(), c.bounds.minY(), 0.01) << c.from << "-" << c.to;
        EXPECT_NEAR(b.width(), c.bounds.width(), 0.01) << c.from << "-" << c.to;
        EXPECT_NEAR(b.height(), c.bounds.height(), 0.01) << c.from << "-" << c.to;
    }
    // A range of no length and a reversed one both give an empty path; 0.8 to 0.2 does not wrap
    // round through the starting corner.
    EXPECT_TRUE(Rectangle().trim(0.5, 0.5).path({0, 0, 100, 100}).isEmpty());
    EXPECT_TRUE(Rectangle().trim(0.8, 0.2).path({0, 0, 100, 100}).isEmpty());
    EXPECT_FALSE(Rectangle().trim(NAN, NAN).path({0, 0, 100, 100}).isEmpty());  // as untrimmed

    // A quarter of a circle, stroked: drawn from three o'clock to six o'clock only.
    ViewHost host(Circle().trim(0, 0.25).stroke(Color(0, 0, 1), 6).frame(100, 100), {100, 100});
    EXPECT_GT(host.colorAt({97, 50}).a, 0.5);
    // 0.7 radians is about 40 degrees, near the middle of the quarter. As y grows downward, adding
    // the sine goes below the centre, to about (87, 81), which is the clockwise side.
    EXPECT_GT(host.colorAt({50 + 48.5 * std::cos(0.7), 50 + 48.5 * std::sin(0.7)}).a, 0.5);
    // Twelve o'clock and nine o'clock lie outside the trimmed quarter, so no stroke may reach
    // them.
    EXPECT_LT(host.colorAt({50, 3}).a, 0.1);
    EXPECT_LT(host.colorAt({3, 50}).a, 0.1);
}

// The shape's data is an array holding one number, the inset, and the path is built from whatever
// value that number has at the moment. Sampling on both sides of the expected left edge shows
// where the edge is during and after the animation.
TEST_F(KitTest, AnimatableShapeDataMovesThroughTheValuesBetween) {
    std::shared_ptr<State<double>> inset;
    ViewHost host([&] {
        return Component([&] {
            auto s = state<double>(0);
            inset = std::make_shared<State<double>>(s);
            return AnimatableShape<std::array<double, 1>>(
                       {s.get()}, [](const std::array<double, 1>& d, const Rect& r) { return Path::rect(r.insetBy(d[0], d[0])); })
                .fill(Color(0, 0, 1))
                .accessibilityIdentifier("shape");
        });
    }, {100, 100});
    EXPECT_GT(host.colorAt({5, 50}).a, 0.9);
    withAnimation(Animation::linear(1), [&] { inset->set(40); });
    host.layout();
    frames(0.5);
    // Half way from 0 to 40 the left edge is near x = 20, so 15 is outside the shape and 25
    // inside.
    EXPECT_LT(host.colorAt({15, 50}).a, 0.1);  // inset about 20 now
    EXPECT_GT(host.colorAt({25, 50}).a, 0.9);
    // This brings the total to 1.1 seconds, past the one-second animation. The inset is then 40,
    // which puts the edge between the samples at 35 and 45.
    frames(0.6);
    EXPECT_LT(host.colorAt({35, 50}).a, 0.1);
    EXPECT_GT(host.colorAt({45, 50}).a, 0.9);
    EXPECT_FALSE(host.isRequestingFrames());
}

TEST_F(KitTest, ARotation3DTurnsWithPerspective) {
    // A square turned 60 degrees about the vertical axis: half as wide, and the edge that comes
    // toward the eye taller than the edge that goes away.
    auto square = [](double angle, double perspective) {
        return ColorView(Color(0, 0, 1)).frame(80, 80).rotation3DEffect(angle, {0, 1, 0}, UnitPoint::center(), perspective)
            .frame(100, 100);
    };
    ViewHost flat(square(0, 1), {100, 100}, 2);
    // Unturned, the 80-point square covers 10 to 90, so x = 12 is inside it. The same point serves
    // below to show that the turned square has become narrower.
    EXPECT_GT(flat.colorAt({12, 50}).a, 0.9);
    ViewHost turned(square(M_PI / 3, 1), {100, 100}, 2);
    EXPECT_LT(turned.colorAt({12, 50}).a, 0.1);
    EXPECT_LT(turned.colorAt({88, 50}).a, 0.1);
    EXPECT_GT(turned.colorAt({50, 50}).a, 0.9);
    auto picture = turned.render();
    // Counts the painted pixels in one column. The picture has two pixels to the point, so x is
    // doubled while y already runs over the 200 pixel rows, and the result is in pixels, not
    // points.
    auto columnHeight = [&](double x) {
        int n = 0;
        for (int y = 0; y < 200; ++y) n += picture->pixel(int(x * 2), y).a > 0.5;
        return n;
    };
    // Both columns are 16 points from the centre, inside the narrowed square, so without
    // perspective their heights would match. The absolute difference is used, so the test does not
    // fix which side comes nearer.
    double left = columnHeight(34), right = columnHeight(66);
    EXPECT_GT(std::fabs(left - right), 12);  // perspective: one side nearer
    ViewHost parallel(square(M_PI / 3, 0), {100, 100}, 2);
    // With no perspective the height stays 80 points, so the top edge is still at y = 10 and a
    // sample at 11 is painted.
    EXPECT_GT(parallel.colorAt({50, 11}).a, 0.9);
    EXPECT_GT(parallel.colorAt({31, 50}).a, 0.9);  // cos 60 = half width: 30...70
    EXPECT_LT(parallel.colorAt({28, 50}).a, 0.1);
    // Edge-on draws nothing and breaks nothing.
    ViewHost edge(square(M_PI / 2, 1), {100, 100}, 2);
    EXPECT_LT(edge.colorAt({30, 50}).a, 0.1);
}

TEST_F(KitTest, ViewThatFitsTakesTheFirstCandidateThatFits) {
    auto view = [] {
        // The one-line limit keeps the long title from wrapping into the narrow space, so its full
        // width decides whether it fits.
        return ViewThatFits({Text("a long title that needs room").lineLimit(1).accessibilityIdentifier("long"),
                             Text("short").accessibilityIdentifier("short")});
    };
    ViewHost wide(view(), {400, 40});
    EXPECT_TRUE(wide.find("long"));
    EXPECT_FALSE(wide.find("short"));
    ViewHost narrow(view(), {60, 40});
    EXPECT_TRUE(narrow.find("short"));
    EXPECT_FALSE(narrow.find("long"));
    // Only one axis asked about: a tall candidate still fits a short space.
    ViewHost tall(ViewThatFits({ColorView(Color::red()).frame(50, 500).accessibilityIdentifier("tall"), ColorView(Color::red())},
                               Axis::horizontal),
                  {100, 40});
    // The candidate is 50 wide in a space of 100, but 500 high in a space of 40. Had the height
    // counted too, it would have been passed over for the plain colour.
    EXPECT_TRUE(tall.find("tall"));
}

// Counts how often the content is built, so the test can tell a redraw that was due from one that
// was not.
TEST_F(KitTest, ATimelineRedrawsAtItsDatesAndNotBetween) {
    // Lyrics lines that start 1, 2.5 and 4 seconds from now.
    Date start = currentClock()->now();
    std::vector<std::pair<double, std::string>> lines = {{1, "first"}, {2.5, "second"}, {4, "third"}};
    std::vector<Date> dates;
    for (auto& l : lines) dates.push_back(Date{start.secondsSince1970 + l.first});
    int builds = 0;
    ViewHost host([&] {
        return TimelineView(TimelineSchedule::explicitDates(dates), [&](const TimelineContext& c) {
            ++builds;
            // The lines are in ascending order and each one that has started overwrites the text,
            // so the latest started line wins; before the first, the ellipsis stays. The 1e-9 lets
            // a line count as started when rounding leaves the difference a hair short.
            std::string text = "…";
            for (auto& l : lines)
                if (c.date.timeIntervalSince(start) >= l.first - 1e-9) text = l.second;
            return Text(text).accessibilityIdentifier("line");
        });
    }, {200, 40});
    EXPECT_EQ(host.find("line")->text, "…");
    // Taken after the lookup above has forced the first build, so that build is not mistaken for a
    // redraw.
    int after = builds;
    time.advance(0.9);
    host.layout();
    EXPECT_EQ(builds, after);  // nothing between dates
    // The clock now stands at 1.1 seconds. The later steps take it to 2.7 and 4.2, each a little
    // past the start of the next line.
    time.advance(0.2);
    EXPECT_EQ(host.find("line")->text, "first");
    time.advance(1.6);
    EXPECT_EQ(host.find("line")->text, "second");
    time.advance(1.5);
    EXPECT_EQ(host.find("line")->text, "third");
    int last = builds;
    time.advance(10);
    host.layout();
    EXPECT_EQ(builds, last);  // the schedule has ended

    // Periodic: one redraw a second.
    int ticks = 0;
    ViewHost clock([&] {
        return TimelineView(TimelineSchedule::periodic(currentClock()->now(), 1), [&](const TimelineContext&) {
            ++ticks;
            return Text("tick");
        });
    }, {100, 20});
    clock.layout();
    // Leaves the initial build out of the count, so the difference at the end is made of redraws
    // alone.
    int first = ticks;
    // Laying out after each second keeps the redraws apart; one advance of five seconds could fold
    // several dates into a single build.
    for (int i = 0; i < 5; ++i) {
        time.advance(1);
        clock.layout();
    }
    EXPECT_EQ(ticks - first, 5);
}

// An entry is the latest date at or before the one asked about, and next is the first date
// strictly after it.
TEST_F(KitTest, TimelineSchedulesAnswerEntriesAndNextDates) {
    auto d = [](double s) { return Date{s}; };
    auto periodic = TimelineSchedule::periodic(d(100), 10);
    // Before the start there is no entry yet, and the start itself is the next date.
    EXPECT_FALSE(periodic.entry(d(99)));
    EXPECT_EQ(periodic.next(d(99)), d(100));
    // 125 is two and a half intervals past 100, so the entry is 100 + 2 * 10 = 120 and the next
    // date is 130.
    EXPECT_EQ(periodic.entry(d(125)), d(120));
    EXPECT_EQ(periodic.next(d(125)), d(130));
    // Asking exactly on a date gives the one after it. Returning 130 again would leave a caller
    // that steps from date to date stuck in place.
    EXPECT_EQ(periodic.next(d(130)), d(140));
    // The dates are out of order, one is repeated and one is not a number. After 3 the answer must
    // be 5, neither the second 3 nor the bad value.
    auto dates = TimelineSchedule::explicitDates({d(5), d(1), d(NAN), d(3), d(3)});
    EXPECT_EQ(dates.entry(d(3)), d(3));
    EXPECT_EQ(dates.next(d(3)), d(5));
    EXPECT_FALSE(dates.next(d(5)));
    // A negative interval may give no next date or the start itself; both answers pass, and any
    // other date fails.
    EXPECT_FALSE(TimelineSchedule::periodic(d(0), -1).next(d(10)).has_value() &&
                 TimelineSchedule::periodic(d(0), -1).next(d(10)) != d(0));
}

// The content is 50 rows of 20 points, 1000 in all, seen through a 100-point view. The buttons sit
// outside the scroll view, so they stay in reach wherever it is scrolled.
TEST_F(KitTest, AScrollReaderScrollsToAnAnchor) {
    ViewHost host([] {
        return ScrollViewReader([](const ScrollViewProxy& proxy) {
            std::vector<View> rows;
            for (int i = 0; i < 50; ++i)
                rows.push_back(Text("row " + std::to_string(i)).frame(Frame{.height = 20, .maxWidth = kInfinity}).id("row" + std::to_string(i)));
            return VStack(0, {
                Button("jump", [proxy] { proxy.scrollTo("row30", UnitPoint::top()); }).accessibilityIdentifier("jump"),
                Button("near", [proxy] { proxy.scrollTo("row12"); }).accessibilityIdentifier("near"),
                Button("missing", [proxy] { proxy.scrollTo("nowhere"); }).accessibilityIdentifier("missing"),
                ScrollView(VStack(0, rows)).frame(Frame{.height = 100}),
            });
        });
    }, {200, 160});
    auto top = [&](int i) { return host.findText("row " + std::to_string(i))->frame.minY(); };
    // Read while nothing is scrolled yet, so row 0's position is also the top edge of the
    // viewport. The later checks are measured from it.
    double viewTop = top(0);
    host.click(host.find("near")->frame.center());
    // Row 12 spans 240 to 260 in the content. Bringing its end to the bottom of the view needs an
    // offset of 160, which leaves its top 80 points below the view's top.
    EXPECT_NEAR(top(12), viewTop + 80, 0.01);  // the least scroll: row 12 at the bottom
    host.click(host.find("jump")->frame.center());
    // The top anchor needs an offset of 600, which is within the largest possible, 1000 - 100 =
    // 900, so the row can reach the top exactly.
    EXPECT_NEAR(top(30), viewTop, 0.01);
    host.click(host.find("missing")->frame.center());
    // An id that no view carries leaves the scroll position as it was.
    EXPECT_NEAR(top(30), viewTop, 0.01);
    host.click(host.find("near")->frame.center());  // above: scrolls back up just enough
    EXPECT_NEAR(top(12), viewTop, 0.01);
}

// The three styles are set on the stack, not on the controls, so this also shows that they reach
// the views inside it.
TEST_F(KitTest, StylesInTheEnvironmentDrawButtonsTogglesAndLabeledContent) {
    bool flag = false;
    int pressed = 0;
    // The identifier is added by the style and not by the button, so finding "styled" proves that
    // the style did the drawing.
    ButtonStyle boxed{[](const ButtonStyleConfiguration& c) {
        return c.label.padding(4).background(c.isPressed ? Color(1, 0, 0) : Color(0, 0, 1)).accessibilityIdentifier("styled");
    }};
    // The mark is read from the binding when the style builds its view, so it follows the caller's
    // flag and keeps no copy of its own.
    ToggleStyle check{[](const ToggleStyleConfiguration& c) {
        return HStack(4, {Text(c.isOn.get() ? "[x]" : "[ ]"), c.label});
    }};
    LabeledContentStyle stacked{[](const LabeledContentStyleConfiguration& c) { return VStack(0, {c.label, c.content}); }};
    ViewHost host([&] {
        return VStack(4, {
            Button("go", [&] { ++pressed; }),
            Toggle("Wi-Fi", Binding<bool>([&] { return flag; }, [&](bool v) { flag = v; })).accessibilityIdentifier("toggle"),
            LabeledContent("Name", Text("value")),
        })
            .buttonStyle(boxed)
            .toggleStyle(check)
            .labeledContentStyle(stacked);
    }, {200, 200});
    ASSERT_TRUE(host.find("styled"));
    host.click(host.find("styled")->frame.center());
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(host.findText("[ ]"));
    host.click(host.find("toggle")->frame.center());
    EXPECT_TRUE(flag);
    // The flag is a plain local variable, not view state, so the new mark shows that the toggle
    // was built again after the click.
    EXPECT_TRUE(host.findText("[x]"));
    EXPECT_LT(host.findText("Name")->frame.maxY(), host.findText("value")->frame.minY() + 0.01);  // stacked

    // Automatic styles: the toggle is a switch after its label, labeled content sits side by side.
    bool on = false;
    ViewHost plain([&] {
        return VStack(4, {Toggle("Sound", Binding<bool>([&] { return on; }, [&](bool v) { on = v; })).accessibilityIdentifier("t"),
                          LabeledContent("Name", Text("value"))})
            .frame(Frame{.width = 200});
    }, {200, 100});
    plain.click(plain.find("t")->frame.center());
    EXPECT_TRUE(on);
    EXPECT_EQ(plain.find("t")->value, "1");
    // Side by side means on a common middle line. The stacked style above fails this test, just as
    // this layout would fail the check for stacking.
    EXPECT_NEAR(plain.findText("Name")->frame.midY(), plain.findText("value")->frame.midY(), 1);
}

TEST_F(KitTest, ContentTransitionsCrossFadeAChangeMadeInAnAnimation) {
    std::shared_ptr<State<int>> count;
    ViewHost host([&] {
        return Component([&] {
            auto c = state<int>(1);
            count = std::make_shared<State<int>>(c);
            return Text(std::to_string(c.get())).contentTransition(ContentTransition::numericText()).frame(40, 20);
        });
    }, {40, 20});
    host.layout();
    withAnimation(Animation::linear(0.4), [&] { count->set(2); });
    host.layout();
    frames(0.2);
    const Element& mid = host.layout();
    // Half way through the 0.4 seconds both texts are in the tree. The raw walk sees the old one
    // too, while the host's own text search below skips it.
    EXPECT_EQ(countText(mid, "1"), 1u);  // the old value still fading out
    EXPECT_EQ(countText(mid, "2"), 1u);
    EXPECT_TRUE(host.findText("2"));
    EXPECT_FALSE(host.findText("1"));  // hidden from inspection while it leaves
    // The total is now 0.5 seconds, past the end of the fade, so the old text must have left the
    // tree and not merely become invisible.
    frames(0.3);
    EXPECT_EQ(countText(host.layout(), "1"), 0u);
    EXPECT_FALSE(host.isRequestingFrames());
    // Without an animation the text is simply replaced.
    count->set(3);
    EXPECT_EQ(countText(host.layout(), "2"), 0u);
}

// Covers both forms of action, a member function that takes an argument and a callable that is
// handed the owner.
TEST_F(KitTest, WeakActionsDoNothingOnceTheOwnerIsGone) {
    struct Owner {
        int calls = 0;
        void add(int n) { calls += n; }
    };
    auto owner = std::make_shared<Owner>();
    auto add = weakAction(owner, &Owner::add);
    auto bump = weakAction(owner, [](Owner& o) { ++o.calls; });
    add(2);
    bump();
    // The call with 2 and the single increment add up to 3, so both actions reached the same owner
    // while it lived.
    EXPECT_EQ(owner->calls, 3);
    std::weak_ptr<Owner> weak = owner;
    owner.reset();
    EXPECT_TRUE(weak.expired());  // the actions did not keep it
    // The owner's count can no longer be read, so the check here is simply that both calls return
    // without touching the destroyed object.
    add(5);
    bump();
}

TEST_F(KitTest, WeakActionsReturnWhileTheOwnerLivesAndNothingAfter) {
    struct Owner {
        std::string name = "owner";
        std::string label(int n) const { return name + " " + std::to_string(n); }
    };
    auto owner = std::make_shared<Owner>();
    auto label = weakAction(owner, &Owner::label);
    // Built from a weak pointer instead of a shared one; both are accepted.
    auto present = weakAction(std::weak_ptr<Owner>(owner), [](Owner&) { return true; });
    // An action that hands its owner on gets the owner itself.
    auto handOn = weakAction(owner, [](const std::shared_ptr<Owner>& o) { return o; });
    auto missing = weakAction(owner, [](const Owner&) { return std::optional<int>(3); });
    // Only the arguments the function takes, so a callback's overloads (with or without a
    // timer argument, say) still tell the shapes apart.
    static_assert(std::is_invocable_v<decltype(label), int> && !std::is_invocable_v<decltype(label)>);
    static_assert(!std::is_invocable_v<decltype(present), int>);
    EXPECT_EQ(label(2), "owner 2");
    EXPECT_TRUE(present());
    // The shared pointer returned here is a temporary that ends with the statement, so it does not
    // keep the owner alive past the reset below.
    EXPECT_EQ(handOn(), owner);
    EXPECT_EQ(missing(), std::optional<int>(3));
    std::weak_ptr<Owner> weak = owner;
    owner.reset();
    EXPECT_TRUE(weak.expired());  // handing the owner on did not keep it
    // Once the owner is gone, each call returns the empty value of its result type: an empty
    // string, false, a null pointer or no value. A caller cannot tell these from the same answer
    // given by a living owner.
    EXPECT_EQ(label(2), "");
    EXPECT_FALSE(present());
    EXPECT_EQ(handOn(), nullptr);
    EXPECT_EQ(missing(), std::nullopt);
}

}  // namespace kit_test
