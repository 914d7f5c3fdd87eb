#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/Island/NotchShape.h"
#include "app/Update/NotchSheetViews.h"
#include "platform/ui/NinePatchShadow.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"

namespace notch_sheet_views_test {

using namespace tolvin;
namespace ui = platform::ui;
using platform::Color;

// The offer sheet's geometry on a 1512-point screen with a 185 x 32 notch: window 456 x 298,
// closed (135.5, 0, 185, 32), open (28, 0, 400, 262).
WelcomeGrowth offerGrowth() { return WelcomeGrowth::layout({0, 0, 1512, 982}, {185, 32}, {400, 262}, {28, 36}); }

std::filesystem::path shots() {
    auto dir = std::filesystem::path(VANTOR_BINARY_DIR) / "update";
    std::filesystem::create_directories(dir);
    return dir;
}

struct Frame {
    std::shared_ptr<NotchSheetModel> model;
    std::unique_ptr<ui::ViewHost> host;
};

// A frame at rest in the given state, with an empty content.
Frame frameAt(bool physical, bool open, double scale) {
    Frame f;
    f.model = std::make_shared<NotchSheetModel>(offerGrowth(), physical, false);
    f.model->setOpen(open, std::nullopt);
    f.host = std::make_unique<ui::ViewHost>(NotchSheetFrame(f.model, ui::View()), f.model->growth().window.size, scale);
    f.host->render();
    return f;
}

TEST(NotchSheetShape, FiguresAtRestAndBetween) {
    const auto g = offerGrowth();
    struct Case {
        double grown;
        bool physical;
        Rect card;
        double top, bottom, stop, shadow, visibility;
    } cases[] = {
        {0, true, {135.5, 0, 185, 32}, 6, 10, 1, 0, 1},
        {0, false, {135.5, 0, 185, 32}, 6, 10, 1, 0, 0},
        {1, true, {28, 0, 400, 262}, 14, 28, 32.0 / 262, 0.35, 1},
        {0.5, false, {81.75, 0, 292.5, 147}, 10, 19, 32.0 / 147, 0.175, 0.5},
        // A spring past its end: the shadow and visibility stay at their open values.
        {1.1, false, {17.25, 0, 421.5, 285}, 14.8, 29.8, 32.0 / 285, 0.35, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grown);
        const auto s = notchSheetShape(g, c.physical, c.grown);
        EXPECT_NEAR(s.card.minX(), c.card.minX(), 1e-9);
        EXPECT_NEAR(s.card.width(), c.card.width(), 1e-9);
        EXPECT_NEAR(s.card.height(), c.card.height(), 1e-9);
        EXPECT_NEAR(s.topRadius, c.top, 1e-9);
        EXPECT_NEAR(s.bottomRadius, c.bottom, 1e-9);
        EXPECT_NEAR(s.gradientStop, c.stop, 1e-9);
        EXPECT_NEAR(s.shadowOpacity, c.shadow, 1e-9);
        EXPECT_NEAR(s.visibility, c.visibility, 1e-9);
    }
    const auto bad = notchSheetShape(g, true, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(bad.card, g.closed);
}

TEST(NotchSheetFrame, PixelsClosedAndOpenAtBothScales) {
    platform::VirtualTime time;
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // Closed on a drawn notch: a solid black notch, nothing around it, no shadow.
        auto closed = frameAt(true, false, scale);
        EXPECT_NEAR(closed.host->colorAt({228, 16}).a, 1.0, 0.01);
        EXPECT_LT(closed.host->colorAt({228, 16}).r, 0.02);
        EXPECT_LT(closed.host->colorAt({228, 40}).a, 0.01);   // below the notch: no shadow
        EXPECT_LT(closed.host->colorAt({20, 10}).a, 0.01);
        EXPECT_LT(closed.host->colorAt({142.5, 31.5}).a, 0.2);  // the 10-point bottom corner is cut
        EXPECT_GT(closed.host->colorAt({151.5, 26}).a, 0.99);
        closed.host->writePNG((shots() / ("frame-closed@" + std::to_string(int(scale)) + "x.png")).string());

        // Closed without a notch to hide it: nothing at all.
        auto hidden = frameAt(false, false, scale);
        EXPECT_LT(hidden.host->colorAt({228, 16}).a, 0.01);

        // Open: solid black down to the notch's height, 78 % black over the dark backdrop below,
        // and a shadow under the card.
        auto open = frameAt(false, true, scale);
        auto top = open.host->colorAt({228, 16});
        EXPECT_GT(top.a, 0.995);
        EXPECT_LT(top.r, 0.01);
        auto low = open.host->colorAt({228, 200});
        EXPECT_NEAR(low.a, 0.978, 0.01);
        EXPECT_NEAR(low.r, 0.022, 0.01);
        auto between = open.host->colorAt({228, 80});  // inside the fade
        EXPECT_GT(between.a, low.a);
        EXPECT_LT(between.a, top.a);
        EXPECT_GT(open.host->colorAt({228, 268}).a, 0.03);  // the shadow, 8 points down
        EXPECT_LT(open.host->colorAt({44, 260}).a, 0.5);    // the 28-point bottom corner
        EXPECT_GT(open.host->colorAt({70, 250}).a, 0.95);
        EXPECT_GT(open.host->colorAt({36, 0.5}).a, 0.95);   // the top flares into the screen's edge
        EXPECT_LT(open.host->colorAt({30, 10}).a, 0.5);     // the 14-point flare
        open.host->writePNG((shots() / ("frame-open@" + std::to_string(int(scale)) + "x.png")).string());
    }
}

TEST(NotchSheetButton, DisabledDrawsAtFortyPercentAndTakesNothing) {
    platform::VirtualTime time;
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        int pressed = 0;
        auto view = NotchSheetButton("Install and Relaunch", true, ui::Command::confirm, enabled, [&] { ++pressed; }, "b")
                        .frame(260, 60)
                        .background(ui::ShapeStyle(Color::black()));
        ui::ViewHost host(view, {260, 60}, 2);
        host.render();
        const auto b = host.find("b");
        ASSERT_TRUE(b);
        EXPECT_NEAR(b->frame.height(), 30, 0.5);
        // The capsule's padding, left of the label: white, or white at 0.4 over black.
        const auto c = host.colorAt({b->frame.minX() + 8, b->frame.midY()});
        EXPECT_NEAR(c.r, enabled ? 1.0 : 0.4, 0.03);
        host.click({b->frame.midX(), b->frame.midY()});
        host.performCommand(ui::Command::confirm);
        EXPECT_EQ(pressed, enabled ? 2 : 0);
    }
}

