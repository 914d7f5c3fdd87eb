// The side volume level's shader pass on the device (lavapipe in CI) against a per-pixel
// reference computed here, its record, the shared pipeline's failure paths and the frame costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "app/Island/SideVolumePass.h"
#include "app/Rendering/ShaderLibrary.h"
#include "support/GpuFaults.h"
#include "support/TempDir.h"

namespace sidevolumepass_test {

namespace gpu = platform::gpu;
namespace sh = tolvin::shaders;
using tolvin::SideVolumeMotion;
using tolvin::SideVolumePipeline;
using tolvin::SideVolumeStats;

namespace {

// The reference picture: what the fragment function must paint, in double precision,
// premultiplied RGBA in 0...1 for the pixel whose centre is (x + 0.5, y + 0.5), row 0 on top.
std::array<double, 4> reference(const sh::SideVolumeUniforms& u, int x, int y) {
    // A side of 0 counts as 1, so the divisions below stay defined.
    const double w = std::max<double>(u.size.x, 1), h = std::max<double>(u.size.y, 1);
    const double across = (x + 0.5) / w;
    // Heights run upwards while rows run downwards. In a picture 96 high, row 0 has its centre at
    // 95.5 / 96, close to 1.
    const double up = (h - (y + 0.5)) / h;
    // One full sine turn across the width, moved along by the phase. A reduceMotion of 1
    // multiplies it away whatever the ripple is.
    const double wave = (1.0 - u.reduceMotion) * u.ripple * sh::sideVolumeWave * std::sin(u.phase + 6.2831853 * across);
    // The signed distance in pixels from the pixel's centre to the level, positive below it.
    const double edge = (u.shown + wave - up) * h;
    // Turns that distance into coverage over one pixel: a centre exactly on the edge is half
    // filled, and half a pixel further it is full or empty.
    const double fill = std::clamp(edge + 0.5, 0.0, 1.0);
    // Fades exponentially on both sides of the edge. The width is given in points, so it is
    // multiplied by the scale, which counts as at least 0.5 to keep the divisor above 0.
    const double halo =
        u.glow * sh::sideVolumeGlowAlpha * std::exp(-std::abs(edge) / (sh::sideVolumeGlowPoints * std::max<double>(u.scale, 0.5)));
    // The halo counts only where the fill leaves room, so inside the level it adds nothing to the
    // fill's own opacity.
    const double alpha = std::clamp(fill * sh::sideVolumeFillAlpha + (1.0 - fill) * halo, 0.0, 1.0);
    const double white = sh::sideVolumeGlowWhite * u.glow;
    // The glow mixes the tint towards white before the colour is multiplied by alpha, as the
    // target holds premultiplied values.
    return {(u.tint.x + (1 - u.tint.x) * white) * alpha, (u.tint.y + (1 - u.tint.y) * white) * alpha,
            (u.tint.z + (1 - u.tint.z) * white) * alpha, alpha};
}

// Eight-bit rounding plus single-precision sin and exp on the device.
constexpr int kTolerance = 2;  // of 255, per channel

// Builds its own pipeline for each test instead of using the shared one, so the reset and failure
// state of the shared pipeline does not reach these pictures.
class SideVolumePass : public ::testing::Test {
protected:
    void SetUp() override {
        device = gpu::Device::make();
        ASSERT_TRUE(device);
        std::string error;
        library = device->makeLibrary(VANTOR_SHADER_LIBRARY, &error);
        ASSERT_TRUE(library) << error;
        auto made = SideVolumePipeline::make(*device, *library);
        ASSERT_TRUE(made);
        pipeline = *made;
    }

    // The pass drawn into a fresh BGRA target, read back.
    std::vector<std::uint8_t> render(const sh::SideVolumeUniforms& u, int w, int h) {
        // The texture is drawn into and then read back, and it starts fresh on every call so that
        // no earlier picture shows through.
        auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, w, h);
        d.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
        auto target = device->makeTexture(d);
        auto cb = pipeline.queue->makeCommandBuffer();
        // Expectations rather than assertions, because a fatal assertion cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(pipeline.encode(*cb, target, u));
        cb->commit();
        // The pixels may be read only once the device has finished with the target.
        cb->waitUntilCompleted();
        EXPECT_FALSE(cb->error()) << *cb->error();
        return target->readLevel(0);
    }

