// Each injected fault, and each command buffer that cannot run as encoded, ends as documented.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "GPUTestSupport.h"
#include "support/GpuFaults.h"
#include "platform/gpu/Layer.h"


namespace gpu_test {
namespace {

// The fault is in force only while the scoped object lives, so later tests get their device again.
// It must win even when an earlier test has already had the system device made: both calls for
// that device give null, and so does make.
TEST(GPUFaults, NoDeviceGivesNoDeviceOnEveryCall) {
    gpu::Faults f;
    f.noDevice = true;
    gpu::ScopedFaults faults(f);
    EXPECT_EQ(gpu::Device::systemDefault(), nullptr);
    EXPECT_EQ(gpu::Device::systemDefault(), nullptr);
    EXPECT_EQ(gpu::Device::make(), nullptr);
}

// Two null pointers would also compare equal, so the device is asserted before the comparison.
// Comparing shared pointers checks for the same object, not for two devices that look alike.
TEST(GPUFaults, SystemDeviceIsMadeOnceAndKept) {
    auto a = gpu::Device::systemDefault();
    auto b = gpu::Device::systemDefault();
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
}

// Takes its device, queue and library from the GPUTest fixture and gives these tests a suite name
// of their own. The two tests above stay outside it because they ask for the device themselves.
class FaultTest : public GPUTest {};

TEST_F(FaultTest, MissingFunctionFailsThePipelineNotTheLibrary) {
    gpu::Faults f;
    // The fault acts on lookup by name, so the library itself stays usable and its other functions
    // are still found. An injected missing name and a name that really does not exist both come
    // back as null, which leaves callers one case to handle.
    f.missingFunctions = {"gpu_test_pattern_fragment"};
    gpu::ScopedFaults faults(f);
    EXPECT_EQ(library->makeFunction("gpu_test_pattern_fragment"), nullptr);
    EXPECT_TRUE(library->makeFunction("gpu_test_fullscreen_vertex"));
    EXPECT_EQ(library->makeFunction("no_such_function"), nullptr);
    gpu::RenderPipelineDescriptor d;
    d.vertexFunction = library->makeFunction("gpu_test_fullscreen_vertex");
    // The descriptor takes the null function without complaint. The failure comes out only when
    // the pipeline is made, as a null state and a text that says which stage is empty.
    d.fragmentFunction = library->makeFunction("gpu_test_pattern_fragment");
    d.colorPixelFormat = gpu::PixelFormat::bgra8Unorm;
    std::string error;
    EXPECT_EQ(device->makeRenderPipelineState(d, &error), nullptr);
    EXPECT_EQ(error, "the pipeline has no fragment function");
    EXPECT_EQ(device->makeComputePipelineState(nullptr, &error), nullptr);
}

TEST_F(FaultTest, WrongKindOfFunctionIsRefused) {
    gpu::RenderPipelineDescriptor d;
    // The same function is valid as the fragment stage, so only its use in the vertex slot can
    // cause the refusal. The error pointer is left out here, which the call allows.
    d.vertexFunction = library->makeFunction("gpu_test_pattern_fragment");
    d.fragmentFunction = library->makeFunction("gpu_test_pattern_fragment");
    d.colorPixelFormat = gpu::PixelFormat::rgba8Unorm;
    EXPECT_EQ(device->makeRenderPipelineState(d), nullptr);
    EXPECT_EQ(device->makeComputePipelineState(library->makeFunction("gpu_test_quad_vertex")), nullptr);
}

// Each block installs its own faults and drops them at its closing brace, so a count left over
// from one block cannot reach the next.
TEST_F(FaultTest, CommandBufferEncoderAndTextureFaultsCountDown) {
    {
        gpu::Faults f;
    // Each failed request uses up one of the count: with 2, the first two calls give null and the
    // third gives a command buffer.
    f.commandBufferFailures = 2;
    gpu::ScopedFaults faults(f);
        EXPECT_EQ(queue->makeCommandBuffer(), nullptr);
        EXPECT_EQ(queue->makeCommandBuffer(), nullptr);
        EXPECT_TRUE(queue->makeCommandBuffer());
    }
    {
        gpu::Faults f;
    // A negative count does not run out after one failure: the render, compute and blit requests
    // that follow all fail.
    f.encoderFailures = -1;
    gpu::ScopedFaults faults(f);
        auto cb = queue->makeCommandBuffer();
        EXPECT_EQ(cb->makeRenderCommandEncoder(clearPass(target(gpu::PixelFormat::rgba8Unorm, 4, 4))), nullptr);
        EXPECT_EQ(cb->makeComputeCommandEncoder(), nullptr);
        EXPECT_EQ(cb->makeBlitCommandEncoder(), nullptr);
        // A buffer whose encoders all failed still commits and completes, empty.
        EXPECT_EQ(run(cb), std::nullopt);
    }
    {
        gpu::Faults f;
    // The same descriptor is used twice. The first call takes the single fault and the second
    // succeeds, which shows the descriptor was not the reason for the null.
    f.textureAllocationFailures = 1;
    gpu::ScopedFaults faults(f);
        auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 4, 4);
        EXPECT_EQ(device->makeTexture(d), nullptr);
        EXPECT_TRUE(device->makeTexture(d));
    }
}

// Textures made together come out as one call each would make them: the injected fault and an
// invalid descriptor cost only their own entry, and every one made is cleared, the large ones
// (asked for in huge pages on a CPU device) and the mipmapped ones at every level, also where the
// memory of a painted texture just let go may be handed out again.
TEST_F(FaultTest, TexturesMadeTogetherAreClearedAndTakeFaultsOneByOne) {
    using gpu::TextureDescriptor;
    const auto large = TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, 1024, 1024);  // 8 MiB
    {
        // Painted in a non-zero colour and released at the end of this block, so that if its
        // memory is handed out again below, a skipped clear would show as colour. The pass draws
        // nothing; its load action does the painting.
        auto painted = target(gpu::PixelFormat::rgba16Float, 1024, 1024);
        ASSERT_EQ(run([&] {
                      auto cb = queue->makeCommandBuffer();
                      cb->makeRenderCommandEncoder(clearPass(painted, {1, 0.5, 0.25, 1}))->endEncoding();
                      return cb;
                  }()),
                  std::nullopt);
        // The last pixel of the last row shows that the paint reached the far corner. 0.5 is exact
        // in a half float, so the value survives the round trip unchanged.
        ASSERT_FLOAT_EQ(Pixels(*painted).at(1023, 1023).y, 0.5f);
    }
    auto mipmapped = TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 8, 8);
    // Four levels are the full chain for 8x8: 8, 4, 2 and 1 pixels wide.
    mipmapped.mipmapLevelCount = 4;
    auto depth = TextureDescriptor::texture2D(gpu::PixelFormat::depth32Float, 8, 8);
    depth.usage = gpu::TextureUsage::renderTarget;
    {
        gpu::Faults f;
        // One fault for five descriptors: entry 0 takes it, entry 1 fails for its zero width, and
        // entries 2 to 4 must be made.
        f.textureAllocationFailures = 1;
        gpu::ScopedFaults faults(f);
        auto made = device->makeTextures({large, TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 0, 4), large,
                                          mipmapped, depth});
        // The result has one entry for each descriptor, in the same order, with null where one
        // failed. This is asserted because the indexing below relies on it.
        ASSERT_EQ(made.size(), 5u);
        EXPECT_FALSE(made[0]) << "the injected fault";
        EXPECT_FALSE(made[1]) << "invalid, and no fault taken for it";
        ASSERT_TRUE(made[2] && made[3] && made[4]);
        const Pixels big(*made[2]);
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1023, 1023}, {517, 300}}) {
            // The comparison is exact, with no tolerance, so a tiny leftover value or a NaN fails
            // too.
            const float4 c = big.at(x, y);
            EXPECT_TRUE(c.x == 0 && c.y == 0 && c.z == 0 && c.w == 0) << x << ", " << y;
        }
        for (int level = 0; level < 4; ++level) {
            const auto bytes = made[3]->readLevel(level);
            EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) << level;
        }
        EXPECT_EQ(made[4]->pixelFormat(), gpu::PixelFormat::depth32Float);
    }
    // An empty request is valid and gives an empty list.
    EXPECT_EQ(device->makeTextures({}).size(), 0u);
}

