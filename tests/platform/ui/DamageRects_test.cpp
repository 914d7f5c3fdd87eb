// A host's changed area as a few separate rectangles: far-apart changes stay apart, and a kept
// picture redrawn in those rectangles alone matches a whole fresh drawing.

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <set>

#include "platform/runtime/Clock.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"

namespace damage_rects_test {

using namespace platform;
using namespace platform::ui;

namespace {

// Two small swatches in opposite corners of a wide host, each rebuilt when its value changes.
struct Corners {
    Observable<double> left{0.2}, right{0.2};
    ViewHost host{ZStack({ColorView(Color(0.1, 0.1, 0.1)),
                          HStack({Component([this] { return ColorView(Color(left.get(), 0.3, 0.4)).frame(20, 20); }), Spacer(),
                                  Component([this] { return ColorView(Color(right.get(), 0.5, 0.1)).frame(20, 20); })})
                              .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::top()})}),
                  {400, 100}, 2};
};

bool samePixels(const ImageRef& a, const ImageRef& b) {
    return a && b && a->bytes().size() == b->bytes().size() && std::equal(a->bytes().begin(), a->bytes().end(), b->bytes().begin());
}

}  // namespace

TEST(DamageRects, FarApartChangesStayApartAndRedrawToTheSamePicture) {
    Corners c;
    platform::Canvas kept(c.host.size(), c.host.scale());
    c.host.draw(kept);
    (void)c.host.takeDamageRects();

    c.left.set(0.9);
    c.right.set(0.7);
    const auto rects = c.host.takeDamageRects();
    ASSERT_EQ(rects.size(), 2u);
    const Rect middle(150, 0, 100, 100);
    for (const Rect& r : rects) {
        EXPECT_FALSE(r.intersects(middle)) << r.minX() << "…" << r.maxX();
        EXPECT_LE(r.width(), 40);
    }
    EXPECT_TRUE(c.host.takeDamageRects().empty());  // taken: nothing is left

    for (const Rect& r : rects) {
        kept.save();
        kept.clipToRect(r.integral(c.host.scale()));
        kept.clear();
        kept.restore();
        c.host.draw(kept, r);
    }
    EXPECT_TRUE(samePixels(kept.makeImage(), c.host.render()));
}

// A window takes the changes into the same vector every frame: the host fills the room it was
// handed last time, so after the first two frames none is made afresh.
TEST(DamageRects, TakenIntoOneVectorTheirRoomGoesBackAndForth) {
    Corners c;
    platform::Canvas kept(c.host.size(), c.host.scale());
    c.host.draw(kept);
    std::vector<Rect> rects;
    c.host.takeDamageRects(rects);
    std::set<const Rect*> buffers;
    for (int frame = 0; frame < 8; ++frame) {
        c.left.set(0.3 + 0.05 * frame);
        c.right.set(0.8 - 0.05 * frame);
        c.host.takeDamageRects(rects);
        ASSERT_EQ(rects.size(), 2u) << "frame " << frame;
        buffers.insert(rects.data());
        c.host.takeDamageRects(rects);  // nothing changed since
        EXPECT_TRUE(rects.empty());
    }
    EXPECT_LE(buffers.size(), 2u);
}

