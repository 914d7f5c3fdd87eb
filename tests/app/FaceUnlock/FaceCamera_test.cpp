/*
 * Tests FaceCamera, which analyses frames on a queue of its own, and the platform camera source
 * that supplies such frames. The first two tests give FaceCamera its detector and embedder through
 * loaders, and the second hands it frames directly, with no device. The last runs the source alone
 * on GStreamer test pipelines. Results arrive off the main thread, so promises carry them back to
 * the test.
 */
#include "app/FaceUnlock/FaceCamera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/camera/Camera.h"
#include "platform/runtime/DispatchQueue.h"

#include "platform/runtime/VirtualTime.h"

using namespace tolvin;

namespace {

// A face complete enough to reach the embedder: the eyes are 60 px apart and 6 / 15 = 0.4 open,
// and there are lips and a nose. The pixel positions suit the 320×240 frame used below.
struct OneFace final : FaceDetector {
    std::optional<std::vector<DetectedFace>> faces(const FaceImage&) override {
        DetectedFace f;
        f.box = platform::Rect(0.3, 0.3, 0.3, 0.4);
        f.leftEye = {{100, 200}, {105, 203}, {110, 203}, {115, 200}, {110, 197}, {105, 197}};
        f.rightEye = {{160, 200}, {165, 203}, {170, 203}, {175, 200}, {170, 197}, {165, 197}};
        f.outerLips = {{120, 120}, {150, 120}};
        f.nose = {{137, 160}};
        return std::vector<DetectedFace>{f};
    }
};

// 128 finite numbers, the length the analyzer accepts as an embedding.
struct Constant final : FaceEmbedder {
    std::optional<std::vector<float>> run(const FaceImage&) override { return std::vector<float>(128, 0.2f); }
};

}  // namespace

TEST(FaceCamera, WithoutAModelItDoesNotStartAndTriesAgain) {
    int loads = 0;
    FaceCamera::Loaders loaders;
    loaders.detector = [] { return std::make_shared<OneFace>(); };
    loaders.embedder = [&]() -> std::shared_ptr<FaceEmbedder> {
        ++loads;
        // Throws NotFound, which must not leave start().
        return FaceEmbedder::load();  // this build's: not found
    };
    auto camera = FaceCamera::make(loaders);
    EXPECT_FALSE(camera->start(nullptr, [](const FaceReading&, double) {}));
    EXPECT_FALSE(camera->start(nullptr, [](const FaceReading&, double) {}));
    // One load per start: a failure is not remembered, so a model installed later can still be
    // found.
    EXPECT_EQ(loads, 2);
}

TEST(FaceCamera, AnalysesOnItsQueueAndEmbedsAtMostEvery015Seconds) {
    platform::VirtualTime time;
    FaceCamera::Loaders loaders;
    loaders.detector = [] { return std::make_shared<OneFace>(); };
    loaders.embedder = [] { return std::make_shared<Constant>(); };
    auto camera = FaceCamera::make(loaders);

    // Points to the promise of the frame under way. It must be set before the frame is delivered,
    // as the callback uses it on another thread.
    std::promise<std::pair<FaceReading, bool>>* next = nullptr;
    const auto mainThread = std::this_thread::get_id();
    ASSERT_TRUE(camera->start(nullptr, [&](const FaceReading& r, double) {
        next->set_value({r, std::this_thread::get_id() != mainThread});
    }));
    auto frame = std::make_shared<platform::VideoFrame>();
    frame->width = 320, frame->height = 240, frame->stride = 320 * 4;
    frame->pixels.assign(320 * 240 * 4, 90);
    // Waits for the reading before it returns, so the clock stands still during the analysis and
    // the promise outlives its use.
    auto deliver = [&] {
        std::promise<std::pair<FaceReading, bool>> p;
        next = &p;
        camera->deliver(frame);
        return p.get_future().get();
    };
    std::vector<bool> embedded;
    // The frames fall at 0, 0.1, 0.16, 0.309 and 0.311 s. The gap counts from the last embedding,
    // not the last frame: 0.16 passes, 0.309 is only 0.149 later and does not, 0.311 is 0.151
    // later and does.
    for (double step : {0.0, 0.1, 0.06, 0.149, 0.002}) {
        time.clock().advance(step);
        auto [reading, offMain] = deliver();
        EXPECT_TRUE(offMain);
        EXPECT_EQ(reading.faceCount, 1);
        embedded.push_back(reading.embedding.has_value());
    }
    EXPECT_EQ(embedded, (std::vector<bool>{true, false, true, false, true}));
    // The callback refers to locals that are destroyed before the camera is.
    camera->stop();
    time.runPending();
}

// The camera is asked for 1280×720 first and hands frames to the queue given, never the main
// loop; a source that has only another size is scaled to the last size wanted.
TEST(FaceCamera, SourceTakesTheWantedSizeOnItsOwnQueue) {
    struct Case {
        const char* source;
        int width, height;
    };
    for (const Case& c : {Case{"videotestsrc is-live=true", 1280, 720},
                          Case{"videotestsrc is-live=true ! capsfilter caps=video/x-raw,width=320,height=240", 640, 480}}) {
        SCOPED_TRACE(c.source);
        platform::SerialQueue queue("test.camera.frames");
        platform::CameraSource::Options options{c.source};
        options.wantedSizes = {{1280, 720}, {640, 480}};
        options.frameQueue = &queue;
        auto source = platform::CameraSource::make(options);
        std::promise<std::pair<std::shared_ptr<const platform::VideoFrame>, bool>> first;
        std::atomic<bool> told{false};
        const auto mainThread = std::this_thread::get_id();
        source->onFrame = [&] {
            // onFrame runs for each frame, but a promise can be set only once; a second set_value
            // would throw.
            if (!told.exchange(true)) first.set_value({source->latestFrame(), std::this_thread::get_id() != mainThread});
        };
        source->start();
        auto arrived = first.get_future();
        // A limit, so that a pipeline without frames fails the test and does not hang it.
        ASSERT_EQ(arrived.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        auto [frame, offMain] = arrived.get();
        source->stop();
        EXPECT_TRUE(offMain);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, c.width);
        EXPECT_EQ(frame->height, c.height);
        EXPECT_EQ(frame->stride, c.width * 4);
        EXPECT_EQ(frame->pixels.size(), std::size_t(c.width) * c.height * 4);
        source.reset();
        // An empty job on the serial queue waits for those queued before it, which may still use
        // this pass's locals.
        queue.sync([] {});
    }
}
