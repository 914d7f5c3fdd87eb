/*
 * Checks how text is kept readable over a cover image. Samples of the colour behind the text go to
 * shade functions, which return a text colour, a darkening scrim or lightening veil, and the
 * contrast reached. StageShades applies the same steps to the clock, hint and card: it lays the
 * cover over the wallpaper, cuts each area's cells out of a 24 x 24 grid and shades them. The last
 * two tests cover handing a shade to a CoverPalette and the song light's colour mixing. The tests
 * share no state, just the two sample helpers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Lock/CoverPalette.h"
#include "core/Lock/FlowGradient.h"
#include "core/Lock/SongLight.h"
#include "core/Lock/StageLegibility.h"

namespace stagelegibility_test {

using tolvin::CoverPalette;
using tolvin::PaletteColor;
using tolvin::StageShades;
using tolvin::TextShade;
namespace L = tolvin::StageLegibility;
using Lab = tolvin::FlowGradient::Lab;

namespace {
PaletteColor grey(double v) { return {v, v, v}; }
// The default of 96 equals the cell count the clock region yields from a full grid, 6 rows x 16
// columns. With equal samples, trimming the extremes cannot change a result.
std::vector<PaletteColor> uniform(PaletteColor c, std::size_t n = 96) { return std::vector<PaletteColor>(n, c); }
}  // namespace

TEST(StageLegibility, WorstIgnoresTheDarkestAndBrightestFivePercent) {
    // Nothing behind the text counts as the best case, 21:1, so an empty list never asks for help.
    EXPECT_EQ(L::worst(PaletteColor::white, {}), 21);
    // 20 samples: indexes 0 and 18 decide; one pure white (index 19) does not.
    std::vector<PaletteColor> twenty(19, grey(0.2));
    twenty.push_back(PaletteColor::white);
    EXPECT_DOUBLE_EQ(L::worst(PaletteColor::white, twenty), PaletteColor::contrast(PaletteColor::white, grey(0.2)));
    twenty[3] = PaletteColor::white;  // two whites reach index 18
    // White on white is 1:1, the lowest contrast there is, so the second bright sample now
    // decides.
    EXPECT_DOUBLE_EQ(L::worst(PaletteColor::white, twenty), 1);
}

// Each backdrop is shaded three ways: forced light, forced dark, and by choice. The expected
// scrims are multiples of 0.05, and the first that reaches 4.5:1 wins: over grey 0.5, a scrim of
// 0.05 leaves 0.475 grey at about 4.35:1, while 0.1 leaves 0.45 at 4.76:1.
TEST(StageLegibility, ShadesFindTheLightestHelpThatReads) {
    struct Case {
        const char* name;
        PaletteColor behind;
        // lightShade
        double lightScrim, lightContrast;
        // darkShade
        double darkVeil, darkContrast;
        // shade
        bool light;
    };
    // Contrasts from the WCAG luminances worked out by hand.
    const Case cases[] = {
        {"black", PaletteColor::black, 0, 21, 0.5, 4.80, true},
        {"grey 0.5", grey(0.5), 0.1, 4.76, 0, 4.80, true},
        {"grey 0.8", grey(0.8), 0.45, 4.94, 0, 11.89, false},
        {"white", PaletteColor::white, 0.55, 4.76, 0, 19.10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto samples = uniform(c.behind);
        TextShade light = L::lightShade(samples, PaletteColor::white, 0);
        EXPECT_TRUE(light.light);
        EXPECT_NEAR(light.scrim, c.lightScrim, 1e-12);
        // The table rounds contrasts to two decimals, hence the wider tolerance than for the
        // scrim.
        EXPECT_NEAR(light.contrast, c.lightContrast, 0.01);
        TextShade dark = L::darkShade(samples, 0);
        EXPECT_FALSE(dark.light);
        EXPECT_EQ(dark.colour, L::ink);
        // A veil of 0.5 turns black into grey 0.5, which is why the first two rows share the
        // contrast 4.80.
        EXPECT_NEAR(dark.veil, c.darkVeil, 1e-12);
        EXPECT_NEAR(dark.contrast, c.darkContrast, 0.01);
        TextShade chosen = L::shade(samples, PaletteColor::white, 0, 0);
        // The higher contrast does not decide. For grey 0.5 light text is chosen at 4.76 with a
        // scrim, although ink reaches 4.80 with no veil.
        EXPECT_EQ(chosen, c.light ? light : dark);
    }
    // Without samples the tint comes back unchanged, on the light side and with no scrim, even
    // though both base amounts are 0.3.
    EXPECT_EQ(L::shade({}, grey(0.7), 0.3, 0.3), (TextShade{true, grey(0.7), 0, 0, 21}));
    EXPECT_EQ(L::lightShade(uniform(grey(0.5)), PaletteColor::white, 0).description(), "light scrim=0.10 veil=0.00 contrast=4.76");
}

TEST(StageLegibility, LightShadeLightensATintThatDoesNotReadAndCountsTheBaseFirst) {
    // A dark red tint over black lightens towards white.
    TextShade t = L::lightShade(uniform(PaletteColor::black), PaletteColor(0.3, 0, 0), 0);
    // Darkening black gains nothing, so the contrast has to come from the text colour. The green
    // channel rising above 0 shows that the red tint moved towards white.
    EXPECT_EQ(t.scrim, 0);
    EXPECT_GE(t.contrast, 4.5);
    EXPECT_GT(t.colour.g, 0);
    // A base darkening counts before the scrim: white needs 0.55 alone, 0.35 after a base of 0.3
    // (0.7 x 0.65 = 0.455 grey reads at 4.67:1; 0.7 x 0.7 = 0.49 at 4.12:1).
    EXPECT_NEAR(L::lightShade(uniform(PaletteColor::white), PaletteColor::white, 0.3).scrim, 0.35, 1e-12);
    EXPECT_NEAR(L::lightShade(uniform(PaletteColor::white), PaletteColor::white, 7).scrim, 0, 1e-12);  // base clamped to 1
}

// plainShade picks a side but adds neither scrim nor veil. composite mixes the first list over the
// second by the opacity: white at 0.5 over grey 0.5 gives 0.75.
TEST(StageLegibility, PlainShadeAndCompositing) {
    EXPECT_TRUE(L::plainShade(uniform(PaletteColor::black), grey(0.9)).light);
    TextShade onWhite = L::plainShade(uniform(PaletteColor::white), grey(0.9));
    EXPECT_FALSE(onWhite.light);
    EXPECT_EQ(onWhite.scrim + onWhite.veil, 0);

    std::vector<PaletteColor> cover(576, PaletteColor::white);
    const std::vector<PaletteColor> three{PaletteColor::black, grey(0.5), PaletteColor(1, 0, 0)};
    auto c = L::composite(cover, 0.5, three);
    ASSERT_EQ(c.size(), 576u);
    EXPECT_EQ(c[0], grey(0.5));
    EXPECT_EQ(c[1], grey(0.75));
    EXPECT_EQ(c[2], PaletteColor(1, 0.5, 0.5));
    // The shorter list repeats, so index 3 takes entry 0 again.
    EXPECT_EQ(c[3], c[0]);
    // With nothing underneath, the cover is returned as it is, whatever the opacity.
    EXPECT_EQ(L::composite(cover, 0.72, {}), cover);
    EXPECT_EQ(L::composite(cover, 7, three)[1], PaletteColor::white);  // opacity clamped to 1
    std::vector<PaletteColor> same(576, PaletteColor::black);
    same[5] = grey(0.4);
    EXPECT_EQ(L::composite(cover, 0, same)[5], grey(0.4));  // equal lengths pair index by index
}

TEST(StageShades, CellsReadRegionsOfTheGridRowByRow) {
    std::vector<PaletteColor> grid;
    // A ramp gives each cell its own value, so an equal colour proves the cell came from the
    // expected place.
    for (int i = 0; i < 576; ++i) grid.push_back(grey(i / 575.0));
    auto clock = StageShades::cells(grid, StageShades::clockRegion);
    ASSERT_EQ(clock.size(), 6u * 16u);
    // The region covers rows 4 to 9 and columns 4 to 19. Its first cell is index 100, the next row
    // starts at 124 and the last cell is 235.
    EXPECT_EQ(clock.front(), grid[4 * 24 + 4]);
    EXPECT_EQ(clock[16], grid[5 * 24 + 4]);
    EXPECT_EQ(clock.back(), grid[9 * 24 + 19]);
    // The four numbers are first row, end row, first column and end column, with the ends
    // excluded: rows 0 and 1 and columns 22 and 23 remain.
    EXPECT_EQ(StageShades::cells(grid, {-3, 2, 22, 40}).size(), 2u * 2u);  // clamped to the grid
    // An end row before the first row gives no cells instead of a negative count.
    EXPECT_TRUE(StageShades::cells(grid, {5, 2, 0, 24}).empty());
    const std::vector<PaletteColor> hundred(100, grey(0.3));
    // A list that does not have 576 entries has no rows to cut, so it comes back whole.
    EXPECT_EQ(StageShades::cells(hundred, StageShades::cardRegion), hundred);
}

TEST(StageShades, ShadesEachAreaOverTheCoverLaidOnTheWallpaper) {
    // A black cover over a white wallpaper: 72 % black, so light text without a scrim.
    const std::vector<PaletteColor> cover(576, PaletteColor::black), wall(576, PaletteColor::white);
    StageShades s(cover, wall, PaletteColor::white);
    EXPECT_TRUE(s.clock.light);
    // 72 % black over white leaves grey 0.28, on which white text reads at about 9.2:1, well above
    // 4.5.
    EXPECT_EQ(s.clock.scrim, 0);
    EXPECT_TRUE(s.hint.light);
    EXPECT_TRUE(s.card.light);
    // The card backdrop is the card cells darkened by the card's scrim.
    const PaletteColor behind = PaletteColor::white.mixed(PaletteColor::black, 0.72).mixed(PaletteColor::black, s.card.scrim);
    // All the cells are equal here, so both ends of the backdrop are the same colour.
    EXPECT_EQ(s.cardBackdrop, (tolvin::LockGlassBackdrop{behind, behind}));

    // A white cover: dark ink everywhere, the backdrop lightened by the card's veil.
    StageShades w(std::vector<PaletteColor>(576, PaletteColor::white), {}, PaletteColor::white);
    EXPECT_FALSE(w.clock.light);
    EXPECT_FALSE(w.card.light);
    // Lightening white leaves it white, so this holds for any veil the card gets.
    EXPECT_EQ(w.cardBackdrop.high, PaletteColor::white);
    // rfind with position 0 matches at the start alone, which makes this a prefix test.
    EXPECT_EQ(w.description().rfind("clock=dark scrim=0.00 veil=0.00 contrast=19.10 hint=dark", 0), 0u);

    // A list that is not a grid is used whole for every area.
    StageShades few(uniform(grey(0.5), 100), {}, PaletteColor::white);
    EXPECT_EQ(few.clock, L::shade(uniform(grey(0.5), 100), PaletteColor::white, 0, 0));
}

TEST(CoverPalette, WithTextTakesTheShadesColourContrastAndScrim) {
    const CoverPalette& p = CoverPalette::neutral();
    CoverPalette q = p.withText(TextShade{true, grey(0.9), 0.3, 0, 6.5});
    EXPECT_EQ(q.text, grey(0.9));
    EXPECT_EQ(q.textContrast, 6.5);
    EXPECT_EQ(q.textScrim, 0.3);
    // The colours that have nothing to do with text must come through from the original palette.
    EXPECT_EQ(q.base, p.base);
    EXPECT_EQ(q.accent, p.accent);
    EXPECT_EQ(q.secondary, p.secondary);
}

TEST(SongLight, ColourfulOnlyWhenTheCoverIs) {
    auto withAccent = [](PaletteColor accent) {
        return CoverPalette(grey(0.3), accent, grey(0.4), PaletteColor::white, 21, 0);
    };
    // The result follows the accent's chroma: 0 for a grey, 0.5 at 0.06 and 1 at 0.12.
    EXPECT_EQ(tolvin::SongLight::colourfulness(withAccent(grey(0.6))), 0);
    EXPECT_NEAR(tolvin::SongLight::colourfulness(withAccent(Lab(0.6, 0.06, 0).colour())), 0.5, 1e-6);
    EXPECT_NEAR(tolvin::SongLight::colourfulness(withAccent(Lab(0.6, 0, -0.12).colour())), 1, 1e-12);

    // A nearly grey colour becomes a pure grey of the lightness; a vivid one keeps a faint hue.
    PaletteColor n = tolvin::SongLight::neutral(Lab(0.5, 0.0004, 0).colour(), 0.7);
    EXPECT_NEAR(n.r, n.g, 1e-9);
    EXPECT_NEAR(n.g, n.b, 1e-9);
    EXPECT_NEAR(Lab(n).L, 0.7, 1e-6);
    PaletteColor vivid = tolvin::SongLight::neutral(Lab(0.5, 0.1, 0.1).colour(), 0.6);
    // The input's chroma is about 0.141 (0.1 on both axes), and it is cut to 0.02.
    EXPECT_NEAR(Lab(vivid).chroma(), 0.02, 1e-6);

    const PaletteColor colourful(0.9, 0.2, 0.1);
    // An amount of 1 must give the target exactly, not a rounded trip through Lab. A missing
    // target or an undefined amount keeps the first colour.
    EXPECT_EQ(tolvin::SongLight::blend(grey(0.5), colourful, 1), colourful);
    EXPECT_EQ(tolvin::SongLight::blend(grey(0.5), std::nullopt, 0.7), grey(0.5));
    EXPECT_EQ(tolvin::SongLight::blend(grey(0.5), colourful, std::nan("")), grey(0.5));
    PaletteColor half = tolvin::SongLight::blend(grey(0.5), colourful, 0.5);
    Lab mid = Lab(grey(0.5)).mixed(Lab(colourful), 0.5);
    EXPECT_NEAR(Lab(half).L, mid.L, 1e-6);
}

}  // namespace stagelegibility_test