// A wheel over a scroll view repaints its frame alone: a probe beside it is not drawn again, its
// content is, and the kept picture redrawn there equals a fresh whole drawing. Held by the root or
// by a component (whose placing must not be reused at the old offset).
TEST(DamageRects, AScrollRepaintsOnlyTheScrollView) {
    for (bool inComponent : {false, true}) {
        SCOPED_TRACE(inComponent ? "inside a component" : "at the root");
        int outside = 0, inside = 0;
        auto probe = [](int* count, Color color) {
            return platform::ui::Canvas([count, color](platform::Canvas& c, Size s) {
                ++*count;
                c.fillRect(Rect(Point(), s), color);
            });
        };
        std::vector<View> rows;
        rows.push_back(probe(&inside, Color(0.9, 0.8, 0.1)).frame(160, 30));
        for (int i = 0; i < 12; ++i) {
            const Color color(0.05 * i, 0.3, 1 - 0.07 * i);
            // Components and plain views both move with the content.
            rows.push_back(i % 2 ? Component([color] { return ColorView(color).frame(160, 30); }) : ColorView(color).frame(160, 30));
        }
        View scroll = ScrollView(VStack(0, std::move(rows))).frame(180, 200);
        View page = HStack(0, {probe(&outside, Color(0.2, 0.7, 0.3)).frame(80, 200), ColorView(Color(0.4, 0.4, 0.4)).frame(40, 200),
                               inComponent ? Component([scroll] { return scroll; }) : scroll});
        ViewHost host(std::move(page), {300, 200}, 2);
        platform::Canvas kept(host.size(), host.scale());
        host.draw(kept);
        (void)host.takeDamageRects();
        outside = inside = 0;

        host.scrollWheel({200, 100}, 0, 12);
        const auto rects = host.takeDamageRects();
        ASSERT_FALSE(rects.empty()) << "the scroll repainted nothing";
        for (const Rect& r : rects) {
            EXPECT_GE(r.minX(), 120) << r.minX() << "…" << r.maxX();
            kept.save();
            kept.clipToRect(r.integral(host.scale()));
            kept.clear();
            kept.restore();
            host.draw(kept, r);
        }
        EXPECT_EQ(outside, 0);
        EXPECT_GT(inside, 0);
        // The reference is laid out and drawn whole, nothing reused.
        host.setNeedsLayout();
        const auto fresh = host.render();
        const auto picture = kept.makeImage();
        EXPECT_TRUE(samePixels(picture, fresh));
        // The first row moved up past y = 25 (host points; the picture is at scale 2).
        ASSERT_TRUE(picture);
        EXPECT_NE(picture->pixel(400, 50), fresh->pixel(400, 10)) << "the content did not move";
        EXPECT_EQ(fresh->pixel(400, 10), fresh->pixel(400, 30));
    }
}

// Once drawn, a scroll view's content is kept as a picture: a wheel step moves it and draws only
// the rows the step uncovers, with what changed inside meanwhile, over a striped backdrop that
// does not move. Each picture equals a fresh whole drawing.
TEST(DamageRects, AWheelStepMovesTheKeptContentAndDrawsOnlyWhatItUncovers) {
    std::vector<int> drawn(16, 0);
    Observable<double> changing{0.2};
    // The page; the reference's rows count nothing.
    auto page = [&](bool counted) {
        std::vector<View> rows;
        for (int i = 0; i < 16; ++i) {
            const Color color(0.05 * i, 0.3, 1 - 0.05 * i);
            View row = platform::ui::Canvas([&drawn, i, color, counted](platform::Canvas& c, Size s) {
                if (counted) ++drawn[std::size_t(i)];
                c.fillRect(Rect(Point(), s), color);
            });
            // One row is a component that follows a value.
            if (i == 3) row = Component([&changing] { return ColorView(Color(changing.get(), 0.6, 0.2)); });
            rows.push_back(row.frame(160, 30));
        }
        std::vector<View> stripes;
        for (int i = 0; i < 8; ++i)
            stripes.push_back(ColorView(Color(0.1 * i, 0.9 - 0.1 * i, 0.5)).frame(Frame{.height = 25, .maxWidth = kInfinity}));
        return ZStack({VStack(0, std::move(stripes)), ScrollView(VStack(4, std::move(rows)).padding(10)).frame(180, 200)});
    };
    ViewHost host(page(true), {180, 200}, 2), reference(page(false), {180, 200}, 2);
    platform::Canvas kept(host.size(), host.scale());
    auto wheel = [&](double dy) {
        host.scrollWheel({90, 100}, 0, dy);
        reference.scrollWheel({90, 100}, 0, dy);
        for (const Rect& r : host.takeDamageRects()) {
            kept.save();
            kept.clipToRect(r.integral(host.scale()));
            kept.clear();
            kept.restore();
            host.draw(kept, r);
        }
        return samePixels(kept.makeImage(), reference.render());
    };
    auto drawnRows = [&] {
        std::vector<int> which;
        for (int i = 0; i < 16; ++i)
            if (drawn[std::size_t(i)]) which.push_back(i);
        std::fill(drawn.begin(), drawn.end(), 0);
        return which;
    };
    host.draw(kept);
    (void)host.takeDamageRects();
    EXPECT_TRUE(wheel(12));  // the first repaint draws the content whole
    (void)drawnRows();

    // Down by 34 points (68 pixels): row 6 comes in at the bottom; only the rows reaching into
    // that strip are drawn (the scroll bar, moved too, is drawn over the kept picture).
    EXPECT_TRUE(wheel(34));
    EXPECT_EQ(drawnRows(), (std::vector<int>{5, 6, 7}));

    // Back up, with the component's value changed in the same frame: the uncovered top and the
    // changed row 3 (with the edges of its neighbours) are drawn, and the picture shows the new
    // colour.
    changing.set(0.95);
    EXPECT_TRUE(wheel(-34));
    EXPECT_EQ(drawnRows(), (std::vector<int>{0, 1, 2, 4}));

    // A step off the pixel grid (a quarter point at scale 2) draws the content whole, and right.
    EXPECT_TRUE(wheel(0.25));
    EXPECT_GE(drawnRows().size(), 6u);
}

