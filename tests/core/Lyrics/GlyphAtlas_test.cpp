/*
 * Checks how glyph bitmaps become distance fields and how their cells are laid out, keyed and
 * looked up in an atlas 2048 pixels wide. The field tests compare the atlas code with a slow
 * search over every pixel pair, on random bitmaps from fixed seeds so that a failure repeats. The
 * packing tests go from a text box to a bitmap size, then to a cell in a row, and on to the scale
 * that lets an oversized box fit. The last tests cover key order, texture coordinates, the emoji
 * sheet and whether an atlas already holds a set of keys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/Lyrics/GlyphAtlas.h"

namespace glyph_atlas_test {

using tolvin::AtlasKey;
using tolvin::AtlasKeyKind;
using tolvin::AtlasKeySet;
using tolvin::GlyphAtlas;
using tolvin::EmojiSheet;
using tolvin::Rect;
using tolvin::Size;

// The smallest squared distance from each pixel to a site, by trying every site.
std::vector<float> bruteForce(const std::vector<bool>& site, int w, int h) {
    std::vector<float> out(std::size_t(w) * std::size_t(h), 1e12f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int sy = 0; sy < h; ++sy)
                for (int sx = 0; sx < w; ++sx)
                    if (site[std::size_t(sy) * std::size_t(w) + std::size_t(sx)]) {
                        float d = float((x - sx) * (x - sx) + (y - sy) * (y - sy));
                        auto& o = out[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                        o = std::min(o, d);
                    }
    return out;
}

TEST(GlyphAtlasField, SquaredDistancesEqualBruteForceOnRandomBitmaps) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 60; ++trial) {
        const int w = 1 + int(rng() % 23), h = 1 + int(rng() % 19);
        const double density = (rng() % 100) / 100.0 * 0.5;
        std::vector<bool> site(std::size_t(w) * std::size_t(h));
        bool any = false;
        // The assignment inside the |= is intended: it stores the site and notes whether one was
        // set. The operator does not short-circuit, so each pixel uses one random draw whatever
        // came before.
        for (std::size_t i = 0; i < site.size(); ++i) any |= (site[i] = (rng() % 1000) / 1000.0 < density);
        // Density can come out as 0, so one site is forced to give every pixel a real distance to
        // compare.
        if (!any) site[rng() % site.size()] = true;
        std::vector<float> grid(site.size());
        // The input convention of squaredDistances: 0 on a site and 1e12 elsewhere, overwritten in
        // place by the result. Distances here reach at most 22 x 22 + 18 x 18 = 808, whole numbers
        // a float holds exactly, which is why the comparison below needs no tolerance.
        for (std::size_t i = 0; i < site.size(); ++i) grid[i] = site[i] ? 0.f : 1e12f;
        GlyphAtlas::FieldScratch scratch;
        GlyphAtlas::squaredDistances(grid.data(), w, h, scratch);
        const auto expected = bruteForce(site, w, h);
        for (std::size_t i = 0; i < grid.size(); ++i)
            ASSERT_EQ(grid[i], expected[i]) << w << "x" << h << " trial " << trial << " pixel " << i;
    }
}

// The field's bytes from brute-force distances, encoded as the atlas does.
std::vector<std::uint8_t> referenceField(const std::vector<std::uint8_t>& cov, int w, int h) {
    std::vector<bool> inside(cov.size()), outside(cov.size());
    // Coverage of 128 and up is inside. The two sets complement each other, so each pixel is at
    // distance 0 in one map and at least 1 in the other.
    for (std::size_t i = 0; i < cov.size(); ++i) inside[i] = cov[i] >= 128, outside[i] = cov[i] < 128;
    const auto gOut = bruteForce(inside, w, h), gIn = bruteForce(outside, w, h);
    std::vector<std::uint8_t> out(cov.size());
    for (std::size_t i = 0; i < cov.size(); ++i) {
        // Subtracting 1 puts d at 0 on the pixels either side of the boundary, positive further in
        // and negative further out. The pixel's own coverage, less a half, then adds the part of a
        // pixel the whole distances miss.
        const float d = cov[i] >= 128 ? std::sqrt(gIn[i]) - 1.f : 1.f - std::sqrt(gOut[i]);
        // One pixel is worth 0.05 of the range around a middle of 0.5, so the field saturates
        // about 10 pixels from the edge.
        const float b = ((float(cov[i]) / 255.f - 0.5f + d) * 0.05f + 0.5f) * 255.f;
        out[i] = b <= 0 ? 0 : b >= 255 ? 255 : std::uint8_t(std::lround(b));
    }
    return out;
}

TEST(GlyphAtlasField, BytesEqualTheBruteForceField) {
    std::mt19937 rng(11);
    GlyphAtlas::FieldScratch scratch;
    for (int trial = 0; trial < 24; ++trial) {
        // Glyph-like: a few filled blobs with soft edges inside padding, so whole rows and
        // columns hold no ink and others are all ink.
        const int w = 26 + int(rng() % 14), h = 25 + int(rng() % 8);
        std::vector<std::uint8_t> cov(std::size_t(w) * std::size_t(h), 0);
        // The bound is drawn again before each pass, so a trial has from none to three blobs. With
        // none, the field must be all zeros.
        for (int blob = 0; blob < int(rng() % 4); ++blob) {
            // The 12 pixels of padding on each side exceed the 10-pixel spread. The sizes above
            // keep w - 24 at 2 or more and h - 24 at 1 or more, so neither modulus is zero.
            const int x0 = 12 + int(rng() % std::uint32_t(w - 24)), y0 = 12 + int(rng() % std::uint32_t(h - 24));
            const int x1 = std::min(w - 12, x0 + 1 + int(rng() % 20)), y1 = std::min(h - 12, y0 + 1 + int(rng() % 20));
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) cov[std::size_t(y * w + x)] = std::uint8_t(rng() % 4 == 0 ? rng() % 256 : 255);
        }
        std::vector<std::uint8_t> got(cov.size());
        // The scratch still holds the last trial's contents and size, so a result that depended on
        // a fresh scratch would differ here.
        GlyphAtlas::distanceField(cov, w, h, got.data(), std::size_t(w), scratch);  // scratch reused across sizes
        ASSERT_EQ(got, referenceField(cov, w, h)) << "trial " << trial;
    }
}

TEST(GlyphAtlasField, EncodesTheEdgeAtOneHalfAndSaturatesWithoutABoundary) {
    // No inside pixel: all zeros; only inside pixels: all 255.
    EXPECT_EQ(GlyphAtlas::distanceField(std::vector<std::uint8_t>(12, 127), 4, 3), std::vector<std::uint8_t>(12, 0));
    EXPECT_EQ(GlyphAtlas::distanceField(std::vector<std::uint8_t>(12, 128), 4, 3), std::vector<std::uint8_t>(12, 255));
    EXPECT_TRUE(GlyphAtlas::distanceField({}, 0, 0).empty());

    // A half-plane: the field grows 0.05 a pixel inward, about 128 at the edge.
    const int w = 40, h = 3;
    std::vector<std::uint8_t> cov(std::size_t(w * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 20; x < w; ++x) cov[std::size_t(y * w + x)] = 255;
    auto f = GlyphAtlas::distanceField(cov, w, h);
    // Inside edge pixel: s = 0.5 + 0 -> 0.525 * 255; outside edge pixel: s = -0.5 -> 0.475 * 255.
    EXPECT_EQ(f[20], std::uint8_t(std::lround(0.525 * 255)));
    EXPECT_EQ(f[19], std::uint8_t(std::lround(0.475 * 255)));
    // Both pixels are inside and within the spread: column 24 encodes 0.725 x 255 as 185 and
    // column 25 encodes 0.775 x 255 as 198, a step of 13.
    EXPECT_EQ(int(f[25]) - int(f[24]), int(std::lround(0.05 * 255)));
    EXPECT_EQ(f[0], 0);   // beyond the spread
    EXPECT_EQ(f[39], 255);
}

std::vector<std::optional<GlyphAtlas::PixelSize>> sizes(std::initializer_list<std::pair<int, int>> list) {
    std::vector<std::optional<GlyphAtlas::PixelSize>> out;
    for (auto [w, h] : list) out.push_back(GlyphAtlas::PixelSize{w, h});
    return out;
}

TEST(GlyphAtlasPacking, RowsHeightsAndLeftOutKeys) {
    struct Case {
        const char* name;
        std::vector<std::optional<GlyphAtlas::PixelSize>> sizes;
        std::vector<std::optional<Rect>> cells;
        int height;
    };
    // Cells go left to right in the order given, and a row is as tall as its tallest cell. The
    // atlas height is the smallest of the doubling sizes from 64 that holds the rows: 40 + 50 = 90
    // needs 128. A cell too wide for the atlas still closes the current row, so the 50 x 20 cell
    // lands at y = 30 and not beside the first. One that would pass row 8192 takes no space, so
    // 8000 + 192 still fits after 200 did not.
    const Case cases[] = {
        {"nothing", {}, {}, 64},
        {"exactly 2048 in a row stays in the row", sizes({{1000, 40}, {1048, 50}}),
         {Rect(0, 0, 1000, 40), Rect(1000, 0, 1048, 50)}, 64},
        {"one pixel more starts a row", sizes({{1000, 40}, {1049, 50}}), {Rect(0, 0, 1000, 40), Rect(0, 40, 1049, 50)}, 128},
        {"64 rows fit 64", sizes({{100, 64}}), {Rect(0, 0, 100, 64)}, 64},
        {"65 rows need 128", sizes({{100, 65}}), {Rect(0, 0, 100, 65)}, 128},
        {"128 rows fit 128", sizes({{100, 128}}), {Rect(0, 0, 100, 128)}, 128},
        {"wider than the atlas is left out, and the wide ones after it",
         sizes({{100, 30}, {2049, 10}, {3000, 10}, {50, 20}}),
         {Rect(0, 0, 100, 30), std::nullopt, std::nullopt, Rect(0, 30, 50, 20)}, 64},
        {"below row 8192 is left out, the next still fits", sizes({{2048, 8000}, {2048, 200}, {2048, 192}}),
         {Rect(0, 0, 2048, 8000), std::nullopt, Rect(0, 8000, 2048, 192)}, 8192},
    };
    for (const auto& c : cases) {
        auto p = GlyphAtlas::pack(c.sizes);
        EXPECT_EQ(p.cells, c.cells) << c.name;
        EXPECT_EQ(p.height, c.height) << c.name;
    }
    // However much is asked, never above 8192.
    std::vector<std::optional<GlyphAtlas::PixelSize>> many(5000, GlyphAtlas::PixelSize{2048, 100});
    auto p = GlyphAtlas::pack(many);
    EXPECT_EQ(p.height, 8192);
    // 81 rows of 100 end at 8100; the next would end at 8200.
    EXPECT_EQ(std::count_if(p.cells.begin(), p.cells.end(), [](auto& c) { return c.has_value(); }), 81);
}

// Every finite box gets a cell: one too wide for a row (or too tall for the atlas) is held
// smaller, and a quad still shows it at its own size.
TEST(GlyphAtlasPacking, PlansGiveWideBoxesASmallerCell) {
    struct Case {
        const char* name;
        Size box;
        int width, height;  // of the cell
        double scale;
    };
    // A cell is the scaled box rounded up plus 24 for padding, so 2024 is the widest box held at
    // full size. Wider ones are scaled to 2023.5, not 2024, which leaves half a pixel so that
    // rounding up cannot pass the limit. The 62000-wide word shows the height shrinking with it:
    // 66 x 2023.5 / 62000 is about 2.2, giving 3 + 24 = 27.
    const Case cases[] = {
        {"fits", {100.2, 66}, 125, 90, 1},
        {"exactly a row", {2024, 66}, 2048, 90, 1},
        {"a pixel over", {2025, 66}, 2048, 90, (2023.5 / 2025)},
        {"a 2000-character word", {62000, 66}, 2048, 27, 2023.5 / 62000},
        {"too tall", {100, 9000}, 24 + 91, 8192, 8167.5 / 9000},
        {"huge", {1e300, 1e300}, 2048, 2048, 2023.5 / 1e300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Size box[] = {c.box};
        const auto p = GlyphAtlas::plan(box);
        EXPECT_TRUE(p.complete);
        ASSERT_TRUE(p.packing.cells[0]);
        EXPECT_EQ(p.packing.cells[0]->width(), c.width);
        EXPECT_EQ(p.packing.cells[0]->height(), c.height);
        EXPECT_NEAR(p.scales[0], c.scale, 1e-12);
        const GlyphAtlas::Entry e{*p.packing.cells[0], c.box, p.scales[0]};
        // Shown at its own size: the text box, give or take the padding drawn larger.
        EXPECT_GE(e.shown().width, c.box.width);
        // 24 of padding and less than 1 from rounding up, both enlarged by 1 / scale when the quad
        // is drawn.
        EXPECT_LE(e.shown().width, c.box.width + 25 / p.scales[0]);
    }
    // A box that is not finite has no cell and does not count against `complete`.
    const Size odd[] = {{NAN, 10}, {10, INFINITY}, {50, 50}};
    const auto p = GlyphAtlas::plan(odd);
    EXPECT_TRUE(p.complete);
    EXPECT_FALSE(p.packing.cells[0]);
    EXPECT_FALSE(p.packing.cells[1]);
    EXPECT_TRUE(p.packing.cells[2]);
    // More than fits: the plan says so.
    std::vector<Size> many(3000, Size{1000, 100});
    // Each cell is 1024 x 124, so two share a row and 66 rows fit below 8192: 132 cells of the
    // 3000.
    EXPECT_FALSE(GlyphAtlas::plan(many).complete);
}

TEST(GlyphAtlasPacking, DensitiesStepDownFromTheFacesOwn) {
    using F = GlyphAtlas::Face;
    for (F face : {F::text, F::display, F::mono, F::kinetic}) {
        SCOPED_TRACE(GlyphAtlas::rawValue(face));
        const auto d = GlyphAtlas::densities(face);
        ASSERT_GE(d.size(), 2u);
        EXPECT_EQ(d.front(), GlyphAtlas::preferredDensity(face));
        EXPECT_EQ(d.back(), GlyphAtlas::minDensity);
        // Densities fall strictly, so trying them in turn ends, and each keeps at least nine
        // tenths of the one before, so no more sharpness is given up than needed. The 1e-12
        // absorbs rounding.
        for (std::size_t i = 1; i < d.size(); ++i) {
            EXPECT_LT(d[i], d[i - 1]);
            EXPECT_GE(d[i], 0.9 * d[i - 1] - 1e-12);
        }
    }
    // Words shown many times the text size are drawn larger; the text faces at their size.
    EXPECT_EQ(GlyphAtlas::preferredDensity(F::text), 1);
    EXPECT_EQ(GlyphAtlas::preferredDensity(F::mono), 1);
    EXPECT_GT(GlyphAtlas::preferredDensity(F::display), 2);
    EXPECT_GT(GlyphAtlas::preferredDensity(F::kinetic), 2);
    GlyphAtlas atlas;
    atlas.face = F::display;
    atlas.density = 2;
    EXPECT_EQ(atlas.raster(), 176);
}

TEST(GlyphAtlasPacking, BitmapSizesFollowTheTextBox) {
    auto s = GlyphAtlas::bitmapSize({100.2, 66.0});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->width, 125);
    EXPECT_EQ(s->height, 90);
    // bitmapSize does not shrink the box as plan does. It reports a width past the limit, which
    // pack then leaves out.
    EXPECT_GT(GlyphAtlas::bitmapSize({1e300, 10})->width, 2048);  // left out, no overflow
    EXPECT_FALSE(GlyphAtlas::bitmapSize({NAN, 10}));
    EXPECT_FALSE(GlyphAtlas::bitmapSize({10, INFINITY}));
}

TEST(GlyphAtlasKeys, OrderByCharactersThenSpellingAndKeepKindsApart) {
    AtlasKeySet keys{AtlasKey::word("ab"), AtlasKey::word("zz"), AtlasKey::word("abc"), AtlasKey::emoji("🔥"),
                     AtlasKey::icon("trash"), AtlasKey::word("\xEF\xA3\xBFicon:trash"),
                     AtlasKey::phrase(tolvin::KineticType::Variant::expanded, "hi")};
    // The emoji has no place in the order, as it is held in its own sheet. The phrase "hi" comes
    // before "abc" and the icon before both, so more than the visible letters counts. Ties such as
    // "ab" and "zz" fall back to spelling, which keeps the layout repeatable.
    auto order = GlyphAtlas::packingOrder(keys);
    std::vector<AtlasKey> expected{AtlasKey::word("\xEF\xA3\xBFicon:trash"), AtlasKey::icon("trash"),
                                   AtlasKey::phrase(tolvin::KineticType::Variant::expanded, "hi"),
                                   AtlasKey::word("abc"), AtlasKey::word("ab"), AtlasKey::word("zz")};
    EXPECT_EQ(order, expected);
    // A word spelt like a picture key stays a word.
    EXPECT_EQ(keys.size(), 7u);
    EXPECT_NE(keys.find(AtlasKey::word("\xEF\xA3\xBFicon:trash")), keys.find(AtlasKey::icon("trash")));
}

TEST(GlyphAtlasValue, UvAndEmptySheet) {
    GlyphAtlas atlas;
    EXPECT_EQ(atlas.width, 2048);
    EXPECT_EQ(atlas.height, 64);
    auto uv = atlas.uv({Rect(0, 0, 2048, 64), {}});
    EXPECT_EQ(uv, (tolvin::GpuFloat4{0, 0, 1, 1}));
    auto half = atlas.uv({Rect(512, 16, 512, 32), {}});
    // The four values are left, top, right and bottom, not a size: 512 / 2048, 16 / 64, (512 +
    // 512) / 2048 and (16 + 32) / 64.
    EXPECT_EQ(half, (tolvin::GpuFloat4{0.25f, 0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(EmojiSheet::empty().pixels, std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(EmojiSheet::heightFor(8), 128);
    // Eight cells of 123 pixels fill a row, so a ninth opens a second one: 2 x 123 = 246 rounds up
    // to 256.
    EXPECT_EQ(EmojiSheet::heightFor(9), 256);
    EXPECT_EQ(EmojiSheet::cell(8), Rect(0, 123, 123, 123));
    for (auto face : {GlyphAtlas::Face::text, GlyphAtlas::Face::display, GlyphAtlas::Face::mono, GlyphAtlas::Face::kinetic})
        EXPECT_EQ(GlyphAtlas::faceFromRawValue(GlyphAtlas::rawValue(face)), face);
}

// Which words are drawn from the emoji sheet in colour, and when an atlas holds a set of keys.
TEST(GlyphAtlasValue, LoneEmojiAndHeldKeys) {
    struct Case {
        const char* text;
        bool lone;
    };
    // What counts is one visible symbol, not one code point: the joined sequence and the flag take
    // several code points and pass, while two notes fail. Text cut off inside a UTF-8 sequence
    // must be refused without reading past its end.
    const Case cases[] = {
        {"\xE2\x9D\xA4\xEF\xB8\x8F", true},                                      // heart with VS16
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x8E\xA4", true},               // ZWJ sequence
        {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", true},                              // flag
        {"\xF0\x9F\x8E\xB6\xF0\x9F\x8E\xB6", false},                             // two
        {"love\xE2\x9D\xA4\xEF\xB8\x8F", false},
        {"a", false},
        {"1", false},
        {"", false},
        {"\xF0\x9F", false},                                                       // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(GlyphAtlas::isLoneEmoji(c.text), c.lone) << c.text;

    GlyphAtlas atlas;
    atlas.entries[AtlasKey::word("hi")] = {Rect(0, 0, 40, 40), {16, 16}};
    atlas.emoji.cells["\xF0\x9F\x94\xA5"] = EmojiSheet::cell(0);
    // Each key is looked up by its kind: words among the entries, emoji in the sheet. An empty set
    // is held by any atlas.
    EXPECT_TRUE(atlas.holds({AtlasKey::word("hi"), AtlasKey::emoji("\xF0\x9F\x94\xA5")}));
    EXPECT_TRUE(atlas.holds({}));
    EXPECT_FALSE(atlas.holds({AtlasKey::word("hi"), AtlasKey::word("\xF0\x9F\x94\xA5")}));  // a sung word needs its own cell
    EXPECT_FALSE(atlas.holds({AtlasKey::icon("hi")}));
}

}  // namespace glyph_atlas_test
