/*
 * Checks the record of numbers that a look and a screen shape are turned into for drawing, and the
 * estimate of how much the picture changes between two such records. Expected values are in
 * pixels, so they include the screen's scale. The tests begin from one look and one screen, edit a
 * copy and convert again, which ties a difference in the result to that edit.
 */
#include "core/Glow/GlowLook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace tolvin::glowlook_test {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The thickness is a parameter because the band widths depend on it; the other values stay fixed
// so that the expected numbers below hold.
GlowLook lookOf(GlowStyle style, double thickness = 0.5) {
    GlowLook l;
    l.style = style;
    l.first = PaletteColor(1, 0.5, 0);
    l.second = PaletteColor(0, 0.25, 1);
    l.thickness = thickness;
    l.brightness = 0.8;
    l.motion = 0.5;
    l.presence = 1;
    return l;
}

// At scale 2 this becomes 3024 by 1964 pixels with a corner radius of 20. The zero pair is the
// notch, here none.
const GlowScreenShape laptop{{1512, 982}, 2, {0, 0}, 10};

TEST(GlowRecord, BandsPerStyleAndThickness) {
    struct Row {
        GlowStyle style;
        double thickness;
        float band;
    };
    // At thickness 0.5 the band lies halfway between its ends: (68.85 + 468.18) / 2 = 268.515. The
    // corners style has a much wider band of its own.
    for (Row r : {Row{GlowStyle::edges, 0.5, 268.515f}, Row{GlowStyle::edges, 0, 68.85f}, Row{GlowStyle::sides, 1, 468.18f},
                  Row{GlowStyle::sides, 0.5, 268.515f}, Row{GlowStyle::corners, 0.5, 824.88f},
                  Row{GlowStyle::runner, 0.5, 268.515f}}) {
        SCOPED_TRACE(testing::Message() << glowstyle::rawValue(r.style) << " " << r.thickness);
        const GlowUniforms u = glowUniforms(lookOf(r.style, r.thickness), laptop);
        EXPECT_FLOAT_EQ(u.band, r.band);
        EXPECT_EQ(u.topBand, u.band);  // no notch
        EXPECT_EQ(u.style, glowstyle::shaderIndex(r.style));
    }
    const GlowUniforms u = glowUniforms(lookOf(GlowStyle::edges), laptop);
    EXPECT_EQ(u.size, (std::array<float, 2>{3024, 1964}));
    EXPECT_EQ(u.cornerRadius, 20);
    EXPECT_EQ(u.scale, 2);
    EXPECT_EQ(u.colorA, (std::array<float, 4>{1, 0.5f, 0, 1}));
    EXPECT_EQ(u.colorB, (std::array<float, 4>{0, 0.25f, 1, 1}));
    // Only the runner style fills these two fields; for edges they stay zero.
    EXPECT_EQ(u.runner, (std::array<float, 4>{}));
    EXPECT_EQ(u.runner2, (std::array<float, 4>{}));
    EXPECT_EQ(u.bottom, 0);
    EXPECT_EQ(u.keepOut, (std::array<float, 4>{}));

    GlowScreenShape notched = laptop;
    notched.notch = {200, 32};
    // The notch's height of 32 becomes 64 pixels and is added to the top band, so the light there
    // reaches as far below the notch as it does from a plain edge.
    const GlowUniforms n = glowUniforms(lookOf(GlowStyle::edges), notched);
    EXPECT_EQ(n.notch, (std::array<float, 2>{400, 64}));
    EXPECT_FLOAT_EQ(n.topBand, 64 + 268.515f);
}

