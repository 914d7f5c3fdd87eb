/*
 * Checks what LockArt derives from a cover: the scaled and blurred pictures, the colour samples,
 * the palettes for each background and the backdrop colours of the card. The covers are generated
 * with known colours, so the expected values follow from their bytes. Each test builds its own art
 * and shares no state with the others.
 */
#include <gtest/gtest.h>

#include "app/Lock/LockArt.h"
#include "platform/graphics/Canvas.h"

namespace lockarttests_test {

using platform::Color;
using platform::Image;
using platform::ImageRef;
using tolvin::LockArt;
using tolvin::PaletteColor;

namespace {
// A cover with a red top half and a blue bottom half.
ImageRef twoTone(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            // Integer division: a cover one pixel high has no top half and is all blue.
            bool top = y < h / 2;
            p[0] = top ? 220 : 20;
            p[1] = 30;
            p[2] = top ? 40 : 200;
            p[3] = 255;
        }
    return Image::make(w, h, std::move(px));
}
}  // namespace

TEST(LockArt, SizeTable) {
    // The longer side decides each size. Sharp is capped at 1024 and not enlarged, while blurred
    // and wash are brought to 512 and 96 in either direction. For 3000 x 1500 the heights are 512,
    // 256 and 48. For 2 x 1024 the wash width would be 2 * 96 / 1024 = 0.19 and is raised to 1.
    struct Case {
        int w, h;
        int sharpW, sharpH, blurW, blurH, washW, washH;
    } cases[] = {
        {3000, 1500, 1024, 512, 512, 256, 96, 48},
        {300, 300, 300, 300, 512, 512, 96, 96},
        {1024, 1024, 1024, 1024, 512, 512, 96, 96},
        // Thin covers stay bounded by their longer side.
        {2, 1024, 2, 1024, 1, 512, 1, 96},
        {1024, 2, 1024, 2, 512, 1, 96, 1},
        {1, 1, 1, 1, 512, 512, 96, 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        LockArt art = LockArt::make(twoTone(c.w, c.h));
        EXPECT_EQ(art.sharp->width(), c.sharpW);
        EXPECT_EQ(art.sharp->height(), c.sharpH);
        EXPECT_EQ(art.blurred->width(), c.blurW);
        EXPECT_EQ(art.blurred->height(), c.blurH);
        EXPECT_EQ(art.wash->width(), c.washW);
        EXPECT_EQ(art.wash->height(), c.washH);
        // The sample counts do not depend on the cover's shape: even a 1 x 1 cover gives 24 * 24 =
        // 576.
        EXPECT_EQ(art.samples.size(), 576u);
        EXPECT_EQ(art.clockSamples.size(), 144u);
        EXPECT_EQ(art.washSamples.size(), 576u);
        EXPECT_EQ(art.flow.size(), 16u);
        EXPECT_EQ(art.flowStill->width(), 160);
        EXPECT_EQ(art.flowStill->height(), 100);
        EXPECT_FALSE(art.isTone);
    }
}

TEST(LockArt, SamplesRowsAndFill) {
    ImageRef cover = twoTone(240, 240);
    // The range names rows of a 24 x 24 grid, top row first, with the end left out.
    auto all = LockArt::samplesOf(*cover, {0, 24});
    ASSERT_EQ(all.size(), 576u);
    EXPECT_NEAR(all[0].r, 220 / 255.0, 0.01);   // top-left is red
    EXPECT_NEAR(all[575].b, 200 / 255.0, 0.01); // bottom-right is blue
    // A range that begins past the last row gives nothing.
    EXPECT_TRUE(LockArt::samplesOf(*cover, {24, 30}).empty());
    // The negative start is cut to 0, leaving rows 0 and 1: 2 * 24 = 48 samples, the same as the
    // first 48 of the full grid.
    auto firstTwo = LockArt::samplesOf(*cover, {-3, 2});
    ASSERT_EQ(firstTwo.size(), 48u);
    EXPECT_EQ(firstTwo[0], all[0]);
    EXPECT_EQ(firstTwo[47], all[47]);

    ImageRef clear = Image::filled(50, 50, Color::clear());
    // Without a fill, clear pixels come out black; with one, as below, they take the fill colour.
    for (const auto& c : LockArt::samplesOf(*clear, {0, 24})) EXPECT_EQ(c, PaletteColor::black);
    auto filled = LockArt::samplesOf(*clear, {0, 24}, std::nullopt, Color(0.2, 0.6, 0.4));
    for (const auto& c : filled) {
        EXPECT_NEAR(c.r, 0.2, 0.003);
        EXPECT_NEAR(c.g, 0.6, 0.003);
    }
    // Letter-boxed into the lower half (origin bottom left): the top rows show the fill.
    ImageRef white = Image::filled(10, 10, Color::white());
    // The image covers y 0 to 12 from the bottom, so sample 0 in the top row sees the fill and
    // sample 575 in the bottom row sees the image.
    auto boxed = LockArt::samplesOf(*white, {0, 24}, platform::Rect(0, 0, 24, 12), Color::black());
    EXPECT_EQ(boxed[0], PaletteColor::black);
    EXPECT_EQ(boxed[575], PaletteColor::white);
}

TEST(LockArt, ToneIsFlat) {
    PaletteColor colour(0.5, 0.2, 0.1);
    LockArt art = LockArt::tone(colour);
    EXPECT_TRUE(art.isTone);
    // One picture serves all three uses, since blurring a flat colour would change nothing.
    EXPECT_EQ(art.sharp, art.blurred);
    EXPECT_EQ(art.sharp, art.wash);
    EXPECT_EQ(art.sharp->width(), 4);
    Color px = art.sharp->pixel(1, 1);
    EXPECT_NEAR(px.r, 0.5, 0.003);
    EXPECT_NEAR(px.g, 0.2, 0.003);
    // A single sample is enough for these two lists, but the wash list keeps its full 576 entries.
    EXPECT_EQ(art.samples, std::vector<PaletteColor>{colour});
    EXPECT_EQ(art.clockSamples, std::vector<PaletteColor>{colour});
    EXPECT_EQ(art.washSamples, std::vector<PaletteColor>(576, colour));
    // Smaller than the 160 x 100 still of a real cover, but of the same 8:5 shape.
    EXPECT_EQ(art.flowStill->width(), 48);
    EXPECT_EQ(art.flowStill->height(), 30);
    EXPECT_EQ(art.flow.size(), 16u);
    EXPECT_EQ(art.cardBackdrop.low, colour);
}

TEST(LockArt, PaletteForEachBackground) {
    LockArt art = LockArt::make(twoTone(96, 96));
    using tolvin::CoverPalette;
    using tolvin::LockBackground;
    // Aura gets no clock samples at all, while the other three pass them and differ in the last
    // value.
    EXPECT_EQ(art.palette(LockBackground::aura), CoverPalette(art.samples, std::nullopt, 0.55));
    EXPECT_EQ(art.palette(LockBackground::sharp), CoverPalette(art.samples, art.clockSamples, 0.55));
    EXPECT_EQ(art.palette(LockBackground::blurred), CoverPalette(art.samples, art.clockSamples, 0.25));
    EXPECT_EQ(art.palette(LockBackground::living), CoverPalette(art.samples, art.clockSamples, 0.3));
    // Aura never reads the clock band: replacing it changes nothing.
    LockArt other = art;
    other.clockSamples.assign(144, PaletteColor::white);
    EXPECT_EQ(other.palette(LockBackground::aura), art.palette(LockBackground::aura));
}

TEST(LockArt, BlurKeepsTheColoursAndSpreadsThem) {
    LockArt art = LockArt::make(twoTone(512, 512));
    // Far from the seam the blur keeps the colour; at the seam it mixes.
    Color top = art.blurred->pixel(256, 10), seam = art.blurred->pixel(256, 256);
    // The top colour is 220 / 255 = 0.86 red, so 0.75 leaves little room for blue. Row 256 is the
    // first blue row: unmixed it would have 20 / 255 = 0.08 red, and the red half has 40 / 255 =
    // 0.16 blue. Both channels above 0.2 therefore need colour from both sides.
    EXPECT_GT(top.r, 0.75);
    EXPECT_GT(seam.r, 0.2);
    EXPECT_GT(seam.b, 0.2);
    EXPECT_EQ(art.blurred->pixel(0, 0).a, 1);  // edges extended, not faded to clear
}

}  // namespace lockarttests_test

