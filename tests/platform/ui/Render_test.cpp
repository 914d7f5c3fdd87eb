// Drawing: what a laid-out tree puts on screen, checked as colours at points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/NinePatchShadow.h"
#include "platform/ui/ViewHost.h"

namespace render_test {

using namespace platform;
using namespace platform::ui;
namespace ui = platform::ui;

namespace {

void expectColor(ViewHost& host, Point p, Color expected, double tolerance = 3.0 / 255) {
    Color c = host.colorAt(p);
    EXPECT_TRUE(c.isClose(expected, tolerance)) << "at (" << p.x << "," << p.y << ") got " << c.r << " " << c.g << " "
                                                << c.b << " " << c.a << " want " << expected.r << " " << expected.g
                                                << " " << expected.b << " " << expected.a;
}

const Color kRed(1, 0, 0), kBlue(0, 0, 1), kGreen(0, 1, 0);

}  // namespace

TEST(Render, FillsBackgroundsAndOverlaysInOrder) {
    View v = ColorView(kRed)
                 .frame(40, 40)
                 .background(ColorView(kBlue).frame(60, 60))
                 .overlay(ColorView(kGreen).frame(10, 10), Alignment::topLeading());
    ViewHost host(v, {100, 100});
    expectColor(host, {50, 50}, kRed);
    expectColor(host, {32, 32}, kGreen);     // overlay at the content's top-left
    expectColor(host, {22, 22}, kBlue);      // background overhangs the 40-point content
    expectColor(host, {5, 5}, Color::clear());
}

TEST(Render, OpacityOffsetScaleAndRotation) {
    ViewHost half(ColorView(kRed).frame(20, 20).opacity(0.5), {20, 20});
    EXPECT_NEAR(half.colorAt({10, 10}).a, 0.5, 0.02);

    ViewHost moved(ColorView(kRed).frame(10, 10).offset(30, 0), {100, 10});
    expectColor(moved, {50, 5}, Color::clear());  // the layout slot is empty
    expectColor(moved, {80, 5}, kRed);

    // Scaled 2x about the top-leading corner: grows right and down only.
    ViewHost scaled(ColorView(kRed).frame(10, 10).scaleEffect(2, UnitPoint::topLeading()).frame(40, 40, Alignment::topLeading()),
                    {40, 40});
    expectColor(scaled, {18, 18}, kRed);
    expectColor(scaled, {22, 22}, Color::clear());

    // A 40x10 bar turned a quarter about its centre becomes 10x40.
    ViewHost turned(ColorView(kRed).frame(40, 10).rotationEffect(M_PI / 2), {40, 40});
    expectColor(turned, {20, 3}, kRed);
    expectColor(turned, {3, 20}, Color::clear());
}

TEST(Render, ShapesFillStrokeAndClip) {
    ViewHost circle(Circle().fill(kBlue).frame(40, 40), {40, 40});
    expectColor(circle, {20, 20}, kBlue);
    expectColor(circle, {2, 2}, Color::clear());

    ViewHost rounded(RoundedRectangle(12).fill(kBlue).frame(40, 40), {40, 40});
    expectColor(rounded, {1, 1}, Color::clear());
    expectColor(rounded, {20, 1}, kBlue);

    ViewHost stroked(Rectangle().strokeBorder(kRed, 4).frame(40, 40), {40, 40});
    expectColor(stroked, {2, 20}, kRed);
    expectColor(stroked, {20, 20}, Color::clear());

    ViewHost clipped(ColorView(kRed).frame(40, 40).clipShape(Circle()), {40, 40});
    expectColor(clipped, {20, 20}, kRed);
    expectColor(clipped, {2, 2}, Color::clear());

    ViewHost capsule(Capsule().fill(kGreen).frame(60, 20), {60, 20});
    expectColor(capsule, {1, 1}, Color::clear());
    expectColor(capsule, {30, 1}, kGreen);

    Shape tri = PathShape([](const Rect& r) {
        Path p;
        p.moveTo({r.minX(), r.maxY()});
        p.lineTo({r.midX(), r.minY()});
        p.lineTo({r.maxX(), r.maxY()});
        p.closeSubpath();
        return p;
    });
    ViewHost custom(tri.fill(kRed).frame(40, 40), {40, 40});
    expectColor(custom, {20, 35}, kRed);
    expectColor(custom, {3, 5}, Color::clear());
}

// A stroke kept inside the outline paints what a stroke of twice the width clipped to the outline
// paints, whichever way it is drawn: every pixel against the clipped stroke, at scale 2.
TEST(Render, StrokeBorderPaintsTheClippedStrokesPixels) {
    struct Case {
        const char* name;
        Shape shape;
        Size size;
        StrokeStyle stroke;
    };
    StrokeStyle round{.lineWidth = 3, .join = LineJoin::round};
    const Case cases[] = {
        {"knob", Circle(), {16, 16}, {.lineWidth = 0.5}},
        {"circle in a wide box", Circle(), {40, 30}, {.lineWidth = 3}},
        {"capsule", Capsule(RoundedCornerStyle::continuous), {38, 22}, {.lineWidth = 0.5}},
        {"rectangle", Rectangle(), {40, 40}, {.lineWidth = 4}},
        {"rectangle, round joins", Rectangle(), {40, 40}, round},
        {"inset circle", Circle().inset(3), {30, 30}, {.lineWidth = 2}},
        {"rounded rectangle", RoundedRectangle(9), {60, 40}, {.lineWidth = 1}},
        {"dashed circle", Circle(), {30, 30}, {.lineWidth = 2, .dash = {3, 2}}},
        {"trimmed circle", Circle().trim(0, 0.6), {30, 30}, {.lineWidth = 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Color ink(0.1, 0.2, 0.9, 0.8);
        ViewHost drawn(c.shape.strokeBorder(ink, c.stroke).frame(c.size.width, c.size.height).padding(3),
                       {c.size.width + 6, c.size.height + 6}, 2);
        platform::Canvas reference(drawn.size(), 2);
        reference.strokeInside(c.shape.path(Rect(3, 3, c.size.width, c.size.height)), ink, c.stroke);
        ImageRef image = drawn.render();
        ASSERT_TRUE(image);
        int worst = 0, inked = 0;
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x) {
                const Color a = image->pixel(x, y), b = reference.pixelAt(x, y);
                if (b.a > 0.5) ++inked;
                const double d = std::max({std::fabs(a.r * a.a - b.r * b.a), std::fabs(a.g * a.a - b.g * b.a),
                                           std::fabs(a.b * a.a - b.b * b.a), std::fabs(a.a - b.a)});
                worst = std::max(worst, int(std::lround(d * 255)));
            }
        EXPECT_GT(inked, 0);
        // Only the antialiased edge pixels differ: the clip's coverage times the stroke's against
        // the stroke's own.
        EXPECT_LE(worst, 16) << "largest difference in 1/255";
    }
}

TEST(Render, GradientsRunAcrossTheShapeBounds) {
    View v = Rectangle().fill(ShapeStyle::linearGradient(Gradient::evenly({kRed, kBlue}), UnitPoint::leading(),
                                                         UnitPoint::trailing()))
                 .frame(100, 10);
    ViewHost host(v, {100, 10});
    EXPECT_GT(host.colorAt({2, 5}).r, 0.9);
    EXPECT_GT(host.colorAt({98, 5}).b, 0.9);
}

TEST(Render, ShadowFallsBelowAndBlurSoftensEdges) {
    View card = ColorView(kRed).frame(20, 20).shadow(Color::black(), 2, 0, 10).frame(60, 60);
    ViewHost host(card, {60, 60});
    // Below the card's bottom edge (y 40) the shadow darkens what was clear.
    EXPECT_GT(host.colorAt({30, 45}).a, 0.3);
    expectColor(host, {30, 30}, kRed);

    ViewHost sharp(ColorView(kRed).frame(20, 20).frame(40, 40), {40, 40});
    ViewHost blurred(ColorView(kRed).frame(20, 20).blur(4).frame(40, 40), {40, 40});
    EXPECT_EQ(sharp.colorAt({8, 20}).a, 0);
    EXPECT_GT(blurred.colorAt({8, 20}).a, 0.02);  // colour bleeds past the edge at x 10
    EXPECT_LT(blurred.colorAt({11, 20}).a, 0.95);
}

TEST(Render, CanvasViewDrawsInItsOwnCoordinates) {
    Size seen;
    View v = ui::Canvas([&](platform::Canvas& c, Size s) {
                 seen = s;
                 c.fillRect({0, 0, 10, 10}, kGreen);
             })
                 .frame(50, 30)
                 .padding(Padding{.leading = 20});
    ViewHost host(v, {70, 30});
    expectColor(host, {25, 5}, kGreen);
    expectColor(host, {5, 5}, Color::clear());
    EXPECT_EQ(seen, Size(50, 30));
}

TEST(Render, ImagesDrawAtTheirSizeOrResized) {
    auto img = platform::Image::filled(4, 4, kBlue);
    ViewHost host(HStack(0, {ui::Image(img), ui::Image(img).resizable().frame(20, 20)}), {24, 20});
    expectColor(host, {2, 10}, kBlue);
    expectColor(host, {2, 2}, Color::clear());
    expectColor(host, {14, 2}, kBlue);
}

TEST(Render, TextIsDrawnInsideItsFrameInTheForegroundColour) {
    View v = Text("Hello").font(Font::system(24, FontWeight::bold)).foregroundColor(kRed).accessibilityIdentifier("t");
    ViewHost host(v, {200, 60}, 2);
    auto frame = host.find("t")->frame;
    auto img = host.render();
    int inked = 0, outside = 0;
    for (int y = 0; y < img->height(); ++y)
        for (int x = 0; x < img->width(); ++x) {
            Color c = img->pixel(x, y);
            if (c.a < 0.5) continue;
            Point p{x / 2.0, y / 2.0};
            if (frame.insetBy(-1, -1).contains(p)) {
                ++inked;
                EXPECT_GT(c.r, 0.9);
            } else {
                ++outside;
            }
        }
    EXPECT_GT(inked, 100);
    EXPECT_EQ(outside, 0);
}

TEST(Render, ColourSchemeSetsTheDefaultForeground) {
    auto inkOf = [](ColorScheme scheme) {
        ViewHost host(Text("███").colorScheme(scheme), {80, 30});
        return host.colorAt({40, 15});
    };
    EXPECT_GT(inkOf(ColorScheme::dark).r, 0.9);
    EXPECT_LT(inkOf(ColorScheme::light).r, 0.1);
}

TEST(Render, HiddenViewsKeepTheirSpaceButDrawNothing) {
    ViewHost host(HStack(0, {ColorView(kRed).frame(10, 10).hidden(), ColorView(kBlue).frame(10, 10)}), {20, 10});
    expectColor(host, {5, 5}, Color::clear());
    expectColor(host, {15, 5}, kBlue);
}

TEST(Render, RendersAtTheHostScale) {
    ViewHost host(ColorView(kRed).frame(10, 10), {10, 10}, 2);
    auto img = host.render();
    EXPECT_EQ(img->width(), 20);
    EXPECT_EQ(img->height(), 20);
}

TEST(Render, ForegroundStylesResolveByColourSchemeWhereTheyAreDrawn) {
    // One style, two schemes: the colour is chosen where the view is drawn, below any
    // scheme change made inside the styled subtree.
    ShapeStyle ink = ShapeStyle::scheme(Color(1, 0, 0), Color(0, 0, 1));
    View v = HStack(0, {Rectangle().fill().frame(10, 10), Rectangle().fill().frame(10, 10).colorScheme(ColorScheme::dark),
                        Rectangle().fill(ink).frame(10, 10).colorScheme(ColorScheme::dark)})
                 .foregroundStyle(ink);
    ViewHost host(v, {30, 10});
    expectColor(host, {5, 5}, kRed);
    expectColor(host, {15, 5}, kBlue);
    expectColor(host, {25, 5}, kBlue);

    // A gradient foreground runs across each text's own frame.
    View text = Text("██████").font(Font::system(30)).foregroundStyle(
        ShapeStyle::linearGradient(Gradient::evenly({kRed, kBlue}), UnitPoint::leading(), UnitPoint::trailing()));
    ViewHost t(text.accessibilityIdentifier("t"), {300, 60});
    Rect f = t.find("t")->frame;
    Color left = t.colorAt({f.minX() + 4, f.midY()}), right = t.colorAt({f.maxX() - 4, f.midY()});
    EXPECT_GT(left.r, 0.8);
    EXPECT_GT(right.b, 0.8);
}

TEST(Render, EffectsKeepTheirGeometryAtDeviceScale) {
    // The same shadow and blur at 1x and 2x land on the same points.
    for (double scale : {1.0, 2.0}) {
        View v = ColorView(kRed).frame(40, 20).shadow(Color::black(), 3, 0, 12).frame(100, 80);
        ViewHost host(v, {100, 80}, scale);
        expectColor(host, {50, 40}, kRed);
        EXPECT_GT(host.colorAt({50, 58}).a, 0.5) << scale;  // 12 points under the bottom edge (y 50)
        EXPECT_LT(host.colorAt({50, 72}).a, 0.1) << scale;
        EXPECT_LT(host.colorAt({50, 25}).a, 0.1) << scale;  // nothing above
        ViewHost wide(ColorView(kBlue).frame(40, 40).blur(10).frame(100, 100), {100, 100}, scale);
        EXPECT_GT(wide.colorAt({50, 50}).a, 0.6) << scale;
        EXPECT_GT(wide.colorAt({25, 50}).a, 0.05) << scale;  // spread 5 points past the edge
        EXPECT_LT(wide.colorAt({2, 50}).a, 0.05) << scale;
    }
}

// A curved clip is drawn as its inside with a plain rectangle and the strips along its outline
// with the curve: the same pixels as one clipped drawing, whole or over a region.
TEST(Render, CurvedClipsDrawTheSamePixelsAsOneClippedDrawing) {
    const Color under(0.11, 0.11, 0.12, 0.9), over(0.8, 0.3, 0.1, 0.55);
    for (RoundedCornerStyle style : {RoundedCornerStyle::continuous, RoundedCornerStyle::circular}) {
        for (double scale : {1.0, 2.0}) {
            ViewHost host(ZStack({ColorView(under), ColorView(over)}).clipShape(RoundedRectangle(24, style)).padding(5), {210, 130}, scale);
            platform::Canvas reference(host.size(), scale);
            reference.clip(platform::Path::roundedRect({5, 5, 200, 120}, 24, style));
            reference.fillRect({0, 0, 210, 130}, under);
            reference.fillRect({0, 0, 210, 130}, over);
            ImageRef drawn = host.render(), expected = reference.makeImage();
            ASSERT_TRUE(drawn && expected);
            EXPECT_TRUE(std::equal(drawn->bytes().begin(), drawn->bytes().end(), expected->bytes().begin(), expected->bytes().end()))
                << "scale " << scale;
            // Redrawn over a region crossing a corner and the inside.
            platform::Canvas part(host.size(), scale);
            host.draw(part);
            part.save();
            part.clipToRect({0, 0, 90, 70});
            part.clear();
            part.restore();
            host.draw(part, {0, 0, 90, 70});
            ImageRef redrawn = part.makeImage();
            EXPECT_TRUE(std::equal(redrawn->bytes().begin(), redrawn->bytes().end(), expected->bytes().begin(), expected->bytes().end()));
        }
    }
    // An outline that bends inwards too: top corners flaring out into the top edge over a card
    // with rounded bottom corners.
    const auto flared = [](const Rect& r) {
        const double e = 14, b = 30;
        platform::Path p;
        p.moveTo({r.minX(), r.minY()});
        p.quadTo({r.minX() + e, r.minY()}, {r.minX() + e, r.minY() + e});
        p.lineTo({r.minX() + e, r.maxY() - b});
        p.quadTo({r.minX() + e, r.maxY()}, {r.minX() + e + b, r.maxY()});
        p.lineTo({r.maxX() - e - b, r.maxY()});
        p.quadTo({r.maxX() - e, r.maxY()}, {r.maxX() - e, r.maxY() - b});
        p.lineTo({r.maxX() - e, r.minY() + e});
        p.quadTo({r.maxX() - e, r.minY()}, {r.maxX(), r.minY()});
        p.closeSubpath();
        return p;
    };
    for (double scale : {1.0, 2.0}) {
        ViewHost host(ZStack({ColorView(under), ColorView(over)}).clipShape(PathShape(flared)).padding(5), {210, 130}, scale);
        platform::Canvas reference(host.size(), scale);
        reference.clip(flared({5, 5, 200, 120}));
        reference.fillRect({0, 0, 210, 130}, under);
        reference.fillRect({0, 0, 210, 130}, over);
        ImageRef drawn = host.render(), expected = reference.makeImage();
        ASSERT_TRUE(drawn && expected);
        EXPECT_TRUE(std::equal(drawn->bytes().begin(), drawn->bytes().end(), expected->bytes().begin(), expected->bytes().end()))
            << "flared, scale " << scale;
    }
    // Turned, the inside is still cut out of the turned outline.
    ViewHost turned(ColorView(over).clipShape(Capsule()).frame(120, 50).rotationEffect(0.4), {160, 120}, 2);
    expectColor(turned, {80, 60}, over);
    expectColor(turned, {2, 2}, Color::clear());
}

TEST(Render, MaskKeepsOnlyWhereTheMaskIsOpaque) {
    View v = ColorView(kRed).frame(40, 40).mask(Circle().fill(Color::black()));
    ViewHost host(v.accessibilityIdentifier("m"), {40, 40});
    expectColor(host, {20, 20}, kRed);
    expectColor(host, {2, 2}, Color::clear());
    // A half-transparent mask halves the alpha; the mask itself is not listed or hit.
    ViewHost half(ColorView(kRed).frame(40, 40).mask(ColorView(Color(0, 0, 0, 0.5))), {40, 40});
    EXPECT_NEAR(half.colorAt({20, 20}).a, 0.5, 0.02);
    EXPECT_EQ(host.hitTest({20, 20})->identifier, "m");
    EXPECT_FALSE(host.hitTest({2, 2}).has_value() && host.hitTest({2, 2})->kind == "Circle");
}

TEST(Render, RepeatedShadowsShareTheirBlurButKeepTheirOwnColourShapeAndSpread) {
    // Shadows drawn again and again (knobs down a page) come from one blurred picture; those
    // that differ in colour, shape, spread or downsampling must not take each other's.
    struct Case {
        std::string name;
        View knob;
        Point inShadow;   // below the knob, where only the shadow reaches
        Color expected;   // roughly the shadow's colour there
    };
    auto knob = [](Shape s, Color c, double radius) { return s.fill(kRed).shadow(c, radius, 0, 6).frame(20, 20); };
    std::vector<Case> cases{
        {"black circle", knob(Circle(), Color::black(), 1), {10, 24}, Color(0, 0, 0, 1)},
        {"blue circle", knob(Circle(), kBlue, 1), {10, 24}, kBlue},
        {"green square", knob(Rectangle(), kGreen, 1), {1, 24}, kGreen},
        {"wide blue", knob(Circle(), kBlue, 8), {10, 24}, kBlue},
        {"wide green", knob(Circle(), kGreen, 8), {10, 24}, kGreen},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " round " + std::to_string(round));
            ViewHost host(c.knob.frame(40, 40, Alignment::topLeading()), {40, 40}, 2);
            Color got = host.colorAt(c.inShadow);
            EXPECT_GT(got.a, 0.05);
            EXPECT_TRUE(Color(got.r, got.g, got.b, 1).isClose(c.expected, 0.05)) << got.r << " " << got.g << " " << got.b;
        }
    // A square's shadow reaches its corner below; a circle's does not.
    ViewHost circle(knob(Circle(), Color::black(), 0.5).frame(40, 40, Alignment::topLeading()), {40, 40}, 2);
    ViewHost square(knob(Rectangle(), Color::black(), 0.5).frame(40, 40, Alignment::topLeading()), {40, 40}, 2);
    EXPECT_LT(circle.colorAt({1, 25}).a, 0.1);
    EXPECT_GT(square.colorAt({1, 25}).a, 0.5);
}

TEST(Render, NinePatchShadowsOfOutlinesAlikeInSizeKeepTheirOwnCorners) {
    // A square and a rounded card of one size and corner reach, drawn in turn: each casts its
    // own corners, never the other's kept ones.
    const Rect card(40, 40, 120, 80);
    const ShadowCorners corners{.top = 16, .leading = 16, .bottom = 16, .trailing = 16};
    auto cast = [&](const Shape& shape) {
        platform::Canvas c(Size(200, 160), 2);
        drawNinePatchShadow(c, shape, card, corners, Color::black(), 6, {});
        return c.makeImage();
    };
    const Shape square = Rectangle(), rounded = RoundedRectangle(16);
    const ImageRef first = cast(square), other = cast(rounded), again = cast(square);
    ASSERT_TRUE(first && other && again);
    EXPECT_TRUE(std::equal(first->bytes().begin(), first->bytes().end(), again->bytes().begin(), again->bytes().end()));
    // Just inside the corner the square is solid; the rounded card has turned away there.
    const int x = int((card.minX() + 2) * 2), y = int((card.minY() + 2) * 2);
    EXPECT_GT(first->pixel(x, y).a, other->pixel(x, y).a + 0.1);
}

}  // namespace render_test
