#include <gtest/gtest.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>
#include <optional>
#include <string>

#include "platform/graphics/Blur.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Symbols.h"
#include "platform/graphics/Text.h"

namespace canvastest {

using namespace platform;

namespace {

::testing::AssertionResult near(Color got, Color want, double tol = 2.0 / 255) {
    if (got.isClose(want, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.r << "," << got.g << "," << got.b << "," << got.a
                                         << ") want (" << want.r << "," << want.g << "," << want.b << "," << want.a << ")";
}

int countCovered(const Canvas& c, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += c.pixelAt(x, y).a > 0.5;
    return n;
}
}  // namespace

TEST(Canvas, FillsAtPointsWithScaleAndTransforms) {
    Canvas c(Size(50, 40), 2);
    EXPECT_EQ(c.pixelWidth(), 100);
    EXPECT_EQ(c.pixelHeight(), 80);
    c.fillRect({10, 10, 10, 10}, Color::red());
    EXPECT_TRUE(near(c.colorAt({15, 15}), Color::red()));
    EXPECT_TRUE(near(c.colorAt({9.5, 15}), Color::clear()));
    EXPECT_TRUE(near(c.pixelAt(20, 20), Color::red()));  // pixel (20,20) is point (10,10)

    c.save();
    c.translate(30, 0);
    c.rotate(kPi / 4);
    c.fillRect({0, 0, 5, 5}, Color::blue());
    AffineTransform t = c.transform();
    EXPECT_NEAR(t.tx, 30, 1e-9);
    EXPECT_NEAR(t.a, std::cos(kPi / 4), 1e-9);
    c.restore();
    EXPECT_TRUE(near(c.colorAt({30, 3}), Color::blue()));  // rotated square points down from its origin
    EXPECT_TRUE(c.transform().isIdentity());
    c.scaleBy(0, 0);  // singular scale is ignored rather than breaking the context
    c.fillRect({0, 30, 5, 5}, Color::green());
    EXPECT_TRUE(near(c.colorAt({2, 32}), Color::green()));
}

TEST(Canvas, ClipAndSaveRestore) {
    Canvas c(Size(40, 40));
    c.save();
    c.clip(Path::circle({20, 20}, 10));
    c.fillRect({0, 0, 40, 40}, Color::black());
    EXPECT_NEAR(c.clipBounds().width(), 20, 1e-6);
    c.restore();
    EXPECT_TRUE(near(c.colorAt({20, 20}), Color::black()));
    EXPECT_TRUE(near(c.colorAt({2, 2}), Color::clear()));
    EXPECT_TRUE(near(c.colorAt({11.5, 20}), Color::black()));
    EXPECT_TRUE(near(c.colorAt({8, 20}), Color::clear()));
    c.restore();  // unbalanced restore is ignored
    c.fillRect({0, 0, 5, 5}, Color::white());
    EXPECT_TRUE(near(c.colorAt({2, 2}), Color::white()));
}

// A clear over one whole-pixel rectangle waits for the next drawing. Whatever draws or reads next
// sees the area cleared: a half-transparent fill blends over transparent pixels (not the red beneath
// and not erased after), a layer, a copy into another canvas, a snapshot and the raw context each
// see it erased. A picture that covers the cleared clip takes the clear's place, and only then.
TEST(Canvas, AClearWaitsForTheNextDrawingWhichSeesItDone) {
    const Color half(0, 0, 1, 0.5);
    struct Case {
        const char* name;
        std::function<void(Canvas&)> next;
        Color inside;  // at a pixel of the cleared area afterwards
    };
    const std::vector<Case> cases{
        {"fill", [&](Canvas& c) { c.fillRect({0, 0, 40, 40}, half); }, half},
        {"paint", [&](Canvas& c) { c.paint(half); }, half},
        {"layer", [&](Canvas& c) { c.beginLayer({}); c.fillRect({0, 0, 40, 40}, half); c.endLayer(); }, half},
        {"image", [&](Canvas& c) {
             auto img = Image::make(1, 1, {0, 0, 128, 128}, 1);
             c.drawImage(*img, Rect(0, 0, 40, 40), ImageInterpolation::none);
         }, half},
        {"snapshot", [](Canvas& c) {
             const auto img = c.makeImage();
             const std::uint8_t* p = img->pixels() + (std::size_t(12) * std::size_t(img->width()) + 12) * 4;
             EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0);
         }, Color::clear()},
        {"raw context", [](Canvas& c) {
             cairo_t* cr = c.native();
             cairo_surface_t* s = cairo_get_target(cr);
             cairo_surface_flush(s);
             std::uint32_t v;
             std::memcpy(&v, cairo_image_surface_get_data(s) + 12 * cairo_image_surface_get_stride(s) + 12 * 4, 4);
             EXPECT_EQ(v, 0u);
         }, Color::clear()},
        {"copied", [](Canvas& c) {
             Canvas other(Size(40, 40));
             other.drawCanvas(c, Rect(0, 0, 40, 40));
             EXPECT_TRUE(near(other.pixelAt(12, 12), Color::clear()));
         }, Color::clear()},
        {"nothing", [](Canvas&) {}, Color::clear()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(Size(40, 40));
        c.fillRect({0, 0, 40, 40}, Color::red());
        c.save();
        c.clipToRect({10, 10, 20, 20});
        c.clear();
        c.restore();
        k.next(c);
        EXPECT_TRUE(near(c.pixelAt(12, 12), k.inside));
        EXPECT_TRUE(near(c.pixelAt(29, 29), k.inside));
        // Outside the clear the red stays under what was drawn.
        EXPECT_GT(c.pixelAt(5, 5).r, 0.4);
    }

    // Taken by a picture that covers the clip it was made in; refused where the clip changed or
    // the picture falls short, and then done as before.
    struct Take {
        const char* name;
        Rect clipAfter;  // empty: the clip of the clear
        int x0, y0, x1, y1;
        bool taken;
    };
    const Take takes[] = {
        {"covers", {}, 10, 10, 30, 30, true},
        {"covers more", {}, 0, 0, 40, 40, true},
        {"a pixel short", {}, 11, 10, 30, 30, false},
        {"narrower clip", {12, 12, 4, 4}, 0, 0, 40, 40, false},
    };
    for (const auto& k : takes) {
        SCOPED_TRACE(k.name);
        Canvas c(Size(40, 40), 1);
        c.fillRect({0, 0, 40, 40}, Color::red());
        c.save();
        c.clipToRect({10, 10, 20, 20});
        c.clear();
        if (!k.clipAfter.isEmpty()) c.clipToRect(k.clipAfter);
        EXPECT_EQ(c.takePendingClear(k.x0, k.y0, k.x1, k.y1), k.taken);
        c.restore();
        // Not taken: done before anything reads it. Taken: the caller's to write, left as it was.
        EXPECT_TRUE(near(c.pixelAt(12, 12), k.taken ? Color::red() : Color::clear()));
        EXPECT_FALSE(c.takePendingClear(0, 0, 40, 40));
    }

    // At a backing scale the clip's pixels are what is waited on; a clip off the pixel grid is
    // cleared at once.
    Canvas scaled(Size(20, 20), 2);
    scaled.fillRect({0, 0, 20, 20}, Color::red());
    scaled.clipToRect({5, 5, 5, 5});
    scaled.clear();
    EXPECT_TRUE(scaled.takePendingClear(10, 10, 20, 20));
    Canvas offGrid(Size(20, 20), 1);
    offGrid.fillRect({0, 0, 20, 20}, Color::red());
    offGrid.clipToRect({5.5, 5, 5, 5});
    offGrid.clear();
    EXPECT_FALSE(offGrid.takePendingClear(0, 0, 20, 20));
    EXPECT_TRUE(near(offGrid.pixelAt(7, 7), Color::clear()));
}

TEST(Canvas, AlphaAndOpacityLayers) {
    Canvas c(Size(60, 20));
    // Two overlapping 50 % squares drawn one by one: the overlap is darker.
    c.save();
    c.setAlpha(0.5);
    c.fillRect({0, 0, 12, 20}, Color::black());
    c.fillRect({8, 0, 12, 20}, Color::black());
    c.restore();
    EXPECT_NEAR(c.colorAt({4, 10}).a, 0.5, 0.01);
    EXPECT_NEAR(c.colorAt({10, 10}).a, 0.75, 0.01);
    // The same inside one layer at 50 %: the group is flattened first, the overlap matches.
    c.beginLayer({.opacity = 0.5});
    c.fillRect({30, 0, 12, 20}, Color::black());
    c.fillRect({38, 0, 12, 20}, Color::black());
    c.endLayer();
    EXPECT_NEAR(c.colorAt({34, 10}).a, 0.5, 0.01);
    EXPECT_NEAR(c.colorAt({40, 10}).a, 0.5, 0.01);
    EXPECT_EQ(c.layerDepth(), 0);
    c.endLayer();  // unbalanced: ignored
}

TEST(Canvas, BlendModes) {
    struct Case {
        BlendMode mode;
        Color below, above, expect;
    };
    const Case cases[] = {
        {BlendMode::normal, Color(0.5, 0, 0), Color(0, 0, 1, 0.5), Color(0.25, 0, 0.5)},
        {BlendMode::plusLighter, Color(0.5, 0.2, 0), Color(0.6, 0.2, 0), Color(1, 0.4, 0)},
        {BlendMode::multiply, Color(0.5, 1, 1), Color(0.5, 0.5, 1), Color(0.25, 0.5, 1)},
        {BlendMode::screen, Color(0.5, 0, 0), Color(0.5, 0, 0), Color(0.75, 0, 0)},
        {BlendMode::difference, Color(0.8, 0.2, 0), Color(0.3, 0.5, 0), Color(0.5, 0.3, 0)},
        {BlendMode::destinationOut, Color(1, 1, 1), Color(0, 0, 0, 1), Color::clear()},
    };
    for (const auto& k : cases) {
        Canvas c(Size(4, 4));
        c.paint(k.below);
        c.save();
        c.setBlendMode(k.mode);
        c.fillRect({0, 0, 4, 4}, k.above);
        c.restore();
        EXPECT_TRUE(near(c.colorAt({2, 2}), k.expect, 3.0 / 255)) << int(k.mode);
    }
    // plus-lighter of partly transparent layers adds premultiplied values.
    Canvas c(Size(4, 4));
    c.fillRect({0, 0, 4, 4}, Color(1, 0, 0, 0.5));
    c.beginLayer({.blendMode = BlendMode::plusLighter});
    c.fillRect({0, 0, 4, 4}, Color(0, 1, 0, 0.5));
    c.endLayer();
    EXPECT_TRUE(near(c.colorAt({2, 2}), Color(0.5, 0.5, 0, 1), 3.0 / 255));
}

TEST(Canvas, Gradients) {
    Canvas c(Size(100, 100));
    LinearGradient lin{Gradient::evenly({Color::black(), Color::white()}), {0, 0}, {100, 0}};
    c.fillRect({0, 0, 100, 20}, lin);
    EXPECT_NEAR(c.colorAt({50, 10}).r, 0.5, 0.02);
    EXPECT_NEAR(c.colorAt({0.5, 10}).r, 0.0, 0.02);
    EXPECT_NEAR(c.colorAt({99.5, 10}).r, 1.0, 0.02);

    RadialGradient rad{Gradient({{Color::red(), 0}, {Color::blue(), 1}}), {50, 60}, 0, 20};
    c.fillRect({0, 30, 100, 70}, rad);
    EXPECT_GT(c.colorAt({50, 60}).r, 0.95);
    EXPECT_GT(c.colorAt({50, 85}).b, 0.95);  // past the end radius: padded

    // Angular: red at 0 (to the right), green halfway (left), back to red.
    Canvas a(Size(100, 100));
    AngularGradient ang{Gradient::evenly({Color(1, 0, 0), Color(0, 1, 0), Color(1, 0, 0)}), {50, 50}};
    a.fillRect({0, 0, 100, 100}, ang);
    EXPECT_TRUE(near(a.colorAt({95, 50.5}), Color(1, 0, 0), 0.05));
    EXPECT_TRUE(near(a.colorAt({5, 50}), Color(0, 1, 0), 0.05));
    Color quarter = a.colorAt({50, 95});  // 90 degrees, clockwise on screen
    EXPECT_NEAR(quarter.r, 0.5, 0.06);
    EXPECT_NEAR(quarter.g, 0.5, 0.06);
    EXPECT_TRUE(near(a.colorAt({50, 5}), quarter, 0.06));

    // Partial sweep: outside it the nearer end colour shows.
    Canvas p(Size(100, 100));
    AngularGradient half{Gradient::evenly({Color::red(), Color::blue()}), {50, 50}, 0, kPi};
    p.fillRect({0, 0, 100, 100}, half);
    EXPECT_GT(p.colorAt({95, 46}).r, 0.9);  // just before the start: start colour
    EXPECT_GT(p.colorAt({40, 5}).b, 0.9);   // past the end (upper left): end colour
    EXPECT_GT(p.colorAt({5, 52}).b, 0.9);
}

// A large gradient fill that repeats is drawn from a picture made once: the pixels stay those
// of the gradient drawn directly, whatever the clip, the outline or the transform. A swatch (a
// look's thumbnail, 158 by 54) is kept too at scale 2.
TEST(Canvas, RepeatedLargeGradientsDrawTheGradientsOwnPixels) {
    Gradient g({{Color(0.8, 0.3, 0.5, 0.42), 0}, {Color(0.8, 0.3, 0.5, 0.14), 0.5}, {Color(0, 0, 0, 0), 1}});
    const Paint paints[] = {RadialGradient{g, {300, 240}, 0, 260}, LinearGradient{g, {20, 10}, {380, 300}},
                            LinearGradient{g, {30, 20}, {170, 70}}};
    const Path outlines[] = {Path::roundedRect({6, 4, 400, 300}, 24), Path::roundedRect({6, 4, 400, 300}, 24),
                             Path::roundedRect({21, 17, 158, 54}, 10)};
    for (std::size_t n = 0; n < std::size(paints); ++n) {
        const Paint& paint = paints[n];
        const Path& outline = outlines[n];
        for (double scale : {1.0, 2.0}) {
            // The gradient painted directly through Cairo, inside the outline.
            Canvas reference({420, 320}, scale);
            reference.fillRect({0, 0, 420, 320}, Color(0.1, 0.1, 0.1, 0.9));
            reference.clip(outline);
            cairo_t* cr = reference.native();
            cairo_pattern_t* pattern = nullptr;
            if (auto* r = std::get_if<RadialGradient>(&paint)) {
                pattern = cairo_pattern_create_radial(r->center.x, r->center.y, r->startRadius, r->center.x, r->center.y, r->endRadius);
            } else {
                auto& l = std::get<LinearGradient>(paint);
                pattern = cairo_pattern_create_linear(l.start.x, l.start.y, l.end.x, l.end.y);
            }
            for (const auto& st : g.stops) cairo_pattern_add_color_stop_rgba(pattern, st.location, st.color.r, st.color.g, st.color.b, st.color.a);
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
            cairo_set_source(cr, pattern);
            cairo_paint(cr);
            cairo_pattern_destroy(pattern);
            auto expected = reference.makeImage();

            Canvas c({420, 320}, scale);
            for (int round = 0; round < 3; ++round) {
                // Redrawn over a part, then the whole, as a window's damage comes and goes.
                c.save();
                if (round == 2) c.clipToRect({0, 0, 150, 120});
                c.clear();
                c.fillRect({0, 0, 420, 320}, Color(0.1, 0.1, 0.1, 0.9));
                c.fill(outline, paint);
                c.restore();
            }
            auto image = c.makeImage();
            ASSERT_TRUE(image && expected);
            // Composited from the picture, a pixel may round one step apart from the gradient
            // composited directly, never more.
            int worst = 0;
            for (std::size_t k = 0; k < image->bytes().size(); ++k) worst = std::max(worst, std::abs(image->bytes()[k] - expected->bytes()[k]));
            EXPECT_LE(worst, 1) << "scale " << scale;
            // A part redrawn over the kept canvas is exactly what the whole drawing gives.
            Canvas whole({420, 320}, scale);
            whole.fillRect({0, 0, 420, 320}, Color(0.1, 0.1, 0.1, 0.9));
            whole.fill(outline, paint);
            auto wholeImage = whole.makeImage();
            EXPECT_TRUE(std::equal(image->bytes().begin(), image->bytes().end(), wholeImage->bytes().begin(), wholeImage->bytes().end()));
        }
    }
}

TEST(Canvas, StraightGradientsWithFlatRunsDrawTheGradientsOwnPixels) {
    // Flat before the first stop, between two equal stops and after the last: those rows are
    // filled with one colour, the rest with the gradient, and the seams must not show.
    const Gradient g({{Color::black(), 0.1}, {Color::black(), 0.25}, {Color(0, 0, 0, 0.7), 0.55},
                      {Color(0.2, 0.4, 0.9, 0.5), 0.6}, {Color(0.2, 0.4, 0.9, 0.5), 0.9}});
    struct Case {
        const char* name;
        Point start, end;
        Point shift;  // a translation off the pixel grid
        std::optional<Rect> damage;
    };
    const Case cases[] = {
        {"down", {0, 4}, {0, 150}, {0, 0}, std::nullopt},
        {"up, shifted", {0, 145}, {0, 15}, {0.3, 0.37}, std::nullopt},
        {"across", {6, 0}, {206, 0}, {0, 0}, std::nullopt},
        {"down, a damaged part", {0, 4}, {0, 150}, {0.25, 0}, Rect{37, 21, 90, 83}},
    };
    const Path outline = Path::roundedRect({6, 4, 200, 150}, 32);
    for (const Case& k : cases) {
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(k.name) + " at scale " + std::to_string(scale));
            auto draw = [&](bool throughCairo) {
                Canvas c({212, 160}, scale);
                c.fillRect({0, 0, 212, 160}, Color(0.3, 0.3, 0.3, 0.9));
                if (k.damage) c.clipToRect(*k.damage);
                c.translate(k.shift.x, k.shift.y);
                if (!throughCairo) {
                    c.fill(outline, LinearGradient{g, k.start, k.end});
                    return c.makeImage();
                }
                c.clip(outline);
                cairo_t* cr = c.native();
                cairo_pattern_t* pattern = cairo_pattern_create_linear(k.start.x, k.start.y, k.end.x, k.end.y);
                for (const auto& st : g.stops) cairo_pattern_add_color_stop_rgba(pattern, st.location, st.color.r, st.color.g, st.color.b, st.color.a);
                cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
                cairo_set_source(cr, pattern);
                cairo_paint(cr);
                cairo_pattern_destroy(pattern);
                return c.makeImage();
            };
            auto expected = draw(true), image = draw(false);
            ASSERT_TRUE(image && expected);
            int worst = 0;
            for (std::size_t i = 0; i < image->bytes().size(); ++i) worst = std::max(worst, std::abs(image->bytes()[i] - expected->bytes()[i]));
            EXPECT_LE(worst, 1);
        }
    }
}

TEST(Canvas, StrokesCapsJoinsDashesAndInnerStrokes) {
    Canvas c(Size(100, 60));
    Path line;
    line.moveTo({10, 10});
    line.lineTo({90, 10});
    StrokeStyle dashed;
    dashed.lineWidth = 4;
    dashed.dash = {10, 10};
    c.stroke(line, Color::black(), dashed);
    EXPECT_GT(c.colorAt({15, 10}).a, 0.9);
    EXPECT_LT(c.colorAt({25, 10}).a, 0.1);
    EXPECT_GT(c.colorAt({35, 10}).a, 0.9);

    StrokeStyle roundCap;
    roundCap.lineWidth = 6;
    roundCap.cap = LineCap::round;
    Path l2;
    l2.moveTo({10, 30});
    l2.lineTo({50, 30});
    c.stroke(l2, Color::black(), roundCap);
    EXPECT_GT(c.colorAt({8, 30}).a, 0.9);   // cap reaches past the end
    EXPECT_LT(c.colorAt({7, 27}).a, 0.5);  // but round, not square

    // Inner stroke never grows the shape.
    Canvas in(Size(40, 40));
    StrokeStyle w4;
    w4.lineWidth = 4;
    in.strokeInside(Path::rect({10, 10, 20, 20}), Color::black(), w4);
    EXPECT_GT(in.colorAt({11, 20}).a, 0.9);
    EXPECT_GT(in.colorAt({13.5, 20}).a, 0.9);
    EXPECT_LT(in.colorAt({9.5, 20}).a, 0.05);
    EXPECT_LT(in.colorAt({20, 20}).a, 0.05);

    // Invalid dash patterns draw solid instead of failing.
    Canvas d(Size(40, 10));
    StrokeStyle bad;
    bad.lineWidth = 2;
    bad.dash = {0, 0};
    Path l3;
    l3.moveTo({0, 5});
    l3.lineTo({40, 5});
    d.stroke(l3, Color::black(), bad);
    EXPECT_GT(d.colorAt({20, 5}).a, 0.9);
}

TEST(Canvas, ShadowsAndBlurLayers) {
    Canvas c(Size(80, 80));
    c.save();
    c.setShadow(Shadow{Color(0, 0, 0, 1), 2, {0, 10}});
    c.fillRect({20, 20, 30, 20}, Color::white());
    c.restore();
    EXPECT_TRUE(near(c.colorAt({35, 30}), Color::white()));
    Color below = c.colorAt({35, 45});  // under the shape, inside the offset shadow
    EXPECT_GT(below.a, 0.8);
    EXPECT_LT(below.r, 0.1);
    EXPECT_LT(c.colorAt({35, 15}).a, 0.05);  // no shadow above

    Canvas b(Size(80, 80));
    b.beginLayer({.blurRadius = 4});
    b.fillRect({30, 30, 20, 20}, Color::black());
    b.endLayer();
    EXPECT_GT(b.colorAt({27, 40}).a, 0.05);  // spread outward
    EXPECT_LT(b.colorAt({31, 40}).a, 0.9);   // edge softened
    EXPECT_GT(b.colorAt({40, 40}).a, 0.9);
}

TEST(Canvas, ShapesRoundedAndContinuousCorners) {
    Rect r{0, 0, 80, 80};
    Path circ = Path::roundedRect(r, 20, RoundedCornerStyle::circular);
    Path cont = Path::roundedRect(r, 20, RoundedCornerStyle::continuous);
    for (const Path* p : {&circ, &cont}) {
        EXPECT_TRUE(p->contains({40, 40}));
        EXPECT_FALSE(p->contains({1, 1}));
        EXPECT_TRUE(p->contains({40, 0.5}));
        Rect bb = p->boundingRect();
        EXPECT_NEAR(bb.width(), 80, 0.01);
        EXPECT_NEAR(bb.minX(), 0, 0.01);
    }
    // The continuous corner starts further along the edge and is softer.
    EXPECT_TRUE(circ.contains({21, 0.3}));
    EXPECT_FALSE(cont.contains({21, 0.3}));
    Canvas a(Size(80, 80)), b(Size(80, 80));
    a.fill(circ, Color::black());
    b.fill(cont, Color::black());
    EXPECT_LT(countCovered(b, 0, 0, 30, 30), countCovered(a, 0, 0, 30, 30));

    Path cap = Path::capsule({0, 0, 100, 20});
    EXPECT_TRUE(cap.contains({10, 10}));
    EXPECT_FALSE(cap.contains({1, 1}));
    EXPECT_TRUE(cap.contains({1, 10}));
    // Oversized radius is clamped to a capsule instead of folding over.
    EXPECT_TRUE(Path::roundedRect({0, 0, 100, 20}, 500).contains({50, 10}));
}

TEST(Canvas, PathsWithCurvesAndArcs) {
    Path p;
    p.moveTo({0, 0});
    p.quadTo({50, 100}, {100, 0});
    p.closeSubpath();
    EXPECT_NEAR(p.boundingRect().height(), 50, 0.1);  // the curve peaks halfway to its control point
    EXPECT_TRUE(p.contains({50, 40}));
    EXPECT_FALSE(p.contains({50, 60}));

    Path arc;
    arc.addArc({50, 50}, 20, 0, kPi / 2);
    Rect bb = arc.boundingRect();
    EXPECT_NEAR(bb.minX(), 50, 0.1);
    EXPECT_NEAR(bb.maxX(), 70, 0.1);
    EXPECT_NEAR(bb.maxY(), 70, 0.1);  // clockwise on screen goes down

    Path ring;
    ring.addCircle({50, 50}, 40);
    ring.addCircle({50, 50}, 20);
    EXPECT_TRUE(ring.contains({50, 50}, FillRule::nonZero));
    EXPECT_FALSE(ring.contains({50, 50}, FillRule::evenOdd));

    Path nan;
    nan.moveTo({std::nan(""), 0});
    EXPECT_TRUE(nan.isEmpty());
    Canvas c(Size(10, 10));
    c.fill(nan, Color::black());
}

TEST(Canvas, ImagesMasksAndSnapshots) {
    std::vector<std::uint8_t> px = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 0, 0, 0, 0};
    auto img = Image::make(2, 2, px);
    Canvas c(Size(40, 40));
    c.drawImage(*img, {0, 0, 40, 40}, ImageInterpolation::none);
    EXPECT_TRUE(near(c.colorAt({5, 5}), Color(1, 0, 0)));
    EXPECT_TRUE(near(c.colorAt({35, 5}), Color(0, 0, 1)));
    EXPECT_TRUE(near(c.colorAt({5, 35}), Color(0, 1, 0)));
    EXPECT_TRUE(near(c.colorAt({35, 35}), Color::clear()));

