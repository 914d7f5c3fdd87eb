// Passes and command buffers that ran are handed out again: the bytes of each draw stay its own,
// what a pass bound is let go once its buffer ran, and an encoder kept past its buffer is harmless.
#include <gtest/gtest.h>

#include "GPUTestSupport.h"

namespace gpu_test::reuse_test {

using tolvin::shaders::TestPatternUniforms;

class ReuseTest : public GPUTest {
protected:
    // A solid colour across the whole target (the checker band is empty).
    static TestPatternUniforms flat(float4 colour) {
        TestPatternUniforms u{};
        u.viewport = {8, 4};
        u.band = 0;
        u.cell = 1;
        u.left = u.right = u.checker = colour;
        return u;
    }
};

TEST_F(ReuseTest, EachDrawKeepsItsBytesAcrossReusedPasses) {
    auto t = target(gpu::PixelFormat::rgba8Unorm, 8, 4);
    auto pipeline = renderPipeline("gpu_test_fullscreen_vertex", "gpu_test_pattern_fragment", gpu::PixelFormat::rgba8Unorm);
    const float4 colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    // Passes of different shapes in turn, so a reused pass is refilled with fewer or more bytes.
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        const float4 left = colours[frame % 3], right = colours[(frame + 1) % 3];
        auto cb = queue->makeCommandBuffer();
        if (frame % 2) {
            auto first = cb->makeRenderCommandEncoder(clearPass(t));
            first->setLabel("a pass with nothing drawn");
            first->endEncoding();
        }
        auto enc = cb->makeRenderCommandEncoder(clearPass(t));
        enc->setLabel("two halves");
        enc->setRenderPipelineState(pipeline);
        for (int half = 0; half < 2; ++half) {
            const TestPatternUniforms u = flat(half == 0 ? left : right);
            enc->setFragmentBytes(&u, sizeof u, 0);
            enc->setScissorRect({half * 4, 0, 4, 4});
            enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        }
        enc->endEncoding();
        enc.reset();
        ASSERT_EQ(run(cb), std::nullopt);
        EXPECT_COLOR_NEAR(t->readPixel(1, 2), left.x, left.y, left.z, 1, 0.01);
        EXPECT_COLOR_NEAR(t->readPixel(6, 2), right.x, right.y, right.z, 1, 0.01);
    }
}

TEST_F(ReuseTest, WhatAPassBoundIsLetGoAndAKeptEncoderOutlivesItsBuffer) {
    auto t = target(gpu::PixelFormat::rgba8Unorm, 8, 4);
    auto pipeline = renderPipeline("gpu_test_fullscreen_vertex", "gpu_test_pattern_fragment", gpu::PixelFormat::rgba8Unorm);
    auto bound = solid({1, 1, 1, 1});
    std::weak_ptr<gpu::Texture> watch = bound;
    std::shared_ptr<gpu::RenderCommandEncoder> kept;
    {
        auto cb = queue->makeCommandBuffer();
        auto enc = cb->makeRenderCommandEncoder(clearPass(t));
        enc->setRenderPipelineState(pipeline);
        enc->setFragmentTexture(std::move(bound), 0);
        const TestPatternUniforms u = flat({1, 0, 0, 1});
        enc->setFragmentBytes(&u, sizeof u, 0);
        enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        enc->endEncoding();
        enc.reset();
        ASSERT_EQ(run(cb), std::nullopt);
    }
    EXPECT_TRUE(watch.expired());

    {
        auto cb = queue->makeCommandBuffer();
        kept = cb->makeRenderCommandEncoder(clearPass(t));
        // The buffer goes while its encoder is still open: ending it later changes nothing.
    }
    kept->endEncoding();
    kept.reset();

    // The queue still works, with whatever it kept.
    auto cb = queue->makeCommandBuffer();
    auto enc = cb->makeRenderCommandEncoder(clearPass(t));
    enc->setRenderPipelineState(pipeline);
    const TestPatternUniforms u = flat({0, 0, 1, 1});
    enc->setFragmentBytes(&u, sizeof u, 0);
    enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    enc->endEncoding();
    ASSERT_EQ(run(cb), std::nullopt);
    EXPECT_COLOR_NEAR(t->readPixel(3, 1), 0, 0, 1, 1, 0.01);
}

}  // namespace gpu_test::reuse_test
