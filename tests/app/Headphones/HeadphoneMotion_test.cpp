/*
 * Drives a HeadphoneModelAnimator on a simulated 60 Hz screen and a virtual clock, and checks the
 * angles it draws and the frame subscriptions it holds. The fixture builds a FrameScheduler from
 * headless and fake parts, and the animator's draw callback appends each angle to one shared
 * vector, so pacing is read from that vector's size. Tests take an animator that is already
 * placed, restart it, then advance the clock. The last test needs none of this: it checks drawable
 * sizes in pixels and the raw names of motions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/Headphones/HeadphoneMotion.h"
#include "core/Headphones/HeadphoneModel.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/doubles/FakePowerSources.h"

namespace tolvin::headphone_motion_test {

constexpr double pi = std::numbers::pi;
using platform::HeadlessWindowServer;

// A model view's pacing on the virtual frame clock: a 60 Hz screen, one window on it.
struct HeadphoneMotionFixture : ::testing::Test {
    platform::VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<platform::FakePowerSources> power = std::make_shared<platform::FakePowerSources>();
    std::shared_ptr<FrameScheduler> scheduler;
    std::shared_ptr<platform::Window> window;
    std::vector<double> angles;

    void SetUp() override {
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Main", 60));
        power->snapshot = platform::FakePowerSources::mains();
        FrameScheduler::Environment env;
        env.server = server;
        env.power = power;
        env.defaults = platform::UserDefaults::ephemeral("test.headphone.motion");
        env.clock = vt.sharedClock();
        env.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        env.ourPID = 4242;
        scheduler = FrameScheduler::make(env);
        window = server->makeWindow({100, 100, 200, 100}, {platform::StyleMask::borderless, false, "Island"});
        window->orderFront();
        vt.runPending();
    }

    // The callback captures the fixture, so the animator must not outlive it; tests keep it in a
    // local. It comes back placed but not started, and a test can still change the placement
    // before calling restart().
    std::unique_ptr<HeadphoneModelAnimator> animator(HeadphoneMotion motion) {
        auto a = std::make_unique<HeadphoneModelAnimator>(scheduler, motion, [this](double angle) { angles.push_back(angle); });
        a->setPlacement(true, window, server->screen(1), 40);
        return a;
    }
};

TEST_F(HeadphoneMotionFixture, APeekTurnEndsAtRestPlusATurnAndLetsGo) {
    auto a = animator(HeadphoneMotion::peekTurn);
    a->restart();
    // The rest pose is drawn inside restart() itself, before the clock has moved.
    ASSERT_EQ(angles, std::vector<double>{HeadphoneTurn::restAngle});
    EXPECT_TRUE(a->subscribed());
    EXPECT_EQ(scheduler->subscriptionCount(), 1u);
    vt.advance(1.0);
    ASSERT_GT(angles.size(), 20u);
    EXPECT_TRUE(a->subscribed());
    vt.advance(2.0);
    EXPECT_FALSE(a->subscribed());
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
    // The end angle is not wrapped back to the rest angle, and the tight tolerance means the last
    // frame lands on the end of the turn, not just short of it.
    EXPECT_NEAR(angles.back(), HeadphoneTurn::restAngle + 2 * pi, 1e-12);
    // Paced at 30 frames a second for 2.4 s, after the rest pose.
    EXPECT_NEAR(double(angles.size()), 1 + 2.4 * 30, 4);
    // Equal neighbours are allowed, so a first frame that repeats the rest pose passes.
    for (std::size_t i = 1; i < angles.size(); ++i) EXPECT_GE(angles[i], angles[i - 1]);
    // No frames after the end; a resize draws the rest pose once.
    const auto drawn = angles.size();
    vt.advance(2.0);
    EXPECT_EQ(angles.size(), drawn);
    a->resized();
    ASSERT_EQ(angles.size(), drawn + 1);
    EXPECT_EQ(angles.back(), HeadphoneTurn::restAngle);
}

TEST_F(HeadphoneMotionFixture, TheLoopTurnsOnceEveryNineSeconds) {
    auto a = animator(HeadphoneMotion::loop);
    a->restart();
    // One and a half turns make 3 pi, which is expected below as pi, so the loop's angle wraps.
    // The extra 1/48 s is half a frame at 24 a second, which keeps the check off a frame boundary.
    vt.advance(13.5 + 1.0 / 48);
    ASSERT_TRUE(a->subscribed());
    // The frame at 13.5 s after the first tick (24 a second: a whole number of frames).
    EXPECT_NEAR(angles.back(), HeadphoneTurn::restAngle + pi, 2 * pi / 9 / 24 + 1e-9);
    // At most 24 frames a second; the 60 Hz link delivers them on its own beats.
    EXPECT_LE(double(angles.size()), 13.5 * 24 + 2);
    // 60 is not a multiple of 24, so a due frame may wait for the next beat of the link. The
    // bounds are therefore wide: 162 to 326 angles.
    EXPECT_GE(double(angles.size()), 13.5 * 12);
    a->stop();
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
}

TEST_F(HeadphoneMotionFixture, StillDrawsOnceAndAsksNoFrames) {
    auto a = animator(HeadphoneMotion::still);
    a->restart();
    vt.advance(1);
    EXPECT_EQ(angles, std::vector<double>{HeadphoneTurn::restAngle});
    EXPECT_FALSE(a->subscribed());
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
}

TEST_F(HeadphoneMotionFixture, NothingBeforePreparedOutsideAWindowOrZeroWide) {
    // Each of the next three placements breaks one condition: prepared, in a window, wider than
    // zero. Not even the rest pose may be drawn.
    auto a = animator(HeadphoneMotion::loop);
    a->setPlacement(false, window, server->screen(1), 40);
    a->restart();
    a->setPlacement(true, nullptr, std::nullopt, 40);
    a->restart();
    a->setPlacement(true, window, server->screen(1), 0);
    a->restart();
    vt.advance(1);
    EXPECT_TRUE(angles.empty());
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
    // Leaving the window stops a running loop.
    a->setPlacement(true, window, server->screen(1), 40);
    a->restart();
    vt.advance(0.5);
    EXPECT_TRUE(a->subscribed());
    a->setPlacement(true, nullptr, std::nullopt, 40);
    EXPECT_FALSE(a->subscribed());
    const auto drawn = angles.size();
    vt.advance(1);
    EXPECT_EQ(angles.size(), drawn);
}

TEST_F(HeadphoneMotionFixture, AMotionChangeRestartsFromRestAndAnEndedAnimatorLetsGo) {
    auto a = animator(HeadphoneMotion::loop);
    a->restart();
    vt.advance(2);
    // Emptied so that front() is the first angle drawn by the motion change, which restarts
    // without a call to restart().
    angles.clear();
    a->setMotion(HeadphoneMotion::peekTurn);
    ASSERT_FALSE(angles.empty());
    EXPECT_EQ(angles.front(), HeadphoneTurn::restAngle);
    vt.advance(3);
    EXPECT_NEAR(angles.back(), HeadphoneTurn::restAngle + 2 * pi, 1e-12);
    // A second peek turn, as a new peek's view makes, turns again from the rest pose.
    a->restart();
    // Halfway through the 2.4 s turn, so the animator is destroyed below while it is still
    // turning.
    vt.advance(1.2);
    EXPECT_GT(angles.back(), HeadphoneTurn::restAngle + 0.5);
    a.reset();
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
    vt.advance(1);
}

TEST(HeadphoneDrawableSize, TwiceTheBackingScaleOrFourWithoutAWindow) {
    using Size = std::optional<std::pair<int, int>>;
    // Each side is points times scale times 2, or times 4 without a usable scale: 40 at scale 2
    // gives 160, and a NaN scale counts as none. A side that rounds to zero (0.2 * 2 = 0.4), is
    // NaN or does not fit an int (1e9 * 4) gives no size at all.
    const std::tuple<double, double, std::optional<double>, Size> cases[] = {
        {40, 30, 2.0, Size{{160, 120}}},
        {40, 30, std::nullopt, Size{{160, 120}}},
        {40, 30, 1.0, Size{{80, 60}}},
        {26, 22, 2.0, Size{{104, 88}}},
        {0.25, 10, 1.0, Size{{1, 20}}},  // half a pixel rounds away from zero
        {0.2, 10, 1.0, std::nullopt},
        {0, 10, 2.0, std::nullopt},
        {NAN, 10, 2.0, std::nullopt},
        {40, 30, NAN, Size{{160, 120}}},
        {1e9, 10, 2.0, std::nullopt},
    };
    for (const auto& [w, h, scale, expected] : cases) {
        SCOPED_TRACE(w);
        EXPECT_EQ(headphoneDrawableSize(w, h, scale), expected);
    }
    EXPECT_EQ(HeadphoneMotions::fromRawValue("loop"), HeadphoneMotion::loop);
    EXPECT_EQ(HeadphoneMotions::fromRawValue("Loop"), std::nullopt);
    EXPECT_EQ(HeadphoneMotions::rawValue(HeadphoneMotion::peekTurn), "peekTurn");
}

}  // namespace tolvin::headphone_motion_test