// Steps that carry the kept picture round its edges many times, in both directions, with a row
// changing between them: every repaint equals a fresh whole drawing, at whole and fractional
// scales.
TEST(DamageRects, ManyStepsOneWayAndBackKeepTheScrolledPictureRight) {
    for (double scale : {1.0, 2.0, 1.5}) {
        SCOPED_TRACE(scale);
        Observable<double> changing{0.2};
        auto page = [&changing] {
            std::vector<View> rows;
            for (int i = 0; i < 24; ++i)
                rows.push_back(i == 9 ? Component([&changing] { return ColorView(Color(changing.get(), 0.6, 0.2)); }).frame(150, 22)
                                      : ColorView(Color(0.04 * i, 0.3, 1 - 0.04 * i)).frame(150 - 3 * i, 22));
            return ZStack({ColorView(Color(0.2, 0.2, 0.25, 0.9)), ScrollView(VStack(3, std::move(rows)).padding(8)).frame(170, 180)});
        };
        ViewHost host(page(), {170, 180}, scale), reference(page(), {170, 180}, scale);
        platform::Canvas kept(host.size(), host.scale());
        host.draw(kept);
        (void)host.takeDamageRects();
        const double steps[] = {30, 17, 45, 60, -13, -70, 90, 24, -1000};
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            SCOPED_TRACE(i);
            if (i == 3) changing.set(0.9);
            if (i == 6) changing.set(0.4);
            host.scrollWheel({85, 90}, 0, steps[i]);
            reference.scrollWheel({85, 90}, 0, steps[i]);
            for (const Rect& r : host.takeDamageRects()) {
                kept.save();
                kept.clipToRect(r.integral(host.scale()));
                kept.clear();
                kept.restore();
                host.draw(kept, r);
            }
            EXPECT_TRUE(samePixels(kept.makeImage(), reference.render()));
        }
    }
}

