/*
 * Builds a pass out of a render pipeline, a compute pipeline and a corners texture, then encodes
 * frames with it. The blocking and the asynchronous factory both end in assemble, which returns a
 * pass with all three members set or null. Encoding a frame first runs the kernel to fill the
 * corners texture, then opens a render pass whose fragment stage reads it, both in the caller's
 * command buffer. Committing that buffer is left to the caller; only the warm-up commits one of
 * its own.
 */
#include "app/Lock/LivingCoverPass.h"

#include "shaders/LivingCover.h"

namespace tolvin {

namespace gpu = platform::gpu;

namespace {
gpu::RenderPipelineDescriptor descriptor(const gpu::Library& library) {
    gpu::RenderPipelineDescriptor d;
    d.label = "Flowing colours";
    d.vertexFunction = library.makeFunction("living_cover_vertex");
    d.fragmentFunction = library.makeFunction("living_cover_fragment");
    d.colorPixelFormat = gpu::PixelFormat::bgra8Unorm;
    return d;
}
}  // namespace

std::unique_ptr<LivingCoverPass> LivingCoverPass::assemble(gpu::Device& device, const gpu::Library& library,
                                                           std::shared_ptr<gpu::RenderPipelineState> pipeline,
                                                           std::string* error) {
    // Nothing is written to error here, so whatever text the making of the render pipeline left
    // there stays.
    if (!pipeline) return nullptr;
    auto kernel = device.makeComputePipelineState(library.makeFunction("living_cover_grid_kernel"), error);
    if (!kernel) return nullptr;
    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba32Float, shaders::livingCoverCornerColumns,
                                               shaders::livingCoverCornerRows);
    // The kernel writes this texture and the fragment stage reads it, so both usages have to be
    // declared.
    d.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite;
    auto corners = device.makeTexture(d);
    if (!corners) {
        if (error) *error = "no memory for the corners texture";
        return nullptr;
    }
    corners->setLabel("Flowing colours corners");
    auto pass = std::unique_ptr<LivingCoverPass>(new LivingCoverPass());
    pass->pipeline_ = std::move(pipeline);
    pass->kernel_ = std::move(kernel);
    pass->corners_ = std::move(corners);
    return pass;
}

void LivingCoverPass::makeAsync(const std::shared_ptr<gpu::Device>& device, const gpu::Library& library,
                                std::function<void(std::shared_ptr<LivingCoverPass>)> completion) {
    // The callback may run after this call has returned, so it holds shared references to the
    // device and the library. The library comes in by reference, so it must already be owned by a
    // shared_ptr for shared_from_this to work.
    device->makeRenderPipelineState(
        descriptor(library), [device, library = library.shared_from_this(), completion = std::move(completion)](
                                 std::shared_ptr<gpu::RenderPipelineState> p, std::string) {
            // On the worker: the kernel too, warmed by its first dispatch here rather than in a frame.
            std::shared_ptr<LivingCoverPass> pass = assemble(*device, *library, std::move(p), nullptr);
            // Warming is optional: if the queue, the command buffer or the encoder is missing, the
            // pass is still handed to completion.
            if (pass) {
                auto queue = device->makeCommandQueue("Flowing colours warm-up");
                auto cb = queue ? queue->makeCommandBuffer() : nullptr;
                if (cb && pass->encodeCorners(*cb, FlowGradient::Uniforms{})) {
                    cb->commit();
                    // Waiting here means the GPU has finished with the corners texture before
                    // completion hands the pass on. The corners written from the default record
                    // don't matter, since each encode computes them again.
                    cb->waitUntilCompleted();
                }
            }
            if (completion) completion(std::move(pass));
        });
}

std::unique_ptr<LivingCoverPass> LivingCoverPass::make(gpu::Device& device, const gpu::Library& library,
                                                       std::string* error) {
    return assemble(device, library, device.makeRenderPipelineState(descriptor(library), error), error);
}

bool LivingCoverPass::encodeCorners(gpu::CommandBuffer& commands, const FlowGradient::Uniforms& record) const {
    auto compute = commands.makeComputeCommandEncoder();
    if (!compute) return false;
    compute->setLabel("Flowing colours corners");
    compute->setComputePipelineState(kernel_);
    compute->setBytes(&record, sizeof record, 0);
    compute->setTexture(corners_, 0);
    // One thread runs per corner. The extent uses the same two constants as the texture made in
    // assemble, and the two must stay equal for the kernel to fill the whole texture.
    compute->dispatchThreads({std::uint32_t(shaders::livingCoverCornerColumns),
                              std::uint32_t(shaders::livingCoverCornerRows), 1},
                             {8, 8, 1});
    compute->endEncoding();
    return true;
}

bool LivingCoverPass::encode(gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                             const FlowGradient::Frame& frame, const std::vector<FlowGradient::Lab>& colours) const {
    if (!target) return false;
    // Inline bytes: no buffer is allocated per frame.
    const FlowGradient::Uniforms record = FlowGradient::uniforms(frame, colours, target->width(), target->height());
    // The kernel's encoder is opened and ended before the render encoder is made, so the corners
    // are written ahead of the draw that reads them.
    if (!encodeCorners(commands, record)) return false;
    gpu::RenderPassDescriptor pass;
    pass.colorAttachment.texture = target;
    pass.colorAttachment.loadAction = gpu::LoadAction::dontCare;  // the draw covers every pixel
    auto encoder = commands.makeRenderCommandEncoder(pass);
    // The kernel's dispatch is already in the command buffer at this point, so false does not mean
    // that nothing was encoded.
    if (!encoder) return false;
    encoder->setLabel("Flowing colours");
    encoder->setRenderPipelineState(pipeline_);
    encoder->setFragmentTexture(corners_, 0);
    encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, vertexCount);
    encoder->endEncoding();
    return true;
}

}  // namespace tolvin
