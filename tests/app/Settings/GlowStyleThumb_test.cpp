// The glow style thumbnails: where each style puts its light, that overlapping light adds up, the
// runner's head at 42 % of its track, the notch, the tooltip, and a sheet of all four saved.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/Settings/GlowStyleThumb.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/ViewHost.h"

namespace glowstylethumb_test {

using namespace tolvin;
using platform::Canvas;
using platform::Color;
using platform::Point;
using platform::Size;

constexpr Size kThumb{96, 54};
const PaletteColor kRed(0.9, 0.1, 0.1), kBlue(0.1, 0.2, 0.9);

struct Drawn {
    std::unique_ptr<Canvas> canvas;
    Color at(double x, double y) const { return canvas->colorAt({x, y}); }
};

Drawn draw(GlowStyle style, const PaletteColor& first, const PaletteColor& second, Size size = kThumb) {
    Drawn d{std::make_unique<Canvas>(size, 2.0)};
    drawGlowStyleThumb(*d.canvas, size, style, first, second);
    return d;
}

double brightness(Color c) { return c.r + c.g + c.b; }

TEST(GlowStyleThumb, EachStyleLightsItsOwnPlacesAndLeavesTheMiddleDark) {
    // Probe points on a 96 x 54 thumbnail: where the style's light is, in which colour, and the
    // middle, which no style reaches.
    struct Row {
        GlowStyle style;
        Point lit;
        bool redder;  // the lit point shows mostly the first colour (red), else the second (blue)
    };
    const Row rows[] = {
        {GlowStyle::sides, {0.6, 27}, true},
        {GlowStyle::sides, {95.4, 27}, false},
        {GlowStyle::corners, {2, 2}, true},        // top left: first
        {GlowStyle::corners, {94, 2}, false},      // top right: second
        {GlowStyle::corners, {94, 52}, true},      // bottom right: first
        {GlowStyle::corners, {2, 52}, false},      // bottom left: second
        {GlowStyle::edges, {95, 27}, true},        // angle 0 of the conic paint: first
        {GlowStyle::edges, {48, 53}, false},       // a quarter turn on: second
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(glowstyle::rawValue(row.style)) + " at " + std::to_string(row.lit.x) + "," +
                     std::to_string(row.lit.y));
        auto d = draw(row.style, kRed, kBlue);
        Color lit = d.at(row.lit.x, row.lit.y);
        EXPECT_GT(brightness(lit), 0.6);
        if (row.redder)
            EXPECT_GT(lit.r, lit.b + 0.2);
        else
            EXPECT_GT(lit.b, lit.r + 0.2);
        Color middle = d.at(48, 27);
        EXPECT_LT(brightness(middle), 0.35) << "the middle stays dark";
        EXPECT_NEAR(middle.a, 1.0, 1e-6) << "opaque";
    }
    // The sides style leaves its lines' ends dark: the fade is clear before 4 % of the height.
    auto sides = draw(GlowStyle::sides, kRed, kBlue);
    EXPECT_LT(sides.at(0.6, 53.5).r, 0.2);
}

TEST(GlowStyleThumb, OverlappingCornerLightAddsUp) {
    // The middle of the left edge is 27 points from both left corners, inside both gradients
    // (radius 0.78 x 54 = 42.1): at 27 / 42.1 = 0.641 each gives opacity 0.22 x (1 - 0.091 / 0.45).
    const PaletteColor dim(0.5, 0, 0);
    auto d = draw(GlowStyle::corners, dim, dim);
    const double f = 27.0 / (0.78 * 54), each = 0.22 * (1 - (f - 0.55) / 0.45) * 0.5;
    const double background = 0.1 - 0.05 * 27.0 / 54;  // the screen's gradient at mid-height
    const double added = background + 2 * each;
    const double over = (background * (1 - 2 * each) + each) * (1 - 2 * each) + each;  // what "over" would give
    Color c = d.at(0.25, 27);
    EXPECT_NEAR(c.r, added, 0.012);
    EXPECT_GT(c.r, over + 0.02);
}

