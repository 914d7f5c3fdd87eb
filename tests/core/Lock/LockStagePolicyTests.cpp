/*
 * Checks the rules that decide whether the lock stage is shown, whether it keeps the machine
 * awake, and when that has to be decided again. They share a pause grace of 120 seconds, open at
 * its end: 119.9 is inside, 120 is not. The policy functions get the current time or pause date as
 * arguments, so a fixed date makes the limits testable.
 */
#include <gtest/gtest.h>

#include "core/Lock/LockStagePolicy.h"

namespace lockstagepolicy_test {

using platform::Date;
using tolvin::LockStagePolicy;

namespace {
const Date now = Date::fromSeconds1970(1'000'000);
}

TEST(LockStagePolicy, ShowsStageOnlyWhileLockedWithASongPlayingOrInTheGraceOfOneShown) {
    struct Case {
        const char* name;
        // The flags are positional: feature active, locked, playing, has a track, then the pause
        // date and whether the stage was already shown.
        LockStagePolicy::Inputs in;
        bool shown;
    };
    using I = LockStagePolicy::Inputs;
    // A playing song ignores a leftover pause date, even one 500 seconds old. When paused, the
    // grace only prolongs a stage already shown and never opens a new one, and without a pause
    // date there is no grace. A future date gives a negative elapsed time, which is below 120.
    const Case cases[] = {
        {"playing", I{true, true, true, true, std::nullopt, false}, true},
        {"playing, paused date left over", I{true, true, true, true, now - 500, true}, true},
        {"paused 119.9 s ago, shown", I{true, true, false, true, now - 119.9, true}, true},
        {"paused exactly 120 s ago", I{true, true, false, true, now - 120, true}, false},
        {"paused 5 s ago, not yet shown", I{true, true, false, true, now - 5, false}, false},
        {"paused in the future counts as inside", I{true, true, false, true, now + 30, true}, true},
        {"not playing, shown, no pause date", I{true, true, false, true, std::nullopt, true}, false},
        {"no track, playing", I{true, true, true, false, std::nullopt, true}, false},
        {"unlocked", I{true, false, true, true, std::nullopt, true}, false},
        {"feature inactive", I{false, true, true, true, std::nullopt, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LockStagePolicy::showsStage(c.in, now), c.shown);
    }
}

TEST(LockStagePolicy, KeepsAwakeOnStageUnlessTheBatteryIsLowOrTheGraceIsOver) {
    struct Case {
        const char* name;
        bool onStage, playing;
        std::optional<Date> pausedSince;
        bool onBattery;
        std::optional<double> level;
        bool awake;
    };
    // Low means strictly under 0.2 and counts only on battery: 0.05 on the adapter stays awake,
    // and an unknown level is not treated as low. A low battery wins over both playing and the
    // grace. Off stage nothing keeps the machine awake.
    const Case cases[] = {
        {"battery 0.19, playing", true, true, std::nullopt, true, 0.19, false},
        {"battery 0.2, playing", true, true, std::nullopt, true, 0.2, true},
        {"battery unknown, playing", true, true, std::nullopt, true, std::nullopt, true},
        {"adapter at 0.05", true, true, std::nullopt, false, 0.05, true},
        {"paused 119.9 s", true, false, now - 119.9, false, std::nullopt, true},
        {"paused 120 s", true, false, now - 120, false, std::nullopt, false},
        {"paused, low battery", true, false, now - 1, true, 0.1, false},
        {"not playing, no pause date", true, false, std::nullopt, false, std::nullopt, false},
        {"off stage, playing", false, true, std::nullopt, false, std::nullopt, false},
        {"off stage, paused 1 s", false, false, now - 1, false, 1.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LockStagePolicy::keepsAwake(c.onStage, c.playing, c.pausedSince, now, c.onBattery, c.level), c.awake);
    }
}

TEST(LockStagePolicy, TheNextDeadlineIsTheEndOfThePauseGrace) {
    EXPECT_EQ(LockStagePolicy::nextDeadline(now - 10, true), std::nullopt);
    EXPECT_EQ(LockStagePolicy::nextDeadline(std::nullopt, false), std::nullopt);
    // The deadline is the first moment at which the grace is over, so a decision made exactly then
    // already hides the stage.
    EXPECT_EQ(LockStagePolicy::nextDeadline(now, false), Date::fromSeconds1970(1'000'120));
}

}  // namespace lockstagepolicy_test
