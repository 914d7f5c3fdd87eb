#include "app/Lock/LivingCoverPass.h"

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

void LivingCoverPass::makeAsync(const std::shared_ptr<gpu::Device>& device, const gpu::Library& library,
                                std::function<void(std::shared_ptr<LivingCoverPass>)> completion) {
    device->makeRenderPipelineState(
        descriptor(library), [completion = std::move(completion)](std::shared_ptr<gpu::RenderPipelineState> p, std::string) {
            std::shared_ptr<LivingCoverPass> pass;
            if (p) {
                pass = std::shared_ptr<LivingCoverPass>(new LivingCoverPass());
                pass->pipeline_ = std::move(p);
            }
            if (completion) completion(std::move(pass));
        });
}

std::unique_ptr<LivingCoverPass> LivingCoverPass::make(gpu::Device& device, const gpu::Library& library,
                                                       std::string* error) {
    auto pipeline = device.makeRenderPipelineState(descriptor(library), error);
    if (!pipeline) return nullptr;
    auto pass = std::unique_ptr<LivingCoverPass>(new LivingCoverPass());
    pass->pipeline_ = std::move(pipeline);
    return pass;
}

bool LivingCoverPass::encode(gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                             const FlowGradient::Frame& frame, const std::vector<FlowGradient::Lab>& colours) const {
    if (!target) return false;
    gpu::RenderPassDescriptor pass;
    pass.colorAttachment.texture = target;
    pass.colorAttachment.loadAction = gpu::LoadAction::clear;
    pass.colorAttachment.clearColor = {0, 0, 0, 1};
    auto encoder = commands.makeRenderCommandEncoder(pass);
    if (!encoder) return false;
    // Inline bytes on every draw: no buffer is allocated per frame.
    const FlowGradient::Uniforms record = FlowGradient::uniforms(frame, colours, target->width(), target->height());
    encoder->setLabel("Flowing colours");
    encoder->setRenderPipelineState(pipeline_);
    encoder->setVertexBytes(&record, sizeof record, 0);
    encoder->setFragmentBytes(&record, sizeof record, 0);
    encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, vertexCount);
    encoder->endEncoding();
    return true;
}

}  // namespace tolvin
