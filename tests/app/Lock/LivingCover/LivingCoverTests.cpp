/*
 * Tests the way from cover art to GPU frames: `advance` takes the presenter's art into a colour
 * fade and moves the driver's clock, and `drawFrame` then lets the added views commit frames.
 * Three clocks are in play: the virtual one moves the presenter, `now` moves the fade, and GPU
 * work takes real time, awaited on the main loop. The pipeline is shared by all views and must be
 * ready before a frame can go out, so tests that count or compare frames build it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/Lock/LivingCover.h"
#include "app/Lock/LockArtCache.h"
#include "core/Lock/FlowGradient.h"
#include "platform/gpu/Device.h"
#include "support/GpuFaults.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "support/LockArtFixture.h"
#include "support/LockSeams.h"

namespace livingcovertests_test {

namespace gpu = platform::gpu;
using platform::Color;
using platform::Image;
using platform::ImageRef;
using tolvin::CoverPresenter;
using tolvin::LivingCoverDriver;
using tolvin::LivingCoverView;
using tolvin::LockArt;
using tolvin::LockArtCache;
namespace Pipeline = tolvin::LivingCoverPipeline;

namespace {

constexpr auto reading = testsupport::playingTrack;

class LivingCover : public ::testing::Test {
protected:
    // The device and library come out of the GPU setup, so it has to exist before they are copied.
    // The driver's lambdas read `now` and `reduce` at each call, which lets a test change them
    // midway.
    void SetUp() override {
        art.emplace();
        gpuSetup.emplace();
        device = gpuSetup->device;
        library = gpuSetup->library;
        driver = std::make_shared<LivingCoverDriver>(LivingCoverDriver::Environment{
            .mediaTime = [this] { return now; },
            .reduceMotion = [this] { return reduce; },
            .pulse = {},
        });
        // Completions arrive on the GPU's thread: wake the main loop so waits see them.
        driver->shared()->onCompleted = [] { platform::mainQueue().async([] {}); };
    }
    // Takes the setups down in the reverse order of SetUp.
    void TearDown() override {
        gpuSetup.reset();
        art.reset();
    }

    // The clock step gives the presenter time to process the image and put its art on show, so
    // callers can use `cover->art()` right away.
    void showCover(const ImageRef& image, const std::string& track) {
        cover->update(reading(track), image, track, false);
        time.advance(0.8);
    }
    void buildPipeline() {
        // The build finishes later, so wait for it. Otherwise an early `drawFrame` could find no
        // pipeline and commit nothing, and the counts would depend on timing.
        Pipeline::prewarm();
        ASSERT_TRUE(platform::RunLoop::main().runUntil([] { return Pipeline::ready() != nullptr; }, 60));
    }
    // At scale 1 points equal pixels, so a 64 x 40 view can be compared pixel by pixel with a 64 x
    // 40 picture. The empty task posted for each frame wakes the main loop for tests waiting on
    // the frame count.
    std::shared_ptr<LivingCoverView> view(platform::Size size, bool primary = false) {
        auto v = std::make_shared<LivingCoverView>(nullptr, device);
        v->setBackingScale(1);
        v->setFrameSize(size);
        v->setInWindow(true);
        v->primary = primary;
        v->driver = driver;
        v->surface()->setOnFrame([] { platform::mainQueue().async([] {}); });
        driver->add(v);
        return v;
    }
    void waitIdle() {
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return driver->inFlight() == 0; }, 30));
    }

    platform::VirtualTime time;
    std::optional<testsupport::SlowLockArt> art;
    std::optional<testsupport::LivingCoverOnTestGPU> gpuSetup;
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Library> library;
    std::shared_ptr<CoverPresenter> cover = CoverPresenter::make();
    std::shared_ptr<LivingCoverDriver> driver;
    // Media time for the fade. It stands still unless a test sets it, independently of `time`.
    double now = 100;
    bool reduce = false;
};

}  // namespace

TEST_F(LivingCover, FollowsArtAndCrossfadesOnTheMediaClock) {
    // Before any art: no colours, and the clock stays at 0 whatever the host passes.
    driver->advance(0.05, *cover);
    EXPECT_FALSE(driver->fade);
    EXPECT_EQ(driver->time, 0);

    showCover(Image::filled(64, 64, Color(0.9, 0.2, 0.1)), "A");
    ASSERT_TRUE(cover->art());
    driver->advance(0.05, *cover);
    ASSERT_TRUE(driver->fade);
    // The first colours show at full strength at once.
    EXPECT_EQ(driver->fade->colours(now), cover->art()->flow);
    // The call that first finds art also counts its own step; the call before it, without art, did
    // not.
    EXPECT_DOUBLE_EQ(driver->time, 0.05);

    // The same image again changes nothing.
    const auto before = *driver->fade;
    // A step of 0 keeps the clock out of it: the fade must be untouched, not restarted from the
    // same colours.
    driver->advance(0, *cover);
    EXPECT_EQ(*driver->fade, before);

    // A new cover crossfades over 1.5 s of media time from what shows now.
    showCover(Image::filled(64, 64, Color(0.1, 0.3, 0.9)), "B");
    const auto blue = cover->art()->flow;
    // Set before `advance`, because the fade takes its start from the media clock at the moment it
    // sees the new art. Halfway, at 200.75, the colours are still mixed; at 201.5 they equal the
    // new ones exactly.
    now = 200;
    driver->advance(0.016, *cover);
    EXPECT_EQ(driver->fade->start, 200);
    EXPECT_NE(driver->fade->colours(200.75), blue);
    EXPECT_EQ(driver->fade->colours(201.5), blue);

    // Steps that are not a positive finite number leave the clock alone.
    const double t = driver->time;
    // NaN or infinity added even once would stay in the clock for good.
    for (double dt : {0.0, -0.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        driver->advance(dt, *cover);
        EXPECT_EQ(driver->time, t) << dt;
    }
}

TEST_F(LivingCover, DrawableSizeHalvesLargeSurfaces) {
    struct Case {
        platform::Size points;
        double scale;
        std::pair<int, int> pixels;
    };
    // Points times scale gives the full size, and both sides are halved when that is large: 982 *
    // 2 = 1964 becomes 982 again. Each side is at least one pixel, and a NaN width does not spoil
    // the height, 100 * 2 = 200.
    const Case cases[] = {
        {{1512, 982}, 2, {1512, 982}},    // 3024 wide: a quarter of the pixels
        {{1000, 700}, 2, {2000, 1400}},
        {{1023, 700}, 2, {2046, 1400}},   // just under the line
        {{0, 0}, 2, {1, 1}},
        {{std::nan(""), 100}, 2, {1, 200}},
    };
    for (const auto& c : cases) {
        LivingCoverView v(nullptr, device);
        v.setBackingScale(c.scale);
        v.setFrameSize(c.points);
        EXPECT_EQ(v.layer()->drawableSize(), (std::pair<std::int32_t, std::int32_t>(c.pixels))) << c.points.width;
    }
}

TEST_F(LivingCover, FramesInFlightAndPrimarySkipping) {
    buildPipeline();
    showCover(Image::filled(64, 64, Color(0.2, 0.8, 0.4)), "A");
    auto primary = view({320, 200}, true);
    auto secondary = view({320, 200});
    auto hidden = view({320, 200});
    hidden->setInWindow(false);
    auto thin = view({1, 200});

    // The primary view is left to the lyrics scene; a view out of a window or a point thin draws nothing.
    driver->drawFrame(*cover, true);
    EXPECT_EQ(primary->framesCommitted(), 0);
    EXPECT_EQ(secondary->framesCommitted(), 1);
    // Counts cannot be negative, so a sum of 0 means that neither view drew.
    EXPECT_EQ(hidden->framesCommitted() + thin->framesCommitted(), 0);
    // The count must be back at 0 before it is set by hand below, or a late completion would
    // change the made-up value.
    waitIdle();

    // Three frames out (completions held back): no view asks for another.
    driver->shared()->inFlight = 3;
    driver->drawFrame(*cover, false);
    // Still the one frame from before: with three out, neither view adds another.
    EXPECT_EQ(primary->framesCommitted() + secondary->framesCommitted(), 1);
    // One completes: one more frame goes out, then the count is full again.
    driver->shared()->inFlight = 2;
    driver->drawFrame(*cover, false);
    // Both views could draw now, but the first one to do so brings the count back to three, which
    // stops the other.
    EXPECT_EQ(primary->framesCommitted() + secondary->framesCommitted(), 2);
    // Takes away the two made-up frames and leaves the real one to its own completion.
    // Subtracting, not assigning, stays right even if that completion has already arrived.
    driver->shared()->inFlight -= 2;
    waitIdle();

    // The GPU times of completed frames are kept.
    EXPECT_GE(driver->gpuTimes().added, 1u);
}

TEST_F(LivingCover, FailedBuildIsNeverRetried) {
    // A device without a library makes the build fail.
    tolvin::LockSeams::setLivingCoverGPU([this] { return tolvin::LivingCoverGPU{device, nullptr}; });
    showCover(Image::filled(64, 64, Color(0.2, 0.8, 0.4)), "A");
    auto v = view({320, 200});
    // Five frames ask for the pipeline, yet the build count must stay at 1: the failure is
    // remembered.
    for (int i = 0; i < 5; ++i) driver->drawFrame(*cover, false);
    EXPECT_TRUE(Pipeline::failed());
    EXPECT_EQ(tolvin::LockSeams::livingCoverBuilds(), 1);
    EXPECT_EQ(v->framesCommitted(), 0);
    // A library restored later changes nothing for this process.
    tolvin::LockSeams::setLivingCoverGPU([this] { return tolvin::LivingCoverGPU{device, library}; });
    driver->drawFrame(*cover, false);
    EXPECT_EQ(tolvin::LockSeams::livingCoverBuilds(), 1);
    EXPECT_FALSE(Pipeline::ready());
}

// Here the library loads but lacks its vertex function. The outcome must match a missing library:
// one attempt, no frames, and no second build on the next draw.
TEST_F(LivingCover, LibraryWithoutTheFunctionsDrawsNothing) {
    gpu::Faults f;
    f.missingFunctions = {"living_cover_vertex"};
    gpu::ScopedFaults faults(f);
    showCover(Image::filled(64, 64, Color(0.2, 0.8, 0.4)), "A");
    auto v = view({320, 200});
    driver->drawFrame(*cover, false);
    driver->drawFrame(*cover, false);
    EXPECT_TRUE(Pipeline::failed());
    EXPECT_EQ(tolvin::LockSeams::livingCoverBuilds(), 1);
    EXPECT_EQ(v->framesCommitted(), 0);
}

TEST_F(LivingCover, ReduceMotionStandsStill) {
    buildPipeline();
    showCover(Image::filled(64, 64, Color(0.9, 0.5, 0.1)), "A");
    reduce = true;
    auto v = view({64, 40});
    platform::ui::ViewHost host([v] { return v->view(); }, {64, 40}, 1);
    std::vector<std::vector<Color>> frames;
    // The first step of 0 picks up the colours and draws at time 0; the next two bring the clock
    // to 0.2. `now` does not move, so a difference between the pictures could only come from
    // motion.
    for (double dt : {0.0, 0.1, 0.1}) {
        driver->advance(dt, *cover);
        // Read before drawing, so the wait below ends with this frame and not with an earlier one.
        const auto seen = v->surface()->frameCount();
        driver->drawFrame(*cover, false);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return v->surface()->frameCount() > seen; }, 30));
        waitIdle();
        std::vector<Color> picture;
        for (double x : {4.0, 20.0, 40.0, 60.0})
            for (double y : {4.0, 20.0, 36.0}) picture.push_back(host.colorAt({x, y}));
        frames.push_back(picture);
    }
    EXPECT_GT(driver->time, 0.15);  // the clock ran, the picture did not
    EXPECT_EQ(frames[0], frames[1]);
    EXPECT_EQ(frames[1], frames[2]);

    // What the view shows agrees with the processor's picture of the same frame and colours.
    const auto cpu = tolvin::FlowGradient::image(driver->fade->colours(now), 64, 40,
                                                 tolvin::FlowGradient::frame(driver->time, true));
    // Follows the order in which the samples were taken, x outside and y inside: x = 20, y = 4 is
    // entry 3.
    std::size_t i = 0;
    for (int x : {4, 20, 40, 60})
        for (int y : {4, 20, 36}) {
            // Rows are 64 pixels of four bytes: x = 20, y = 4 starts at (4 * 64 + 20) * 4 = 1104.
            const std::uint8_t* px = &cpu[(std::size_t(y) * 64 + x) * 4];
            EXPECT_NEAR(frames[2][i].r, px[0] / 255.0, 0.03) << x << "," << y;
            EXPECT_NEAR(frames[2][i].g, px[1] / 255.0, 0.03) << x << "," << y;
            EXPECT_NEAR(frames[2][i].b, px[2] / 255.0, 0.03) << x << "," << y;
            ++i;
        }
}

TEST(LivingCoverTimes, RingStaysAtTheLast240) {
    LivingCoverDriver::GPUTimes times;
    // The values run through 0 to 6, so any full cycle averages 3 and the largest is 6, whichever
    // stretch is kept.
    for (int i = 1; i <= 100000; ++i) times.add(double(i % 7));
    // If this entered the sum, the mean would be NaN and both comparisons at the end would fail.
    times.add(std::numeric_limits<double>::quiet_NaN());
    times.add(-3);  // counts as 0: not a measure
    EXPECT_LE(times.count(), LivingCoverDriver::GPUTimes::capacity);
    // Bounds the memory as well as the count: 100000 additions must not make the storage grow.
    EXPECT_LE(times.frames.gpu.capacity(), 2 * LivingCoverDriver::GPUTimes::capacity);
    EXPECT_EQ(times.maximum(), 6);
    EXPECT_GT(times.mean(), 2.5);
    EXPECT_LT(times.mean(), 4.5);
}

}  // namespace livingcovertests_test