    auto snap = c.makeImage();
    ASSERT_TRUE(snap);
    EXPECT_TRUE(near(snap->pixel(5, 5), Color(1, 0, 0)));

    // An alpha mask tinted with a colour.
    auto mask = Image::make(1, 1, {0, 0, 0, 128});
    Canvas m(Size(10, 10));
    m.drawImageMask(*mask, {0, 0, 10, 10}, Color::green());
    Color g = m.colorAt({5, 5});
    EXPECT_NEAR(g.a, 0.5, 0.02);
    EXPECT_NEAR(g.g, Color::green().g, 0.02);

    // Drawn pixel for pixel, each mask pixel's alpha alone tints its pixel: a width whose rows
    // are padded in memory (3) keeps every row in place, and the mask's colours play no part.
    const std::uint8_t alphas[2][3] = {{255, 0, 64}, {128, 200, 0}};
    std::vector<std::uint8_t> coloured;
    for (const auto& row : alphas)
        for (std::uint8_t a : row) coloured.insert(coloured.end(), {a, std::uint8_t(a / 2), 0, a});
    auto odd = Image::make(3, 2, coloured, 2);
    Canvas exact(Size(2, 1), 2);
    exact.drawImageMask(*odd, {0, 0, 1.5, 1}, Color(0, 0, 1));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const Color p = exact.pixelAt(x, y);
            EXPECT_NEAR(p.a, alphas[y][x] / 255.0, 1.0 / 255);
            if (alphas[y][x] > 0) EXPECT_NEAR(p.b, 1, 0.02);
            EXPECT_NEAR(p.r, 0, 0.02);
        }

    // Image paint fills a shape with the picture.
    Canvas ip(Size(40, 40));
    ip.fill(Path::circle({20, 20}, 20), ImagePaint{img, {0, 0, 40, 40}});
    EXPECT_GT(ip.colorAt({10, 10}).r, 0.9);
}