    // Members are destroyed in reverse order, so the pipeline goes before the library and the
    // library before the device.
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Library> library;
    SideVolumePipeline pipeline;
};

}  // namespace

TEST_F(SideVolumePass, AgreesWithTheReferencePicture) {
    struct Case {
        const char* name;
        double shown, glow, velocity, phase;
        bool reduceMotion;
        std::array<float, 3> tint;
    };
    // Each case brings in one more term of the reference. A velocity of 3 gives a full ripple of
    // 1, and the last two cases differ in reduced motion alone. At -0.02 the level lies about two
    // pixels below the bottom of the 96 rows, so nothing is filled.
    const Case cases[] = {
        {"empty", 0, 0, 0, 0, false, {1, 1, 1}},
        {"half, white", 0.5, 0, 0, 0, false, {1, 1, 1}},
        {"full, tinted", 1, 0, 0, 0, false, {0.9f, 0.3f, 0.1f}},
        {"overshoot below", -0.02, 0, 0, 0, false, {1, 1, 1}},
        {"glowing", 0.4, 1, 0, 0, false, {0.2f, 0.6f, 1}},
        {"rippling", 0.6, 0.5, 3, 1.3, false, {0.5f, 1, 0.5f}},
        {"ripple held by reduced motion", 0.6, 0.5, 3, 1.3, true, {0.5f, 1, 0.5f}},
    };
    const int w = 16, h = 96;  // an 8 x 48 point bar at scale 2
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields are set directly, without stepping the spring, so values such as a level
        // below 0 can be drawn as they are.
        SideVolumeMotion m(0.5);
        m.shown = c.shown;
        m.glow = c.glow;
        m.velocity = c.velocity;
        const auto u = tolvin::sideVolumeUniforms(m, c.tint, w, h, c.phase, c.reduceMotion, 2);
        const auto bgra = render(u, w, h);
        // The indexing below relies on rows without padding: 16 * 96 * 4 = 6144 bytes.
        ASSERT_EQ(bgra.size(), std::size_t(w * h * 4));
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto want = reference(u, x, y);
                const std::uint8_t* p = &bgra[std::size_t(y * w + x) * 4];
                // The target stores blue first, so the channels are put into the order of the
                // reference.
                const int got[4] = {p[2], p[1], p[0], p[3]};
                // Keeps the largest difference of the whole picture, so a bad case fails once and
                // not once per pixel.
                for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(got[k] - int(std::lround(want[k] * 255))));
            }
        EXPECT_LE(worst, kTolerance);
    }
}

// With a level of 0.25 in 40 rows, row 36 has its centre at height 0.0875, which is 6.5 pixels
// below the level and fully filled: 0.92 * 255 = 234.6, rounded to 235. Row 2 lies 27.5 pixels
// above the level and stays at 0 because there is no glow.
TEST_F(SideVolumePass, FillsUpToTheLevelAndLeavesTheRestTransparent) {
    SideVolumeMotion m(0.25);
    const auto u = tolvin::sideVolumeUniforms(m, {1, 0, 0}, 8, 40, 0, false, 2);
    const auto bgra = render(u, 8, 40);
    auto at = [&](int x, int y) { return &bgra[std::size_t(y * 8 + x) * 4]; };
    EXPECT_EQ(at(4, 2)[3], 0);   // top: above the level
    EXPECT_EQ(at(4, 36)[3], 235);  // bottom quarter: filled at 0.92
    EXPECT_EQ(at(4, 36)[2], 235);  // red, premultiplied
    EXPECT_EQ(at(4, 36)[1], 0);
}

