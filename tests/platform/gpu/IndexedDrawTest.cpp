// Indexed draws: each vertex sees its index as its vertex id, the index buffer may be read from an
// offset, and indices past the buffer's end (or a misaligned offset) fail with a reason.
#include <gtest/gtest.h>

#include "GPUTestSupport.h"
#include "LocalKernels.h"

namespace gpu_test::indexed_draw_test {

class IndexedDrawTest : public GPUTest {
protected:
    std::shared_ptr<gpu::RenderPipelineState> pipeline() {
        auto lib = localLibrary(*device);
        gpu::RenderPipelineDescriptor d;
        d.label = "indexed";
        d.vertexFunction = lib->makeFunction("local_buffer_vertex");
        d.fragmentFunction = lib->makeFunction("local_color_fragment");
        d.colorPixelFormat = gpu::PixelFormat::rgba8Unorm;
        std::string error;
        auto p = device->makeRenderPipelineState(d, &error);
        EXPECT_TRUE(p) << error;
        return p;
    }
};

TEST_F(IndexedDrawTest, VerticesComeByTheirIndicesFromTheOffset) {
    const float4 red{1, 0, 0, 1}, green{0, 1, 0, 1};
    // Four corners of the left half in red, then four of the right half in green.
    const std::vector<LocalVertex> vertices = {
        {{-1, -1, 0, 1}, red}, {{0, -1, 0, 1}, red}, {{-1, 1, 0, 1}, red}, {{0, 1, 0, 1}, red},
        {{0, -1, 0, 1}, green}, {{1, -1, 0, 1}, green}, {{0, 1, 0, 1}, green}, {{1, 1, 0, 1}, green},
    };
    // The left quad, then the right one: two triangles each sharing two corners.
    const std::vector<std::uint32_t> indices = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    auto vertexBuffer = device->makeBuffer(vertices.data(), vertices.size() * sizeof(LocalVertex));
    auto indexBuffer = device->makeBuffer(indices.data(), indices.size() * sizeof(std::uint32_t));
    ASSERT_TRUE(vertexBuffer && indexBuffer);
    const auto p = pipeline();
    const auto colour = target(gpu::PixelFormat::rgba8Unorm, 8, 8);
    struct Case {
        const char* name;
        std::uint32_t count;
        std::size_t offset;
        bool left, right;     // which half is drawn
        const char* error;    // null: runs
    } cases[] = {
        {"the left quad", 6, 0, true, false, nullptr},
        {"the right quad from an offset", 6, 6 * 4, false, true, nullptr},
        {"both", 12, 0, true, true, nullptr},
        {"one index past the end", 7, 6 * 4, false, false, "reads indices past its buffer"},
        {"an offset past the end", 3, 13 * 4, false, false, "reads indices past its buffer"},
        {"a misaligned offset", 3, 2, false, false, "reads indices past its buffer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cb = queue->makeCommandBuffer();
        auto enc = cb->makeRenderCommandEncoder(clearPass(colour));
        enc->setRenderPipelineState(p);
        enc->setVertexBuffer(vertexBuffer, 0, 0);
        enc->drawIndexedPrimitives(gpu::PrimitiveType::triangle, c.count, indexBuffer, c.offset);
        enc->endEncoding();
        const auto error = run(cb);
        if (c.error) {
            ASSERT_TRUE(error);
            EXPECT_NE(error->find(c.error), std::string::npos) << *error;
            continue;
        }
        ASSERT_EQ(error, std::nullopt);
        const auto l = colour->readPixel(1, 4), r = colour->readPixel(6, 4);
        EXPECT_FLOAT_EQ(l.x, c.left ? 1 : 0);
        EXPECT_FLOAT_EQ(l.w, c.left ? 1 : 0);
        EXPECT_FLOAT_EQ(r.y, c.right ? 1 : 0);
        EXPECT_FLOAT_EQ(r.w, c.right ? 1 : 0);
    }
}

}  // namespace gpu_test::indexed_draw_test
