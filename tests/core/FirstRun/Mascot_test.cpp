/*
 * Checks the mascot's numbers without drawing anything: lace angles and lengths, the state it
 * starts in, and the script of timed steps that each pose plays. Lengths are given for a size of
 * 50, and angles are in degrees with -90 pointing straight up. With reduced motion the scripts are
 * empty, so the starting state must already be the resting picture.
 */
#include "core/FirstRun/Mascot.h"

#include <gtest/gtest.h>

namespace tolvin::mascot_test {
namespace {

using K = MascotScriptStep::Kind;

TEST(Mascot, LacesAndPivotPerPose) {
    const struct {
        const char* name;
        MascotPose pose;
        double backAngle;
        MascotLace arm;
        double pivot;
    } cases[] = {
        // Size 50 throughout; the wave's arm is at its starting 25 degrees.
        {"points left", MascotPose::point(-160), 68, {-160, 52.5, true}, 52.5},
        {"points right", MascotPose::point(-42), 112, {-42, 52.5, true}, 52.5},
        {"points straight up", MascotPose::point(-90), 112, {-90, 52.5, true}, 52.5},
        {"hangs", MascotPose::hang(66), 96, {-90, 91, false}, 91},
        {"waves", MascotPose::wave(), 112, {25, 47.5, true}, 47.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MascotLace back = MascotModel::backLace(c.pose, 50);
        EXPECT_DOUBLE_EQ(back.angle, c.backAngle);
        EXPECT_DOUBLE_EQ(back.length, 42.5);
        EXPECT_TRUE(back.aglet);
        // The 25 passed as wave angle shows up in the wave pose alone; pointing and hanging keep
        // their own angles.
        EXPECT_EQ(MascotModel::arm(c.pose, 50, 25), c.arm);
        EXPECT_DOUBLE_EQ(MascotModel::pivotAbove(c.pose, 50), c.pivot);
    }
    EXPECT_NE(MascotPose::point(-42), MascotPose::point(-41));  // a new angle is a new pose
}

TEST(Mascot, StartingStateAndEyes) {
    EXPECT_EQ(MascotModel::initialWaveAngle(false), 25);
    EXPECT_EQ(MascotModel::initialWaveAngle(true), -45);  // reduce motion: arm already raised
    // Only a hanging mascot that may move starts off centre.
    EXPECT_EQ(MascotModel::initialSwing(MascotPose::hang(66), false), 9);
    EXPECT_EQ(MascotModel::initialSwing(MascotPose::hang(66), true), 0);
    EXPECT_EQ(MascotModel::initialSwing(MascotPose::wave(), false), 0);

    // Looking fully right moves the pupil 1.25 at size 50, which is 2.5 percent of the size.
    const Point pupil = MascotModel::pupilOffset({1, 0}, 50);
    EXPECT_DOUBLE_EQ(pupil.x, 1.25);
    EXPECT_DOUBLE_EQ(pupil.y, 0);
    // The arch's control sits one height above the box, so the curve's top touches its top edge.
    const Point control = MascotModel::happyEyeControl({10, 20, 6, 3});
    // x is the middle of the box, 10 + 6 / 2 = 13, and y is 20 - 3 = 17. A quadratic curve with
    // its ends on the bottom edge at 23 peaks at (23 + 17) / 2 = 20, the top edge.
    EXPECT_DOUBLE_EQ(control.x, 13);
    EXPECT_DOUBLE_EQ(control.y, 17);
}

TEST(Mascot, ScriptsPlayOncePerPose) {
    EXPECT_TRUE(MascotModel::script(MascotPose::wave(), true).empty());
    EXPECT_TRUE(MascotModel::script(MascotPose::hang(66), true).empty());

    const auto point = MascotModel::script(MascotPose::point(-30), false);
    // ASSERT stops the test here, since the lines below index into the list.
    ASSERT_EQ(point.size(), 2u);
    EXPECT_EQ(point[0], (MascotScriptStep{K::wait, 600}));
    EXPECT_EQ(point[1].kind, K::blink);

    const auto hang = MascotModel::script(MascotPose::hang(66), false);
    ASSERT_EQ(hang.size(), 4u);
    EXPECT_EQ(hang[1], (MascotScriptStep{K::animateSwing, 0, 0, 1.1, 0.55}));
    EXPECT_EQ(hang[2], (MascotScriptStep{K::wait, 900}));

    // The wave ends with its arm raised at -45, after 250 + 420 + 280 + 600 ms of waits.
    const auto wave = MascotModel::script(MascotPose::wave(), false);
    int waited = 0;
    double arm = MascotModel::initialWaveAngle(false);
    // Replays the script as a player would: waits add up, and the last animateWave target is where
    // the arm stays. It must end at -45, the angle used from the start under reduced motion.
    for (const auto& s : wave) {
        if (s.kind == K::wait) waited += s.milliseconds;
        if (s.kind == K::animateWave) arm = s.to;
    }
    EXPECT_EQ(waited, 1550);
    EXPECT_EQ(arm, -45);
    EXPECT_EQ(wave.back().kind, K::blink);
}

}  // namespace
}  // namespace tolvin::mascot_test