TEST(Canvas, DrawsTextInsideItsFrame) {
    TextOptions o;
    o.font = Font::system(20, FontWeight::bold);
    TextLayout t("Hello", o);
    Canvas c(Size(200, 60));
    c.paint(Color::white());
    c.drawText(t, {10, 10}, Color::black());
    Rect frame{10, 10, t.size().width, t.size().height};
    int inside = 0, outside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            bool dark = c.pixelAt(x, y).r < 0.5;
            if (!dark) continue;
            if (frame.insetBy(-1, -1).contains({x + 0.5, y + 0.5})) ++inside;
            else ++outside;
        }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
    // The ink bounds reported match where ink fell.
    Rect ink = t.metrics().inkBounds.offsetBy(10, 10);
    EXPECT_LT(c.colorAt({ink.midX(), ink.midY()}).r, 1.0);
    EXPECT_TRUE(near(c.colorAt({ink.maxX() + 2, ink.midY()}), Color::white()));
}

TEST(Canvas, BackdropBlurSoftensOnlyInsideItsShape) {
    for (bool inLayer : {false, true}) {
        Canvas c(Size(60, 40), 2);
        if (inLayer) c.beginLayer({});
        for (int x = 0; x < 60; x += 2) c.fillRect({double(x), 0, 1, 40}, Color::white());
        c.drawBackdropBlur(Path::rect({20, 0, 20, 40}), 3);
        if (inLayer) c.endLayer();
        // Inside: stripes averaged to about half; outside: untouched.
        Color in = c.colorAt({30.2, 20});
        EXPECT_NEAR(in.a, 0.5, 0.08) << inLayer;
        EXPECT_NEAR(c.colorAt({10.5, 20}).a, 1, 0.01) << inLayer;
        EXPECT_NEAR(c.colorAt({11.5, 20}).a, 0, 0.01) << inLayer;
    }
    // Saturation 0 turns the backdrop grey.
    Canvas s(Size(20, 20));
    s.paint(Color(1, 0, 0));
    s.drawBackdropBlur(Path::rect({0, 0, 20, 20}), 0, 0);
    Color g = s.colorAt({10, 10});
    EXPECT_NEAR(g.r, g.g, 0.01);
    EXPECT_NEAR(g.g, g.b, 0.01);
}

