#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Island/SideVolume.h"

namespace sidevolume_test {

using namespace tolvin;

namespace {

struct Run {
    int settledOnStep = -1;  // the tick on which the motion came to rest; -1 if it never did
    double highest = -1;
    double lowest = 2;
};

// Steps a jump from 0 to 1 at a fixed frame rate, as the frame clock would.
Run jumpAt(double fps, int maxTicks = 600) {
    SideVolumeMotion m(0);
    m.setTarget(1);
    Run run;
    for (int tick = 1; tick <= maxTicks; ++tick) {
        m.step(1.0 / fps);
        run.highest = std::max(run.highest, m.shown);
        run.lowest = std::min(run.lowest, m.shown);
        if (m.isSettled()) {
            run.settledOnStep = tick;
            break;
        }
    }
    return run;
}

}  // namespace

TEST(SideVolume, DragLevel) {
    struct Case {
        double start, translation, height, expected;
    };
    const Case cases[] = {{0.5, -40, 100, 0.9}, {0.9, -40, 100, 1},  {0.2, 50, 100, 0},   {0.5, 0, 100, 0.5},
                          {0.3, 10, 0, 0.3},    {0.3, 10, -5, 0.3},  {0.3, -100, 100, 1}, {0.5, std::nan(""), 100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.translation << " " << c.height);
        EXPECT_NEAR(SideVolume::level(c.start, c.translation, c.height), c.expected, 1e-12);
    }
}

TEST(SideVolumeMotion, ConstantsAndBasics) {
    EXPECT_DOUBLE_EQ(SideVolumeMotion::stiffness, std::pow(2 * M_PI / SideVolumeMotion::response, 2));
    EXPECT_DOUBLE_EQ(SideVolumeMotion::damping, 2 * std::sqrt(SideVolumeMotion::stiffness));

    EXPECT_EQ(SideVolumeMotion::clamp(std::nan("")), 0);
    EXPECT_EQ(SideVolumeMotion::clamp(INFINITY), 0);
    EXPECT_EQ(SideVolumeMotion::clamp(1.5), 1);
    EXPECT_EQ(SideVolumeMotion::clamp(-1), 0);

    SideVolumeMotion m(1.7);
    EXPECT_EQ(m.shown, 1);
    EXPECT_EQ(m.target, 1);
    EXPECT_TRUE(m.isSettled());
    m.setGlow(true);
    EXPECT_FALSE(m.isSettled());
    m.setTarget(0.25);
    m.jump();
    EXPECT_TRUE(m.isSettled());
    EXPECT_EQ(m.shown, 0.25);
    EXPECT_EQ(m.glow, 1);

    // Steps that are not positive or not a number change nothing.
    m.setTarget(0.75);
    auto before = m;
    for (double dt : {0.0, -0.1, std::nan("")}) {
        m.step(dt);
        EXPECT_EQ(m, before);
    }
}

TEST(SideVolumeMotion, SettlesAtCommonFrameRates) {
    // 60 fps: rises without overshoot and settles on the 28th step (about 0.47 s).
    auto at60 = jumpAt(60);
    EXPECT_EQ(at60.settledOnStep, 28);
    EXPECT_LE(at60.highest, 1.0);
    EXPECT_GE(at60.lowest, 0.0);

    // A clock held to 30 or 24 fps must settle as well, in about the same time.
    struct Case {
        double fps;
        int maxSteps;
    };
    for (const auto& c : {Case{30, 14}, Case{24, 12}, Case{20, 10}, Case{144, 68}}) {
        SCOPED_TRACE(c.fps);
        auto run = jumpAt(c.fps);
        ASSERT_GT(run.settledOnStep, 0);
        EXPECT_LE(run.settledOnStep, c.maxSteps);
        EXPECT_LE(run.highest, 1.0);  // critically damped: no overshoot
        EXPECT_GE(run.lowest, 0.0);
    }
    // 30 fps is two 60 fps steps to the tick.
    EXPECT_EQ(jumpAt(30).settledOnStep, 14);
}

TEST(SideVolumeMotion, LongAndStalledSteps) {
    // A stalled frame counts as 0.05 s and still lands in range and settles.
    SideVolumeMotion m(0);
    m.setTarget(1);
    m.step(0.3);
    SideVolumeMotion capped(0);
    capped.setTarget(1);
    capped.step(0.05);
    EXPECT_EQ(m, capped);
    for (int i = 0; i < 40 && !m.isSettled(); ++i) m.step(0.3);
    EXPECT_TRUE(m.isSettled());
    EXPECT_EQ(m.shown, 1);

    // Downward too, and from a moving start.
    SideVolumeMotion down(1);
    down.setTarget(0);
    down.velocity = 5;
    for (int i = 0; i < 200 && !down.isSettled(); ++i) {
        down.step(1.0 / 24);
        EXPECT_GE(down.shown, -0.02);
        EXPECT_LE(down.shown, 1.02);
    }
    EXPECT_TRUE(down.isSettled());
    EXPECT_EQ(down.ripple(), 0);
}

TEST(SideVolumeMotion, GlowAndRipple) {
    SideVolumeMotion m(0.5);
    m.setGlow(true);
    m.step(0.03);  // a quarter of the glow's 0.12 s
    EXPECT_DOUBLE_EQ(m.glow, 0.25);
    m.step(0.05);
    EXPECT_NEAR(m.glow, 0.25 + 0.75 * 0.05 / 0.12, 1e-12);
    m.step(1);  // counts as 0.05 s
    EXPECT_NEAR(m.glow, 0.5625 + 0.4375 * 0.05 / 0.12, 1e-12);
    for (int i = 0; i < 10; ++i) m.step(0.05);
    EXPECT_EQ(m.glow, 1);  // snaps once within 0.01
    EXPECT_TRUE(m.isSettled());

    m.velocity = 1.5;
    EXPECT_EQ(m.ripple(), 0.5);
    m.velocity = -9;
    EXPECT_EQ(m.ripple(), 1);
}

TEST(FrameCosts, SamplesAndPercentiles) {
    FrameCosts costs(600);
    costs.addGPU(0);
    costs.addGPU(-1);
    costs.addGPU(std::nan(""));
    costs.addGPU(INFINITY);
    costs.addCPU(0);
    costs.addCPU(-0.001);
    costs.addCPU(std::numeric_limits<double>::infinity());
    EXPECT_TRUE(costs.gpu.empty());
    EXPECT_EQ(costs.cpu, (std::vector<double>{0}));

    for (int i = 1; i <= 601; ++i) costs.addGPU(i * 0.001);
    ASSERT_EQ(costs.gpu.size(), 600u);
    EXPECT_DOUBLE_EQ(costs.gpu.front(), 0.002);  // the 601st dropped the first
    EXPECT_DOUBLE_EQ(costs.gpu.back(), 0.601);
    costs.reset();
    EXPECT_TRUE(costs.gpu.empty());
    EXPECT_TRUE(costs.cpu.empty());

    struct Case {
        std::vector<double> samples;
        double p, expected;
    };
    const Case cases[] = {
        {{3, 1, 2}, 50, 2},   {{3, 1, 2}, 100, 3},  {{3, 1, 2}, 0, 1},    {{3, 1, 2}, 1, 1},
        {{3, 1, 2}, 250, 3},  {{3, 1, 2}, -20, 1},  {{}, 50, 0},          {{7}, 99, 7},
        {{3, 1, 2}, std::nan(""), 1},               {{4, 3, 2, 1}, 75, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        EXPECT_EQ(FrameCosts::percentile(c.samples, c.p), c.expected);
    }
}

}  // namespace sidevolume_test