TEST(SideVolumeRecord, IsBuiltFromTheMotionAndNeverCarriesNonFiniteValues) {
    SideVolumeMotion m(0.5);
    m.velocity = -1.5;
    m.glow = 0.25;
    auto u = tolvin::sideVolumeUniforms(m, {0.1f, 0.2f, 0.3f}, 20, 120, 2.5, true, 2);
    EXPECT_FLOAT_EQ(u.tint.x, 0.1f);
    EXPECT_FLOAT_EQ(u.tint.w, 1);
    EXPECT_FLOAT_EQ(u.size.x, 20);
    EXPECT_FLOAT_EQ(u.size.y, 120);
    EXPECT_FLOAT_EQ(u.shown, 0.5f);
    EXPECT_FLOAT_EQ(u.glow, 0.25f);
    EXPECT_FLOAT_EQ(u.ripple, 0.5f);  // |velocity| / 3
    EXPECT_FLOAT_EQ(u.phase, 2.5f);
    EXPECT_FLOAT_EQ(u.reduceMotion, 1);
    EXPECT_FLOAT_EQ(u.scale, 2);

    const double nan = std::nan("");
    m.velocity = nan;
    m.shown = nan;
    m.glow = INFINITY;
    // Spoils nearly every input at once. Readable values out of range are clamped, so a tint of 2
    // becomes 1, -1 becomes 0 and a width of -3 becomes 0.
    u = tolvin::sideVolumeUniforms(m, {float(nan), 2, -1}, -3, 10, INFINITY, false, nan);
    for (float f : {u.tint.x, u.tint.y, u.tint.z, u.size.x, u.shown, u.glow, u.ripple, u.phase, u.scale})
        EXPECT_TRUE(std::isfinite(f));
    EXPECT_FLOAT_EQ(u.tint.x, 1);  // a colour that cannot be read is white
    EXPECT_FLOAT_EQ(u.tint.y, 1);
    EXPECT_FLOAT_EQ(u.tint.z, 0);
    EXPECT_FLOAT_EQ(u.size.x, 0);
    // A velocity of NaN counts as no movement.
    EXPECT_FLOAT_EQ(u.ripple, 0);
}

TEST_F(SideVolumePass, AFrameOnALayerIsCountedWithItsCosts) {
    // A local object rather than the shared statistics, so the exact counts below include these
    // draws alone.
    SideVolumeStats stats;
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    layer->setMaximumDrawableCount(3);
    const auto u = tolvin::sideVolumeUniforms(SideVolumeMotion(0.7), {1, 1, 1}, 8, 40, 0, false, 2);

    // No drawable size yet: nothing is drawn or counted.
    EXPECT_FALSE(pipeline.draw(*layer, u, stats));
    EXPECT_EQ(stats.frames, 0);
    EXPECT_TRUE(stats.costs().cpu.empty());

    layer->setDrawableSize(8, 40);
    for (int i = 0; i < 3; ++i) {
        auto cb = pipeline.draw(*layer, u, stats);
        ASSERT_TRUE(cb);
        // Each frame is finished before the next begins, so all three GPU times have been measured
        // when the costs are read.
        cb->waitUntilCompleted();
    }
    layer->waitForPresentations();
    EXPECT_EQ(stats.frames, 3);
    const auto costs = stats.costs();
    EXPECT_EQ(costs.cpu.size(), 3u);
    ASSERT_EQ(costs.gpu.size(), 3u);
    for (double g : costs.gpu) EXPECT_GT(g, 0);

    // A command buffer that fails on the device records no GPU time.
    {
        gpu::Faults f;
        // The failure happens after the commit, so draw() still returns a buffer and the frame is
        // counted. Only the GPU time is missing: 4 frames, 3 times.
        f.executionFailures = 1;
        gpu::ScopedFaults faults(f);
        auto cb = pipeline.draw(*layer, u, stats);
        ASSERT_TRUE(cb);
        cb->waitUntilCompleted();
    }
    EXPECT_EQ(stats.frames, 4);
    EXPECT_EQ(stats.costs().gpu.size(), 3u);

    // Without a command buffer nothing is drawn.
    {
        gpu::Faults f;
        // Here draw() fails before there is anything to commit, so neither a buffer nor a counted
        // frame comes out of it.
        f.commandBufferFailures = 1;
        gpu::ScopedFaults faults(f);
        EXPECT_FALSE(pipeline.draw(*layer, u, stats));
    }
    EXPECT_EQ(stats.frames, 4);
}

