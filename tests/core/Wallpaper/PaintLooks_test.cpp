// The three compute-pass looks: their canvases, the floors and clamps of their style blocks, the
// paper colour, and the record each hands its passes.
#include <gtest/gtest.h>

#include <string>

#include "core/Wallpaper/PaintLooks.h"

namespace paintlooks_test {

using namespace tolvin;
using F = OilPaintFraming;

// Each row gives the paint size, the factor from paint back to picture, the cover square and its
// feather. For 3024 x 1964 with a height cap of 1200 the factor is 1964 / 1200, the width 3024 /
// factor = 1847.7 rounds to 1848, and the square of side 1200 starts at (1848 - 1200) / 2 = 324.
TEST(PaintLooks, Canvases) {
    WatercolourLook narrow, wide;
    narrow.inset = 0.2;  // acts as 0.3
    wide.inset = 1.5;    // acts as 1
    struct Row {
        std::string name;
        PaintCanvas canvas;
        int pw, ph;
        double scale, x, y, side, aspect, feather;
    };
    const auto& swirl = SwirlPaintLook::standard;
    const auto& wcol = WatercolourLook::standard;
    const auto& chrome = ChromeLook::standard;
    // A picture under the cap keeps a scale of 1, and so does 10 x 10, whose paint size is raised
    // to 16 x 16. The default watercolour square is 0.9 of the paint height, 900 of 1000, while
    // fill takes the full height and reports the aspect 1540 / 1000 instead of 0. The feather is
    // 0.42 of the side: 0.42 * 900 = 378. An odd remainder rounds up: (2133 - 1200) / 2 = 466.5
    // gives 467.
    const Row rows[] = {
        {"swirl 3024", swirl.canvas(3024, 1964, F::coverSquare), 1848, 1200, 1964.0 / 1200, 324, 0, 1200, 0, 504},
        {"swirl 3024 fill", swirl.canvas(3024, 1964, F::fill), 1848, 1200, 1964.0 / 1200, 0, 0, 1200, 1.54, 504},
        {"swirl 5120", swirl.canvas(5120, 2880, F::coverSquare), 2133, 1200, 2.4, 467, 0, 1200, 0, 504},
        {"swirl 1280", swirl.canvas(1280, 800, F::coverSquare), 1280, 800, 1, 240, 0, 800, 0, 336},
        {"swirl 10", swirl.canvas(10, 10, F::coverSquare), 16, 16, 1, 0, 0, 16, 0, 6.72},
        {"chrome 3024", chrome.canvas(3024, 1964, F::coverSquare), 1848, 1200, 1964.0 / 1200, 324, 0, 1200, 0, 504},
        {"watercolour 3024", wcol.canvas(3024, 1964, F::coverSquare), 1540, 1000, 1.964, 320, 50, 900, 0, 378},
        {"watercolour 3024 fill", wcol.canvas(3024, 1964, F::fill), 1540, 1000, 1.964, 0, 0, 1000, 1.54, 420},
        {"watercolour inset 0.2", narrow.canvas(3024, 1964, F::coverSquare), 1540, 1000, 1.964, 620, 350, 300, 0, 126},
        {"watercolour inset 1.5", wide.canvas(3024, 1964, F::coverSquare), 1540, 1000, 1.964, 270, 0, 1000, 0, 420},
        {"watercolour 10", wcol.canvas(10, 10, F::coverSquare), 16, 16, 1, 1, 1, 14, 0, 5.88},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.canvas.paintWidth, r.pw);
        EXPECT_EQ(r.canvas.paintHeight, r.ph);
        EXPECT_NEAR(r.canvas.scale, r.scale, 1e-12);
        // The square's place and side are whole numbers and compare exactly; the values that come
        // from a division or a fraction get a tolerance.
        EXPECT_EQ(r.canvas.coverX, r.x);
        EXPECT_EQ(r.canvas.coverY, r.y);
        EXPECT_EQ(r.canvas.coverSide, r.side);
        EXPECT_NEAR(r.canvas.coverAspect, r.aspect, 1e-12);
        EXPECT_NEAR(r.canvas.feather, r.feather, 1e-9);
    }
}