// Targets asked without the clear are only put in their layout: the first pass that clears as it
// loads makes every pixel, the next loads what it left. Anything that is not a target, and depth,
// is zeroed whatever it asked, so nothing sampled can hold what memory held before.
TEST_F(FaultTest, TargetsDrawnWholeFirstSkipTheClearOthersStayZeroed) {
    using gpu::TextureDescriptor;
    auto drawn = TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, 640, 400);
    drawn.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
    // With this flag the contents are undefined until a pass writes every pixel, so the first pass
    // on such a target must clear or cover it whole. Loading it first would read whatever the
    // memory held.
    drawn.undefinedUntilDrawn = true;
    auto sampled = TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 64, 64);
    // The default usage does not include render target, so the flag has no effect here and the
    // texture must still come out zeroed.
    sampled.undefinedUntilDrawn = true;
    auto depth = TextureDescriptor::texture2D(gpu::PixelFormat::depth32Float, 8, 8);
    depth.usage = gpu::TextureUsage::renderTarget;
    depth.undefinedUntilDrawn = true;
    for (int round = 0; round < 2; ++round) {  // the second finds memory the first let go
        auto made = device->makeTextures({drawn, sampled, depth});
        ASSERT_EQ(made.size(), 3u);
        ASSERT_TRUE(made[0] && made[1] && made[2]);
        // Read before any pass is encoded, so zeros here can only come from the making of the
        // texture.
        const auto bytes = made[1]->readLevel(0);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) << round;
        ASSERT_EQ(run([&] {
                      auto cb = queue->makeCommandBuffer();
                      cb->makeRenderCommandEncoder(clearPass(made[0], {1, 0.5, 0.25, 1}))->endEncoding();
                      return cb;
                  }()),
                  std::nullopt);
        gpu::RenderPassDescriptor keep;
        keep.colorAttachment.texture = made[0];
        // This second pass loads and draws nothing, in a command buffer of its own, so the colour
        // must outlast both the end of the first buffer and the load.
        keep.colorAttachment.loadAction = gpu::LoadAction::load;
        ASSERT_EQ(run([&] {
                      auto cb = queue->makeCommandBuffer();
                      cb->makeRenderCommandEncoder(keep)->endEncoding();
                      return cb;
                  }()),
                  std::nullopt);
        const Pixels p(*made[0]);
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {639, 399}, {317, 200}}) {
            SCOPED_TRACE(testing::Message() << x << ", " << y << " round " << round);
            // The tolerance is 0 because 1, 0.5 and 0.25 are all exact in a 16-bit float.
            EXPECT_COLOR_NEAR(p.at(x, y), 1, 0.5, 0.25, 1, 0);
        }
    }
    // The single call must ignore the flag on a sampled texture just as the batch call does.
    auto one = device->makeTexture(sampled);
    ASSERT_TRUE(one);
    const auto bytes = one->readLevel(0);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