// Breaks one requirement of the pipeline at a time, then checks how a working one is shared and
// let go.
TEST(SideVolumeSharedPipeline, IsAbsentForTheRunWithoutTheDeviceOrTheFunctions) {
    struct Case {
        const char* name;
        gpu::Faults faults;
        bool library;
    };
    testsupport::TempDir empty;
    const auto bundled = std::filesystem::path(VANTOR_SHADER_LIBRARY).parent_path();
    gpu::Faults noDevice, noVertex, noFragment;
    noDevice.noDevice = true;
    noVertex.missingFunctions = {"side_volume_vertex"};
    noFragment.missingFunctions = {"side_volume_fragment"};
    const Case cases[] = {
        {"no device", noDevice, true},
        {"no vertex function", noVertex, true},
        {"no fragment function", noFragment, true},
        {"no shader library", gpu::Faults(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tolvin::ShaderLibrary::testing::reset();
        tolvin::ShaderLibrary::testing::setResourcesDirectory(c.library ? bundled : empty.path());
        tolvin::SideVolumePipelineTesting::reset();
        {
            // The fault ends with this block and the directory is put right after it, so a second
            // failure can come only from the remembered outcome.
            gpu::ScopedFaults faults(c.faults);
            EXPECT_FALSE(SideVolumePipeline::shared());
        }
        // Built once: what failed stays failed for the rest of the run.
        tolvin::ShaderLibrary::testing::setResourcesDirectory(bundled);
        EXPECT_FALSE(SideVolumePipeline::shared());
    }
    // Clears the failure remembered from the last case; otherwise the working lookup below would
    // find nothing.
    tolvin::ShaderLibrary::testing::reset();
    tolvin::ShaderLibrary::testing::setResourcesDirectory(bundled);
    tolvin::SideVolumePipelineTesting::reset();
    auto shared = SideVolumePipeline::shared();
    ASSERT_TRUE(shared);
    EXPECT_EQ(SideVolumePipeline::shared(), shared);
    EXPECT_EQ(SideVolumePipeline::shared()->state, shared->state);
    // Shared while held only: let go, the next use builds it again.
    std::weak_ptr<const SideVolumePipeline> was = shared;
    // This was the last strong pointer, so the weak one has to expire. A cache that owned the
    // pipeline would keep it alive here.
    shared.reset();
    EXPECT_TRUE(was.expired());
    EXPECT_TRUE(SideVolumePipeline::shared());
    tolvin::SideVolumePipelineTesting::reset();
    tolvin::ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
    tolvin::ShaderLibrary::testing::reset();
}

// One thread adds GPU times while the other adds CPU times and reads both, so a missing lock would
// tend to show as lost samples or a crash.
TEST(SideVolumeStatsLock, KeepsEverySampleWhileTwoThreadsWrite) {
    SideVolumeStats stats;
    std::thread completions([&] {
        for (int i = 0; i < 400; ++i) stats.addGPU(0.001);
    });
    for (int i = 0; i < 400; ++i) {
        stats.addCPU(0.002);
        (void)stats.costs();
    }
    // Joined before the final counts are read, since samples could still arrive until then.
    completions.join();
    const auto costs = stats.costs();
    EXPECT_EQ(costs.gpu.size(), 400u);
    EXPECT_EQ(costs.cpu.size(), 400u);
    // Brings the GPU times to 400 + 300 = 700 samples, more than are kept. The newest has to be
    // among those that remain.
    for (int i = 0; i < 300; ++i) stats.addGPU(0.003);
    EXPECT_EQ(stats.costs().gpu.size(), SideVolumeStats::capacity);  // the oldest went
    EXPECT_DOUBLE_EQ(stats.costs().gpu.back(), 0.003);
    stats.reset();
    EXPECT_TRUE(stats.costs().gpu.empty());
}

}  // namespace sidevolumepass_test