// A window repaints its damage over its background: a wheel-moved scroll view over plain fills
// keeps them in its picture and copies it in place, a backdrop that is not plain there is drawn
// as before, and a change above the scroll view in the same frame repaints around it. Whatever
// the canvas held in the damage, each repaint equals a fresh drawing over the background.
TEST(DamageRects, RepaintsOverTheWindowBackgroundMatchAFreshDrawing) {
    struct Case {
        const char* name;
        Color base;
        bool plainBackdrop;
        double scale;
    };
    const Case cases[] = {
        {"clear window, plain translucent backdrop", Color::clear(), true, 2},
        {"grey window, plain translucent backdrop", Color(0.5, 0.5, 0.5), true, 1},
        {"clear window, plain backdrop, fractional scale", Color::clear(), true, 1.5},
        {"clear window, striped backdrop", Color::clear(), false, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Observable<double> inside{0.2}, above{0.3};
        auto page = [&] {
            std::vector<View> rows;
            for (int i = 0; i < 20; ++i)
                rows.push_back(i == 7 ? Component([&inside] { return ColorView(Color(inside.get(), 0.6, 0.2)); }).frame(120, 22)
                                      : ColorView(Color(0.04 * i, 0.3, 1 - 0.04 * i, 0.5 + 0.02 * i)).frame(150 - 4 * i, 22));
            std::vector<View> backdrop{ColorView(Color(0.2, 0.2, 0.25, 0.9)), ColorView(Color(0.6, 0.1, 0.1, 0.3))};
            if (!k.plainBackdrop) backdrop.push_back(ColorView(Color(0.1, 0.8, 0.2)).frame(30, 300));
            return ZStack({ZStack(std::move(backdrop)),
                           VStack(0, {Component([&above] { return ColorView(Color(above.get(), 0.2, 0.7)); }).frame(Frame{.height = 20, .maxWidth = kInfinity}),
                                      ScrollView(VStack(3, std::move(rows)).padding(8)).frame(170, 160)})});
        };
        ViewHost host(page(), {170, 180}, k.scale), reference(page(), {170, 180}, k.scale);
        platform::Canvas kept(host.size(), host.scale());
        host.draw(kept, Rect(Point(), host.size()), k.base);
        (void)host.takeDamageRects();
        const double steps[] = {30, 17, 45, -13, 60, -70, 24, -1000};
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            SCOPED_TRACE(i);
            if (i == 2) inside.set(0.9);
            if (i == 4) above.set(0.8);
            host.scrollWheel({85, 100}, 0, steps[i]);
            reference.scrollWheel({85, 100}, 0, steps[i]);
            for (const Rect& r : host.takeDamageRects()) {
                // What the canvas held there is replaced, not drawn over.
                kept.save();
                kept.clipToRect(r.integral(host.scale()));
                kept.fillRect(Rect(Point(), host.size()), Color(1, 0, 1, 0.7));
                kept.restore();
                host.draw(kept, r, k.base);
            }
            platform::Canvas fresh(reference.size(), reference.scale());
            if (k.base.a > 0) fresh.fillRect(Rect(Point(), reference.size()), k.base);
            reference.setNeedsLayout();
            reference.draw(fresh);
            EXPECT_TRUE(samePixels(kept.makeImage(), fresh.makeImage()));
        }
    }
}

// A card's shadow reaching over a scroll view is kept while the scroll view moves: each wheel step
// repaints the overlap from the kept shadow, drawing the card offscreen and blurring it no more.
TEST(DamageRects, AShadowBesideAScrollingViewIsKeptWhileItScrolls) {
    int card = 0;
    auto page = [&card](bool counted) {
        std::vector<View> rows;
        for (int i = 0; i < 12; ++i) rows.push_back(ColorView(Color(0.07 * i, 0.4, 0.9 - 0.07 * i)).frame(100, 30));
        View probe = platform::ui::Canvas([&card, counted](platform::Canvas& c, Size s) {
            if (counted) ++card;
            c.fillRect(Rect(Point(), s), Color(0.9, 0.9, 0.8));
        });
        return HStack(0, {ScrollView(VStack(0, std::move(rows))).frame(120, 200),
                          probe.frame(100, 100).shadow(Color(0, 0, 0, 0.5), 12, 0, 4).padding(20), Spacer()})
            .background(ColorView(Color(0.3, 0.3, 0.35)));
    };
    ViewHost host(page(true), {300, 200}, 2), reference(page(false), {300, 200}, 2);
    platform::Canvas kept(host.size(), host.scale());
    host.draw(kept);
    (void)host.takeDamageRects();
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        card = 0;
        host.scrollWheel({60, 100}, 0, 20);
        reference.scrollWheel({60, 100}, 0, 20);
        for (const Rect& r : host.takeDamageRects()) {
            EXPECT_LE(r.maxX(), 120);
            kept.save();
            kept.clipToRect(r.integral(host.scale()));
            kept.clear();
            kept.restore();
            host.draw(kept, r);
        }
        EXPECT_EQ(card, 0) << "the card was drawn again for its shadow";
        EXPECT_TRUE(samePixels(kept.makeImage(), reference.render()));
    }
}