TEST(GlowRecord, RunnerFieldsAndTime) {
    GlowLook l = lookOf(GlowStyle::runner);
    // The lap is the outline in pixels, 2 * (3024 + 1964) = 9976. Only the fraction of the phase
    // counts, so 2.25 puts the head at 0.25 * 9976 = 2494.
    l.runner = 2.25;
    l.swell = 0;
    GlowUniforms u = glowUniforms(l, laptop);
    EXPECT_EQ(u.runner[1], 9976);
    EXPECT_FLOAT_EQ(u.runner[2], 268.515f);
    EXPECT_EQ(u.runner[0], 2494);
    EXPECT_FLOAT_EQ(u.runner[3], 0.3f);
    EXPECT_FLOAT_EQ(u.runner2[0], 1695.92f);
    EXPECT_FLOAT_EQ(u.runner2[1], 94);
    EXPECT_FLOAT_EQ(u.runner2[2], 0.04f);
    EXPECT_EQ(u.runner2[3], 0);

    // A swell of 1.5 is held to 1, which widens 94 to 94 * 1.22 and raises the last runner value
    // from 0.3 to 0.75.
    l.swell = 1.5;
    l.level = -1;
    u = glowUniforms(l, laptop);
    EXPECT_EQ(u.runner2[3], 1);
    EXPECT_FLOAT_EQ(u.runner2[1], float(2 * 47 * 1.22));
    EXPECT_FLOAT_EQ(u.runner[3], 0.75f);
    EXPECT_EQ(u.level, -1);  // copied unclamped

    l.runner = -0.25;  // a negative phase wraps forward
    EXPECT_EQ(glowUniforms(l, laptop).runner[0], 0.75f * 9976);
    // An infinite phase has no fraction, so the head goes to the start of the lap instead of
    // carrying a bad number into the record.
    l.runner = std::numeric_limits<double>::infinity();
    EXPECT_EQ(glowUniforms(l, laptop).runner[0], 0);

    // A narrow screen limits the runner's line, not the band.
    GlowLook thick = lookOf(GlowStyle::runner, 1);
    // The shorter side is 300 * 2 = 600 pixels, which limits the line to 0.45 * 600 = 270, below
    // the band of 468.18.
    const GlowUniforms narrow = glowUniforms(thick, {{400, 300}, 2, {}, 0});
    EXPECT_FLOAT_EQ(narrow.runner[2], 0.45f * 600);
    EXPECT_FLOAT_EQ(narrow.band, 468.18f);

    GlowLook late = lookOf(GlowStyle::edges);
    // Time wraps at 3600 seconds and keeps its sign: 3700 gives 100 and -3700 gives -100.
    late.time = 3700;
    EXPECT_EQ(glowUniforms(late, laptop).time, 100);
    late.time = -3700;
    EXPECT_EQ(glowUniforms(late, laptop).time, -100);
}

TEST(GlowRecord, EqualityOverTheFieldsNotThePadding) {
    const GlowUniforms a = glowUniforms(lookOf(GlowStyle::runner), laptop);
    GlowUniforms b = a;
    EXPECT_EQ(a, b);
    b.padding[1] = 42;
    EXPECT_EQ(a, b);
    // Each of the 21 fields counts.
    const std::size_t offsets[] = {0,  16, 32, 48, 56, 64,  68,  72,  76,  80,  84,
                                   88, 92, 96, 100, 104, 108, 112, 128, 144, 160};
    for (std::size_t off : offsets) {
        SCOPED_TRACE(off);
        GlowUniforms c = a;
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&c);
        float v;
        std::memcpy(&v, bytes + off, 4);
        // Offset 100 holds the style, an integer, so it is raised as one below; the others are
        // floats and grow by 1. Copying bytes avoids reading the record through a pointer of
        // another type.
        v = off == 100 ? v : v + 1;
        if (off == 100) {
            std::int32_t s = c.style + 1;
            std::memcpy(bytes + off, &s, 4);
        } else {
            std::memcpy(bytes + off, &v, 4);
        }
        EXPECT_NE(a, c);
    }
    GlowLook l = lookOf(GlowStyle::edges);
    l.presence = nan;
    const GlowUniforms withNaN = glowUniforms(l, laptop);
    // Fields compare as numbers, not as bytes, so a record with a NaN presence differs even from
    // itself.
    EXPECT_FALSE(withNaN == withNaN);
    EXPECT_EQ(glowUniforms(lookOf(GlowStyle::edges), laptop), glowUniforms(lookOf(GlowStyle::edges), laptop));
}

