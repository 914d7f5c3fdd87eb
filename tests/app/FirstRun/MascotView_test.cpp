#include "app/FirstRun/MascotView.h"

#include <gtest/gtest.h>

#include <cmath>

#include "FirstRunShots.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"

namespace tolvin::mascot_view_test {
namespace {

namespace ui = platform::ui;
using firstrun_shots::along;
using firstrun_shots::kLace;
using firstrun_shots::luminance;
using firstrun_shots::near;
using platform::Color;
using platform::Point;

const Color kAglet = Color::white(0.8);

struct Rig {
    platform::VirtualTime vt;
    std::unique_ptr<ui::ViewHost> host;
    // A mascot of `size` centred in a 320 x 320 host at scale 2.
    Rig(MascotPose pose, double size, Vector gaze, bool happy = false, bool reduceMotion = false) {
        host = std::make_unique<ui::ViewHost>(Mascot(pose, size, gaze, happy, reduceMotion).frame(320, 320),
                                              platform::Size{320, 320}, 2);
        host->render();
    }
    static constexpr Point centre{160, 160};
};

TEST(MascotView, PupilsFollowTheGaze) {
    // Size 100: eyes 12 x 17 at 9 points either side of the centre, pupils 7 across moved by
    // gaze x 2.5 points.
    const struct {
        Vector gaze;
        Point dark, light;  // from each eye's centre: inside the pupil, and on the white the pupil left
    } cases[] = {
        {{1, 0}, {4, 0}, {-4, 0}},
        {{-1, 0}, {-4, 0}, {4, 0}},
        {{0, 1}, {0, 5}, {0, -5}},
        {{0, 0}, {0, 0}, {0, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gaze.dx << "," << c.gaze.dy);
        Rig rig(MascotPose::point(-30), 100, c.gaze, false, true);
        const testsupport::HostPicture picture(*rig.host);
        for (double side : {-9.0, 9.0}) {
            const Point eye{Rig::centre.x + side, Rig::centre.y};
            EXPECT_LT(luminance(picture.colorAt({eye.x + c.dark.x, eye.y + c.dark.y})), 0.2);
            EXPECT_GT(luminance(picture.colorAt({eye.x + c.light.x, eye.y + c.light.y})), 0.9);
        }
    }
    // A gaze that is not a number looks straight ahead.
    Rig odd(MascotPose::point(-30), 100, {std::nan(""), 1}, false, true);
    EXPECT_LT(luminance(odd.host->colorAt({Rig::centre.x - 9, Rig::centre.y})), 0.2);
    EXPECT_GT(luminance(odd.host->colorAt({Rig::centre.x - 9, Rig::centre.y + 5})), 0.9);
    // With gaze (1, 0) at size 50 each pupil sits 1.25 points right of its eye's centre.
    EXPECT_EQ(MascotModel::pupilOffset({1, 0}, 50), (Point{1.25, 0}));
}

TEST(MascotView, TheBackLaceHangsAwayFromTheArm) {
    const struct { double arm, back; } cases[] = {{-160, 68}, {-42, 112}, {180, 68}, {0, 112}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arm);
        Rig rig(MascotPose::point(c.arm), 100, {0, 0}, false, true);
        const testsupport::HostPicture picture(*rig.host);
        // Outside the ring (radius 50): the lace, then its aglet at the end (the last 16 of 85
        // points; the arm's last 16 of 105); nothing on the mirrored side.
        EXPECT_TRUE(near(picture.colorAt(along(Rig::centre, c.back, 60)), kLace)) << "back lace";
        EXPECT_TRUE(near(picture.colorAt(along(Rig::centre, c.back, 78)), kAglet)) << "back aglet";
        EXPECT_LT(picture.colorAt(along(Rig::centre, 180 - c.back, 60)).a, 0.05) << "mirrored side";
        EXPECT_TRUE(near(picture.colorAt(along(Rig::centre, c.arm, 75)), kLace)) << "arm";
        EXPECT_TRUE(near(picture.colorAt(along(Rig::centre, c.arm, 98)), kAglet)) << "arm aglet";
        // The ring hides the laces where it lies over them, and the hole is dark.
        EXPECT_GT(luminance(picture.colorAt(along(Rig::centre, c.back, 40))), 0.45);
        EXPECT_LT(luminance(picture.colorAt(along(Rig::centre, 90, 20))), 0.15);
    }
}

TEST(MascotView, APointingMascotBlinksOnceAndOpensItsEyes) {
    Rig rig(MascotPose::point(-42), 100, {0, 0});
    const Point eyeTop{Rig::centre.x - 9, Rig::centre.y - 6};
    EXPECT_GT(luminance(rig.host->colorAt(eyeTop)), 0.9);
    firstrun_shots::live(rig.vt, *rig.host, 0.68);  // 600 ms on, the eyes are shut (squashed to 12 %)
    EXPECT_LT(luminance(rig.host->colorAt(eyeTop)), 0.2);
    rig.host->writePNG(firstrun_shots::path("mascot-blinking.png"));
    firstrun_shots::live(rig.vt, *rig.host, 1);
    EXPECT_GT(luminance(rig.host->colorAt(eyeTop)), 0.9);
    EXPECT_FALSE(rig.host->isRequestingFrames());
}

TEST(MascotView, HappyEyesAreArches) {
    Rig rig(MascotPose::wave(), 100, {0, 0}, true, true);
    const testsupport::HostPicture picture(*rig.host);
    // The arch's top is 3 points above the eye's centre; below it there is only the dark hole.
    EXPECT_GT(luminance(picture.colorAt({Rig::centre.x - 9, Rig::centre.y - 2.6})), 0.8);
    EXPECT_LT(luminance(picture.colorAt({Rig::centre.x - 9, Rig::centre.y + 1.5})), 0.2);
    EXPECT_LT(luminance(picture.colorAt({Rig::centre.x - 9, Rig::centre.y - 7})), 0.2);
    // Under reduced motion the waving arm rests raised at -45 degrees.
    EXPECT_TRUE(near(picture.colorAt(along(Rig::centre, -45, 70)), kLace));
    rig.host->writePNG(firstrun_shots::path("mascot-wave-happy.png"));
}

TEST(MascotView, AHangingMascotSwingsAndSettlesStraight) {
    // Size 60 on a thread 66 points above the ring: the pivot is 96 points above the centre.
    platform::VirtualTime vt;
    ui::ViewHost host(Mascot(MascotPose::hang(66), 60, {0, 0}, false, false).offset(0, 90).frame(320, 320),
                      platform::Size{320, 320}, 2);
    const Point centre{160, 250};
    host.render();
    // Swung 9 degrees, the ring's centre sits 15 points left of where it settles.
    const Point probe{centre.x + 12, centre.y};
    EXPECT_GT(luminance(host.colorAt(probe)), 0.4);
    host.writePNG(firstrun_shots::path("mascot-hang-swung.png"));
    firstrun_shots::live(vt, host, 0.3);
    const double swinging = luminance(host.colorAt(probe));
    firstrun_shots::live(vt, host, 3);
    EXPECT_LT(luminance(host.colorAt(probe)), 0.15);
    EXPECT_NE(swinging, luminance(host.colorAt(probe)));
    EXPECT_FALSE(host.isRequestingFrames());
    // A thread straight up without an aglet.
    EXPECT_TRUE(near(host.colorAt({centre.x, centre.y - 60}), kLace));
    EXPECT_TRUE(near(host.colorAt({centre.x, centre.y - 93}), kLace));
    host.writePNG(firstrun_shots::path("mascot-hang-settled.png"));
}

}  // namespace
}  // namespace tolvin::mascot_view_test