// A render between two of a window's drawings (a screenshot, a test's look) leaves the change to
// the window: the window's next damage still holds it.
TEST(DamageRects, ARenderLeavesTheDamageToTheWindow) {
    Corners c;
    platform::Canvas kept(c.host.size(), c.host.scale());
    c.host.draw(kept);
    (void)c.host.takeDamageRects();

    c.left.set(0.9);
    const auto rendered = c.host.render();
    const auto rects = c.host.takeDamageRects();
    ASSERT_EQ(rects.size(), 1u);
    for (const Rect& r : rects) {
        kept.save();
        kept.clipToRect(r.integral(c.host.scale()));
        kept.clear();
        kept.restore();
        c.host.draw(kept, r);
    }
    EXPECT_TRUE(samePixels(kept.makeImage(), rendered));
}

TEST(DamageRects, OneChangeGivesOneRectangleAndTheUnionMatchesTakeDamage) {
    Corners c;
    platform::Canvas kept(c.host.size(), c.host.scale());
    c.host.draw(kept);
    (void)c.host.takeDamage();

    c.right.set(0.6);
    const auto rects = c.host.takeDamageRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_GE(rects[0].minX(), 350);

    // Both ways of asking see the same change.
    c.left.set(0.5);
    c.right.set(0.4);
    const Rect whole = c.host.takeDamage();
    EXPECT_LE(whole.minX(), 2);
    EXPECT_GE(whole.maxX(), 398);
    EXPECT_TRUE(c.host.takeDamageRects().empty());
}

// A picture's parts marked as damage (a GPU frame that changed round a few dozen scattered stars)
// stay apart, where as many changes found by layout would join into one box; a part that meets
// another joins it.
TEST(DamageRects, APicturesManyScatteredPartsStayApart) {
    Corners c;
    platform::Canvas kept(c.host.size(), c.host.scale());
    c.host.draw(kept);
    (void)c.host.takeDamageRects();

    for (int i = 0; i < 40; ++i) c.host.damage(Rect(10 * i, (i % 3) * 30, 4, 4));
    c.host.damage(Rect(1, 3, 5, 2));  // meets the first
    const auto rects = c.host.takeDamageRects();
    ASSERT_EQ(rects.size(), 40u);
    double area = 0;
    for (const Rect& r : rects) area += r.width() * r.height();
    EXPECT_LE(area, 40 * 16 + 6 * 5);
    EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [](const Rect& r) { return r == Rect(0, 0, 6, 5); }));
}

// A label turned by an angle read when drawn: a turn repaints what the label can cover and
// builds or lays out nothing; the kept picture redrawn there matches a fresh drawing.
TEST(DamageRects, ALiveTurnRepaintsItsReachWithoutALayout) {
    Observable<double> angle{0};
    Observable<bool> shown{true};
    int bodies = 0;
    const Color bar(0.1, 0.3, 0.9), square(0.9, 0.2, 0.2);
    ViewHost host(
        [&] {
            ++bodies;
            View label = ZStack({ColorView(square).frame(40, 40), ColorView(bar).frame(40, 8)}, Alignment::top())
                             .rotationEffect(LiveAngle{[&] { return angle.peek(); },
                                                       [&](std::function<void()> f) { return angle.subscribe(std::move(f)); }});
            return ZStack({ColorView(Color(0.1, 0.1, 0.1)), shown.get() ? label.padding(30) : View()}, Alignment::topLeading());
        },
        {400, 100}, 2);
    platform::Canvas kept(host.size(), host.scale());
    host.draw(kept);
    (void)host.takeDamageRects();
    EXPECT_TRUE(host.colorAt({50, 32}).isClose(bar, 0.02));

    const auto layouts = host.layoutCount();
    const int bodiesBefore = bodies;
    angle.set(M_PI);
    const auto rects = host.takeDamageRects();
    EXPECT_EQ(host.layoutCount(), layouts);
    EXPECT_EQ(bodies, bodiesBefore);
    ASSERT_EQ(rects.size(), 1u);
    // The square's reach at any angle: its circumscribed circle's box around (50, 50).
    const double r = 20 * std::sqrt(2.0);
    EXPECT_LE(rects[0].minX(), 50 - r);
    EXPECT_GE(rects[0].maxX(), 50 + r);
    EXPECT_LE(rects[0].minY(), 50 - r);
    EXPECT_LE(rects[0].width(), 2 * r + 24);  // with the margins kept for antialiasing
    for (const Rect& d : rects) {
        kept.save();
        kept.clipToRect(d.integral(host.scale()));
        kept.clear();
        kept.restore();
        host.draw(kept, d);
    }
    EXPECT_TRUE(samePixels(kept.makeImage(), host.render()));
    // Half a turn: the bar is at the bottom now.
    EXPECT_TRUE(host.colorAt({50, 67}).isClose(bar, 0.02));
    EXPECT_TRUE(host.colorAt({50, 32}).isClose(square, 0.02));

    // An angle that is not a number draws the label unturned.
    angle.set(NAN);
    EXPECT_EQ(host.takeDamageRects().size(), 1u);
    EXPECT_TRUE(host.colorAt({50, 32}).isClose(bar, 0.02));

    // Gone from the tree, its angle damages nothing.
    shown.set(false);
    (void)host.takeDamageRects();
    angle.set(1.0);
    EXPECT_TRUE(host.takeDamageRects().empty());
}