namespace lockarttests_test {

// Twenty extreme pixels (ten black, ten white) in a mid-grey cover: the card's backdrop stands for
// the cover, not for them.
TEST(LockArt, CardBackdropIgnoresAFewExtremeSamples) {
    // The same size as the sample grid, so each sample stands for one pixel and the extremes are
    // not averaged away beforehand.
    const int side = 24;
    std::vector<std::uint8_t> px(std::size_t(side) * side * 4, 128);
    for (int i = 0; i < 20; ++i) {
        // Each step goes one row down and three columns right: i = 1 is pixel 27, row 1, column 3.
        // The last is 19 * 27 = 513, below 576, so the twenty pixels are all different.
        std::uint8_t* p = &px[std::size_t(i * 27 % (side * side)) * 4];
        p[0] = p[1] = p[2] = i % 2 ? 255 : 0;
    }
    // The buffer was filled with 128 throughout, alpha included, so every fourth byte is set to
    // opaque here.
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    tolvin::LockArt art = tolvin::LockArt::make(platform::Image::make(side, side, std::move(px)));
    ASSERT_EQ(art.samples.size(), 576u);
    EXPECT_EQ(art.cardBackdrop, tolvin::LockGlassBackdrop(art.samples));
    for (const auto& c : {art.cardBackdrop.low, art.cardBackdrop.high}) {
        // About one 8-bit step, 1 / 255 = 0.0039, so both backdrop colours must be the grey
        // itself.
        EXPECT_NEAR(c.r, 128 / 255.0, 0.004);  // a mean over half the cover would be 0.017 off
        EXPECT_NEAR(c.b, 128 / 255.0, 0.004);
    }
}

}  // namespace lockarttests_test