TEST(GlowStyleThumb, RunnerHeadSitsAtFortyTwoPercentOfTheTrackAndOneColourGivesOneHue) {
    // The track round the 94 x 52 inner rectangle with corners of 8: four straight runs and a
    // whole circle. 42 % of it lies on the right edge, downwards from its top corner's end.
    const double w = 94, h = 52, k = 8;
    const double top = w - 2 * k, quarter = 3.14159265358979323846 * k / 2, side = h - 2 * k;
    const double total = 2 * top + 2 * side + 4 * quarter;
    const double along = 0.42 * total - top - quarter;
    ASSERT_GT(along, 0);
    ASSERT_LT(along, side);
    const Point head{1 + w, 1 + k + along};

    auto d = draw(GlowStyle::runner, kRed, kBlue);
    Color atHead = d.at(head.x - 0.5, head.y);
    EXPECT_GT(atHead.r, 0.8) << "the head glows in the whitened first colour";
    EXPECT_GT(atHead.g, 0.35);
    // Past the head (further down the right edge) only the faint track is left.
    Color beyond = d.at(head.x - 0.5, head.y + 12);
    EXPECT_LT(brightness(beyond), brightness(atHead) * 0.4);
    // The trail's tail, near 22 % (on the top edge's right end), is in the second colour.
    const double tailAlong = 0.26 * total;
    Color tail = d.at(1 + k + tailAlong, 1.5);
    EXPECT_GT(tail.b, tail.r);

    // One colour for both: every lit point of the trail has the same hue (only brightness changes).
    // A dim green, so that added light does not clip to white.
    const PaletteColor green(0.05, 0.35, 0.1);
    auto one = draw(GlowStyle::runner, green, green);
    for (Point p : {Point{84, 1.5}, Point{94.5, 14}, Point{94.5, 22}}) {
        Color c = one.at(p.x, p.y);
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        ASSERT_GT(c.g, 0.12);
        EXPECT_GT(c.g, c.r);
        EXPECT_GT(c.g, c.b);
    }
}

TEST(GlowStyleThumb, NotchCoversTheTopCentreAndNothingBreaksOnAnEmptyFrame) {
    for (auto style : glowstyle::allCases) {
        SCOPED_TRACE(glowstyle::rawValue(style));
        auto d = draw(style, kRed, kBlue);
        EXPECT_LT(brightness(d.at(48, 2)), 0.02) << "the notch is black";
        EXPECT_GT(brightness(d.at(48, 6)), 0.1) << "below the notch the screen shows";
        // A degenerate frame draws nothing and does not crash.
        Canvas empty(Size{4, 4}, 1.0);
        drawGlowStyleThumb(empty, Size{0, std::nan("")}, style, kRed, kBlue);
        EXPECT_EQ(empty.pixelAt(1, 1).a, 0);
    }
}

TEST(GlowStyleThumb, ViewCarriesTheStyleTitleAsItsTooltipAndSavesASheet) {
    const struct {
        GlowStyle style;
        const char* tooltip;
    } rows[] = {
        {GlowStyle::sides, "Smooth lines down both sides"},
        {GlowStyle::corners, "Out of the four corners"},
        {GlowStyle::edges, "Light along every edge"},
        {GlowStyle::runner, "A line of light running round the screen"},
    };
    namespace ui = platform::ui;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tooltip);
        ui::ViewHost host([&] { return GlowStyleThumb(row.style, kRed, kBlue); }, kThumb, 2);
        auto hit = host.hitTest({48, 27});
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->tooltip, row.tooltip);
        for (const auto& e : host.elements()) EXPECT_TRUE(e.label.empty()) << "hidden from assistive tools";
    }

    // The sheet: each style in red and blue, then in the cover's sample pair, then in one colour.
    const PaletteColor coral(0.95, 0.45, 0.35), violet(0.55, 0.35, 0.95);
    const std::pair<PaletteColor, PaletteColor> pairs[] = {{kRed, kBlue}, {coral, violet}, {kRed, kRed}};
    ui::ViewHost sheet(
        [&] {
            std::vector<ui::View> lines;
            for (const auto& [a, b] : pairs) {
                std::vector<ui::View> cells;
                for (auto s : glowstyle::allCases) cells.push_back(GlowStyleThumb(s, a, b).frame(96, 54));
                lines.push_back(ui::HStack(8, std::move(cells)));
            }
            return ui::VStack(8, std::move(lines)).padding(8).background(Color(0.2, 0.2, 0.22, 1));
        },
        Size{4 * 96 + 3 * 8 + 16, 3 * 54 + 2 * 8 + 16}, 2);
    std::filesystem::create_directories(VANTOR_BINARY_DIR "/screenshots/glow");
    EXPECT_TRUE(sheet.writePNG(VANTOR_BINARY_DIR "/screenshots/glow/glow-style-thumbs.png"));
}

}  // namespace glowstylethumb_test
