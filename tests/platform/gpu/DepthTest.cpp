// Depth attachments: nearer fragments win whatever the draw order, the depth is cleared per
// pass, and passes whose depth does not fit their pipelines or targets fail with a reason.
// Culling, which hides the far side of solids as the depth test would, is here too.
#include <gtest/gtest.h>

#include "GPUTestSupport.h"
#include "LocalKernels.h"

namespace gpu_test::depth_test {

// Fixture whose helpers make the two halves of a depth setup: pipeline() fixes the depth format a
// pipeline is built for, and depthTarget() makes the texture a pass attaches. A draw needs the two
// to agree, which the mismatch test breaks on purpose. cover() supplies geometry that touches
// every pixel, so one pixel read in the middle tells which draw won.
class DepthTest : public GPUTest {
protected:
    // Passing invalid as the depth format gives a pipeline for passes with no depth attachment.
    // Nothing about the comparison is set here, so nearer-wins is what a pipeline with a depth
    // format does by itself. A failure is recorded but does not stop the caller, which gets null.
    std::shared_ptr<gpu::RenderPipelineState> pipeline(gpu::PixelFormat depth, gpu::CullMode cull = gpu::CullMode::none) {
        auto lib = localLibrary(*device);
        gpu::RenderPipelineDescriptor d;
        d.label = "depth";
        d.vertexFunction = lib->makeFunction("local_buffer_vertex");
        d.fragmentFunction = lib->makeFunction("local_color_fragment");
        d.colorPixelFormat = gpu::PixelFormat::rgba8Unorm;
        d.depthPixelFormat = depth;
        d.cullMode = cull;
        std::string error;
        auto p = device->makeRenderPipelineState(d, &error);
        EXPECT_TRUE(p) << error;
        return p;
    }

    std::shared_ptr<gpu::Texture> depthTarget(int w, int h) {
        auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::depth32Float, w, h);
        d.usage = gpu::TextureUsage::renderTarget;
        d.storageMode = gpu::StorageMode::privateStorage;
        auto t = device->makeTexture(d);
        EXPECT_TRUE(t);
        // EXPECT_TRUE does not leave the function, so a null texture still reaches this line.
        if (t) t->setLabel("depth");
        return t;
    }

    // A full-target triangle at depth z in one colour.
    static std::vector<LocalVertex> cover(float z, float4 colour) {
        // The corners reach past the clip square: the long edge runs from (3, -1) to (-1, 3),
        // along x + y = 2, and meets the square only at its corner (1, 1). One triangle so covers
        // all of it with no inner edge. With w at 1 the division leaves z as it is. The order is
        // counter-clockwise with y up, which the culling test relies on.
        return {{{-1, -1, z, 1}, colour}, {{3, -1, z, 1}, colour}, {{-1, 3, z, 1}, colour}};
    }
};

TEST_F(DepthTest, NearerFragmentsWinWhateverTheOrder) {
    const float4 red{1, 0, 0, 1}, green{0, 1, 0, 1};
    const auto p = pipeline(gpu::PixelFormat::depth32Float);
    const auto colour = target(gpu::PixelFormat::rgba8Unorm, 8, 8);
    const auto depth = depthTarget(8, 8);
    // Near then far, then far then near: green (z 0.2) wins both; a second pass clears the
    // depth again, so its far red is drawn.
    const std::tuple<float, float4, float, float4, float4> cases[] = {
        {0.2f, green, 0.8f, red, green},
        {0.8f, red, 0.2f, green, green},
        {0.8f, red, 0.9f, green, red},
    };
    for (const auto& [z1, c1, z2, c2, expected] : cases) {
        auto pass = clearPass(colour);
        // The cases share one depth texture. The second leaves 0.2 in it, so without a clear the
        // third's red at 0.8 and green at 0.9 would both be rejected and the pixel would keep the
        // clear colour.
        pass.depthAttachment.texture = depth;
        auto cb = queue->makeCommandBuffer();
        auto enc = cb->makeRenderCommandEncoder(pass);
        enc->setRenderPipelineState(p);
        const auto first = cover(z1, c1), second = cover(z2, c2);
        enc->setVertexBytes(first.data(), first.size() * sizeof(LocalVertex), 0);
        enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        // Both draws use slot 0 in one encoder, so the first must keep the vertices it was given.
        // If these replaced them, the first case would draw red twice and fail.
        enc->setVertexBytes(second.data(), second.size() * sizeof(LocalVertex), 0);
        enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        enc->endEncoding();
        ASSERT_EQ(run(cb), std::nullopt);
        EXPECT_COLOR_NEAR(colour->readPixel(4, 4), expected.x, expected.y, expected.z, expected.w, 1e-6);
    }
}

