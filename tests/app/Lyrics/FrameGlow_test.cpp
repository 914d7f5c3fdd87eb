#include "app/Lyrics/FrameGlow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tolvin::frameglow_test {
namespace {

FrameGlow::Frame frameAt(double now) {
    FrameGlow::Frame f;
    f.effects.frameGlow = true;
    f.backdrop = LyricsBackdrop::cover;
    f.motion = true;
    f.now = now;
    f.accent = PaletteColor(0.9, 0.3, 0.2);
    f.secondary = PaletteColor(0.2, 0.3, 0.9);
    f.viewSize = {800, 500};
    f.scale = 2;
    return f;
}

platform::Screen laptopScreen() {
    platform::Screen s;
    s.frame = {0, 0, 1512, 982};
    s.visibleFrame = {0, 0, 1512, 950};
    s.displayNumber = 1;
    s.isBuiltIn = true;
    s.applyNotch(platform::VirtualNotch{200, 32});
    return s;
}

TEST(FrameGlowLook, BreathesWithoutBeatsAndSwellsOnOne) {
    // No beat ever heard: the base breathes between 0.504 and 0.72 every 6 s.
    for (auto [t, base] : {std::pair{0.0, 0.504}, std::pair{3.0, 0.72}, std::pair{6.0, 0.504}, std::pair{1.5, 0.612}}) {
        SCOPED_TRACE(t);
        const GlowLook l = FrameGlow::look(frameAt(t));
        EXPECT_NEAR(l.diduv, 0.25 / 0.6, 1e-12);
        EXPECT_NEAR(l.brightness, base / (0.35 + 0.65 * 0.25 / 0.6), 1e-12);
        EXPECT_NEAR(0.35 + 0.65 * l.diduv, 0.6208, 1e-4);
        EXPECT_EQ(l.time, t);
        EXPECT_EQ(l.style, GlowStyle::edges);
        EXPECT_EQ(l.thickness, 1.0);
        EXPECT_EQ(l.motion, 0.2);
        EXPECT_EQ(l.presence, 1);
    }
    // A beat of strength 1 just heard raises the base by 35 %; 0.26 s later the kick is 1/e.
    FrameGlow::Frame beat = frameAt(3);
    beat.diduv.lastBeat = 3;
    beat.diduv.strength = 1;
    GlowLook l = FrameGlow::look(beat);
    const double p = (1.35 - 0.75) / 0.6;
    EXPECT_NEAR(l.diduv, p, 1e-12);
    EXPECT_NEAR(l.brightness * (0.35 + 0.65 * p), 0.72 * 1.35, 1e-12);
    beat.now = 3.26;
    l = FrameGlow::look(beat);
    const double boost = 1 + 0.35 * std::exp(-1);
    EXPECT_NEAR(l.diduv, std::clamp((boost - 0.75) / 0.6, 0.0, 1.0), 1e-12);
    // A beat from the future and a feed that never heard one count as no kick.
    beat.diduv.lastBeat = 10;
    EXPECT_NEAR(FrameGlow::look(beat).diduv, 0.25 / 0.6, 1e-12);

    // Without motion the glow stands still.
    FrameGlow::Frame still = frameAt(42);
    still.motion = false;
    still.diduv.lastBeat = 42;
    still.diduv.strength = 1;
    l = FrameGlow::look(still);
    EXPECT_NEAR(l.brightness * (0.35 + 0.65 * l.diduv), 0.576, 1e-12);
    EXPECT_EQ(l.time, 0);
}

TEST(FrameGlowRecord, WhoGetsAGlowAndItsShape) {
    const platform::Screen laptop = laptopScreen();
    platform::Screen other;
    other.frame = {1512, 0, 1920, 1080};
    other.visibleFrame = other.frame;
    other.displayNumber = 2;

    struct Row {
        const char* name;
        std::function<void(FrameGlow::Frame&)> change;
        std::optional<platform::Screen> screen;
        bool screenGlow;
        bool glows;
    };
    const Row rows[] = {
        {"cover backdrop", [](auto&) {}, laptop, false, true},
        {"white backdrop", [](auto& f) { f.backdrop = LyricsBackdrop::white; }, laptop, false, false},
        {"effect off", [](auto& f) { f.effects.frameGlow = false; }, laptop, false, false},
        {"clear backdrop, none chosen", [](auto& f) { f.clearBackdrop = true; }, laptop, false, false},
        {"clear backdrop, black chosen",
         [](auto& f) {
             f.clearBackdrop = true;
             f.effects.desktopBackdrop = LyricsBackdrop::black;
         },
         laptop, false, true},
        {"no screen", [](auto&) {}, std::nullopt, false, false},
        {"screen glow on that screen", [](auto&) {}, laptop, true, false},
        {"another screen", [](auto&) {}, other, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FrameGlow::Frame f = frameAt(1);
        r.change(f);
        EXPECT_EQ(FrameGlow::uniforms(f, r.screen, r.screenGlow).has_value(), r.glows);
    }

    // A stage over the whole built-in screen: the notch and the rounded corners; words kept dark.
    FrameGlow::Frame full = frameAt(1);
    full.viewSize = {1512, 982};
    full.windowFrame = laptop.frame;
    full.words = {800, 500, 300, 120};
    auto u = FrameGlow::uniforms(full, laptop, false);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->notch, (std::array<float, 2>{400, 64}));
    EXPECT_EQ(u->cornerRadius, 20);
    EXPECT_FLOAT_EQ(u->bottom, 0.6f);
    EXPECT_EQ(u->keepOut, (std::array<float, 4>{500, 380, 1100, 620}));
    EXPECT_EQ(u->style, 2);

    // A window below the top edge: no notch cut-out and square corners; no words box, no keep-out.
    FrameGlow::Frame lower = frameAt(1);
    lower.windowFrame = Rect{100, 100, 800, 500};
    u = FrameGlow::uniforms(lower, laptop, false);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->notch, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(u->cornerRadius, 0);
    EXPECT_EQ(u->keepOut, (std::array<float, 4>{}));
    EXPECT_EQ(u->size, (std::array<float, 2>{1600, 1000}));

    // The external screen has no notch and square corners even when spanned.
    const GlowScreenShape outside = FrameGlow::surfaceShape({1920, 1080}, 1, other.frame, other);
    EXPECT_EQ(outside.notch, Size{});
    EXPECT_EQ(outside.cornerRadius, 0);

    EXPECT_FALSE(FrameGlow::beatGlowShows(laptop));  // no glow window in this process
}

}  // namespace
}  // namespace tolvin::frameglow_test