// No fault is installed here, so each null comes from the descriptor alone: a zero width, a width
// too large, no pixel format, and more levels than the size has.
TEST_F(FaultTest, InvalidTexturesAreRefusedWithoutAFault) {
    using gpu::TextureDescriptor;
    EXPECT_EQ(device->makeTexture(TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 0, 4)), nullptr);
    EXPECT_EQ(device->makeTexture(TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 16385, 4)), nullptr);
    EXPECT_EQ(device->makeTexture(TextureDescriptor::texture2D(gpu::PixelFormat::invalid, 4, 4)), nullptr);
    auto d = TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 4, 4);
    d.mipmapLevelCount = 4;  // 4x4 has three levels
    EXPECT_EQ(device->makeTexture(d), nullptr);
}

// None of these mistakes throws while encoding. The buffer keeps the error, still commits, and
// reports it on completion, with the passes encoded after the mistake left out.
TEST_F(FaultTest, BuffersThatCannotRunEndWithAnErrorAndSkipLaterPasses) {
    struct Case {
        const char* name;
        // Gets the open command buffer and its 8x8 target. It must end the encoder it makes,
        // because the loop then opens another and a buffer allows only one open at a time.
        std::function<void(gpu::CommandBuffer&, std::shared_ptr<gpu::Texture>)> encode;
        // Compared as a whole, so labels and format names in the text are part of what callers can
        // rely on.
        const char* message;
    };
    auto pattern = [&](gpu::PixelFormat f) { return renderPipeline("gpu_test_fullscreen_vertex", "gpu_test_pattern_fragment", f); };
    std::vector<Case> cases = {
        {"format mismatch",
         [&](gpu::CommandBuffer& cb, std::shared_ptr<gpu::Texture> t) {
             auto e = cb.makeRenderCommandEncoder(clearPass(t));
             e->setRenderPipelineState(pattern(gpu::PixelFormat::bgra8Unorm));
             e->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
             e->endEncoding();
         },
         "the pipeline 'gpu_test_pattern_fragment' draws bgra8Unorm into the rgba8Unorm target 'target'"},
        {"not a render target",
         [&](gpu::CommandBuffer& cb, std::shared_ptr<gpu::Texture>) {
             auto plain = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 4, 4));
             // The label is set because the message names the texture by it.
             plain->setLabel("plain");
             auto e = cb.makeRenderCommandEncoder(clearPass(plain));
             e->endEncoding();
         },
         "the texture 'plain' is not a render target"},
        {"no pipeline",
         [&](gpu::CommandBuffer& cb, std::shared_ptr<gpu::Texture> t) {
             auto e = cb.makeRenderCommandEncoder(clearPass(t));
             e->setLabel("Scene");
             e->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
             e->endEncoding();
         },
         "a draw in 'Scene' has no pipeline"},
        {"copy out of range",
         [&](gpu::CommandBuffer& cb, std::shared_ptr<gpu::Texture> t) {
             auto b = cb.makeBlitCommandEncoder();
             // The copy starts at 4 and is 8 wide, so it would end at 12 in a texture 8 wide. The
             // buffer is large enough, 8 rows of 32 bytes being 256 of its 1024, which leaves the
             // source range as the only mistake.
             b->copyFromTexture(t, 0, {4, 4, 0}, {8, 8, 1}, device->makeBuffer(1024), 0, 32);
             b->endEncoding();
         },
         "a copy of 'target' is out of range"},
        {"copy rows not in whole texels",
         [&](gpu::CommandBuffer& cb, std::shared_ptr<gpu::Texture> t) {
             auto b = cb.makeBlitCommandEncoder();
             // A texel of this format has 4 bytes, and 10 is not a multiple of 4. The rows are
             // long enough, since 2 texels need 8 bytes, and the region lies inside the texture,
             // so only the row length is wrong.
             b->copyFromTexture(t, 0, {0, 0, 0}, {2, 2, 1}, device->makeBuffer(1024), 0, 10);
             b->endEncoding();
         },
         "a copy of 'target' has rows or an offset not in whole texels"},
    };
    for (const Case& c : cases) {
        auto t = target(gpu::PixelFormat::rgba8Unorm, 8, 8);
        auto after = target(gpu::PixelFormat::rgba8Unorm, 8, 8, "after");
        auto cb = queue->makeCommandBuffer();
        bool handlerSawError = false;
        // Added before the commit. The handler writes to a local of this loop, which is sound
        // because run waits for the buffer and the flag is read only afterwards. The status must
        // already be error when the handler is called.
        cb->addCompletedHandler([&](gpu::CommandBuffer& done) {
            handlerSawError = done.status() == gpu::CommandBufferStatus::error;
        });
        c.encode(*cb, t);
        // Encoding after the mistake still gives a usable encoder. If this pass ran it would turn
        // the texture opaque white; the texture starts at zero, so an alpha of 0 shows that it was
        // skipped.
        auto e = cb->makeRenderCommandEncoder(clearPass(after, {1, 1, 1, 1}));
        e->endEncoding();
        auto error = run(cb);
        EXPECT_EQ(error.value_or("none"), c.message) << c.name;
        EXPECT_TRUE(handlerSawError) << c.name;
        EXPECT_EQ(after->readPixel(0, 0).w, 0.0f) << c.name << ": a pass after the failure ran";
    }
}

