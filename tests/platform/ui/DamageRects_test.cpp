// A host's changed area as a few separate rectangles: far-apart changes stay apart, and a kept
// picture redrawn in those rectangles alone matches a whole fresh drawing.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/runtime/Observable.h"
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

}  // namespace damage_rects_test
