/*
 * Runs the mascot's blink, wave and swing scripts on a virtual clock, so each moment of a script
 * can be checked exactly. A motion is made for a pose, which fixes its starting angles, and play()
 * then starts the script; a subscriber counts blinks alongside.
 */
#include "app/FirstRun/MascotMotion.h"

#include <gtest/gtest.h>

#include "platform/runtime/VirtualTime.h"

namespace tolvin::mascot_motion_test {
namespace {

// Counts the times the eyes shut.
struct Blinks {
    int count = 0;
    // Declared after `count`, so the counter is initialised before the subscription can call back.
    // The callback keeps `this`, so a Blinks must stay where it was built.
    platform::ObserverToken token;
    explicit Blinks(const MascotMotion& m)
        : token(m.blinking.subscribe([this, &m] { count += m.blinking.peek() ? 1 : 0; })) {}
};

TEST(MascotMotion, APoseChangedEvery300MillisecondsNeverBlinks) {
    platform::VirtualTime vt;
    auto motion = MascotMotion::make(MascotPose::point(-30), false);
    Blinks blinks(*motion);
    motion->play(MascotPose::point(-30));
    // Ten gaps of 0.3 s make three seconds in all, yet no gap reaches the 600 ms wait, which
    // starts over with each play().
    for (int i = 0; i < 10; ++i) {
        vt.advance(0.3);
        motion->play(MascotPose::point(-30 - i));
    }
    EXPECT_EQ(blinks.count, 0);
    // Left alone, the pose blinks once, 600 ms on, and the eyes open again.
    vt.advance(0.65);
    EXPECT_TRUE(motion->blinking.get());
    vt.advance(1);
    EXPECT_FALSE(motion->blinking.get());
    EXPECT_EQ(blinks.count, 1);
}

TEST(MascotMotion, ABlinkCutShortOpensTheEyesAtOnce) {
    platform::VirtualTime vt;
    auto motion = MascotMotion::make(MascotPose::point(-30), false);
    motion->play(MascotPose::point(-30));
    vt.advance(0.65);
    // Stopping proves nothing unless the eyes are shut at this point.
    ASSERT_TRUE(motion->blinking.get());
    motion->stop();
    // The clock does not advance after stop(), so the blink cannot simply have run its course.
    vt.runPending();
    EXPECT_FALSE(motion->blinking.get());
}

TEST(MascotMotion, ScriptsRunOnceAndRestUnderReducedMotion) {
    platform::VirtualTime vt;
    const struct {
        const char* name;
        MascotPose pose;
        bool reduceMotion;
        double startWave, startSwing, endWave;
        int blinks;
    } cases[] = {
        {"wave", MascotPose::wave(), false, 25, 0, -45, 1},
        {"wave, reduced", MascotPose::wave(), true, -45, 0, -45, 0},
        {"hang", MascotPose::hang(66), false, 25, 9, 25, 1},
        {"hang, reduced", MascotPose::hang(66), true, -45, 0, -45, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto motion = MascotMotion::make(c.pose, c.reduceMotion);
        Blinks blinks(*motion);
        // Read before play(): make() alone sets the starting angles, and reduced motion starts at
        // the resting ones.
        EXPECT_EQ(motion->waveAngle.get(), c.startWave);
        EXPECT_EQ(motion->swing.get(), c.startSwing);
        motion->play(c.pose);
        vt.advance(0.5);
        if (c.pose == MascotPose::wave() && !c.reduceMotion) EXPECT_EQ(motion->waveAngle.get(), -45);  // first swing up
        vt.advance(5);
        EXPECT_EQ(motion->waveAngle.get(), c.endWave);
        EXPECT_EQ(motion->swing.get(), 0);
        EXPECT_FALSE(motion->blinking.get());
        EXPECT_EQ(blinks.count, c.blinks);
    }
}

}  // namespace
}  // namespace tolvin::mascot_motion_test
