/*
 * Checks how the lyrics view picks its colours and keeps them readable. A cover palette and a
 * backdrop give a scrim and a tone, and the text and accent colours are then pushed toward black
 * or white until they contrast enough with that tone. Later tests replace single colours, derive a
 * plate, blend two sets and run a timed fade between them. The glass, pool fade and scene rules
 * that decide what is drawn behind the words are covered here as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Lock/FlowGradient.h"
#include "core/Lyrics/LyricsColours.h"

namespace lyricscolours_test {

using namespace tolvin;

namespace {

constexpr double kEps = 1e-9;

void expectNear(const PaletteColor& a, const PaletteColor& b, double eps = kEps) {
    EXPECT_NEAR(a.r, b.r, eps);
    EXPECT_NEAR(a.g, b.g, eps);
    EXPECT_NEAR(a.b, b.b, eps);
}

// Builds a palette from the three colours that matter to these tests and passes the same last
// three arguments each time, so differences in a result come from those colours alone.
CoverPalette palette(PaletteColor base, PaletteColor accent, PaletteColor secondary) {
    return CoverPalette(base, accent, secondary, PaletteColor::white, 21, 0);
}

}  // namespace

TEST(LyricsColours, WarmPaletteWithoutCoverOnBlack) {
    const LyricsColours c(std::nullopt, LyricsBackdrop::black, false);
    EXPECT_EQ(c.text, LyricsColours::warmText);
    EXPECT_EQ(c.accent, LyricsColours::warmAccent);
    EXPECT_EQ(c.line, LyricsColours::warmLine);
    EXPECT_EQ(c.star, LyricsColours::warmStar);
    EXPECT_EQ(c.scrim, 0);
    EXPECT_TRUE(c.glows);
    // Without a palette the neutral one supplies the base, and 4% of it is mixed into a near-black
    // to make the tone.
    expectNear(c.tone, PaletteColor(0.025, 0.025, 0.03).mixed(CoverPalette::neutral().base, 0.04));
}

TEST(LyricsColours, CoverScrimFollowsTheBaseLuminance) {
    const auto bright = palette(PaletteColor::white, PaletteColor(1, 0, 0), PaletteColor(0, 0, 1));
    const auto dark = palette(PaletteColor::black, PaletteColor(1, 0, 0), PaletteColor(0, 0, 1));
    // The scrim runs from 0.38 for a black base to 0.78 for a white one, so a brighter cover is
    // darkened more. The plain black and white backdrops take no scrim.
    EXPECT_NEAR(LyricsColours::scrimFor(bright, LyricsBackdrop::cover), 0.78, kEps);
    EXPECT_NEAR(LyricsColours::scrimFor(dark, LyricsBackdrop::cover), 0.38, kEps);
    EXPECT_EQ(LyricsColours::scrimFor(bright, LyricsBackdrop::black), 0);
    EXPECT_EQ(LyricsColours::scrimFor(bright, LyricsBackdrop::white), 0);
    // On the cover backdrop the tone is what remains of the base under the scrim: white under 0.78
    // leaves 0.22. On white it is a paper colour with 4% of the base mixed in.
    expectNear(LyricsColours::toneFor(bright, LyricsBackdrop::cover, 0.78), PaletteColor(0.22, 0.22, 0.22));
    expectNear(LyricsColours::toneFor(dark, LyricsBackdrop::white, 0), PaletteColor(0.95, 0.945, 0.935).mixed(PaletteColor::black, 0.04));
    const LyricsColours c(bright, LyricsBackdrop::cover, true);
    EXPECT_NEAR(c.scrim, 0.78, kEps);
}

TEST(LyricsColours, ContrastFloorsHoldOnEveryBackdrop) {
    // The third palette is the same mid grey three times, so its colours start with no contrast
    // among themselves and no hue to work with.
    const CoverPalette covers[] = {
        palette(PaletteColor(0.9, 0.85, 0.8), PaletteColor(0.95, 0.3, 0.2), PaletteColor(0.2, 0.4, 0.9)),
        palette(PaletteColor(0.05, 0.05, 0.1), PaletteColor(0.1, 0.8, 0.4), PaletteColor(0.7, 0.2, 0.7)),
        palette(PaletteColor(0.5, 0.5, 0.5), PaletteColor(0.5, 0.5, 0.5), PaletteColor(0.5, 0.5, 0.5)),
        CoverPalette::neutral(),
    };
    for (const auto& p : covers) {
        for (LyricsBackdrop b : lyrics_backdrop::allCases()) {
            for (bool fromCover : {true, false}) {
                const LyricsColours c(p, b, fromCover);
                const bool white = b == LyricsBackdrop::white;
                // The target is the end of the scale farthest from the tone. A colour that reaches
                // it can go no further, so it is accepted even if the floor is still not met.
                const PaletteColor target = white ? PaletteColor::black : PaletteColor::white;
                const double textFloor = white ? 7.0 : 4.5;
                EXPECT_TRUE(PaletteColor::contrast(c.text, c.tone) >= textFloor || c.text == target) << c.text.description();
                EXPECT_TRUE(PaletteColor::contrast(c.accent, c.tone) >= 3.0 || c.accent == target);
                EXPECT_EQ(c.glows, !white);
            }
        }
    }
}

TEST(LyricsColours, GreyCoverGivesThePlainTintsAtTheirLightness) {
    const auto grey = palette(PaletteColor(0.3, 0.3, 0.3), PaletteColor(0.5, 0.5, 0.5), PaletteColor(0.6, 0.6, 0.6));
    const LyricsColours c(grey, LyricsBackdrop::black, true);
    using FlowGradient::Lab;
    const PaletteColor tone = c.tone;
    // A grey accent has no chroma, so the expected tints are pure lightness, 0.86 for text and
    // 0.97 for accent. They go through the same lift with the same tone, which keeps the
    // comparison right whether or not a lift is needed.
    expectNear(c.text, LyricsColours::reaching(Lab(0.86, 0, 0).colour(), PaletteColor::white, tone, 4.5));
    expectNear(c.accent, LyricsColours::reaching(Lab(0.97, 0, 0).colour(), PaletteColor::white, tone, 3.0));
    expectNear(c.star, c.text.mixed(PaletteColor::white, 0.5));
    // On white the same cover gives dark ink.
    const LyricsColours w(grey, LyricsBackdrop::white, true);
    EXPECT_LT(w.text.luminance(), 0.1);
    EXPECT_FALSE(w.glows);
}

TEST(LyricsColours, ColourfulCoverMovesTheWordsTowardItsAccent) {
    const auto red = palette(PaletteColor(0.2, 0.05, 0.05), PaletteColor(0.9, 0.1, 0.1), PaletteColor(0.1, 0.3, 0.9));
    const LyricsColours c(red, LyricsBackdrop::cover, true);
    EXPECT_GT(c.accent.r, c.accent.g + 0.2);  // clearly red
    // This is the control: only the accent differs from the red palette, so the red lead seen
    // above must come from the accent and not from the base.
    const auto grey = palette(PaletteColor(0.2, 0.05, 0.05), PaletteColor(0.5, 0.5, 0.5), PaletteColor(0.1, 0.3, 0.9));
    const LyricsColours g(grey, LyricsBackdrop::cover, true);
    EXPECT_LT(std::fabs(g.accent.r - g.accent.g), 0.02);
    // Without cover colours the secondary still follows the cover.
    const LyricsColours warm(red, LyricsBackdrop::cover, false);
    EXPECT_EQ(warm.text, LyricsColours::warmText);
    EXPECT_EQ(warm.secondary, *LyricsColours::vivid(red.secondary, 0.95));
    // A grey secondary has no vivid form, so the warm star colour takes its place.
    const auto greyPair = palette(PaletteColor(0.2, 0.2, 0.2), PaletteColor(0.9, 0.1, 0.1), PaletteColor(0.5, 0.5, 0.5));
    const LyricsColours greySecondary(greyPair, LyricsBackdrop::black, false);
    EXPECT_EQ(greySecondary.secondary, LyricsColours::warmStar);
}

TEST(LyricsColours, VividAndReaching) {
    // Two separate reasons for refusal: the first colour is too dark although its saturation is
    // about 0.67, the second is bright enough but its saturation is only 0.1.
    EXPECT_FALSE(LyricsColours::vivid(PaletteColor(0.03, 0.02, 0.01), 1));
    EXPECT_FALSE(LyricsColours::vivid(PaletteColor(0.5, 0.5, 0.45), 1));
    // The second argument becomes the brightest channel. Full saturation is cut to 0.92, which
    // leaves the other channels at 0.95 * 0.08 = 0.076.
    expectNear(*LyricsColours::vivid(PaletteColor(1, 0, 0), 0.95), PaletteColor(0.95, 0.076, 0.076));
    // Low saturation is lifted to 0.5; the hue is kept.
    const PaletteColor v = *LyricsColours::vivid(PaletteColor(0.2, 0.8, 0.6), 1);
    EXPECT_NEAR(CoverPalette::hue(v), CoverPalette::hue(PaletteColor(0.2, 0.8, 0.6)), 1e-9);
    EXPECT_NEAR(v.saturation(), 0.75, 1e-9);
    // Saturation here is (0.5 - 0.3) / 0.5 = 0.4, so it is raised to 0.5. With the top channel at
    // 1 the lowest becomes 0.5, and blue stays halfway between them at 0.75.
    expectNear(*LyricsColours::vivid(PaletteColor(0.5, 0.3, 0.4), 1), PaletteColor(1, 0.5, 0.75));

    const PaletteColor grey(0.5, 0.5, 0.5);
    // White on black already clears the floor, so the colour comes back unchanged.
    EXPECT_EQ(LyricsColours::reaching(PaletteColor::white, PaletteColor::white, PaletteColor::black, 4.5), PaletteColor::white);
    // Unreachable floors end at the target itself.
    EXPECT_EQ(LyricsColours::reaching(grey, PaletteColor::white, grey, 100), PaletteColor::white);
    // Each step is measured from the start colour: the first twentieth that clears the floor.
    const PaletteColor got = LyricsColours::reaching(grey, PaletteColor::white, grey, 1.5);
    EXPECT_GE(PaletteColor::contrast(got, grey), 1.5);
    // r is the share of the way from grey to white. A step is 0.05 of that way, or 0.025 in a
    // channel, so a channel of 0.625 would mean r = 0.25, the fifth step.
    const double r = (got.r - 0.5) / 0.5;
    EXPECT_NEAR(r * 20, std::round(r * 20), 1e-9);
    // Rebuilds the colour one step earlier. It must miss the floor, otherwise the search went
    // further than needed.
    const PaletteColor before(0.5 + 0.5 * (r - 0.05), 0.5 + 0.5 * (r - 0.05), 0.5 + 0.5 * (r - 0.05));
    EXPECT_LT(PaletteColor::contrast(before, grey), 1.5);
}

TEST(LyricsColours, CustomColoursChangeOnlyTheirFields) {
    const LyricsColours base(std::nullopt, LyricsBackdrop::black, false);
    EXPECT_EQ(base.applying({}), base);
    // The custom accent is almost as dark as the black tone, so it has to be lifted to the 3.0
    // floor and is not used as given.
    const LyricsColours hi = base.applying({std::nullopt, PaletteColor(0.1, 0.1, 0.1), std::nullopt});
    EXPECT_NE(hi.accent, base.accent);
    EXPECT_GE(PaletteColor::contrast(hi.accent, hi.tone), 3.0);
    // Putting the old accent back must restore full equality, which shows that no other field
    // moved.
    LyricsColours same = hi;
    same.accent = base.accent;
    EXPECT_EQ(same, base);
    // The third custom colour drives line and star together. The field called secondary is a
    // different one and stays as it was.
    const LyricsColours sec = base.applying({std::nullopt, std::nullopt, PaletteColor(0.9, 0.2, 0.2)});
    EXPECT_EQ(sec.line, sec.star);
    EXPECT_EQ(sec.text, base.text);
    EXPECT_EQ(sec.secondary, base.secondary);
    // A light tone pushes toward black.
    const LyricsColours light(std::nullopt, LyricsBackdrop::white, false);
    const LyricsColours t = light.applying({PaletteColor(0.9, 0.9, 0.9), std::nullopt, std::nullopt});
    EXPECT_GE(PaletteColor::contrast(t.text, t.tone), 4.5);
    EXPECT_LT(t.text.r, 0.9);
}

TEST(LyricsColours, PlateIsReadableUnderTheWords) {
    for (LyricsBackdrop b : lyrics_backdrop::allCases()) {
        const LyricsColours c(std::nullopt, b, false);
        const PaletteColor plate = c.plate();
        // Words that contrast more with white than with black count as dark and need a plate
        // moving toward white; light words need one moving toward black.
        const bool dark = PaletteColor::contrast(c.text, PaletteColor::white) > PaletteColor::contrast(c.text, PaletteColor::black);
        const PaletteColor target = dark ? PaletteColor::white : PaletteColor::black;
        EXPECT_TRUE(PaletteColor::contrast(plate, c.text) >= 4.5 || plate == target);
        EXPECT_TRUE(PaletteColor::contrast(plate, c.accent) >= 3.0 || plate == target);
    }
}

TEST(LyricsColours, MixedBlendsEveryField) {
    const LyricsColours a(std::nullopt, LyricsBackdrop::cover, false);
    const LyricsColours b(std::nullopt, LyricsBackdrop::white, false);
    // The share is held between 0 and 1, and NaN counts as 0, so a bad value leaves the starting
    // colours in place.
    EXPECT_EQ(a.mixed(b, -1), a);
    EXPECT_EQ(a.mixed(b, std::nan("")), a);
    const LyricsColours whole = a.mixed(b, 2);
    // Member pointers let one loop compare the six colour fields. The comparison has a tolerance
    // because a full blend may differ from its end by rounding.
    for (auto field : {&LyricsColours::text, &LyricsColours::line, &LyricsColours::accent, &LyricsColours::star,
                       &LyricsColours::secondary, &LyricsColours::tone})
        expectNear(whole.*field, b.*field);
    EXPECT_EQ(whole.glows, b.glows);
    EXPECT_NEAR(whole.scrim, b.scrim, kEps);
    const LyricsColours half = a.mixed(b, 0.5);
    // A flag cannot be blended, so it switches at the halfway point: 0.5 already takes the value
    // of b while 0.49 keeps that of a.
    EXPECT_EQ(half.glows, b.glows);
    EXPECT_TRUE(a.mixed(b, 0.49).glows);
    EXPECT_NEAR(half.scrim, (a.scrim + b.scrim) / 2, kEps);
    expectNear(half.text, a.text.mixed(b.text, 0.5));
    expectNear(half.tone, a.tone.mixed(b.tone, 0.5));
}

TEST(LyricsGlass, Rules) {
    EXPECT_EQ(LyricsGlass::backdrop(LyricsBackdrop::white, true), LyricsBackdrop::cover);
    EXPECT_EQ(LyricsGlass::backdrop(LyricsBackdrop::white, false), LyricsBackdrop::white);
    using B = LyricsGlass::Behind;
    // A stage background is decided first: living shows flowing only when that is available and
    // otherwise falls back to blurred, even with glass on. Without a stage, glass or flowing is
    // used if set, and blurred is the last resort.
    const struct {
        std::optional<LockBackground> stage;
        bool glass, flowing;
        B behind;
    } rows[] = {
        {LockBackground::sharp, true, true, B::stage},     {LockBackground::aura, false, false, B::stage},
        {LockBackground::blurred, true, true, B::blurred}, {LockBackground::living, true, true, B::flowing},
        {LockBackground::living, true, false, B::blurred}, {std::nullopt, true, false, B::glass},
        {std::nullopt, false, true, B::flowing},           {std::nullopt, false, false, B::blurred},
    };
    for (const auto& r : rows) EXPECT_EQ(LyricsGlass::behindWords(r.stage, r.glass, r.flowing), r.behind);
    // Values outside 0 to 1 and NaN are included because the result has to stay within its range
    // for them too.
    for (double s : {-1.0, 0.0, 0.3, 0.5, 0.9, 1.0, 2.0, std::nan("")}) {
        const double c = LyricsGlass::coverScrim(s);
        EXPECT_GE(c, LyricsGlass::coverScrimRangeLower);
        EXPECT_LE(c, LyricsGlass::coverScrimRangeUpper);
    }
    EXPECT_EQ(LyricsGlass::scrim(0.2, false), 0.2);
    EXPECT_NEAR(LyricsGlass::scrim(0.2, true), 0.52, kEps);
    EXPECT_EQ(LyricsGlass::wordShade(0.5), 0);
    EXPECT_EQ(LyricsGlass::wordShade(0.85), 0);
    // Shading starts above 0.85, and 0.925 is halfway from there to 1.
    EXPECT_NEAR(LyricsGlass::wordShade(0.925), 0.5, kEps);
    EXPECT_NEAR(LyricsGlass::wordShade(1), 1, kEps);
    EXPECT_EQ(LyricsGlass::ripple(true), 1);
    EXPECT_EQ(LyricsGlass::ripple(false), 0);
}

TEST(LyricsGlass, PoolFadeRisesHoldsAndFalls) {
    LyricsGlass::PoolFade f;
    EXPECT_EQ(f.step(false, 0.5, true), 0);  // a fresh fade with no words stays dark
    // With words present each 0.1 s adds a quarter, so the rise takes 0.4 s.
    for (double want : {0.25, 0.5, 0.75, 1.0}) EXPECT_NEAR(f.step(true, 0.1, true), want, kEps);
    EXPECT_EQ(f.step(true, 0.1, true), 1);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(f.step(false, 0.1, true), 1) << i;  // held for 1.2 s
    // After the 1.2 s hold the fall takes 0.8 s, so the first 0.1 s past the hold brings the level
    // to 0.875 and the next to 0.75.
    EXPECT_NEAR(f.step(false, 0.1, true), 1 - 0.1 / 0.8, kEps);
    EXPECT_NEAR(f.step(false, 0.1, true), 1 - 0.2 / 0.8, kEps);
    EXPECT_NEAR(f.step(false, -3, true), 1 - 0.2 / 0.8, kEps);  // negative steps count as none

    LyricsGlass::PoolFade still;
    // With the third argument false there are no ramps: the level jumps to 1, holds through 1.0 s
    // without words, and drops to 0 once the total of 1.3 s passes the hold.
    EXPECT_EQ(still.step(true, 0.01, false), 1);
    EXPECT_EQ(still.step(false, 1.0, false), 1);
    EXPECT_EQ(still.step(false, 0.3, false), 0);
    still.reset();
    EXPECT_EQ(still, LyricsGlass::PoolFade{});
    // Infinite time away means the hold has long run out, which is why a fresh fade stays at 0
    // instead of holding.
    EXPECT_EQ(still.away, std::numeric_limits<double>::infinity());
}

TEST(LyricsSceneContent, Decide) {
    using lyrics_scene_content::decide;
    // Words need two equal values and a true flag. Equal values with a false flag hold, and a
    // missing or different value gives the backdrop.
    EXPECT_EQ(decide(std::nullopt, std::nullopt, true), LyricsSceneContent::backdrop);
    EXPECT_EQ(decide("a", std::nullopt, true), LyricsSceneContent::backdrop);
    EXPECT_EQ(decide("a", "a", false), LyricsSceneContent::hold);
    EXPECT_EQ(decide("a", "a", true), LyricsSceneContent::words);
    EXPECT_EQ(decide("a", "b", true), LyricsSceneContent::backdrop);
}

TEST(TintFade, EasesOverSixTenthsAndClearsItself) {
    const LyricsColours from(std::nullopt, LyricsBackdrop::black, false);
    const LyricsColours to(std::nullopt, LyricsBackdrop::white, false);
    TintFade idle;
    // Starting from no colours leaves nothing to blend, so the fade counts as finished at once.
    idle.start(std::nullopt, 5);
    EXPECT_EQ(idle.progress(5), 1);
    EXPECT_FALSE(idle.isRunning(5));
    EXPECT_EQ(idle.colours(to, 5), to);

    TintFade f;
    f.start(from, 0);
    const struct {
        // The curve is a cubic ease in and out over 0.6 s: at 0.15 a quarter of the time has
        // passed and 4 * 0.25^3 = 0.0625. Times before the start stay at 0.
        double now, progress;
    } rows[] = {{-1, 0}, {0, 0}, {0.15, 0.0625}, {0.3, 0.5}, {0.45, 0.9375}, {0.6, 1}, {3, 1}};
    for (const auto& r : rows) EXPECT_NEAR(f.progress(r.now), r.progress, kEps) << r.now;
    EXPECT_TRUE(f.isRunning(0));
    EXPECT_TRUE(f.isRunning(0.599));
    EXPECT_FALSE(f.isRunning(0.6));

    // Mid-fade the frozen start blends toward whatever target is given now.
    EXPECT_EQ(f.colours(to, 0.3), from.mixed(to, 0.5));
    const LyricsColours other(std::nullopt, LyricsBackdrop::cover, false);
    EXPECT_EQ(f.colours(other, 0.3), from.mixed(other, 0.5));
    EXPECT_TRUE(f.from.has_value());
    // Asking for colours at the end also clears the stored start, so this call comes after the
    // checks that need a running fade.
    EXPECT_EQ(f.colours(to, 0.6), to);
    EXPECT_EQ(f, TintFade{});
}

}  // namespace lyricscolours_test
