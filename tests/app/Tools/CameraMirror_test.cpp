// The camera mirror with GStreamer's test picture as its camera: it starts only for a click on an
// open island, once; closing stops it and drops the source; a refused camera shows as denied.
#include <gtest/gtest.h>

#include "app/Tools/CameraMirror.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/RunLoop.h"

namespace tolvin::camera_mirror_test {

const platform::CameraSource::Options bars{"videotestsrc pattern=smpte is-live=true"};

std::shared_ptr<CameraMirror> makeMirror(platform::CameraAuthorization answer = platform::CameraAuthorization::authorized) {
    auto mirror = CameraMirror::make();
    mirror->makeSource = [] { return std::make_unique<CameraMirrorSource>(bars); };
    mirror->authorization = [answer] { return answer; };
    return mirror;
}

bool waitFor(const std::function<bool()>& condition) { return platform::RunLoop::main().runUntil(condition, 10); }

TEST(CameraMirror, AClickOnAClosedIslandDoesNothing) {
    auto mirror = makeMirror();
    mirror->toggle();
    EXPECT_FALSE(mirror->policy.peek().requested);
    EXPECT_EQ(mirror->source(), nullptr);
    EXPECT_EQ(mirror->starts(), 0);
    // Opening alone starts nothing either.
    mirror->islandOpenChanged(true);
    EXPECT_EQ(mirror->source(), nullptr);
    // Nor does a click while the feature is off.
    mirror->enabled.set(false);
    mirror->toggle();
    EXPECT_EQ(mirror->source(), nullptr);
}

TEST(CameraMirror, RunsOnceWhileAskedAndStopsWithTheIsland) {
    auto mirror = makeMirror();
    mirror->islandOpenChanged(true);
    mirror->toggle();
    ASSERT_NE(mirror->source(), nullptr);
    EXPECT_EQ(mirror->policy.peek().access, MirrorPolicy::Access::allowed);
    EXPECT_EQ(mirror->starts(), 1);
    mirror->islandOpenChanged(true);  // the same state: nothing applies again
    EXPECT_EQ(mirror->starts(), 1);
    const auto ticks = mirror->frameTick.peek();
    ASSERT_TRUE(waitFor([&] { return mirror->source()->latestFrame() != nullptr && mirror->frameTick.peek() > ticks; }));
    const auto frame = mirror->source()->latestFrame();
    EXPECT_EQ(frame->width, 640);
    EXPECT_EQ(frame->height, 480);
    EXPECT_TRUE(mirror->source()->hasStarted());

    mirror->islandOpenChanged(false);
    EXPECT_EQ(mirror->source(), nullptr);
    EXPECT_EQ(mirror->stops(), 1);
    EXPECT_FALSE(mirror->policy.peek().requested);
    // Reopening shows the idle tile: no request, no camera.
    mirror->islandOpenChanged(true);
    EXPECT_EQ(mirror->source(), nullptr);
    EXPECT_EQ(mirror->starts(), 1);
    // A second click turns it off again.
    mirror->toggle();
    mirror->toggle();
    EXPECT_EQ(mirror->starts(), 2);
    EXPECT_EQ(mirror->stops(), 2);
    EXPECT_EQ(mirror->source(), nullptr);
}

TEST(CameraMirror, ARefusedCameraShowsTheNoticeAndNeverRuns) {
    auto mirror = makeMirror(platform::CameraAuthorization::denied);
    mirror->islandOpenChanged(true);
    mirror->toggle();
    EXPECT_TRUE(mirror->policy.peek().isVisible());
    EXPECT_EQ(mirror->policy.peek().access, MirrorPolicy::Access::denied);
    EXPECT_EQ(mirror->source(), nullptr);
    mirror->dismiss();
    EXPECT_FALSE(mirror->policy.peek().isVisible());
}

TEST(CameraSource, StopsDeliveringOnceStopped) {
    auto camera = platform::CameraSource::make(bars);
    int calls = 0;
    camera->onFrame = [&] { ++calls; };
    camera->start();
    ASSERT_TRUE(waitFor([&] { return calls >= 2; }));
    camera->stop();
    // Wait until the stop has run on the camera's queue (it drops the kept frame).
    ASSERT_TRUE(waitFor([&] { return !camera->hasStarted() && camera->latestFrame() == nullptr; }));
    // The pipeline is down (its streaming thread joined): a restart is needed for more frames.
    const auto delivered = camera->framesDelivered();
    EXPECT_FALSE(camera->isRunning());
    camera->start();
    ASSERT_TRUE(waitFor([&] { return camera->framesDelivered() > delivered; }));
    camera->stop();
}

// A device that will not open: the source still starts (nothing runs), says why and logs it once;
// stopping clears the problem.
TEST(CameraSource, ACameraThatWillNotOpenSaysWhyAndLogsIt) {
    platform::LogCapture capture;
    auto camera = platform::CameraSource::make({"v4l2src device=/dev/vantor-no-such-camera"});
    int changes = 0;
    camera->onStateChange = [&] { ++changes; };
    EXPECT_EQ(camera->problem(), platform::CameraProblem::none);
    camera->start();
    ASSERT_TRUE(waitFor([&] { return changes > 0 && camera->hasStarted(); }));
    EXPECT_EQ(camera->problem(), platform::CameraProblem::failed);
    EXPECT_TRUE(camera->isRunning());
    EXPECT_EQ(camera->latestFrame(), nullptr);
    const auto lines = capture.matching("vantor-no-such-camera");
    EXPECT_EQ(lines.size(), 1u);
    camera->stop();
    ASSERT_TRUE(waitFor([&] { return !camera->hasStarted(); }));
    EXPECT_EQ(camera->problem(), platform::CameraProblem::none);
}

}  // namespace tolvin::camera_mirror_test