// A small change over a card casting a wide shadow (a turning label, a rebuilt dot), redrawn in
// its rectangles alone, shows the card's whole shadow there, as a whole drawing does: the
// shadow is not cut at the edges of the redrawn area.
TEST(DamageRects, ARepaintOverAShadowedCardKeepsTheWholeShadow) {
    Observable<double> angle{0};
    Observable<double> shade{0.2};
    const Color card(0.15, 0.15, 0.15);
    ViewHost host(
        [&] {
            View base = RoundedRectangle(12).fill(card).shadow(Color::black().opacity(0.8), 14, 0, 10);
            View label = ColorView(Color(0.9, 0.3, 0.2))
                             .frame(16, 16)
                             .rotationEffect(LiveAngle{[&] { return angle.peek(); },
                                                       [&](std::function<void()> f) { return angle.subscribe(std::move(f)); }});
            View dot = Component([&] { return ColorView(Color(shade.get(), 0.6, 0.3)).frame(10, 10); });
            View body = ZStack({base, VStack({label, Spacer(), dot})}).frame(120, 70);
            return ZStack({ColorView(Color::white()), body.padding(40)}, Alignment::topLeading());
        },
        {300, 200}, 2);
    platform::Canvas kept(host.size(), host.scale());
    host.draw(kept);
    (void)host.takeDamageRects();
    auto redraw = [&](const std::vector<Rect>& rects) {
        for (const Rect& d : rects) {
            kept.save();
            kept.clipToRect(d.integral(host.scale()));
            kept.clear();
            kept.restore();
            host.draw(kept, d);
        }
    };
    struct Step {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"a live turn, no layout", [&] { angle.set(0.7); }},
        {"another turn over the kept shadow", [&] { angle.set(1.9); }},
        {"a rebuilt dot at the card's foot", [&] { shade.set(0.9); }},
        {"a turn after that layout", [&] { angle.set(2.5); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const auto rects = host.takeDamageRects();
        ASSERT_FALSE(rects.empty());
        redraw(rects);
        EXPECT_TRUE(samePixels(kept.makeImage(), host.render()));
    }
}

// A timeline's content is built and repainted at its dates alone: the component beside it and
// the one holding it are left as they are.
TEST(DamageRects, ATimelineRepaintsOnlyItsContent) {
    VirtualTime time;
    int left = 0, ticks = 0;
    ViewHost host(HStack({Component([&] {
                              ++left;
                              return ColorView(Color::red()).frame(40, 40);
                          }),
                          Spacer(),
                          TimelineView(TimelineSchedule::periodic(currentClock()->now(), 1), [&](const TimelineContext&) {
                              ++ticks;
                              return ColorView(Color(0.1 * (ticks % 10), 0.5, 0.5)).frame(40, 40);
                          })}),
                  {400, 40});
    host.layout();
    (void)host.takeDamageRects();
    const int leftBefore = left, ticksBefore = ticks;
    for (int i = 1; i <= 3; ++i) {
        time.advance(1);
        const auto rects = host.takeDamageRects();
        ASSERT_FALSE(rects.empty()) << "second " << i;
        for (const Rect& r : rects) EXPECT_GE(r.minX(), 300) << "second " << i;
    }
    EXPECT_EQ(ticks - ticksBefore, 3);
    EXPECT_EQ(left, leftBefore);
}

// A styled button placed again because its neighbour changed keeps what its style made: no new
// body, no repaint; a press makes it again.
TEST(DamageRects, AStyledButtonPlacedAgainKeepsItsBody) {
    Observable<double> shade{0.2};
    int made = 0;
    ButtonStyle counting{[&](const ButtonStyleConfiguration& c) {
        ++made;
        const bool pressed = c.isPressed;
        View label = c.label;
        return Component([label, pressed] { return label.opacity(pressed ? 0.5 : 1); });
    }};
    ViewHost host(Component([&] {
                      return HStack({Component([&] { return ColorView(Color(shade.get(), 0.3, 0.3)).frame(40, 40); }), Spacer(),
                                     Button(ColorView(Color::blue()).frame(40, 40), [] {}).buttonStyle(counting)});
                  }),
                  {400, 40});
    host.layout();
    (void)host.takeDamageRects();
    const int before = made;
    shade.set(0.8);
    const auto rects = host.takeDamageRects();
    EXPECT_EQ(made, before);
    ASSERT_FALSE(rects.empty());
    for (const Rect& r : rects) EXPECT_LE(r.maxX(), 100);
    host.pointerDown({380, 20});
    host.layout();
    EXPECT_GT(made, before);
    host.pointerUp({380, 20});
}


// A panel's shadow is kept while the panel shows, through layouts that change other things, and
// goes with the panel: a host whose panel closed holds no shadow picture.
TEST(DamageRects, AKeptShadowGoesWhenItsViewLeavesTheTree) {
    Observable<bool> open{true};
    Observable<double> shade{0.2};
    int card = 0;
    auto page = [&](bool counted) {
        return [&, counted] {
            View probe = platform::ui::Canvas([&card, counted](platform::Canvas& c, Size s) {
                if (counted) ++card;
                c.fillRect(Rect(Point(), s), Color(0.9, 0.9, 0.8));
            });
            View panel = Component([&, probe] {
                return open.get() ? View(probe.frame(100, 60).shadow(Color(0, 0, 0, 0.5), 10, 0, 4)) : View(ColorView(Color(0.2, 0.6, 0.3)).frame(20, 10));
            });
            View dot = Component([&] { return ColorView(Color(shade.get(), 0.4, 0.5)).frame(10, 10); });
            return ZStack({ColorView(Color::white()), HStack({panel.padding(30), Spacer(), dot.padding(10)})}, Alignment::topLeading());
        };
    };
    ViewHost host(page(true), {300, 140}, 2), reference(page(false), {300, 140}, 2);
    platform::Canvas kept(host.size(), host.scale());
    host.draw(kept);
    (void)host.takeDamageRects();
    ASSERT_EQ(host.keptShadowCount(), 1u);
    struct Step {
        const char* name;
        std::function<void()> change;
        std::size_t shadows;
        bool cardDrawn;
    } steps[] = {
        {"a layout beside the panel keeps its shadow", [&] { shade.set(0.8); }, 1, false},
        {"the panel closes: its shadow goes", [&] { open.set(false); }, 0, false},
        {"a layout with nothing shadowed", [&] { shade.set(0.5); }, 0, false},
        {"the panel opens again: a new shadow", [&] { open.set(true); }, 1, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        card = 0;
        step.change();
        for (const Rect& r : host.takeDamageRects()) {
            kept.save();
            kept.clipToRect(r.integral(host.scale()));
            kept.clear();
            kept.restore();
            host.draw(kept, r);
        }
        EXPECT_EQ(host.keptShadowCount(), step.shadows);
        EXPECT_EQ(card > 0, step.cardDrawn);
        reference.setNeedsLayout();
        EXPECT_TRUE(samePixels(kept.makeImage(), reference.render()));
    }
}

}  // namespace damage_rects_test