TEST(PaintLooks, StyleBlockFloorsAndClamps) {
    WatercolourLook oneLevel, hard, soft;
    oneLevel.levels = 1;
    hard.stepSoftness = 0;
    soft.stepSoftness = 0.7;
    ChromeLook oneTerrace;
    oneTerrace.terraces = 1;
    struct Row {
        std::string name;
        std::vector<double> style;
        // The position in the block. Moving an entry inside a style block means changing its
        // number here too.
        int entry;
        double value;
    };
    const auto& swirl = SwirlPaintLook::standard;
    const auto& wcol = WatercolourLook::standard;
    const auto& chrome = ChromeLook::standard;
    const auto small = swirl.canvas(320, 200, F::coverSquare);
    // Lengths are fractions of a height, with a floor for small pictures: the swirl stroke is
    // 0.0105 * 200 = 2.1 and becomes 3, but at 1964 it is 20.622. That stroke follows the
    // picture's height of 1964 although the paint height stops at 1200. Entry 25 is a switch that
    // turns on at a height of 600.
    const Row rows[] = {
        {"swirl large at 599", swirl.style(swirl.canvas(900, 599, F::fill)), 25, 0},
        {"swirl large at 600", swirl.style(swirl.canvas(900, 600, F::fill)), 25, 1},
        {"swirl stroke at 200", swirl.style(small), 0, 3},  // 2.1 raised
        {"swirl broad at 200", swirl.style(small), 1, 5.25},
        {"swirl fine at 200", swirl.style(small), 2, 2},      // 1.8 raised
        {"swirl eddy at 200", swirl.style(small), 4, 15},
        {"swirl bristle at 200", swirl.style(small), 13, 0.6},  // 0.22 raised
        {"swirl weave at 200", swirl.style(small), 23, 2},      // 0.56 raised
        {"swirl stroke at 1964", swirl.style(swirl.canvas(3024, 1964, F::fill)), 0, 0.0105 * 1964},
        {"swirl tensor at 1200", swirl.style(swirl.canvas(3024, 1964, F::fill)), 8, 13.2},
        {"watercolour levels 1", oneLevel.style(wcol.canvas(640, 400, F::fill)), 2, 2},
        {"watercolour softness 0", hard.style(wcol.canvas(640, 400, F::fill)), 3, 0.01},
        {"watercolour softness 0.7", soft.style(wcol.canvas(640, 400, F::fill)), 3, 0.5},
        {"watercolour wet at 40", wcol.style(wcol.canvas(64, 40, F::fill)), 7, 8},        // 6.4 raised
        {"watercolour paper at 40", wcol.style(wcol.canvas(64, 40, F::fill)), 10, 1.5},   // 0.128 raised
        {"watercolour bleed at 1964", wcol.style(wcol.canvas(3024, 1964, F::fill)), 6, 0.0042 * 1964},
        {"watercolour smoothing at 1000", wcol.style(wcol.canvas(3024, 1964, F::fill)), 0, 4.2},
        {"chrome terraces 1", oneTerrace.style(chrome.canvas(640, 400, F::fill)), 1, 2},
        {"chrome bevel at 80", chrome.style(chrome.canvas(128, 80, F::fill)), 4, 0.6},  // 0.48 raised
        {"chrome relief at 1964", chrome.style(chrome.canvas(3024, 1964, F::fill)), 0, 88.38},
        {"chrome camera at 1964", chrome.style(chrome.canvas(3024, 1964, F::fill)), 11, 3142.4},
        {"chrome film frequency", chrome.style(chrome.canvas(640, 400, F::fill)), 16, 2.2},
        {"chrome past the block", chrome.style(chrome.canvas(640, 400, F::fill)), 20, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A shorter block must end the test here, because the next line indexes it without a
        // bounds check.
        ASSERT_EQ(r.style.size(), 32u);
        EXPECT_NEAR(r.style[std::size_t(r.entry)], r.value, 1e-9);
    }
    // The light entries are the canvas's light vector.
    const auto s = swirl.style(small);
    const auto l = PaintCanvas::light(128, 32);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::array<double, 3>{s[14], s[15], s[16]}), l);
    const auto w = wcol.style(small);
    EXPECT_EQ((std::array<double, 3>{w[23], w[24], w[25]}), PaintCanvas::light(125, 40));
}

// Missing channels are filled with 1, so an empty colour gives white, and a fourth number is
// ignored. The style block must carry the padded colour, not the list as it was set.
TEST(PaintLooks, PaperColourIsPaddedToThree) {
    const std::vector<std::pair<std::vector<double>, std::array<double, 3>>> rows = {
        {{}, {1, 1, 1}},
        {{0.5}, {0.5, 1, 1}},
        {{0.1, 0.2, 0.3, 0.4}, {0.1, 0.2, 0.3}},
        {{0.965, 0.952, 0.925}, {0.965, 0.952, 0.925}},
    };
    for (const auto& [colour, expected] : rows) {
        SCOPED_TRACE(colour.size());
        WatercolourLook look;
        look.paperColour = colour;
        EXPECT_EQ(look.paper(), expected);
        const auto style = look.style(look.canvas(640, 400, F::fill));
        EXPECT_EQ((std::array<double, 3>{style[20], style[21], style[22]}), expected);
    }
    EXPECT_EQ(WatercolourLook::standard, WatercolourLook());
    WatercolourLook other;
    // Appending 1 leaves paper() unchanged, as missing channels count as 1 and extra ones are
    // ignored, yet the looks must differ: equality compares the stored list.
    other.paperColour.push_back(1);
    EXPECT_NE(other, WatercolourLook::standard);
}

// The record holds floats, so the doubles of the look are narrowed before they are compared.
TEST(PaintLooks, RecordsCarryTheLooksVignetteAndBlock) {
    const auto& wcol = WatercolourLook::standard;
    const auto canvas = wcol.canvas(640, 400, F::coverSquare);
    const auto record = wcol.uniforms(canvas, 65522, 0.004, 1, 300);
    EXPECT_EQ(record[11], 1.0f);  // 65522 modulo 65521
    EXPECT_EQ(record[8], 1.0f);
    EXPECT_EQ(record[12], 0.004f);
    EXPECT_EQ(record[15], float(wcol.vignette));
    const auto style = wcol.style(canvas);
    // The 32 style numbers follow the 16 leading ones unchanged, at entries 16 to 47.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(record[std::size_t(16 + i)], float(style[std::size_t(i)])) << i;
    // The modulus itself wraps to 0. Seeds reduced this way stay far below 2^24, so a float holds
    // them exactly.
    EXPECT_EQ(SwirlPaintLook::standard.uniforms(canvas, 65521, 0, 0, 0)[11], 0.0f);
    EXPECT_EQ(SwirlPaintLook::standard.uniforms(canvas, 1, 0, 0, 0)[15], 0.12f);
    EXPECT_EQ(ChromeLook::standard.uniforms(canvas, 1, 0, 0, 0)[15], 0.16f);
    EXPECT_EQ(SwirlPaintLook::standard.maxPaintHeight, 1200);
    EXPECT_EQ(ChromeLook::standard.maxPaintHeight, 1200);
    EXPECT_EQ(WatercolourLook::standard.maxPaintHeight, 1000);
}

}  // namespace paintlooks_test
