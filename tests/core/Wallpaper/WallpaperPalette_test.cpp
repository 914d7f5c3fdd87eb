/*
 * Checks how a small palette is picked from a cover's colour samples. Samples fall into bins, the
 * means of well-spaced bins are taken by score, and variations of the last colour fill up the
 * count that was asked for. With no samples, a fixed ramp of greys is returned instead. The cases
 * compare channels with a small tolerance, since the expected values come from floating-point
 * mixing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Wallpaper/WallpaperPalette.h"

namespace wallpaperpalette_test {

using namespace tolvin;

void expectNear(const PaletteColor& a, const PaletteColor& b) {
    EXPECT_NEAR(a.r, b.r, 1e-12);
    EXPECT_NEAR(a.g, b.g, 1e-12);
    EXPECT_NEAR(a.b, b.b, 1e-12);
}

// The sRGB value whose linear light is `l`.
double encoded(double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }

TEST(WallpaperPalette, GreysWithoutSamples) {
    EXPECT_TRUE(WallpaperPalette::colours({}, 0).empty());
    // A count of zero or less gives an empty palette even when there are samples.
    EXPECT_TRUE(WallpaperPalette::colours({PaletteColor(1, 0, 0)}, -3).empty());
    const auto five = WallpaperPalette::colours({}, 5);
    const double values[] = {0.18, 0.305, 0.43, 0.555, 0.68};
    ASSERT_EQ(five.size(), 5u);
    // The ramp climbs in steps of 0.125 from 0.18 to 0.68, with blue 4% higher: 1.04 * 0.18 =
    // 0.1872 for the first grey.
    for (int i = 0; i < 5; ++i) expectNear(five[std::size_t(i)], PaletteColor(values[i], values[i], 1.04 * values[i]));
    const auto one = WallpaperPalette::colours({}, 1);
    ASSERT_EQ(one.size(), 1u);
    expectNear(one[0], PaletteColor(0.18, 0.18, 0.1872));
}

TEST(WallpaperPalette, OneColourGrowsByVariationsOfTheLastAdded) {
    const PaletteColor c(0.8, 0.3, 0.2);
    const auto got = WallpaperPalette::colours(std::vector<PaletteColor>(576, c), 5);
    // White at 0.35 and black at 0.45 take turns, each mixed into the colour just before it and
    // not into the original.
    const PaletteColor c1 = c.mixed(PaletteColor::white, 0.35), c2 = c1.mixed(PaletteColor::black, 0.45),
                       c3 = c2.mixed(PaletteColor::white, 0.35), c4 = c3.mixed(PaletteColor::black, 0.45);
    ASSERT_EQ(got.size(), 5u);
    expectNear(got[0], c);
    expectNear(got[1], c1);
    expectNear(got[2], c2);
    expectNear(got[3], c3);
    expectNear(got[4], c4);
}

TEST(WallpaperPalette, BinsCloserThanTheSpacingGiveOneColour) {
    // Two bins whose means are 0.15 apart: only the better one is taken from the bins.
    std::vector<PaletteColor> samples(300, PaletteColor(0.9, 0.1, 0.1));
    samples.insert(samples.end(), 100, PaletteColor(0.9, 0.1, 0.25));
    const auto got = WallpaperPalette::colours(samples, 3);
    ASSERT_EQ(got.size(), 3u);
    expectNear(got[0], PaletteColor(0.9, 0.1, 0.1));
    // The second bin was skipped, so this place goes to a variation of the first colour.
    expectNear(got[1], got[0].mixed(PaletteColor::white, 0.35));
    // A channel of exactly 1.0 falls in the last cell, with its neighbours below 1.
    const auto top = WallpaperPalette::colours({PaletteColor(1, 1, 1), PaletteColor(0.95, 0.95, 0.95)}, 1);
    // The mean of 1 and 0.95, which shows that both samples landed in one bin.
    expectNear(top[0], PaletteColor(0.975, 0.975, 0.975));
}

TEST(WallpaperPalette, TheSameCoverGivesTheSameColoursInAnyOrder) {
    // Two greys as far below the favoured lightness as above it: scores equal up to rounding.
    const PaletteColor a(encoded(0.3), encoded(0.3), encoded(0.3)), b(encoded(0.6), encoded(0.6), encoded(0.6));
    std::vector<PaletteColor> ab, ba;
    for (int i = 0; i < 288; ++i) {
        ab.push_back(a);
        ba.push_back(b);
    }
    ab.insert(ab.end(), ba.begin(), ba.end());
    // The reversed list puts all of b before a. If the order of samples broke the tie, the two
    // palettes would start with different colours.
    ba = std::vector<PaletteColor>(ab.rbegin(), ab.rend());
    const auto first = WallpaperPalette::colours(ab, 5), second = WallpaperPalette::colours(ba, 5);
    ASSERT_EQ(first.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) expectNear(first[i], second[i]);
}

}  // namespace wallpaperpalette_test
