// The island as drawn, at scale 2 over a grey backdrop: each probe is saved as a PNG under
// renders/faceisland and checked at the points that show what it must.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/FaceIsland/FaceIsland.h"
#include "platform/ui/ViewHost.h"

namespace face_island_probes {

using namespace tolvin;
namespace ui = platform::ui;
using platform::Color;
using platform::Point;
using platform::Size;
namespace M = FaceIslandMotion;

const Size notch{190, 32}, canvas{416, 118};
const Color backdrop = Color::white(0.5);

struct Probe {
    std::unique_ptr<ui::ViewHost> host;
    platform::ImageRef image;

    Probe(FaceIslandState state, double elapsed, Size from, bool physical, const std::string& name, std::string title = "Looking for you",
          std::optional<std::string> detail = std::string("Blink once")) {
        FaceIslandView view{{state, std::move(title), std::move(detail)}, elapsed, from, notch, physical, canvas, false, {}, {}};
        host = std::make_unique<ui::ViewHost>(ui::ZStack({ui::ColorView(backdrop), view.body()}, ui::Alignment::top()), canvas, 2);
        image = host->render();
        std::filesystem::create_directories(FACE_ISLAND_RENDERS);
        host->writePNG(std::string(FACE_ISLAND_RENDERS) + "/" + name + ".png");
    }
    // The colour at a point (host points), unpremultiplied.
    Color at(double x, double y) const {
        Color c = image->pixel(int(x * 2), int(y * 2));
        if (c.a > 0) c = Color(c.r / c.a, c.g / c.a, c.b / c.a, c.a);
        return c;
    }
    // The black island's left and right edges along a row.
    std::pair<double, double> span(double y) const {
        double left = -1, right = -1;
        for (int x = 0; x < image->width(); ++x)
            if (at(x / 2.0, y).r < 0.1) {
                if (left < 0) left = x / 2.0;
                right = x / 2.0 + 0.5;
            }
        return {left, right};
    }
};

bool isWhite(Color c) { return c.r > 0.8 && c.g > 0.8 && c.b > 0.8; }

TEST(FaceIslandProbes, WhatEachStateShows) {
    const Size compact = M::compactSize(notch), expanded = M::expandedSize(FaceIslandState::scanning(), notch);
    const double compactLeft = (canvas.width - compact.width) / 2;
    // The compact glyph's centre: the left ear's slot, 6 points in from the island's edge.
    const Point glyph{compactLeft + 6 + 14, notch.height / 2};
    const double ring = 10 - 0.7;

    // Arming at 0.5 s: the ring is drawn clockwise from the top and not closed yet.
    Probe arming(FaceIslandState::arming(), 0.5, compact, true, "arming-0.5s");
    EXPECT_TRUE(isWhite(arming.at(glyph.x + ring * std::sin(0.5), glyph.y - ring * std::cos(0.5))));  // after the top
    EXPECT_FALSE(isWhite(arming.at(glyph.x - ring * std::sin(0.2), glyph.y - ring * std::cos(0.2))));  // just before it

    // Scanning: 300 wide and dropped; the picture moves.
    Probe scanning(FaceIslandState::scanning(), 2.0, expanded, true, "scanning");
    // The notch shape's top edge spans the 300 points; its body is 14 (the top radius) in on each side.
    auto [left, right] = scanning.span(45);
    EXPECT_NEAR(right - left, 300 - 2 * 14, 1.5);
    Probe later(FaceIslandState::scanning(), 2.3, expanded, true, "scanning-later");
    int changed = 0;
    for (double x = 58; x < 120; x += 0.5)
        for (double y = 34; y < 80; y += 0.5)
            if (std::abs(scanning.at(x, y).g - later.at(x, y).g) > 0.2) ++changed;
    EXPECT_GT(changed, 10);

    // The failed scan: 360 wide, its title red, and shaken sideways at first.
    const Size failureSize = M::expandedSize(FaceIslandState::failure(true), notch);
    Probe failed(FaceIslandState::failure(true), 1.0, failureSize, true, "failure", "No match. Try again.", std::string("Hover or click to try again"));
    auto [fl, fr] = failed.span(45);
    EXPECT_NEAR(fr - fl, 360 - 2 * 14, 1.5);
    auto title = failed.host->findText("No match. Try again.");
    ASSERT_TRUE(title);
    bool red = false;
    for (double x = title->frame.minX(); x < title->frame.maxX(); x += 0.5)
        for (double y = title->frame.minY(); y < title->frame.maxY(); y += 0.5) {
            const Color c = failed.at(x, y);
            red = red || (c.r > 0.8 && c.g < 0.55 && c.b < 0.55);
        }
    EXPECT_TRUE(red);
    Probe shaken(FaceIslandState::failure(true), 0.04, failureSize, true, "failure-shaken", "No match. Try again.");
    EXPECT_GT(std::abs(shaken.span(45).first - fl), 2);

    // Success: a green check in the expanded glyph.
    Probe success(FaceIslandState::success(), 0.5, expanded, true, "success", "Recognised", std::string("Unlocking\u2026"));
    int green = 0;
    for (double x = (canvas.width - 300) / 2 + 30; x < (canvas.width - 300) / 2 + 62; x += 0.5)
        for (double y = 39; y < 71; y += 0.5) {
            const Color c = success.at(x, y);
            if (c.g > 0.7 && c.r < 0.6 && c.b < 0.7) ++green;
        }
    EXPECT_GT(green, 20);

    // A drawn notch: hiding fades the island out; a real one stays opaque into the notch.
    Probe fading(FaceIslandState::hidden(), 0.125, compact, false, "drawn-notch-fading");
    Probe physical(FaceIslandState::hidden(), 0.125, compact, true, "physical-notch-hiding");
    const double grey = fading.at(canvas.width / 2, 10).r;
    EXPECT_GT(grey, 0.2);
    EXPECT_LT(grey, 0.45);
    EXPECT_LT(physical.at(canvas.width / 2, 10).r, 0.02);

    // The shadow falls only once the island drops below the notch.
    Probe ready(FaceIslandState::ready(), 2.0, compact, true, "ready");
    EXPECT_NEAR(ready.at(canvas.width / 2, notch.height + 6).r, 0.5, 0.01);
    EXPECT_LT(scanning.at(canvas.width / 2, notch.height + 50 + 6).r, 0.47);
}

}  // namespace face_island_probes