// A frame is left undrawn when no pixel would move by a step of 8 bits: the slow drift of the
// colours from one 60th of a second to the next and the tail of a pulse stay under it; a beat,
// two frames of drift, a fade, and any change the bound does not follow are a new picture.
TEST(GlowRecord, LightChangeBetweenFrames) {
    const GlowLook calm = lookOf(GlowStyle::edges);
    auto changed = [](GlowLook l, auto edit) {
        edit(l);
        return l;
    };
    struct Row {
        const char* name;
        GlowLook shown, next;
        bool unchanged;
    };
    // Drift passes at 1/60 s and fails at 2/60 s, which brackets the limit. The runner's step of
    // 1e-5 is only about 0.1 pixel of a 9976 pixel lap, yet any movement of the head counts. Going
    // from presence 0.002 to 0 counts too, though 0.002 is under 1/255, so the last faint light is
    // cleared. With presence 0 on both sides, a whole second of drift changes nothing.
    const Row rows[] = {
        {"the same look", calm, calm, true},
        {"a 60th of a second of colour drift", calm, changed(calm, [](GlowLook& l) { l.time += 1.0 / 60; }), true},
        {"two 60ths of drift", calm, changed(calm, [](GlowLook& l) { l.time += 2.0 / 60; }), false},
        {"the tail of a pulse", changed(calm, [](GlowLook& l) { l.diduv = 0.02; }),
         changed(calm, [](GlowLook& l) { l.diduv = 0.0195; }), true},
        {"a beat lands", calm, changed(calm, [](GlowLook& l) { l.diduv = 1; }), false},
        {"the level moves", calm, changed(calm, [](GlowLook& l) { l.level = 0.1; }), false},
        {"fading out", calm, changed(calm, [](GlowLook& l) { l.presence = 0.97; }), false},
        {"the cover's colours fade", calm, changed(calm, [](GlowLook& l) { l.first = PaletteColor(1, 0.48, 0); }), false},
        {"another style", calm, changed(calm, [](GlowLook& l) { l.style = GlowStyle::sides; }), false},
        {"thicker", calm, changed(calm, [](GlowLook& l) { l.thickness = 0.51; }), false},
        {"sides drifting", lookOf(GlowStyle::sides), changed(lookOf(GlowStyle::sides), [](GlowLook& l) { l.time += 0.004; }), true},
        {"the runner's head moving", lookOf(GlowStyle::runner),
         changed(lookOf(GlowStyle::runner), [](GlowLook& l) { l.runner += 1e-5; }), false},
        {"the runner standing", lookOf(GlowStyle::runner), lookOf(GlowStyle::runner), true},
        {"a pulse not a number", calm, changed(calm, [](GlowLook& l) { l.diduv = nan; }), false},
        {"the last of a fade goes dark", changed(calm, [](GlowLook& l) { l.presence = 0.002; }),
         changed(calm, [](GlowLook& l) { l.presence = 0; }), false},
        {"nothing shown, nothing to show", changed(calm, [](GlowLook& l) { l.presence = 0; }),
         changed(calm, [](GlowLook& l) { l.presence = 0; l.time += 1; }), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const double change = glowLightChange(glowUniforms(r.shown, laptop), glowUniforms(r.next, laptop));
        EXPECT_GE(change, 0.0);
        EXPECT_LE(change, 1.0);
        // The change is a share of full brightness, so one 8-bit step is 1/255, and a change of
        // exactly one step already counts as a new picture.
        EXPECT_EQ(change < 1.0 / 255, r.unchanged) << change * 255 << " steps";
    }
}

}  // namespace
}  // namespace tolvin::glowlook_test