TEST(NotchSheetLayout, LongMessagesWrapAndKeepTheGapAboveTheButtons) {
    platform::VirtualTime time;
    const std::string longText(600, 'x');
    std::string words;
    for (int i = 0; i < 60; ++i) words += "fixes and improvements ";
    auto view = NotchSheetLayout("arrow.down.circle", "Vantor 2.2 is ready", words,
                                 ui::Text("detail").accessibility({.identifier = "detail"}),
                                 NotchSheetButton("Later", false, std::nullopt, true, [] {}, "later"))
                    .frame(400, 262);
    ui::ViewHost host(view, {400, 262}, 1);
    host.render();
    const auto message = host.find("notchSheet.message");
    const auto detail = host.find("detail");
    const auto later = host.find("later");
    ASSERT_TRUE(message && detail && later);
    EXPECT_GT(message->frame.height(), 40);  // several lines
    EXPECT_LE(message->frame.width(), 400 - 68 + 0.5);
    EXPECT_GE(later->frame.minY() - detail->frame.maxY(), 12 - 0.5);
}

// The shadow placed from a kept nine-patch against the same shape's shadow blurred whole, over
// white, at the sizes a growing sheet passes through (wider and taller than the corners, and
// smaller than them) and at both scales: no pixel differs visibly.
TEST(NotchSheetShadow, NinePatchMatchesTheShadowBlurredWhole) {
    const ui::Shape shape = NotchShape{14, 28, 0}.shape();
    struct Case {
        Size card;
        double scale;
    } cases[] = {{{400, 262}, 2}, {{400, 262}, 1}, {{290, 150}, 2}, {{185, 40}, 2}, {{60, 30}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.card.width << "x" << c.card.height << "@" << c.scale);
        const Size window{c.card.width + 120, c.card.height + 100};
        const Rect card{60, 20, c.card.width, c.card.height};
        const Color shadow(0, 0, 0, 0.35);
        ui::ViewHost whole(
            [&] {
                return ui::ZStack({ui::ColorView(Color::white()),
                                   shape.fill(Color::black()).shadow(shadow, 18, 0, 8).frame(card.width(), card.height()).offset(card.minX(), card.minY())
                                       .frame(window.width, window.height, ui::Alignment::topLeading())});
            },
            window, c.scale);
        ui::ViewHost pieces(
            [&] {
                return ui::ZStack({ui::ColorView(Color::white()),
                                   ui::NinePatchShadow(shape, card, {.top = 14, .leading = 42, .bottom = 28, .trailing = 42}, shadow, 18, {0, 8}),
                                   shape.fill(Color::black()).frame(card.width(), card.height()).offset(card.minX(), card.minY())
                                       .frame(window.width, window.height, ui::Alignment::topLeading())});
            },
            window, c.scale);
        const auto a = whole.render(), b = pieces.render();
        ASSERT_TRUE(a && b);
        const std::string name = std::to_string(int(c.card.width)) + "x" + std::to_string(int(c.card.height)) + "@" +
                                 std::to_string(int(c.scale)) + "x.png";
        platform::writeSnapshotPNG(*a, (shots() / ("shadow-blurred-" + name)).string());
        platform::writeSnapshotPNG(*b, (shots() / ("shadow-ninepatch-" + name)).string());
        int worst = 0;
        double sum = 0, darkest = 1;
        for (int y = 0; y < a->height(); ++y)
            for (int x = 0; x < a->width(); ++x) {
                const Color p = a->pixel(x, y), q = b->pixel(x, y);
                worst = std::max({worst, int(std::lround(std::fabs(p.r - q.r) * 255)), int(std::lround(std::fabs(p.g - q.g) * 255)),
                                  int(std::lround(std::fabs(p.b - q.b) * 255))});
                sum += std::fabs(p.r - q.r) * 255;
                if (y * 1.0 / c.scale > card.maxY() + 2) darkest = std::min(darkest, q.r);
            }
        // The whole shadow is blurred at a quarter of the resolution and scaled up; the pieces at
        // full resolution differ from it by a few levels in the soft falloff, never more.
        EXPECT_LE(worst, 16);
        EXPECT_LT(sum / (a->width() * a->height()), 1.5);
        // There is a shadow below the card at all.
        EXPECT_LT(darkest, 0.95);
    }
}

// Rects and radii no shape has (not a number, endless, far off) draw nothing and never fail.
TEST(NotchSheetShadow, OutlandishFiguresDrawNothing) {
    const ui::Shape shape = NotchShape{14, 28, 0}.shape();
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        Rect rect;
        double radius;
    } cases[] = {{{nan, 0, 100, 100}, 18}, {{0, 0, inf, 100}, 18}, {{1e12, 1e12, 400, 262}, 18}, {{0, 0, 400, 262}, nan},
                 {{0, 0, 400, 262}, inf}, {{0, 0, 400, 262}, -3}, {{0, 0, 400, 262}, 1e9}, {{0, 0, -50, 20}, 18}};
    for (const auto& c : cases) {
        platform::Canvas canvas({200, 200}, 2);
        ui::drawNinePatchShadow(canvas, shape, c.rect, {.top = 14, .leading = 42, .bottom = 28, .trailing = 42}, Color(0, 0, 0, 0.35),
                                c.radius, {0, 8});
        const auto image = canvas.makeImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixel(100, 100).a, 0);
    }
}

}  // namespace notch_sheet_views_test
