/*
 * Pins down the rules that decide how often frames are drawn: the user's battery choice and the
 * power state become a saving flag, saving and covered windows become rate caps, and the caps
 * become a display link rate and a decision for each frame. A second strand measures how far drawn
 * elements moved and keeps the rate high for a short while after motion. The policy functions are
 * called with plain values and give plain values back, while the rate chooser and the meter keep
 * state between calls, so the order of calls matters for those two.
 */
#include <gtest/gtest.h>

#include "core/Rendering/ContentRate.h"
#include "core/Rendering/EnergyPolicy.h"
#include "core/Rendering/FrameMotion.h"
#include "core/Rendering/FramePolicy.h"
#include "core/Rendering/FrameRateMeter.h"
#include "core/Rendering/SaveBattery.h"

namespace framepolicies_test {

using namespace tolvin;

TEST(SaveBattery, StoredValuesAndTitles) {
    EXPECT_EQ(SaveBatteryInfo::stored(std::nullopt), SaveBattery::automatic);
    EXPECT_EQ(SaveBatteryInfo::stored("always"), SaveBattery::always);
    EXPECT_EQ(SaveBatteryInfo::stored("never"), SaveBattery::never);
    // Matching is exact, so a wrong capital or a trailing space falls back to automatic and not to
    // the nearest name.
    for (const char* junk : {"", "Always", "automatic ", "yes"}) EXPECT_EQ(SaveBatteryInfo::stored(junk), SaveBattery::automatic) << junk;
    EXPECT_EQ(SaveBatteryInfo::title(SaveBattery::automatic), "On battery");
    EXPECT_EQ(SaveBatteryInfo::key, "energy.saveBattery");
    for (auto s : SaveBatteryInfo::allCases) EXPECT_EQ(SaveBatteryInfo::fromRawValue(SaveBatteryInfo::rawValue(s)), s);
}

TEST(EnergyPolicy, SavingFollowsChoiceAndPower) {
    // Either of the two power flags is enough under automatic; the other two choices ignore them
    // both.
    EXPECT_FALSE(EnergyPolicy::isSaving(SaveBattery::automatic, false, false));
    EXPECT_TRUE(EnergyPolicy::isSaving(SaveBattery::automatic, true, false));
    EXPECT_TRUE(EnergyPolicy::isSaving(SaveBattery::automatic, false, true));
    EXPECT_TRUE(EnergyPolicy::isSaving(SaveBattery::always, false, false));
    EXPECT_FALSE(EnergyPolicy::isSaving(SaveBattery::never, true, true));
}

TEST(EnergyPolicy, CapTable) {
    // An empty base or result means no cap. A rule can only lower the base: saving limits ambient
    // and desktop to 30, so 45 becomes 30 and 20 stays. A covered desktop gets 10, or 5 when
    // saving as well, so 8 survives the first and not the second. Interactive keeps its base
    // throughout.
    struct Case { std::optional<int> base; FrameRole role; bool saving, covered; std::optional<int> want; };
    const Case cases[] = {
        {60, FrameRole::interactive, true, true, 60},
        {std::nullopt, FrameRole::interactive, true, false, std::nullopt},
        {std::nullopt, FrameRole::ambient, true, false, 30},
        {20, FrameRole::ambient, true, true, 20},
        {std::nullopt, FrameRole::ambient, false, true, std::nullopt},
        {std::nullopt, FrameRole::desktop, false, true, 10},
        {8, FrameRole::desktop, true, true, 5},
        {8, FrameRole::desktop, false, true, 8},
        {std::nullopt, FrameRole::desktop, false, false, std::nullopt},
        {45, FrameRole::desktop, true, false, 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EnergyPolicy::cap(c.base, c.role, c.saving, c.covered), c.want)
            << "base " << c.base.value_or(-1) << " role " << int(c.role) << " saving " << c.saving << " covered " << c.covered;
}

TEST(FramePolicy, DisplayAndLinkRates) {
    EXPECT_EQ(FramePolicy::maxFPS(120, false, false), 120);
    EXPECT_EQ(FramePolicy::maxFPS(120, true, false), 60);
    EXPECT_EQ(FramePolicy::maxFPS(120, true, true), 30);
    // The caps of 60 and 30 are upper bounds, so a 24 Hz display stays at 24, and a display rate
    // of 0 is raised to 1.
    EXPECT_EQ(FramePolicy::maxFPS(24, true, false), 24);
    EXPECT_EQ(FramePolicy::maxFPS(0, false, false), 1);

    // One client without a cap pulls the link up to the full display rate. Otherwise the highest
    // cap wins, held between 1 and the display rate, and the slower clients are left to
    // shouldDeliver.
    EXPECT_EQ(FramePolicy::linkFPS(120, {30, std::nullopt}), 120);
    EXPECT_EQ(FramePolicy::linkFPS(120, {30, 24}), 30);
    EXPECT_EQ(FramePolicy::linkFPS(120, {}), 120);
    EXPECT_EQ(FramePolicy::linkFPS(120, {0}), 1);
    EXPECT_EQ(FramePolicy::linkFPS(60, {240}), 60);
    EXPECT_EQ(FramePolicy::linkFPS(0, {}), 1);
}

TEST(FramePolicy, DeliveryHasTwoMillisecondsOfSlack) {
    // 1/30 - 0.002 is about 0.03133, which lies between these two times. Without the slack, a tick
    // arriving slightly early would be skipped and the frame would wait for the next one.
    EXPECT_FALSE(FramePolicy::shouldDeliver(0.0313, 0.0, 30));
    EXPECT_TRUE(FramePolicy::shouldDeliver(0.0314, 0.0, 30));
    EXPECT_TRUE(FramePolicy::shouldDeliver(0.0001, 0.0, std::nullopt));
    EXPECT_TRUE(FramePolicy::shouldDeliver(0.0, std::nullopt, 30));
    EXPECT_TRUE(FramePolicy::shouldDeliver(1.0, 0.0, 0));  // a cap of 0 is taken as 1
    EXPECT_FALSE(FramePolicy::shouldDeliver(0.99, 0.0, 0));
}

TEST(FramePolicy, RangesAndWantingFrames) {
    EXPECT_EQ(FramePolicy::linkRange(0, false), (FrameRateRange{1, 1, 1}));
    // The flag widens the range downwards to 30, but the minimum may not exceed the rate itself,
    // hence 24 for a rate of 24.
    EXPECT_EQ(FramePolicy::linkRange(120, true), (FrameRateRange{30, 120, 120}));
    EXPECT_EQ(FramePolicy::linkRange(24, true), (FrameRateRange{24, 24, 24}));
    EXPECT_EQ(FramePolicy::linkRange(60, false), (FrameRateRange{60, 60, 60}));
    platform::Date t{1000};
    // The wish for frames lasts under three seconds from the given date; exactly 3.0 is already
    // too late.
    EXPECT_TRUE(FramePolicy::wantsFrames(true, t, t + 2.999));
    EXPECT_FALSE(FramePolicy::wantsFrames(true, t, t + 3.0));
    EXPECT_FALSE(FramePolicy::wantsFrames(false, t, t));
    EXPECT_FALSE(FramePolicy::wantsFrames(true, std::nullopt, t));
}

TEST(EnergyPolicy, CoverageGrid) {
    CoverageRect r{0, 0, 240, 160};
    // A rectangle without area has nothing to show, so it counts as covered even with no windows.
    EXPECT_TRUE(EnergyPolicy::isCovered({10, 10, 0, 5}, {}, 24, 16));
    // 240 by 160 points over 24 by 16 cells puts a sample in the middle of each 10-point cell: 5,
    // 15, 25 and so on.
    EXPECT_FALSE(EnergyPolicy::isCovered(r, {{500, 500, 10, 10}}, 24, 16));
    EXPECT_TRUE(EnergyPolicy::isCovered(r, {{-10, -10, 300, 300}}, 24, 16));
    // Two windows leaving a gap of 2 points at x = 119...121: samples fall at 115 and 125.
    EXPECT_TRUE(EnergyPolicy::isCovered(r, {{0, 0, 119, 160}, {121, 0, 119, 160}}, 24, 16));
    // A gap that swallows a sample column.
    EXPECT_FALSE(EnergyPolicy::isCovered(r, {{0, 0, 110, 160}, {121, 0, 119, 160}}, 24, 16));
    // A zero (or negative) grid with an intersecting window counts as covered.
    EXPECT_TRUE(EnergyPolicy::isCovered(r, {{0, 0, 10, 10}}, 0, 16));
    EXPECT_TRUE(EnergyPolicy::isCovered(r, {{0, 0, 10, 10}}, -3, -1));
}

TEST(EnergyPolicy, HidingWindowsAndRedrawGate) {
    // Every condition must hold: 0 in first place, at least 0.95 in second place, and two
    // different numbers at the end.
    EXPECT_TRUE(EnergyPolicy::hides(0, 0.95, 10, 20));
    EXPECT_FALSE(EnergyPolicy::hides(0, 0.94, 10, 20));
    EXPECT_FALSE(EnergyPolicy::hides(3, 1.0, 10, 20));
    EXPECT_FALSE(EnergyPolicy::hides(0, 1.0, 20, 20));

    EXPECT_TRUE(EnergyPolicy::shouldDraw(false, false, false, std::nullopt, false));
    EXPECT_TRUE(EnergyPolicy::shouldDraw(true, false, false, 0.0, false));
    // With the flags off, a redraw waits a full second. The third flag shortens that to 1/30 s
    // less 2 ms, and the fifth lengthens it again, so that 0.05 is too soon and 0.066 is enough.
    EXPECT_FALSE(EnergyPolicy::shouldDraw(false, false, false, 0.5, false));
    EXPECT_TRUE(EnergyPolicy::shouldDraw(false, false, false, 1.0, false));
    EXPECT_TRUE(EnergyPolicy::shouldDraw(false, false, true, 1.0 / 30 - 0.0019, false));
    EXPECT_FALSE(EnergyPolicy::shouldDraw(false, false, true, 1.0 / 30 - 0.0021, false));
    EXPECT_FALSE(EnergyPolicy::shouldDraw(false, false, true, 0.05, true));
    EXPECT_TRUE(EnergyPolicy::shouldDraw(false, false, true, 0.066, true));
    EXPECT_TRUE(EnergyPolicy::analysesAudio(false, true));
    EXPECT_FALSE(EnergyPolicy::analysesAudio(false, false));
}

TEST(ContentRate, CalmAndBusy) {
    // The calm rate may not be above the busy one, so 120 is cut to 60.
    ContentRate rate(60, 120);
    EXPECT_EQ(rate.calm, 60);
    ContentRate r(60, 20);
    // A jump at 5.0 holds the busy rate for 0.12 s, so 5.11 is still busy and 5.13 is calm.
    EXPECT_EQ(r.rate(FrameMotion{0, 0, true}, 0.05, 5.0), 60);
    EXPECT_EQ(r.rate(5.11), 60);
    EXPECT_EQ(r.rate(5.13), 20);
    r.wake(4.0);
    EXPECT_DOUBLE_EQ(r.busyUntil(), 5.12);  // never shortened
    r.wake(6.0);
    EXPECT_DOUBLE_EQ(r.busyUntil(), 6.12);
    // One calm frame of 1/20 s: 1.25 points is still calm, 1.3 is motion.
    EXPECT_FALSE(r.isBusy({1.25, 0, false}, 0.05));
    // Over 0.05 s these are 25 and 26 points a second. With a frame time of 0 there is no speed to
    // work out, and the slightest motion counts as busy.
    EXPECT_TRUE(r.isBusy({1.3, 0, false}, 0.05));
    EXPECT_TRUE(r.isBusy({0, 0.09, false}, 0.05));
    EXPECT_TRUE(r.isBusy({0.001, 0, false}, 0));
    EXPECT_FALSE(r.isBusy(FrameMotion::still(), 0));
}

TEST(FrameMotion, StepRules) {
    ElementPose a;
    a.half = {10, 5};
    a.opacity = 1;
    ElementPose b = a;
    b.kind = 2;
    // Poses of different kinds cannot be measured against each other, so the result is a jump with
    // no distance.
    EXPECT_EQ(FrameMotion::step(a, b, 1), (FrameMotion{0, 0, true}));

    b = a;
    // Movement is taken per step: 81 over one and 162 over two both come to 81 and are reported as
    // no points, while 40 over two gives 20.
    b.centre = {81, 0};
    EXPECT_EQ(FrameMotion::step(a, b, 1).points, 0);
    b.centre = {162, 0};
    EXPECT_EQ(FrameMotion::step(a, b, 2).points, 0);
    b.centre = {40, 0};
    EXPECT_FLOAT_EQ(FrameMotion::step(a, b, 2).points, 20);

    b = a;
    b.turn = {0.1f, 0.1f};  // R = 10: 10 * 0.2
    EXPECT_NEAR(FrameMotion::step(a, b, 1).points, 2.0, 1e-5);

    b = a;
    b.clip = 50;  // one side unclipped: no clip change
    EXPECT_EQ(FrameMotion::step(a, b, 1).points, 0);
    a.clip = 40;
    EXPECT_FLOAT_EQ(FrameMotion::step(a, b, 1).points, 10);

    // The clip of 40 is copied along, so from here on only opacity and colour differ. The fade is
    // the larger of the two changes: 0.5 against 0.2 at first.
    b = a;
    b.opacity = 0.5f;
    b.colour = {0.2f, 0, 0, 0};
    EXPECT_FLOAT_EQ(FrameMotion::step(a, b, 1).fade, 0.5f);
    b.opacity = 0.9f;
    EXPECT_NEAR(FrameMotion::step(a, b, 1).fade, 0.2, 1e-6);  // 1.0 * 0.2 beats 0.1

    EXPECT_EQ(FrameMotion::soft(0.3f, 0.5f), (FrameMotion{0, 0.3f, false}));
    // The fade is divided by the second argument, but never by less than 1: 0.3 / 3 = 0.1, while
    // 0.5 above leaves 0.3 unchanged.
    EXPECT_NEAR(FrameMotion::soft(0.3f, 3).fade, 0.1, 1e-6);
    // Merging takes the larger of each number on its own and keeps the jump flag if either side
    // has it.
    EXPECT_EQ((FrameMotion{1, 0.1, false}).merged({2, 0.05, true}), (FrameMotion{2, 0.1, true}));
}

TEST(FrameRateMeter, SlidingWindow) {
    FrameRateMeter m(1.0);
    m.tick(0.0);
    m.tick(0.5);
    m.tick(1.2);
    // The window reaches back from 1.2 to 0.2, so the tick at 0.0 has dropped out and two remain.
    EXPECT_DOUBLE_EQ(m.fps(1.2), 2.0);
    EXPECT_DOUBLE_EQ(m.fps(5.0), 0.0);
}

}  // namespace framepolicies_test