TEST_F(FaultTest, InjectedExecutionFailureDoesNotShowTheDrawable) {
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    layer->setDrawableSize(8, 8);
    int shown = 0;
    layer->setPresentationHandler([&](const gpu::PresentedFrame&) { ++shown; });
    gpu::Faults f;
    f.executionFailures = 1;
    gpu::ScopedFaults faults(f);
    auto drawable = layer->nextDrawable();
    ASSERT_TRUE(drawable);
    // Starts at -1 so that the 0 expected below proves the handler was called, with a time of zero
    // for a frame never shown.
    double presentedAt = -1;
    drawable->addPresentedHandler([&](gpu::Drawable& d) { presentedAt = d.presentedTime(); });
    auto cb = queue->makeCommandBuffer();
    cb->present(drawable);
    // The test lets go of its own reference, so the count of drawables in use at the end depends
    // only on the buffer and the layer giving theirs back.
    drawable.reset();
    EXPECT_EQ(run(cb).value_or(""), "the device reported an execution error");
    // Waits for pending presentations before the count is read, so a frame shown late would still
    // be caught.
    layer->waitForPresentations();
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(presentedAt, 0.0);
    EXPECT_EQ(layer->drawablesInUse(), 0);  // given back all the same
}

// Misuse of the encoding calls throws at the call itself, unlike work that cannot run, which is
// reported when the buffer completes.
TEST_F(FaultTest, EncodingMistakesAreProgrammingErrors) {
    auto cb = queue->makeCommandBuffer();
    auto e = cb->makeBlitCommandEncoder();
    EXPECT_THROW(cb->makeComputeCommandEncoder(), std::logic_error);  // one open at a time
    // The refused commit leaves the buffer as it was: once the encoder is ended, the same buffer
    // commits normally. A second commit after that throws again.
    EXPECT_THROW(cb->commit(), std::logic_error);
    e->endEncoding();
    cb->commit();
    EXPECT_THROW(cb->commit(), std::logic_error);
    cb->waitUntilCompleted();
    auto cb2 = queue->makeCommandBuffer();
    auto e2 = cb2->makeComputeCommandEncoder();
    // Buffer indices run from 0 to maxBuffers - 1, so this is the first one out of range.
    EXPECT_THROW(e2->setBytes("x", 1, gpu::shader::maxBuffers), std::out_of_range);
    e2->endEncoding();
}

}  // namespace
}  // namespace gpu_test