TEST(Canvas, WideLayerBlurMatchesTheExactBlur) {
    // Wide radii are blurred at a lower resolution; the result must stay close to the exact one.
    for (double radius : {10.0, 30.0}) {
        Canvas c(Size(300, 300));
        c.beginLayer({.blurRadius = radius});
        c.fill(Path::circle({150, 150}, 50), Color(1, 0.5, 0));
        c.endLayer();

        Canvas sharp(Size(300, 300));
        sharp.fill(Path::circle({150, 150}, 50), Color(1, 0.5, 0));
        auto exact = gaussianBlur(*sharp.makeImage(), radius);
        auto got = c.makeImage();
        double worst = 0, sumExact = 0, sumGot = 0;
        for (int y = 0; y < 300; y += 3)
            for (int x = 0; x < 300; x += 3) {
                worst = std::max(worst, std::abs(got->pixel(x, y).a - exact->pixel(x, y).a));
                sumExact += exact->pixel(x, y).a;
                sumGot += got->pixel(x, y).a;
            }
        EXPECT_LT(worst, 0.03) << radius;
        EXPECT_NEAR(sumGot, sumExact, sumExact * 0.01) << radius;
    }
}

TEST(Canvas, AReusedFrameBufferStartsTransparent) {
    // A small buffer, and one large enough to be mapped on huge pages (about 24 MB).
    for (const Size size : {Size{64, 32}, Size{680, 2200}}) {
        const int w = int(size.width * 2), h = int(size.height * 2);
        ImageRef first;
        {
            Canvas c(size, 2);
            EXPECT_EQ(c.pixelAt(w - 1, h - 1).a, 0) << "a new buffer is transparent";
            c.fillRect({0, 0, size.width, size.height}, Color(1, 0, 0));
            first = c.makeImage();
        }
        for (int i = 0; i < 3; ++i) {
            Canvas again(size, 2);  // the same pixel size: the buffer comes back from the pool
            EXPECT_EQ(again.pixelAt(10, 10).a, 0) << w;
            EXPECT_EQ(again.pixelAt(w - 1, h - 1).a, 0) << w;
            again.fillRect({0, 0, 8, 8}, Color(0, 0, 1));
            EXPECT_TRUE(again.colorAt({4, 4}).isClose(Color(0, 0, 1))) << w;
        }
        // An image made earlier owns its pixels: reuse never changes it.
        EXPECT_TRUE(first->pixel(10, 10).isClose(Color(1, 0, 0)));
        EXPECT_TRUE(first->pixel(w - 1, h - 1).isClose(Color(1, 0, 0)));
    }
}

