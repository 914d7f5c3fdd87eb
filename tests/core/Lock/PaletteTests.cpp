/*
 * Checks the colour type and the palette derived from cover samples. PaletteColor supplies
 * clamping, luminance, contrast, mixing and hex text. CoverPalette uses samples for accent and
 * secondary, then picks a text colour and raises the scrim until the text reads over the region,
 * or over the samples when no region is given. The fallback tone is in turn derived from a
 * finished palette. Expected values are rounded decimals, so most colour comparisons carry a
 * tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Lock/CoverPalette.h"
#include "core/Lock/PaletteColor.h"

namespace palettetests_test {

using tolvin::CoverPalette;
using tolvin::PaletteColor;

namespace {
void expectColour(const PaletteColor& c, double r, double g, double b, double tol = 0.0006) {
    EXPECT_NEAR(c.r, r, tol);
    EXPECT_NEAR(c.g, g, tol);
    EXPECT_NEAR(c.b, b, tol);
}
std::vector<PaletteColor> repeated(PaletteColor c, int n) { return std::vector<PaletteColor>(std::size_t(n), c); }
}  // namespace

TEST(PaletteColor, ClampsLuminanceContrastSaturationHueMix) {
    // A tolerance of 0 demands exact equality: clamping must give the limits themselves.
    expectColour(PaletteColor(-0.5, 0.5, 1.5), 0, 0.5, 1, 0);
    // Contrast is (lighter + 0.05) / (darker + 0.05), here 1.05 / 0.05 = 21, the largest value
    // possible.
    EXPECT_DOUBLE_EQ(PaletteColor::contrast(PaletteColor::white, PaletteColor::black), 21);
    PaletteColor c(0.3, 0.6, 0.2);
    EXPECT_DOUBLE_EQ(PaletteColor::contrast(c, c), 1);
    EXPECT_DOUBLE_EQ(PaletteColor::contrast(c, PaletteColor::white), PaletteColor::contrast(PaletteColor::white, c));
    // Black and grey have no spread between channels or no maximum to divide by, so saturation and
    // hue must return 0 rather than NaN.
    EXPECT_EQ(PaletteColor::black.saturation(), 0);
    EXPECT_EQ(CoverPalette::hue(PaletteColor(0.4, 0.4, 0.4)), 0);
    EXPECT_NEAR(CoverPalette::hue(PaletteColor(0, 1, 0)), 1.0 / 3, 1e-12);
    EXPECT_NEAR(CoverPalette::hue(PaletteColor(0, 0, 1)), 2.0 / 3, 1e-12);
    // Red is the largest channel and blue exceeds green, so the raw hue is (0 - 0.5) / 6 = -1/12.
    // It is wrapped by adding 1 to stay in the range from 0 to 1.
    EXPECT_NEAR(CoverPalette::hue(PaletteColor(1, 0, 0.5)), 1 - 1.0 / 12, 1e-12);
    EXPECT_EQ(c.mixed(PaletteColor::white, 2), PaletteColor::white);
    EXPECT_EQ(c.mixed(PaletteColor::white, -1), c);
    expectColour(PaletteColor(0.5, 0.5, 0.5).dimmed(0.4), 0.3, 0.3, 0.3, 1e-12);
    // These channels lie just above the linear part of the sRGB curve, so this pins the power
    // branch and the channel weights to nearly full double precision.
    EXPECT_NEAR(PaletteColor(0.06, 0.06, 0.07).luminance(), 0.0049746289948735456, 1e-15);
    EXPECT_EQ(PaletteColor(0.2, 0.21, 0.25).description(), "rgb(0.200, 0.210, 0.250)");
}

TEST(PaletteColor, HexTextForm) {
    // Spaces and tabs around the text are trimmed and one # is optional, then exactly six hex
    // digits must follow. "+12345" and "# 12345" have six characters after the optional #, but a
    // lenient number parser would accept the sign or the inner space.
    struct Case {
        const char* text;
        std::optional<std::string> hex;
    } cases[] = {
        {"#FF8000", "#FF8000"}, {"ff8000", "#FF8000"}, {" \t#00aaFF\t ", "#00AAFF"}, {"#12345", std::nullopt},
        {"##123456", std::nullopt}, {"12345G", std::nullopt}, {"", std::nullopt}, {"#1234567", std::nullopt},
        {"+12345", std::nullopt}, {"# 12345", std::nullopt},
    };
    for (const auto& c : cases) {
        auto colour = PaletteColor::fromHex(c.text);
        ASSERT_EQ(colour.has_value(), c.hex.has_value()) << c.text;
        if (colour) {
            EXPECT_EQ(colour->hex(), *c.hex) << c.text;
        }
    }
    // Assigning the fields bypasses the clamping constructor, so hex() has to clamp for itself:
    // 1.7 gives FF and -0.2 gives 00.
    PaletteColor raw;
    raw.r = 1.7;
    raw.g = -0.2;
    raw.b = 0.5;  // 127.5 rounds away from zero
    EXPECT_EQ(raw.hex(), "#FF0080");
    EXPECT_EQ(PaletteColor(0.501960784, 0, 1).hex(), "#8000FF");
}

TEST(CoverPalette, NumericExamples) {
    struct Case {
        const char* name;
        std::vector<PaletteColor> samples;
        std::optional<std::vector<PaletteColor>> region;
        double scrim;
        PaletteColor accent, secondary, text;
        double scrimOut, contrast;
    };
    std::vector<PaletteColor> bw = repeated(PaletteColor::black, 5);
    for (int i = 0; i < 5; ++i) bw.push_back(PaletteColor::white);
    // Secondary is the accent mixed 0.35 towards white when no other colour serves: 0.18 * 0.65 +
    // 0.35 = 0.467. Light text is mixed 0.82 towards white: 0.18 * 0.18 + 0.82 = 0.8524. Over
    // white the text is 0.15 of the accent and 0.85 of the near-black (0.06, 0.06, 0.07), giving
    // 0.201. On grey that mix would be 0.126 and reach only about 4.1:1, so the text goes darker,
    // to 0.0853.
    const Case cases[] = {
        {"empty", {}, std::nullopt, 0, {0.18, 0.18, 0.2}, {0.467, 0.467, 0.48}, {0.8524, 0.8524, 0.856}, 0, 9.62},
        {"eight white", repeated(PaletteColor::white, 8), std::nullopt, 0, PaletteColor::white, PaletteColor::white,
         {0.201, 0.201, 0.2095}, 0, 12.56},
        {"eight black", repeated(PaletteColor::black, 8), std::nullopt, 0, PaletteColor::black, {0.35, 0.35, 0.35},
         {0.82, 0.82, 0.82}, 0, -1},
        {"black and white", bw, std::nullopt, 0, PaletteColor::white, PaletteColor::white, PaletteColor::white, 0.55, 4.76},
        {"grey", repeated(PaletteColor(0.5, 0.5, 0.5), 10), std::nullopt, 0, {0.5, 0.5, 0.5}, {0.675, 0.675, 0.675},
         {0.0853, 0.0853, 0.095}, 0, 4.55},
        {"empty region is absent", {}, std::vector<PaletteColor>{}, 0, {0.18, 0.18, 0.2}, {0.467, 0.467, 0.48},
         {0.8524, 0.8524, 0.856}, 0, 9.62},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoverPalette p(c.samples, c.region, c.scrim);
        expectColour(p.accent, c.accent.r, c.accent.g, c.accent.b);
        expectColour(p.secondary, c.secondary.r, c.secondary.g, c.secondary.b);
        expectColour(p.text, c.text.r, c.text.g, c.text.b);
        EXPECT_NEAR(p.textScrim, c.scrimOut, 1e-9);
        // A contrast of -1 in the table means no exact value is expected; such a row only has to
        // meet the lower limit of 1 below.
        if (c.contrast > 0) {
            EXPECT_NEAR(p.textContrast, c.contrast, 0.01);
        }
        EXPECT_GE(p.textContrast, 1);
    }
    EXPECT_EQ(CoverPalette({}, std::nullopt, 0), CoverPalette::neutral());
}

TEST(CoverPalette, ScrimIsClampedAndRaisedOnlyAsFarAsNeeded) {
    auto white = repeated(PaletteColor::white, 4);
    EXPECT_EQ(CoverPalette(white, std::nullopt, -1).textScrim, CoverPalette(white, std::nullopt, 0).textScrim);
    // 0.9 lies above the maximum, so the requested scrim itself is cut to 0.8.
    CoverPalette high({PaletteColor(0.9, 0.2, 0.1)}, std::nullopt, 0.9);
    EXPECT_DOUBLE_EQ(high.textScrim, 0.8);
    // A mixed region starting at 0.55 needs no further veil; one over a light band needs it.
    std::vector<PaletteColor> band = repeated(PaletteColor::black, 5);
    for (int i = 0; i < 5; ++i) band.push_back(PaletteColor::white);
    // The samples are all dark, so the need for a veil comes from the region alone. Its light end
    // is white, which a scrim of 0.55 turns into grey 0.45; white text on that reads at 1.05 /
    // 0.2206 = 4.76, above the 4.5 asked for.
    CoverPalette clockBand(repeated(PaletteColor(0.1, 0.1, 0.1), 8), band, 0.25);
    EXPECT_NEAR(clockBand.textScrim, 0.55, 1e-9);
    EXPECT_GE(clockBand.textContrast, CoverPalette::minimumContrast);
    EXPECT_LE(clockBand.textScrim, CoverPalette::maximumScrim);
}

TEST(CoverPalette, AccentIsTheMostVividBrightSample) {
    PaletteColor red(0.8, 0.2, 0.2);
    // Saturation is (max - min) / max: 0.75 for the red and 0.8 for the green. The green wins
    // although its brightest channel is only 0.5 against 0.8.
    CoverPalette p({PaletteColor(0.8, 0.8, 0.8), red, PaletteColor(0.1, 0.5, 0.1)}, std::nullopt, 0);
    EXPECT_EQ(p.accent, PaletteColor(0.1, 0.5, 0.1));  // saturation 0.8 beats 0.75
    EXPECT_EQ(p.secondary, red);                        // ahead of the grey (score 0) among far hues
}

TEST(CoverPalette, ReadableDarkEnds) {
    // With an empty region there is nothing to read against, so the text comes back unchanged with
    // the best possible contrast, 21.
    auto [text, contrast] = CoverPalette::readable(PaletteColor(0.7, 0.5, 0.3), {}, 4.5);
    EXPECT_EQ(text, PaletteColor(0.7, 0.5, 0.3));
    EXPECT_EQ(contrast, 21);
    // 5 % of stray whites at the light end are ignored: 39 black + 1 white -> index 37 is black.
    auto region = repeated(PaletteColor::black, 39);
    region.push_back(PaletteColor::white);
    // The light end is taken at 0.95 * 39 = 37.05, cut to index 37. The white sits at index 39, so
    // the contrast stays 21.
    auto r = CoverPalette::readable(PaletteColor::white, region, 4.5);
    EXPECT_EQ(r.first, PaletteColor::white);
    EXPECT_NEAR(r.second, 21, 1e-9);
}

TEST(FallbackTone, Examples) {
    EXPECT_EQ(PaletteColor::fallbackTone(std::nullopt), PaletteColor::slate);
    expectColour(PaletteColor::fallbackTone(CoverPalette::neutral()), 0.206, 0.2067, 0.2275, 0.0001);
    auto whiteTone = PaletteColor::fallbackTone(CoverPalette(repeated(PaletteColor::white, 8), std::nullopt, 0));
    // A bright tone is darkened in steps of factor 0.92 until its luminance is at most 0.25.
    // Undoing one step must exceed the limit again, which shows that the darkening stopped as
    // early as it could.
    EXPECT_LE(whiteTone.luminance(), 0.25);
    EXPECT_GT(PaletteColor(whiteTone.r / 0.92, whiteTone.g / 0.92, whiteTone.b / 0.92).luminance(), 0.25);
    auto blackTone = PaletteColor::fallbackTone(CoverPalette(repeated(PaletteColor::black, 8), std::nullopt, 0));
    // Black has to be lifted, since scaling alone would leave it at 0, below the lower limit of
    // 0.03.
    EXPECT_GE(blackTone.luminance(), 0.03);
    EXPECT_LE(blackTone.luminance(), 0.25);
}

}  // namespace palettetests_test