namespace gpu_test {
namespace {

TEST_F(FaultTest, PipelinesBuiltOffTheCallingThreadReportTheSameOutcome) {
    // The callbacks may run on another thread, so results travel through promises. The test blocks
    // on each future before it returns, which keeps the locals captured by reference alive until
    // the callbacks have used them.
    std::promise<std::pair<bool, std::string>> made, failed;
    gpu::RenderPipelineDescriptor d;
    d.label = "Flowing colours";
    d.vertexFunction = library->makeFunction("gpu_test_fullscreen_vertex");
    d.fragmentFunction = library->makeFunction("gpu_test_pattern_fragment");
    d.colorPixelFormat = gpu::PixelFormat::bgra8Unorm;
    device->makeRenderPipelineState(d, [&](std::shared_ptr<gpu::RenderPipelineState> p, std::string error) {
        // The pointer is tested before the label is read, so a failed build reports false instead
        // of dereferencing null.
        made.set_value({p && p->label() == "Flowing colours", error});
    });
    // A null function is reported through the callback like any other failure, with a null state
    // and a text.
    device->makeComputePipelineState(nullptr, [&](std::shared_ptr<gpu::ComputePipelineState> p, std::string error) {
        failed.set_value({p != nullptr, error});
    });
    EXPECT_EQ(made.get_future().get(), std::make_pair(true, std::string()));
    EXPECT_EQ(failed.get_future().get(), std::make_pair(false, std::string("the pipeline has no compute function")));

    // The warm-up draw's own target does not take a texture fault meant for the caller.
    gpu::Faults f;
    f.textureAllocationFailures = 1;
    gpu::ScopedFaults faults(f);
    std::promise<bool> warmed;
    device->makeRenderPipelineState(d, [&](std::shared_ptr<gpu::RenderPipelineState> p, std::string) {
        warmed.set_value(p != nullptr);
    });
    // Waiting here comes first for a reason: the build, warm-up included, must be over before the
    // next line asks for a texture. That request must then fail, which shows the single fault was
    // still unspent.
    EXPECT_TRUE(warmed.get_future().get());
    EXPECT_EQ(device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 4, 4)), nullptr);
}

}  // namespace
}  // namespace gpu_test