// A new large buffer has its pages faulted in by a thread of its own: it reads transparent and
// takes drawing at once, and buffers dropped (the pool lets the oldest go) before that thread is
// done stay mapped until it is.
TEST(Canvas, ALargeNewBufferIsTransparentAndDrawableWhileItsPagesComeIn) {
    // Sizes no earlier canvas of this thread had, so none comes back from the pool.
    for (int i = 0; i < 4; ++i) {
        const Size size{700.0 + i, 2300};
        const int w = int(size.width * 2), h = int(size.height * 2);
        {
            Canvas dropped(size, 2);
        }
        Canvas c(Size{size.width, size.height + 1}, 2);
        EXPECT_EQ(c.pixelAt(w - 1, h + 1).a, 0) << i;
        EXPECT_EQ(c.pixelAt(0, 0).a, 0) << i;
        c.fillRect({0, 0, size.width, size.height + 1}, Color(0, 1, 0));
        EXPECT_TRUE(c.colorAt({size.width - 1, size.height}).isClose(Color(0, 1, 0))) << i;
        EXPECT_TRUE(c.colorAt({1, 1}).isClose(Color(0, 1, 0))) << i;
    }
}

TEST(Canvas, RefreshingAKeptSnapshotCopiesTheChangedAreaAndLeavesHeldOnesAlone) {
    Canvas c(Size(20, 10), 2);
    c.fillRect(Rect(0, 0, 20, 10), Color(1, 0, 0));
    ImageRef image = c.makeImage();
    const Image* kept = image.get();
    std::uint64_t firstIdentity = image->identity();
    Canvas probe(Size(20, 10), 2);
    probe.drawImage(*image, Rect(0, 0, 20, 10), ImageInterpolation::none);  // makes its Cairo copy

    // Sole holder: rewritten in place, a new identity, and only the given area is copied.
    c.fillRect(Rect(0, 0, 20, 10), Color(0, 0, 1));
    c.refreshImage(image, Rect(2, 2, 3.25, 3));
    ASSERT_EQ(image.get(), kept);
    EXPECT_NE(image->identity(), firstIdentity);
    struct Probe {
        int x, y;
        Color want;
    };
    const Probe probes[] = {
        {4, 4, Color(0, 0, 1)},  {10, 9, Color(0, 0, 1)},  // inside (10 = ceil(5.25 * 2) - 1)
        {3, 4, Color(1, 0, 0)},  {11, 4, Color(1, 0, 0)},  // left and right of it
        {5, 3, Color(1, 0, 0)},  {5, 10, Color(1, 0, 0)},  // above and below
    };
    for (const auto& p : probes) EXPECT_TRUE(near(image->pixel(p.x, p.y), p.want)) << p.x << "," << p.y;
    // The Cairo copy made before the rewrite is dropped, so drawing it shows the new pixels.
    probe.drawImage(*image, Rect(0, 0, 20, 10), ImageInterpolation::none);
    EXPECT_TRUE(near(probe.pixelAt(4, 4), Color(0, 0, 1)));

    // Refreshed again, twice, before anything draws it: the drawing after shows the last pixels.
    c.fillRect(Rect(0, 0, 20, 10), Color(1, 1, 0));
    c.refreshImage(image, Rect(0, 0, 10, 10));
    c.fillRect(Rect(0, 0, 20, 10), Color(0, 1, 1));
    c.refreshImage(image, Rect(0, 0, 5, 10));
    probe.drawImage(*image, Rect(0, 0, 20, 10), ImageInterpolation::none);
    EXPECT_TRUE(near(probe.pixelAt(4, 4), Color(0, 1, 1)));
    EXPECT_TRUE(near(probe.pixelAt(14, 4), Color(1, 1, 0)));
    c.fillRect(Rect(0, 0, 20, 10), Color(1, 0, 0));
    c.refreshImage(image, Rect(0, 0, 20, 10));
    c.fillRect(Rect(0, 0, 20, 10), Color(0, 0, 1));

    // Someone else holds it: they keep their pixels, the caller gets a whole new snapshot.
    ImageRef held = image;
    c.refreshImage(image, Rect(0, 0, 1, 1));
    EXPECT_NE(image.get(), held.get());
    EXPECT_TRUE(near(held->pixel(0, 0), Color(1, 0, 0)));
    EXPECT_TRUE(near(image->pixel(30, 0), Color(0, 0, 1)));

    // Non-finite or empty areas change nothing; an area past the edges is clamped.
    held.reset();
    kept = image.get();
    c.fillRect(Rect(0, 0, 20, 10), Color(0, 1, 0));
    c.refreshImage(image, Rect(0, 0, 0, 5));
    c.refreshImage(image, Rect(NAN, 0, 5, 5));
    EXPECT_TRUE(near(image->pixel(0, 0), Color(0, 0, 1)));
    c.refreshImage(image, Rect(-100, -100, 1e9, 1e9));
    EXPECT_EQ(image.get(), kept);
    EXPECT_TRUE(near(image->pixel(0, 0), Color(0, 1, 0)));
    EXPECT_TRUE(near(image->pixel(39, 19), Color(0, 1, 0)));
}

}  // namespace canvastest

