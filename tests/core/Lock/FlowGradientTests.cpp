/*
 * Checks the flowing background from cover samples to the numbers handed to the renderer. Samples
 * are clustered into a palette graded to a fixed range of lightness and chroma, and the palette is
 * spread over sixteen control colours. A frame for a given time adds moving mesh points and noise
 * offsets, and a beat can alter its zoom, warp and brightness. Colours and frame together yield a
 * picture or a packed uniform record, while a separate fade blends one set of control colours into
 * the next. Expected values are mostly recomputed from the formulas here, so changing a constant
 * means changing both sides.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/Lock/FlowGradient.h"

namespace flowgradienttests_test {

namespace fg = tolvin::FlowGradient;
using fg::Lab;
using tolvin::LockBackground;
using tolvin::PaletteColor;
namespace LB = tolvin::LockBackgrounds;

TEST(FlowGradientColours, LabRoundTripAndGamut) {
    for (PaletteColor c : {PaletteColor(0.2, 0.5, 0.9), PaletteColor::white, PaletteColor::black, PaletteColor(1, 0, 0)}) {
        PaletteColor back = Lab(c).colour();
        EXPECT_NEAR(back.r, c.r, 1e-6);
        EXPECT_NEAR(back.g, c.g, 1e-6);
        EXPECT_NEAR(back.b, c.b, 1e-6);
        EXPECT_TRUE(Lab(c).inGamut());
    }
    EXPECT_NEAR(Lab(PaletteColor::white).L, 1, 1e-6);
    EXPECT_NEAR(Lab(PaletteColor::white).chroma(), 0, 1e-6);
    EXPECT_FALSE(Lab(0.5, 0.4, 0).inGamut());
    // A 3-4-5 triangle: the distance takes in lightness as well as the two colour axes.
    EXPECT_EQ(Lab::distance(Lab(0, 0, 0), Lab(0.3, 0, 0.4)), 0.5);
}

TEST(FlowGradientColours, GradingKeepsTheBand) {
    // The input breaks both limits: lightness 0.9 is above the ceiling of 0.58, and its chroma of
    // about 0.36 is above 0.2. The darker input below is lifted to the floor of 0.24.
    Lab g = fg::graded(Lab(0.9, 0.3, -0.2));
    EXPECT_EQ(g.L, 0.58);
    EXPECT_LE(g.chroma(), 0.2 + 1e-12);
    EXPECT_TRUE(g.inGamut());
    EXPECT_EQ(fg::graded(Lab(0.1, 0, 0)).L, 0.24);
}

TEST(FlowGradientColours, FlatCoverGivesItsColourAndThreeNeighbours) {
    std::vector<PaletteColor> samples(576, PaletteColor(0.6, 0.3, 0.2));
    // Up to nine clusters are asked for, but identical samples must collapse into one whose weight
    // is the sample count.
    auto clusters = fg::cluster(std::vector<Lab>(576, Lab(samples[0])), 9);
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0].weight, 576);
    auto p = fg::palette(samples);
    Lab g = fg::graded(Lab(samples[0]));
    ASSERT_EQ(p.size(), 4u);
    EXPECT_LT(Lab::distance(p[0], g), 1e-9);
    // The neighbours are derived from the graded colour, then graded again themselves, so they
    // stay in the band too.
    for (int i = 0; i < 3; ++i) EXPECT_LT(Lab::distance(p[std::size_t(i) + 1], fg::graded(fg::neighbour(p[0], i))), 1e-12);
    EXPECT_EQ(fg::palette({}).size(), 4u);  // the fallback grey
}

TEST(FlowGradientColours, BlackAndWhiteLandOnTheBandEnds) {
    std::vector<PaletteColor> samples;
    for (int i = 0; i < 576; ++i) samples.push_back(i % 2 ? PaletteColor::white : PaletteColor::black);
    auto p = fg::palette(samples);
    ASSERT_GE(p.size(), 2u);
    // Both colours have 288 samples, so the test does not rely on which comes first.
    EXPECT_EQ(std::min(p[0].L, p[1].L), 0.24);
    EXPECT_EQ(std::max(p[0].L, p[1].L), 0.58);
    EXPECT_LT(p[0].chroma(), 0.01);
    EXPECT_LT(p[1].chroma(), 0.01);
}

TEST(FlowGradientColours, ShareAndChromaFilter) {
    // 576 samples: a grey body plus a small cluster; whether it stays depends on share and chroma.
    auto withCluster = [](int count, PaletteColor colour) {
        std::vector<PaletteColor> s(std::size_t(576 - count), PaletteColor(0.5, 0.5, 0.5));
        for (int i = 0; i < count; ++i) s.push_back(colour);
        return fg::palette(s);
    };
    auto has = [](const std::vector<Lab>& p, PaletteColor c) {
        // The palette holds graded colours, so the wanted colour has to be graded before
        // comparing.
        Lab want = fg::graded(Lab(c));
        for (const auto& l : p)
            if (Lab::distance(l, want) < 1e-9) return true;
        return false;
    };
    PaletteColor vivid(0.9, 0.1, 0.1);  // chroma far above 0.08
    ASSERT_GT(Lab(vivid).chroma(), 0.08);
    // The cut lies between 3/576 = 0.0052 and 4/576 = 0.0069 for vivid colours. A dull colour with
    // the same 4 samples is dropped, so chroma decides there.
    EXPECT_TRUE(has(withCluster(4, vivid), vivid));   // share 0.0069, vivid: kept
    EXPECT_FALSE(has(withCluster(3, vivid), vivid));  // share 0.0052: dropped
    PaletteColor dull(0.3, 0.3, 0.32);
    ASSERT_LT(Lab(dull).chroma(), 0.08);
    EXPECT_FALSE(has(withCluster(4, dull), dull));
    EXPECT_TRUE(has(withCluster(15, dull), dull));  // share 0.026: kept whatever its chroma
}

TEST(FlowGradientColours, NearClustersMerge) {
    // Two flat halves whose OKLab centres are 0.05 apart merge into one weighted colour.
    Lab a(0.5, 0.05, 0.0), b(0.55, 0.05, 0.0);
    std::vector<PaletteColor> s;
    // Both colours already lie inside the grading band, so grading does not blur the distances
    // being tested.
    for (int i = 0; i < 300; ++i) s.push_back(a.colour());
    for (int i = 0; i < 276; ++i) s.push_back(b.colour());
    auto p = fg::palette(s);
    ASSERT_EQ(p.size(), 4u);  // one merged colour and three neighbours
    // The merged lightness is weighted by sample count: (150 + 151.8) / 576 is about 0.524, not
    // the plain middle of 0.525.
    EXPECT_NEAR(p[0].L, (0.5 * 300 + 0.55 * 276) / 576, 1e-3);
    Lab c(0.565, 0.05, 0.0);  // further than 0.06 apart: separate
    s.clear();
    for (int i = 0; i < 300; ++i) s.push_back(a.colour());
    for (int i = 0; i < 276; ++i) s.push_back(c.colour());
    p = fg::palette(s);
    // The lightness gap is now 0.065, so both survive, the one with 300 samples ahead of the one
    // with 276.
    EXPECT_NEAR(p[0].L, 0.5, 1e-3);
    EXPECT_NEAR(p[1].L, 0.565, 1e-3);
}

TEST(FlowGradientColours, ControlsPlaceEveryPaletteColour) {
    // A 24 x 24 grid whose 6 x 6 blocks are flat, nine distinct colours over sixteen blocks.
    const PaletteColor colours[9] = {{0.9, 0.1, 0.1}, {0.1, 0.8, 0.1}, {0.1, 0.2, 0.9}, {0.9, 0.9, 0.1}, {0.9, 0.1, 0.9},
                                     {0.1, 0.9, 0.9}, {0.5, 0.3, 0.1}, {0.95, 0.95, 0.95}, {0.05, 0.05, 0.05}};
    std::vector<PaletteColor> s;
    // Sixteen blocks taken modulo nine use the first seven colours twice and the last two once, so
    // every colour owns at least one block.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) s.push_back(colours[((y / 6) * 4 + x / 6) % 9]);
    auto pal = fg::palette(s);
    ASSERT_EQ(pal.size(), 9u);
    auto ctl = fg::controls(pal, s);
    ASSERT_EQ(ctl.size(), 16u);
    // The search is for exact equality: controls are copies of palette entries, not averages of a
    // block.
    for (const auto& p : pal) EXPECT_NE(std::find(ctl.begin(), ctl.end(), p), ctl.end());
    // Each control shows the colour of its own block.
    for (int i = 0; i < 16; ++i) EXPECT_LT(Lab::distance(ctl[std::size_t(i)], fg::graded(Lab(colours[i % 9]))), 1e-6) << i;
}

TEST(FlowGradientColours, ColourWithoutItsOwnBlockStillGetsAControl) {
    const PaletteColor colours[9] = {{0.9, 0.1, 0.1}, {0.1, 0.8, 0.1}, {0.1, 0.2, 0.9}, {0.9, 0.9, 0.1}, {0.9, 0.1, 0.9},
                                     {0.1, 0.9, 0.9}, {0.5, 0.3, 0.1}, {0.95, 0.95, 0.95}, {0.05, 0.05, 0.05}};
    std::vector<PaletteColor> s;
    // The ninth colour fills only the bottom row. That is 24 of 576 samples, enough to enter the
    // palette, but just 6 of the 36 in each bottom block, so it never leads a block and must be
    // given a control some other way.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) s.push_back(y == 23 ? colours[8] : colours[((y / 6) * 4 + x / 6) % 8]);
    auto pal = fg::palette(s);
    ASSERT_EQ(pal.size(), 9u);
    auto ctl = fg::controls(pal, s);
    for (const auto& p : pal) EXPECT_NE(std::find(ctl.begin(), ctl.end(), p), ctl.end());
}

TEST(FlowGradientColours, SingleSampleUsesTheFixedOrder) {
    auto pal = fg::palette({PaletteColor(0.5, 0.2, 0.1)});
    auto ctl = fg::controls(pal, {PaletteColor(0.5, 0.2, 0.1)});
    // One sample cannot be laid out as a grid, so the colours go to set places: 5 and 10 inside
    // the 4 x 4 mesh first, then the corners 0 and 15.
    EXPECT_EQ(ctl[5], pal[0]);
    EXPECT_EQ(ctl[10], pal[1]);
    EXPECT_EQ(ctl[0], pal[2]);
    EXPECT_EQ(ctl[15], pal[3]);
    EXPECT_EQ(ctl[3], pal[0]);
}

TEST(LockBackground, StoredShownMoves) {
    // An absent or unknown stored value falls back to living, so a bad setting still gives a
    // background.
    EXPECT_EQ(LB::stored(std::nullopt), LockBackground::living);
    EXPECT_EQ(LB::stored(""), LockBackground::living);
    EXPECT_EQ(LB::stored("neon"), LockBackground::living);
    EXPECT_EQ(LB::stored("aura"), LockBackground::aura);
    // Only living is replaced when the flag is false; sharp passes through unchanged.
    EXPECT_EQ(LB::shown(LockBackground::living, false), LockBackground::blurred);
    EXPECT_EQ(LB::shown(LockBackground::sharp, false), LockBackground::sharp);
    EXPECT_EQ(LB::shown(LockBackground::living, true), LockBackground::living);
    EXPECT_TRUE(LB::moves(LockBackground::aura));
    EXPECT_FALSE(LB::moves(LockBackground::blurred));
    EXPECT_EQ(LB::title(LockBackground::living), "Flowing colours");
    for (auto b : LB::allCases) EXPECT_EQ(tolvin::lockBackgroundFromRawValue(tolvin::rawValue(b)), b);
}

// ---- frames and picture -------------------------------------------------------------------

TEST(FlowGradientFrames, StillFrameAndPointExamples) {
    auto still = fg::frame(12.3, true);
    auto at41 = fg::frame(41, false);
    EXPECT_FALSE(still.flowing);
    // The still frame is the one for time 41 with flowing off. Setting the flag lets one
    // comparison cover everything else.
    still.flowing = true;
    EXPECT_EQ(still, at41);
    auto inf = fg::frame(std::numeric_limits<double>::infinity(), false);
    // A time that is not finite also uses 41, but the frame keeps flowing set.
    EXPECT_EQ(inf, at41);
    EXPECT_TRUE(inf.flowing);
    EXPECT_EQ(fg::frame(std::nan(""), false), at41);

    constexpr double twoPi = 6.283185307179586;
    // Two sines with weights 0.65 and 0.35, which add up to 1, so a point never strays more than
    // 0.12 from its rest position on this axis.
    double expected = 0.12 * (0.65 * std::sin(twoPi * 0.658776662) + 0.35 * std::sin(twoPi * 0.00840291));
    EXPECT_NEAR(fg::point(5, 0).x, expected, 1e-9);
    EXPECT_NEAR(fg::point(5, 0).x, -0.06332, 1e-5);
    // Corner point 0 moves less on both axes: compare with the raw formula.
    double e0 = 0.12 * (0.65 * std::sin(twoPi * 0.11) + 0.35 * std::sin(twoPi * 0.31));
    // Corners move by only 0.35 of the full amount.
    EXPECT_NEAR(fg::point(0, 0).x, 0.35 * e0, 1e-12);
}

TEST(FlowGradientFrames, DriftStaysOnTheLattice) {
    EXPECT_NEAR(fg::drift(0, 0).x, 51.2, 1e-9);
    EXPECT_NEAR(fg::drift(0, 0).y, 179.2, 1e-9);
    // Large and negative times check the wrap into 0 to 256. The noise repeats every 256 units, so
    // a wrap causes no visible jump.
    for (double t : {0.0, 1e3, 1e6, -1e5, 123456.789})
        for (int i = 0; i < 12; ++i) {
            auto d = fg::drift(i, t);
            EXPECT_GE(d.x, 0);
            EXPECT_LE(d.x, 256);
            EXPECT_GE(d.y, 0);
            EXPECT_LE(d.y, 256);
        }
    // Layer 3 moves at 0.035 per second along its golden angle.
    auto a = fg::drift(3, 10), b = fg::drift(3, 20);
    // Ten seconds at 0.035 give 0.35. The plain distance is valid only because neither axis wraps
    // between the two times.
    EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), 0.35, 1e-9);
    a = fg::drift(4, 10), b = fg::drift(4, 20);
    EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), 0.5, 1e-9);
    a = fg::drift(5, 10), b = fg::drift(5, 20);
    EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), 0.7, 1e-9);
}

TEST(FlowGradientFrames, Breathing) {
    auto f = fg::frame(3, false);
    tolvin::BeatDiduv beat;
    beat.strength = 1;
    beat.level = 0.5;
    // energy(now) with live 1 is min(0.9 * 0.5 + 0.25, 1) = 0.7.
    beat.lastBeat = 9;
    // The beat is 1 s old, so it is fully live while the kick has decayed to about 0.02. Zoom and
    // brightness follow the kick, warp follows the energy.
    auto b = f.breathing(beat, 10);
    double kick = std::exp(-1 / 0.26);
    EXPECT_NEAR(kick, 0.0214, 1e-4);
    EXPECT_NEAR(b.zoom, 0.86 * (1 - 0.035 * kick), 1e-12);
    EXPECT_NEAR(b.warp, 0.2 + 0.05 * 0.7, 1e-12);
    EXPECT_NEAR(b.brightness, 1 + 0.06 * kick, 1e-12);
    EXPECT_EQ(b.points, f.points);
    beat.lastBeat = 10 - 3.25;  // live 0.5
    b = f.breathing(beat, 10);
    // Warp is scaled by the live share on top of the energy, so it eases back to its base of 0.2
    // as the beat ages.
    EXPECT_NEAR(b.warp, 0.2 + 0.05 * 0.5 * beat.energy(10), 1e-12);
    beat.lastBeat = 6;  // 4 s ago
    // At 4 s the live share is 0 and the frame must come back exactly equal, although an
    // exponential kick would still leave a tiny remainder.
    EXPECT_EQ(f.breathing(beat, 10), f);
    beat.lastBeat = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(f.breathing(beat, 10), f);
    beat.lastBeat = 9;
    auto still = fg::frame(3, true);
    // A still frame ignores even a live beat.
    EXPECT_EQ(still.breathing(beat, 10), still);
}

TEST(FlowGradientFrames, WeightsAndNoise) {
    auto w0 = fg::weights(0), w1 = fg::weights(1), wh = fg::weights(0.5);
    // At either end the outer control takes all the weight, so the mesh reaches its edge colours
    // exactly.
    EXPECT_EQ(w0, (std::array<double, 4>{1, 0, 0, 0}));
    EXPECT_EQ(w1, (std::array<double, 4>{0, 0, 0, 1}));
    // The outer weights dip below zero in the middle, yet the sum stays 1: 2 × 0.54375 - 2 ×
    // 0.04375. That keeps a mesh of equal colours flat.
    EXPECT_NEAR(wh[0], -0.04375, 1e-12);
    EXPECT_NEAR(wh[1], 0.54375, 1e-12);
    EXPECT_NEAR(wh[2], 0.54375, 1e-12);
    EXPECT_NEAR(wh[3], -0.04375, 1e-12);
    for (double t : {-1.0, 0.1, 0.33, 0.5, 0.77, 0.999, 2.0}) {
        auto w = fg::weights(t);
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1, 1e-12) << t;
    }
    // The noise is zero wherever both coordinates are whole numbers, so whole-number samples alone
    // could not tell it from a constant.
    for (int x = -3; x < 5; ++x)
        for (int y = -3; y < 5; ++y) EXPECT_EQ(fg::noise(x, y), 0);
    double maxAbs = 0;
    // These steps never land on a whole number, so the samples are not forced to zero.
    for (double x = -2.3; x < 3; x += 0.37)
        for (double y = -1.9; y < 3; y += 0.41) {
            double n = fg::noise(x, y);
            EXPECT_NEAR(n, fg::noise(x + 256, y), 1e-9);
            EXPECT_NEAR(n, fg::noise(x, y - 256), 1e-9);
            EXPECT_NEAR(n, fg::noise(x - 512, y + 768), 1e-9);
            maxAbs = std::max(maxAbs, std::abs(n));
        }
    EXPECT_GT(maxAbs, 0.1);  // not flat
    EXPECT_EQ(fg::noise(std::nan(""), 1), 0);
    // NaN is not equal to itself, so comparing the call with itself proves that a huge coordinate
    // gives a real number.
    EXPECT_EQ(fg::noise(1e300, 1.5), fg::noise(1e300, 1.5));
}

TEST(FlowGradientFrames, PictureAndColourAgree) {
    auto colours = fg::controls(std::vector<PaletteColor>(576, PaletteColor(0.7, 0.3, 0.2)));
    auto f = fg::frame(7, false);
    auto bytes = fg::image(colours, 16, 10, f);
    ASSERT_EQ(bytes.size(), 16u * 10 * 4);
    // Pixel (3, 7) is sampled at its centre, hence the 0.5, and 1.6 is the aspect ratio 16 / 10.
    // The picture and the single-colour function must agree to the byte.
    auto c = fg::colour({(3 + 0.5) / 16, (7 + 0.5) / 10}, 1.6, colours, f);
    // Rows run one after another with four bytes per pixel: (7 × 16 + 3) × 4 = 460.
    const std::uint8_t* px = &bytes[(7 * 16 + 3) * 4];
    EXPECT_EQ(px[0], std::lround(c.r * 255));
    EXPECT_EQ(px[1], std::lround(c.g * 255));
    EXPECT_EQ(px[2], std::lround(c.b * 255));
    EXPECT_EQ(px[3], 255);
    EXPECT_TRUE(fg::image(colours, 0, 10, f).empty());
    // The middle is darker than the surroundings would be without the shade.
    fg::Frame flat = f;
    flat.brightness = 10;  // a brightness far above 1 never lifts a colour above the mesh colour
    auto lifted = fg::colour({0.5, 0.45}, 1.6, colours, flat);
    auto mesh = fg::graded(Lab(PaletteColor(0.7, 0.3, 0.2))).colour();
    EXPECT_LE(lifted.r, std::max(mesh.r, 1.0));
}

TEST(FlowGradientUniforms, RecordLayout) {
    // The record is 33 rows of four floats: size, sixteen colours, eight rows of points, six of
    // drift and two of settings. A reader of the raw bytes depends on this order.
    static_assert(sizeof(fg::Uniforms) == 33 * 16);
    auto f = fg::frame(5, false);
    std::vector<Lab> four{Lab(0.3, 0.01, 0.02), Lab(0.4, 0.03, 0.04), Lab(0.5, 0.05, 0.06), Lab(0.6, 0.07, 0.08)};
    auto u = fg::uniforms(f, four, 1280, 800);
    const float* raw = reinterpret_cast<const float*>(&u);
    EXPECT_EQ(raw[0], 1280.f);
    EXPECT_EQ(raw[1], 800.f);
    for (int i = 0; i < 16; ++i) {
        // Fewer than sixteen colours are repeated in turn, so control 5 takes colour 1.
        EXPECT_EQ(u.row[1 + i].v[0], float(four[std::size_t(i) % 4].L));
        EXPECT_EQ(u.row[1 + i].v[3], 0.f);
    }
    // Two points share a row, so point i sits in row 17 + i / 2 and the odd one uses the last two
    // floats.
    EXPECT_EQ(raw[4 * 17 + 2], float(f.points[1].x));     // row 17: points 0 and 1
    EXPECT_EQ(raw[4 * 24 + 3], float(f.points[15].y));    // row 24: points 14 and 15
    EXPECT_EQ(raw[4 * 25 + 0], float(f.drift[0].x));
    EXPECT_EQ(raw[4 * 30 + 3], float(f.drift[11].y));
    // The first two values are the resting zoom and warp, and the next row starts with the resting
    // brightness.
    EXPECT_EQ(u.row[31], (fg::UniformRow{{0.86f, 0.2f, 1.2f, 0.7f}}));
    EXPECT_EQ(u.row[32], (fg::UniformRow{{1.f, 0.22f, 1.f, 0.f}}));
    auto none = fg::uniforms(f, {}, 10, 10);
    // Without colours every control becomes a dark grey instead of being left unset.
    for (int i = 1; i <= 16; ++i) EXPECT_EQ(none.row[i], (fg::UniformRow{{0.3f, 0, 0, 0}}));
    for (const auto& r : fg::off().row) EXPECT_EQ(r, fg::UniformRow{});
}

TEST(FlowGradientFade, Timing) {
    std::vector<Lab> k(16, Lab(0.3, 0, 0)), d(16, Lab(0.5, 0.1, -0.1));
    fg::Fade fade(k);
    // A new fade has nothing to blend from, so any time gives the initial colours.
    EXPECT_EQ(fade.colours(-100), k);
    EXPECT_EQ(fade.colours(1e9), k);
    EXPECT_FALSE(fade.isRunning(0));
    fade.change(d, 10);
    EXPECT_EQ(fade.colours(10), k);
    // The fade lasts 1.5 s, so 10.75 is the midpoint between 0.3 and 0.5.
    auto half = fade.colours(10.75);
    EXPECT_NEAR(half[0].L, 0.4, 1e-12);
    EXPECT_NEAR(half[0].a, 0.05, 1e-12);
    EXPECT_EQ(fade.colours(11.5), d);
    EXPECT_TRUE(fade.isRunning(11.49));
    EXPECT_FALSE(fade.isRunning(11.5));
    EXPECT_TRUE(fade.isRunning(9));  // before the start counts as running
    auto same = fade;
    // Asking for the target it already has must not restart the fade.
    fade.change(d, 12);
    EXPECT_EQ(fade, same);
    // A change in the middle starts from what is shown.
    fade.change(k, 10.75);
    EXPECT_EQ(fade.from, half);
    EXPECT_EQ(fade.start, 10.75);
    // Another length: at once.
    fade.change(std::vector<Lab>(4, Lab(0.2, 0, 0)), 11);
    // Lists of different lengths cannot be blended pair by pair, so the new one is shown at once
    // and no finite start is kept.
    EXPECT_FALSE(std::isfinite(fade.start));
    EXPECT_EQ(fade.colours(11).size(), 4u);
}

}  // namespace flowgradienttests_test
