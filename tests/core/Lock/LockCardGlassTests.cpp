#include <gtest/gtest.h>

#include "core/Lock/LockCardGlass.h"

namespace lockcardglass_test {

using tolvin::LockBackground;
using tolvin::LockCardGlass;
using tolvin::LockGlassBackdrop;
using tolvin::LockGlassVeil;
using tolvin::PaletteColor;
namespace G = tolvin::LockCardGlasses;

namespace {
PaletteColor grey(double v) { return {v, v, v}; }
}  // namespace

TEST(LockGlassBackdrop, TakesTheSamplesAtFiveAndNinetyFivePercentOfTheLuminanceOrder) {
    EXPECT_EQ(LockGlassBackdrop(std::vector<PaletteColor>{}), LockGlassBackdrop::neutral);
    EXPECT_EQ(LockGlassBackdrop::neutral.low, PaletteColor(0.18, 0.18, 0.2));

    // 20 greys, shuffled: index 0 and 18 of the order; the brightest (index 19) is ignored.
    std::vector<PaletteColor> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(grey(((i * 7) % 20) / 19.0));
    LockGlassBackdrop b(twenty);
    EXPECT_EQ(b.low, grey(0));
    EXPECT_EQ(b.high, grey(18 / 19.0));

    PaletteColor blue(0, 0, 1);
    LockGlassBackdrop one(std::vector<PaletteColor>{blue});
    EXPECT_EQ(one.low, blue);
    EXPECT_EQ(one.high, blue);
}

TEST(LockCardGlass, MaterialsNamesAndStartingVeils) {
    const char* raws[] = {"liquid", "frosted", "dark"};
    const char* titles[] = {"Liquid", "Frosted", "Dark"};
    for (std::size_t i = 0; i < 3; ++i) {
        auto g = G::allCases[i];
        EXPECT_EQ(tolvin::rawValue(g), raws[i]);
        EXPECT_EQ(tolvin::lockCardGlassFromRawValue(raws[i]), g);
        EXPECT_EQ(G::title(g), titles[i]);
        EXPECT_EQ(tolvin::lockCardGlassFromRawValue(titles[i]), std::nullopt);  // the title is not the raw value
    }
    EXPECT_EQ(G::standard, LockCardGlass::frosted);
    EXPECT_EQ(G::summary(LockCardGlass::dark), "A dark tint with light text");
    EXPECT_EQ(G::veil(LockCardGlass::liquid, true), (LockGlassVeil{0.03, 0.10}));
    EXPECT_EQ(G::veil(LockCardGlass::frosted, false), (LockGlassVeil{0.34, 0}));
    EXPECT_EQ(G::veil(LockCardGlass::dark, false), (LockGlassVeil{0, 0.58}));
}

TEST(LockCardGlass, DimsOverEachBackground) {
    EXPECT_NEAR(G::dim(LockCardGlass::liquid, LockBackground::sharp, 0.55), 0.33, 1e-12);
    EXPECT_EQ(G::dim(LockCardGlass::frosted, LockBackground::sharp, 0.55), 0);
    EXPECT_EQ(G::dim(LockCardGlass::dark, LockBackground::sharp, 0.55), 0);
    EXPECT_NEAR(G::dim(LockCardGlass::frosted, LockBackground::blurred, 0.25), 0.15, 1e-12);
    EXPECT_NEAR(G::dim(LockCardGlass::dark, LockBackground::living, 0.3), 0.18, 1e-12);
}

TEST(LockCardGlass, LooksReachBothContrastsByGrowingOnlyTheHelpfulVeil) {
    struct Case {
        const char* name;
        LockCardGlass glass;
        PaletteColor text;
        LockGlassBackdrop backdrop;
        double dim;
        LockGlassVeil veil;
        bool lightText;
    };
    const Case cases[] = {
        // Computed by hand from the WCAG luminances: the starting veil already reads at 20.1:1.
        {"white on frosted over black", LockCardGlass::frosted, PaletteColor::white, {PaletteColor::black, PaletteColor::black}, 0,
         {0.04, 0.26}, true},
        // Smoke 0.58 is the first count of 0.02 above 0.26 where secondary text reaches 3:1 (3.05).
        {"white on frosted over white", LockCardGlass::frosted, PaletteColor::white, {PaletteColor::white, PaletteColor::white}, 0,
         {0.04, 0.58}, true},
        // Dark text is helped by milk only: 0.56 is the first count where both pass (5.90 and 3.09).
        {"ink on liquid over black", LockCardGlass::liquid, grey(0.06), {PaletteColor::black, grey(0.1)}, 0, {0.56, 0}, false},
        // Over white the dark text needs nothing.
        {"ink on liquid over white", LockCardGlass::liquid, grey(0.06), {PaletteColor::white, PaletteColor::white}, 0,
         {0.12, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto look = G::look(c.glass, c.text, c.backdrop, c.dim);
        EXPECT_EQ(look.glass, c.glass);
        EXPECT_EQ(look.lightText, c.lightText);
        EXPECT_NEAR(look.veil.milk, c.veil.milk, 1e-12);
        EXPECT_NEAR(look.veil.smoke, c.veil.smoke, 1e-12);
    }
    auto whiteOverWhite = G::look(LockCardGlass::frosted, PaletteColor::white, {PaletteColor::white, PaletteColor::white}, 0);
    EXPECT_GE(whiteOverWhite.contrast, 4.5);
    EXPECT_NEAR(whiteOverWhite.secondaryContrast, 3.0458, 1e-3);
    auto overBlack = G::look(LockCardGlass::frosted, PaletteColor::white, {PaletteColor::black, PaletteColor::black}, 0);
    EXPECT_NEAR(overBlack.contrast, 20.08, 0.01);

    // The dark material first lightens a dark stage text, then treats it as light text.
    auto dark = G::look(LockCardGlass::dark, grey(0.1), LockGlassBackdrop::neutral, 0);
    EXPECT_TRUE(dark.lightText);
    EXPECT_EQ(dark.text, grey(0.1).mixed(PaletteColor::white, 0.92));
    EXPECT_EQ(dark.veil.milk, 0);

    // A veil that cannot reach stops at the maximum, with the last measurement.
    // (grey 0.5 is dark text; against white no milk can help it.)
    auto hopeless = G::look(LockCardGlass::liquid, grey(0.5), {PaletteColor::white, PaletteColor::white}, 0);
    EXPECT_FALSE(hopeless.lightText);
    EXPECT_EQ(hopeless.veil.milk, LockGlassVeil::maximum);
    EXPECT_EQ(hopeless.veil.smoke, 0);
    EXPECT_NEAR(hopeless.contrast, 3.97, 0.01);
}

TEST(LockCardGlass, VeilsMilkThenSmoke) {
    LockGlassVeil v{0.5, 0.5};
    EXPECT_EQ(v.applied(PaletteColor::black), grey(0.25));
    EXPECT_EQ((LockGlassVeil{0, 0}).applied(grey(0.3)), grey(0.3));
}

}  // namespace lockcardglass_test