namespace canvastest {

// Symbols are drawn from masks scaled down as they land; the kept resampled masks must give the
// pixels the scaling filter gives, wherever within a pixel the symbol falls, at each scale, with a
// gradient ink, under a curved clip and drawn again from what was kept.
TEST(Canvas, KeptResampledSymbolMasksDrawTheFiltersPixels) {
    struct Case {
        const char* name;
        double scale;
        Rect rect;
        bool gradient, curvedClip, turned, layer = false;
    };
    const Case cases[] = {
        {"gearshape", 2, {10, 10, 15, 15}, false, false, false},
        {"gearshape", 2, {10.3, 7.77, 13.4, 13.4}, false, false, false},
        {"heart.fill", 2, {3.1, 4.9, 11.5, 11.5}, true, false, false},
        {"chevron.left", 1, {5.45, 6.2, 17.25, 17.25}, false, true, false},
        {"square.and.arrow.up", 1.5, {2.6, 1.35, 20.1, 20.1}, false, false, false},
        {"music.note", 2, {8.25, 8.75, 30.3, 30.3}, true, true, false},
        {"gearshape", 2, {6.5, 6.5, 14.9, 14.9}, false, false, true},  // turned: drawn directly either way
        {"heart.fill", 2, {9.35, 12.6, 12.2, 12.2}, false, false, false, true},  // in a layer: drawn directly either way
        {"music.note", 1, {4.45, 3.3, 17.7, 17.7}, true, true, false, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " at " + std::to_string(k.rect.minX()) + "," + std::to_string(k.rect.minY()));
        auto draw = [&](Canvas& c) {
            // A backdrop that is neither clear nor flat, so blending shows.
            for (int i = 0; i < 6; ++i) c.fillRect({i * 8.0, 0, 8, 48}, Color(0.1 * i, 0.5, 1 - 0.15 * i, 0.3 + 0.1 * i));
            c.save();
            if (k.curvedClip) c.clip(Path::roundedRect(k.rect.insetBy(1.5, 1.5), 5));
            if (k.layer) {
                c.clipToRect({3.5, 2.5, 40, 40});  // the layer starts off the canvas' origin
                c.beginLayer({.opacity = 0.6});
            }
            if (k.turned) {
                c.translate(20, 20);
                c.rotate(0.3);
                c.translate(-20, -20);
            }
            const Paint ink = k.gradient ? Paint(LinearGradient{Gradient::evenly({Color(1, 0.2, 0.4), Color(0.1, 0.3, 0.9, 0.8)}),
                                                                k.rect.origin, {k.rect.maxX(), k.rect.maxY()}})
                                         : Paint(Color(0.15, 0.2, 0.25, 0.85));
            ASSERT_TRUE(drawSymbol(c, k.name, k.rect, ink));
            if (k.layer) c.endLayer();
            c.restore();
        };
        setKeepsResampledMasks(false);
        Canvas direct(Size{48, 48}, k.scale);
        draw(direct);
        setKeepsResampledMasks(true);
        for (int pass = 0; pass < 2; ++pass) {  // made, then found again
            Canvas kept(Size{48, 48}, k.scale);
            draw(kept);
            int differing = 0;
            for (int y = 0; y < direct.pixelHeight(); ++y)
                for (int x = 0; x < direct.pixelWidth(); ++x) {
                    const Color a = direct.pixelAt(x, y), b = kept.pixelAt(x, y);
                    differing += !(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a);
                }
            EXPECT_EQ(differing, 0) << "pass " << pass;
        }
    }
}

}  // namespace canvastest
