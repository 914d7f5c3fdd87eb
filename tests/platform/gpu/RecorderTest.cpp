// The pass recorder tells the order of passes and what each draw bound.
#include <gtest/gtest.h>

#include "GPUTestSupport.h"
#include "platform/gpu/PassRecorder.h"


namespace gpu_test {
namespace {

// Encodes two command buffers with a pass recorder attached to the device, then compares the
// recorder's text lines and the details of the last draw. The first buffer (a mipmap blit and a
// textured quad) is encoded before the second (a compute dispatch) but committed after it, so the
// expected list tells commit order from encoding order. The fixture adds nothing to GPUTest and
// gives the suite its name.
class RecorderTest : public GPUTest {};

TEST_F(RecorderTest, RecordsPassesDrawsAndBindingsInCommitOrder) {
    auto recorder = std::make_shared<gpu::PassRecorder>();
    device->setPassRecorder(recorder);
    auto source = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 8, 8, true));
    source->setLabel("cover");
    auto t = target(gpu::PixelFormat::rgba16Float, 16, 16, "scene");

    auto first = queue->makeCommandBuffer();
    first->setLabel("frame");
    auto blit = first->makeBlitCommandEncoder();
    blit->generateMipmaps(source);
    blit->endEncoding();
    auto enc = first->makeRenderCommandEncoder(clearPass(t));
    enc->setLabel("Scene");
    enc->setRenderPipelineState(renderPipeline("gpu_test_quad_vertex", "gpu_test_quad_fragment",
                                               gpu::PixelFormat::rgba16Float, gpu::BlendMode::premultipliedOver));
    tolvin::shaders::TestQuad quad{};
    // Index 1 stays unbound, so the draw is expected to report one vertex buffer, at index 0, of
    // exactly this many bytes.
    enc->setVertexBytes(&quad, sizeof quad, 0);
    enc->setFragmentTexture(source, 0);
    enc->setScissorRect({1, 2, 3, 4});
    enc->drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4, 1);
    enc->endEncoding();
    auto second = queue->makeCommandBuffer();
    auto c = second->makeComputeCommandEncoder();
    c->setLabel("Invert");
    c->setComputePipelineState(computePipeline("gpu_test_invert_kernel"));
    c->dispatchThreads({16, 16, 1}, {8, 8, 1});
    c->endEncoding();
    second->commit();  // committed first
    first->commit();
    first->waitUntilCompleted();
    second->waitUntilCompleted();

    // The dispatch comes first because its buffer was committed first. The blit encoder was given
    // no label, hence the empty quotes.
    EXPECT_EQ(recorder->lines(), (std::vector<std::string>{
                                     "compute 'Invert'",
                                     "dispatch gpu_test_invert_kernel grid=16x16x1",
                                     "blit ''",
                                     "mipmaps 'cover'",
                                     "render 'Scene' target='scene' load=clear store=store",
                                     "draw 'gpu_test_quad_fragment' gpu_test_quad_vertex/gpu_test_quad_fragment strip "
                                     "start=0 count=4 instances=1",
                                 }));
    // The draw is the last command of the buffer committed last, so back() finds it without a
    // search.
    auto draw = recorder->commands().back();
    EXPECT_EQ(draw.commandBuffer, "frame");
    EXPECT_EQ(draw.vertexBuffers, (std::map<int, std::size_t>{{0, sizeof quad}}));
    EXPECT_EQ(draw.textures, (std::map<int, std::string>{{0, "cover"}}));
    EXPECT_EQ(draw.scissor, (gpu::ScissorRect{1, 2, 3, 4}));
}

}  // namespace
}  // namespace gpu_test
