/*
 * Checks the arithmetic that turns a word's coverage bitmap into particle positions, and the times
 * at which a line appears, sharpens and breaks up. The field functions form a chain: a pixel count
 * gives a particle budget, inked area and budget give a grid spacing, and region, spacing and seed
 * give the points. One test runs the chain from inked area to points on words drawn by the text
 * layer, while the others pin single steps with fixed numbers, including undefined and out of
 * range input. The timing tests pass plain seconds and read no clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/Lyrics/DustField.h"
#include "platform/graphics/Text.h"

namespace dustfield_test {

using namespace tolvin;
using F = DustField;
using T = DustTiming;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

F::Coverage filled(int width, int height, std::uint8_t value) {
    return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height), value)};
}

// A word drawn by the text layer at 48 pt, as the atlas would hold it.
F::Coverage drawn(const char* word) {
    const platform::TextLayout layout(word, platform::TextOptions{platform::Font::system(48)});
    // The 4 extra pixels and the origin at (2, 2) leave a margin of 2 on each side for soft glyph
    // edges.
    const int w = static_cast<int>(std::ceil(layout.size().width)) + 4;
    const int h = static_cast<int>(std::ceil(layout.size().height)) + 4;
    const platform::AlphaBitmap bitmap = platform::rasterizeA8(layout, w, h, {2, 2});
    return {bitmap.width, bitmap.height, bitmap.pixels};
}

}  // namespace

TEST(DustField, BudgetAndSpacing) {
    struct Budget {
        long long pixels;
        int budget;
    };
    // The budget grows with the pixel count and is held between 500 and 3400. 4,096,000 pixels
    // give 3400, a quarter of them give 850, and 602,000 come to about 499.7, which ends at 500.
    // The largest long long must reach the cap without overflowing on the way.
    for (const auto& c : std::vector<Budget>{{0, 500}, {-5, 500}, {2560 * 1600, 3400}, {1280 * 800, 850}, {602000, 500},
                                             {100000000, 3400}, {std::numeric_limits<long long>::max(), 3400}})
        EXPECT_EQ(F::budget(c.pixels), c.budget) << c.pixels;
    struct Spacing {
        double area;
        int budget;
        double spacing;
    };
    // The spacing is the side of a square holding one particle's share of the area: 40000 / 100 =
    // 400, whose root is 20. It is at least 2.5, which is also the answer for a zero budget, a
    // negative area and NaN.
    for (const auto& c : std::vector<Spacing>{{0, 1000, 2.5}, {10000, 0, 2.5}, {1, 3400, 2.5}, {40000, 100, 20},
                                              {kNaN, 100, 2.5}, {-4, 100, 2.5}})
        EXPECT_DOUBLE_EQ(F::spacing(c.area, c.budget), c.spacing) << c.area << " " << c.budget;
}

TEST(DustField, HashedUnitsAndSeeds) {
    // Fixed values pin the hash itself, so a change to its mixing shows here even when results
    // still lie in [0, 1).
    EXPECT_FLOAT_EQ(F::unit(1, 2, 3), 0.971257209777832f);
    EXPECT_EQ(F::unit(0, 0, 0), 0);
    EXPECT_FLOAT_EQ(F::unit(12345, -1, 7), 0.47658973932266235f);
    for (int i = 0; i < 1000; ++i) {
        const float u = F::unit(99, i, i % 8);
        ASSERT_GE(u, 0);
        ASSERT_LT(u, 1);
    }
    EXPECT_EQ(F::seed("line 3", 3), 0x3e443f502133b833ull);
    EXPECT_EQ(F::seed("", 0), 0xaf63bd4c8601b7dfull);
    EXPECT_NE(F::seed("line 3", 3), F::seed("line 3", 4));
}

TEST(DustField, InkAreaAndCoverage) {
    const F::Coverage full = filled(10, 10, 200);
    struct Case {
        const char* name;
        F::Region region;
        int stride;
        double area;
    };
    // Each inked sample counts for stride x stride pixels, and sampling starts at the region's own
    // corner, not at the image's edge. For {-5, 8, 10, 10} at stride two, x runs -5, -3, -1, 1, 3
    // and y starts at 8, so two samples land inside: 2 x 4 = 8. Starting from x = 0 would give 12.
    const std::vector<Case> cases = {
        {"whole image", {0, 0, 10, 10}, 1, 100},
        {"stride two", {0, 0, 10, 10}, 2, 100},
        {"stride zero counts as one", {0, 0, 4, 4}, 0, 16},
        {"partly outside", {-5, -5, 10, 10}, 1, 25},
        {"partly outside, stride two", {-5, 8, 10, 10}, 2, 8},
        {"wholly outside", {20, 20, 5, 5}, 1, 0},
        {"empty region", {0, 0, 0, 10}, 1, 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(F::inkArea(full, c.region, c.stride), c.area) << c.name;
    EXPECT_EQ(F::inkArea(filled(10, 10, 127), {0, 0, 10, 10}, 1), 0);
    // Bytes that do not cover the image hold no ink.
    const F::Coverage shortBytes{10, 10, std::vector<std::uint8_t>(50, 255)};
    EXPECT_FALSE(shortBytes.ink(0, 0));
    EXPECT_FALSE(full.ink(-1, 0));
    EXPECT_FALSE(full.ink(10, 0));
    EXPECT_TRUE(full.ink(9, 9));
}

TEST(DustField, Targets) {
    // Fully inked: one particle in each of 4 x 3 cells, relative to the centre.
    const F::Coverage full = filled(40, 30, 255);
    const auto all = F::targets(full, {0, 0, 40, 30}, 10, 7);
    ASSERT_EQ(all.size(), 12u);
    for (const auto& p : all) {
        EXPECT_GE(p.x, -20);
        EXPECT_LT(p.x, 20);
        EXPECT_GE(p.y, -15);
        EXPECT_LT(p.y, 15);
    }
    EXPECT_EQ(F::targets(full, {0, 0, 40, 30}, 10, 7), all);
    EXPECT_NE(F::targets(full, {0, 0, 40, 30}, 10, 8), all);
    struct Case {
        const char* name;
        F::Coverage coverage;
        F::Region region;
        double spacing;
    };
    // Each of these must return no points. In the last, 2,000,000,000 / 0.001 is 2e12 cells a
    // side, more than an int can count, so the size has to be judged before looping over cells.
    const std::vector<Case> empty = {
        {"no ink", filled(40, 30, 0), {0, 0, 40, 30}, 5},
        {"empty region", full, {0, 0, 0, 30}, 5},
        {"zero spacing", full, {0, 0, 40, 30}, 0},
        {"undefined spacing", full, {0, 0, 40, 30}, kNaN},
        {"endless spacing", full, {0, 0, 40, 30}, std::numeric_limits<double>::infinity()},
        {"region off the image", full, {1000, 1000, 40, 30}, 5},
        {"far too many cells", full, {0, 0, 2000000000, 2000000000}, 0.001},
    };
    for (const auto& c : empty) EXPECT_TRUE(F::targets(c.coverage, c.region, c.spacing, 1).empty()) << c.name;
    // A region reaching past the image takes only the part over it.
    const auto edge = F::targets(full, {-20, -15, 40, 30}, 5, 3);
    EXPECT_FALSE(edge.empty());
    // Points are relative to the region's centre, which here falls on image pixel (0, 0) because
    // -20 + 40 / 2 = 0 and -15 + 30 / 2 = 0. The coordinates therefore read directly as image
    // positions.
    for (const auto& p : edge) {
        // Points truncate onto pixels, so one just left of the image still reads pixel 0.
        EXPECT_GT(p.x, -1);
        EXPECT_GT(p.y, -1);
    }
}

TEST(DustField, TargetsSitOnDrawnWords) {
    // No CJK face is installed where the tests run, so a CJK word would draw no ink here;
    // its widths are covered in MeasuredLines.
    for (const char* word : {"dust", "supercalifragilistic", "שלום", "سلام", "Ångström"}) {
        const F::Coverage c = drawn(word);
        const F::Region region{0, 0, c.width, c.height};
        const double area = F::inkArea(c, region, 2);
        ASSERT_GT(area, 0) << word;
        const double spacing = F::spacing(area, 400);
        const auto points = F::targets(c, region, spacing, F::seed(word, 0));
        ASSERT_FALSE(points.empty()) << word;
        // A grid cell yields at most one point, so the cells needed to cover the image bound the
        // count.
        EXPECT_LE(points.size(), static_cast<std::size_t>(std::ceil(c.width / spacing) * std::ceil(c.height / spacing)));
        for (const auto& p : points) {
            // Adding half the size undoes the shift to the centre; this works because the region
            // starts at (0, 0).
            const double x = p.x + c.width / 2.0;
            const double y = p.y + c.height / 2.0;
            EXPECT_TRUE(c.ink(static_cast<int>(x), static_cast<int>(y))) << word << " " << x << "," << y;
        }
    }
}

TEST(DustTiming, Phases) {
    EXPECT_EQ(T::appears(10, std::nullopt, false), 10);
    EXPECT_EQ(T::appears(10, 9.9, true), 10);
    // With the last argument false, the line waits until 0.3 s after the second argument: 9.9 +
    // 0.3 = 10.2. A value of 5 is long past, so the start of 10 stands.
    EXPECT_DOUBLE_EQ(T::appears(10, 9.9, false), 10.2);
    EXPECT_EQ(T::appears(10, 5, false), 10);
    // Held 1.8 s after the last word when nothing follows.
    EXPECT_DOUBLE_EQ(T::breakAt(10, 10.5, std::nullopt), 12.3);
    EXPECT_DOUBLE_EQ(T::breakAt(10, 10.1, std::nullopt), 10.35 + 1.8);
    // A next line soon breaks it early, but never before 0.35 s after its last word.
    EXPECT_DOUBLE_EQ(T::breakAt(10, 10.5, 11.5), 10.9);
    // The next line's time less 0.6 s sets the early break: 11.5 - 0.6 = 10.9 above, but 10.2 -
    // 0.6 = 9.6 here, which the floor of 10 + 0.35 replaces.
    EXPECT_DOUBLE_EQ(T::breakAt(10, 10.1, 10.2), 10.35);
    EXPECT_DOUBLE_EQ(T::breakAt(10, 10.5, 100), 12.3);
    EXPECT_EQ(T::crispness(10, 9, 9.9, true), 0);
    // The flag picks which time starts the sharpening: with true it is half done 0.05 s after the
    // first argument, with false 0.15 s after the second.
    EXPECT_NEAR(T::crispness(10, 9, 10.05, true), 0.5, 1e-9);
    EXPECT_EQ(T::crispness(10, 9, 11, true), 1);
    EXPECT_NEAR(T::crispness(10, 9, 9.15, false), 0.5, 1e-9);
    EXPECT_EQ(T::crispness(10, 9, kNaN, true), 0);
    EXPECT_NEAR(T::broken(5, 5.1, true), 0.5, 1e-9);
    EXPECT_NEAR(T::broken(5, 5.15, false), 0.5, 1e-9);
    EXPECT_EQ(T::broken(5, 4, true), 0);
    struct Case {
        double t;
        bool motion, shows;
    };
    // The start is inclusive. The cases bracket the end: with motion it falls between 1.9 and 2.3
    // s after the break at 12, without motion between 0.2 and 0.35 s. An undefined time shows
    // nothing.
    for (const auto& c : std::vector<Case>{{9.9, true, false}, {10, true, true}, {13.9, true, true}, {14.3, true, false},
                                           {12.2, false, true}, {12.35, false, false}, {kNaN, true, false}})
        EXPECT_EQ(T::shows(10, 12, c.t, c.motion), c.shows) << c.t << c.motion;
}

}  // namespace dustfield_test