// A triangle faces the viewer when it runs counter-clockwise on the target with y up: culling the
// back drops it wound the other way, and only then.
TEST_F(DepthTest, CullingTheBackDropsTrianglesRunningClockwise) {
    const float4 green{0, 1, 0, 1};
    const auto counterClockwise = cover(0.5f, green);
    // Swapping the last two corners reverses the winding but covers the same pixels, so a missing
    // picture can only come from culling.
    const std::vector<LocalVertex> clockwise{counterClockwise[0], counterClockwise[2], counterClockwise[1]};
    struct Case {
        gpu::CullMode mode;
        bool clockwise, drawn;
    };
    const Case cases[] = {
        {gpu::CullMode::none, false, true},
        {gpu::CullMode::none, true, true},
        {gpu::CullMode::back, false, true},
        {gpu::CullMode::back, true, false},
    };
    const auto colour = target(gpu::PixelFormat::rgba8Unorm, 8, 8);
    for (const auto& c : cases) {
        // No depth format, so the pass needs no depth texture and the depth test plays no part in
        // the result.
        const auto p = pipeline(gpu::PixelFormat::invalid, c.mode);
        ASSERT_TRUE(p);
        auto cb = queue->makeCommandBuffer();
        auto enc = cb->makeRenderCommandEncoder(clearPass(colour));
        enc->setRenderPipelineState(p);
        const auto& vertices = c.clockwise ? clockwise : counterClockwise;
        enc->setVertexBytes(vertices.data(), vertices.size() * sizeof(LocalVertex), 0);
        enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        enc->endEncoding();
        ASSERT_EQ(run(cb), std::nullopt);
        SCOPED_TRACE(::testing::Message() << "cull " << int(c.mode) << " clockwise " << c.clockwise);
        // A culled triangle leaves the cleared pixel, zero in all four channels; a drawn one gives
        // opaque green.
        EXPECT_COLOR_NEAR(colour->readPixel(4, 4), 0, c.drawn ? 1 : 0, 0, c.drawn ? 1 : 0, 1e-6);
    }
}

// Every case encodes the same draw and differs only in its pipeline and attachments. The encoder
// calls report nothing here: a mismatch comes out as the error of the finished command buffer. The
// first two rows are the matching pairs that must run.
TEST_F(DepthTest, MismatchedDepthFailsWithAReason) {
    const auto withDepth = pipeline(gpu::PixelFormat::depth32Float);
    const auto without = pipeline(gpu::PixelFormat::invalid);
    const auto colour = target(gpu::PixelFormat::rgba8Unorm, 8, 8);
    const auto colourDepth = depthTarget(8, 8);
    struct Case {
        const char* name;
        std::shared_ptr<gpu::RenderPipelineState> pipeline;
        // Shared ownership keeps the textures made inside the table alive until the loop has used
        // them.
        std::shared_ptr<gpu::Texture> target, depth;
        const char* error;  // null: runs
    };
    const Case cases[] = {
        {"depth pipeline, depth pass", withDepth, colour, colourDepth, nullptr},
        {"plain pipeline, plain pass", without, colour, nullptr, nullptr},
        {"depth pipeline, no depth", withDepth, colour, nullptr, "expects depth depth32Float in a pass with depth invalid"},
        {"plain pipeline, depth pass", without, colour, colourDepth, "expects depth invalid in a pass with depth depth32Float"},
        {"depth of another size", withDepth, colour, depthTarget(9, 8), "differs in size"},
        {"colour as depth", withDepth, colour, target(gpu::PixelFormat::rgba8Unorm, 8, 8, "colour"), "not a depth render target"},
        {"depth as colour", without, colourDepth, nullptr, "depth texture as its colour attachment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pass = clearPass(c.target);
        // A null texture here means a pass without depth.
        pass.depthAttachment.texture = c.depth;
        auto cb = queue->makeCommandBuffer();
        auto enc = cb->makeRenderCommandEncoder(pass);
        enc->setRenderPipelineState(c.pipeline);
        const auto v = cover(0.5f, {1, 1, 1, 1});
        enc->setVertexBytes(v.data(), v.size() * sizeof(LocalVertex), 0);
        enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        enc->endEncoding();
        const auto error = run(cb);
        if (!c.error) {
            EXPECT_EQ(error, std::nullopt);
        } else {
            // Stops before the error is dereferenced below. Only a part of the message is
            // compared, so the wording around it may change.
            ASSERT_TRUE(error);
            EXPECT_NE(error->find(c.error), std::string::npos) << *error;
        }
    }
}

TEST_F(DepthTest, DepthTexturesAreOnlyDrawnInto) {
    auto mipmapped = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::depth32Float, 8, 8, true);
    mipmapped.usage = gpu::TextureUsage::renderTarget;
    EXPECT_FALSE(device->makeTexture(mipmapped));
    auto writable = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::depth32Float, 8, 8);
    writable.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderWrite;
    EXPECT_FALSE(device->makeTexture(writable));
    const auto depth = depthTarget(8, 8);
    // Sized to fit the region exactly, 8 x 8 texels of 4 bytes in rows of 32, so the copies are
    // not refused for their size.
    float bytes[64] = {};
    EXPECT_FALSE(depth->replaceRegion(gpu::Region::make2D(0, 0, 8, 8), 0, bytes, 32));
    EXPECT_FALSE(depth->getBytes(bytes, 32, gpu::Region::make2D(0, 0, 8, 8), 0));
    EXPECT_TRUE(depth->readLevel(0).empty());
    auto cb = queue->makeCommandBuffer();
    auto blit = cb->makeBlitCommandEncoder();
    // Returns no result to check, so the refusal is looked for in the command buffer's error after
    // the run.
    blit->generateMipmaps(depth);
    blit->endEncoding();
    const auto error = run(cb);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("depth"), std::string::npos);
    // A colour format as a pipeline's depth, or depth as its colour, is refused.
    auto lib = localLibrary(*device);
    gpu::RenderPipelineDescriptor d;
    d.vertexFunction = lib->makeFunction("local_buffer_vertex");
    d.fragmentFunction = lib->makeFunction("local_color_fragment");
    d.colorPixelFormat = gpu::PixelFormat::rgba8Unorm;
    d.depthPixelFormat = gpu::PixelFormat::rgba8Unorm;
    EXPECT_FALSE(device->makeRenderPipelineState(d));
    d.colorPixelFormat = gpu::PixelFormat::depth32Float;
    // Depth goes back to invalid so that the colour format is the one wrong field this time.
    d.depthPixelFormat = gpu::PixelFormat::invalid;
    EXPECT_FALSE(device->makeRenderPipelineState(d));
}

}  // namespace gpu_test::depth_test
