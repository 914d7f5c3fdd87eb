/*
 * Drives the cover state machine behind the desktop scene by hand-fed times, then checks palette
 * blending and the packing of one frame's values into 40 floats. An input is classified and
 * received, which returns the change to make; the caller then shows a palette with that change,
 * and the fade is read back through the mix and the blended palette. Times are plain seconds
 * passed in by the caller, so deadlines and fades can be tested at exact instants without waiting.
 * Expiry and settling are likewise calls made with a time.
 */
#include "core/Desktop/DesktopSceneCover.h"

#include <gtest/gtest.h>

#include "core/Desktop/DesktopUniforms.h"

namespace tolvin {
namespace {

using Change = DesktopSceneCover::Change;
using Input = DesktopSceneCover::Input;

// Red carries three aura colours and blue only one, so blending the two always exercises the
// padding of the shorter list.
const DesktopScenePalette red{{0.3, 0.05, 0.05}, {0.9, 0.2, 0.1}, {{0.9, 0.2, 0.1}, {0.8, 0.3, 0.1}, {0.7, 0.1, 0.2}}};
const DesktopScenePalette blue{{0.05, 0.05, 0.3}, {0.1, 0.2, 0.9}, {{0.1, 0.2, 0.9}}};

// Feeds an input and hands over the palette the view would build for it.
Change feed(DesktopSceneCover& c, const Input& in, double now, const DesktopScenePalette& art) {
    // The input has to be received first: showsArt() answers for the state that receive() leaves
    // behind, and show() needs the change it returned.
    const Change change = c.receive(in, now);
    c.show(c.showsArt() ? art : DesktopScenePalette::neutral(), change, now);
    return change;
}

TEST(DesktopSceneCover, Classification) {
    // Artwork that is present and has the track's own id is ready even while a request is pending.
    // Otherwise the pending flag alone picks loading or missing, and an absent track becomes the
    // empty key.
    struct Row {
        std::optional<std::string> track, artwork;
        bool hasArtwork, pending;
        Input expected;
    } rows[] = {
        {"a", "a", true, false, Input::ready("a")},
        {"a", "a", true, true, Input::ready("a")},
        {std::nullopt, std::nullopt, true, false, Input::ready("")},
        {"a", std::nullopt, true, true, Input::loading("a")},
        {"a", "b", true, false, Input::missing("a")},
        {"a", "a", false, true, Input::loading("a")},
        {std::nullopt, "b", true, false, Input::missing("")},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DesktopSceneCover::input(r.track, r.artwork, r.hasArtwork, r.pending), r.expected)
            << r.track.value_or("-") << "/" << r.artwork.value_or("-");
}

TEST(DesktopSceneCover, FirstCovers) {
    DesktopSceneCover c;
    EXPECT_EQ(c.paletteAt(0), DesktopScenePalette::neutral());
    EXPECT_EQ(feed(c, Input::ready("a"), 10, red), Change::instant);
    EXPECT_TRUE(c.showsArt());
    EXPECT_FALSE(c.isFading());
    EXPECT_EQ(c.mix(10), 1);
    EXPECT_EQ(c.paletteAt(10), red);
    EXPECT_FALSE(c.outgoingPalette);
    EXPECT_EQ(feed(c, Input::ready("a"), 11, blue), Change::none);  // the same cover again
    // Blue was offered with Change::none, so a palette passed without a change must not replace
    // the one on show.
    EXPECT_EQ(c.palette, red);

    DesktopSceneCover loading;
    EXPECT_EQ(feed(loading, Input::loading("a"), 0, red), Change::instant);
    EXPECT_FALSE(loading.showsArt());
    EXPECT_EQ(loading.hold.current()->tone, DesktopSceneCover::sceneTone);
    EXPECT_EQ(loading.paletteAt(0), DesktopScenePalette::neutral());
}

TEST(DesktopSceneCover, HoldWhileLoadingThenArtOrTone) {
    DesktopSceneCover c;
    feed(c, Input::ready("a"), 0, red);
    EXPECT_EQ(feed(c, Input::loading("b"), 5, blue), Change::none);
    EXPECT_EQ(c.hold.current()->key, "a");
    // The old cover is held for 1.5 s from the first loading input: 5 + 1.5 = 6.5. Repeats keep
    // that deadline, or frequent updates could postpone it for ever.
    EXPECT_EQ(c.expiresAt(), 6.5);
    EXPECT_EQ(feed(c, Input::loading("b"), 5.6, blue), Change::none);  // a repeat does not move it
    EXPECT_EQ(c.expiresAt(), 6.5);
    // Copied while the hold is still running, so that both outcomes, art in time and art too late,
    // start from the same state.
    DesktopSceneCover never = c;
    EXPECT_EQ(feed(c, Input::ready("b"), 6, blue), Change::crossfade);
    EXPECT_EQ(c.expiresAt(), std::nullopt);
    EXPECT_EQ(c.outgoingPalette, red);
    EXPECT_TRUE(c.outgoingHadArt());

    // B's art never comes: nothing before 1.5 s, then a fade to the tone.
    EXPECT_EQ(never.expire(6.49), Change::none);
    const Change change = never.expire(6.5);
    never.show(DesktopScenePalette::neutral(), change, 6.5);
    EXPECT_EQ(change, Change::crossfade);
    EXPECT_FALSE(never.showsArt());
    EXPECT_TRUE(never.outgoingHadArt());
    EXPECT_EQ(never.hold.current()->key, "b");
    EXPECT_EQ(never.expire(7), Change::none);
    // Its art arriving later fades from the tone to it.
    EXPECT_EQ(feed(never, Input::ready("b"), 9, blue), Change::crossfade);
    EXPECT_FALSE(never.outgoingHadArt());
}

TEST(DesktopSceneCover, MissingArtwork) {
    DesktopSceneCover c;
    feed(c, Input::ready("a"), 0, red);
    EXPECT_EQ(feed(c, Input::missing("a"), 1, blue), Change::none);  // keeps the art it has
    EXPECT_TRUE(c.showsArt());
    // Unlike loading, missing art for another track is not held for 1.5 s: the fade to the tone
    // starts at once.
    EXPECT_EQ(feed(c, Input::missing("b"), 2, blue), Change::crossfade);
    EXPECT_FALSE(c.showsArt());
    EXPECT_EQ(feed(c, Input::missing("b"), 2.1, blue), Change::none);
}

TEST(DesktopSceneCover, FadeProgressSettleAndRestart) {
    DesktopSceneCover c;
    feed(c, Input::ready("a"), 0, red);
    feed(c, Input::ready("b"), 10, blue);
    // The fade lasts 0.5 s and eases as a cubic at both ends. At 10.125 a quarter has passed, and
    // 4 × 0.25³ = 0.0625; at 10.375 the mirrored value is 1 − 0.0625 = 0.9375.
    struct Row {
        double at, mix;
    } rows[] = {{10, 0}, {10.125, 0.0625}, {10.25, 0.5}, {10.375, 0.9375}, {10.5, 1}, {12, 1}};
    for (const Row& r : rows) EXPECT_NEAR(c.mix(r.at), r.mix, 1e-12) << r.at;
    EXPECT_EQ(c.paletteAt(10), red.mixed(blue, 0));
    EXPECT_EQ(c.paletteAt(10.25), red.mixed(blue, 0.5));
    EXPECT_FALSE(c.settle(10.49));
    // A commit 0.25 s in restarts the fade from the cover shown before it.
    DesktopSceneCover again = c;
    EXPECT_EQ(feed(again, Input::ready("c"), 10.25, red), Change::crossfade);
    EXPECT_EQ(again.mix(10.25), 0);
    EXPECT_EQ(again.hold.outgoing()->key, "b");
    // The new fade leaves from plain blue, not from the half red, half blue blend that was visible
    // at 10.25.
    EXPECT_EQ(again.outgoingPalette, blue);

    // Settling reports true once, when it drops the outgoing palette; a later call has nothing
    // left to drop and returns false.
    EXPECT_TRUE(c.settle(10.5));
    EXPECT_FALSE(c.isFading());
    EXPECT_FALSE(c.outgoingPalette);
    EXPECT_EQ(c.paletteAt(10.5), blue);
    EXPECT_FALSE(c.settle(11));
}

TEST(DesktopScenePalette, MixingPadsTheShorterAuraWithItsAccent) {
    const DesktopScenePalette m = red.mixed(blue, 0.5);
    ASSERT_EQ(m.aura.size(), 3u);
    EXPECT_EQ(m.aura[0], red.aura[0].mixed(blue.aura[0], 0.5));
    EXPECT_EQ(m.aura[1], red.aura[1].mixed(blue.accent, 0.5));
    EXPECT_EQ(m.aura[2], red.aura[2].mixed(blue.accent, 0.5));
    EXPECT_EQ(m.body, red.body.mixed(blue.body, 0.5));
    // Weights outside 0...1 are clamped, so 7 acts as 1 and -1 as 0.
    EXPECT_EQ(red.mixed(blue, 7), red.mixed(blue, 1));
    EXPECT_EQ(red.mixed(blue, -1), red.mixed(blue, 0));
}

TEST(DesktopUniforms, FortyFloats) {
    DesktopUniforms u;
    u.size = {380, 312};
    u.scale = 2;
    u.motion = DesktopMotion::settledFor({true, 0.25, false, true});
    u.motion.turn = 0.125;
    u.motion.phase = 3.5;
    u.palette = blue;  // one aura colour: padded with the accent twice
    u.hasArt = true;
    u.margin = 40;
    u.fade = 1.3;
    u.outgoingHasArt = false;
    const auto f = u.floats();
    // The order of the slots is the contract here. Colours start at index 16 in groups of four,
    // three channels and a 1: body, accent, then three aura colours. Index 36 holds the fade,
    // clamped from 1.3 to 1.
    const std::array<float, 40> expected = {
        380, 312, 2, 0, 0.125f, 1, 0, 0.25f, 1, 1, 3.5f, 1, 1, 1, 40, 0,
        0.05f, 0.05f, 0.3f, 1, 0.1f, 0.2f, 0.9f, 1,
        0.1f, 0.2f, 0.9f, 1, 0.1f, 0.2f, 0.9f, 1, 0.1f, 0.2f, 0.9f, 1,
        1, 0, 0, 0};
    EXPECT_EQ(f, expected);

    struct Row {
        double fade;
        float sent;
    } fades[] = {{1.3, 1}, {-0.2, 0}, {0.5, 0.5f}, {std::nan(""), 0}};
    for (const Row& r : fades) {
        u.fade = r.fade;
        EXPECT_EQ(u.floats()[36], r.sent) << r.fade;
    }
    // Only three aura colours have slots, at 24, 28 and 32. A fourth would land on 36 and
    // overwrite the fade, so the rest of a longer list is left out.
    u.palette = DesktopScenePalette{{0, 0, 0}, {1, 1, 1}, {{0.1, 0, 0}, {0.2, 0, 0}, {0.3, 0, 0}, {0.4, 0, 0}, {0.5, 0, 0}}};
    u.outgoingHasArt = true;
    const auto five = u.floats();
    EXPECT_EQ(five[24], 0.1f);
    EXPECT_EQ(five[28], 0.2f);
    EXPECT_EQ(five[32], 0.3f);
    EXPECT_EQ(five[37], 1);
}

}  // namespace
}  // namespace tolvin
