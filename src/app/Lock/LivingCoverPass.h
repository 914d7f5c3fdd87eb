#pragma once
// The flowing colours drawn live: the "Flowing colours" pipeline over the shader functions
// "living_cover_vertex" and "living_cover_fragment" with an 8-bit BGRA target, fed by the
// kernel "living_cover_grid_kernel". Each frame binds the 528-byte uniform record as the
// kernel's bytes at index 0 (viewport = the target's whole pixels), evaluates the grid's corners
// into the pass's own corners texture, then draws 61 440 vertices as a triangle list without a
// vertex buffer, neither clearing nor loading the target: the first two triangles cover it and
// interpolate the corners per pixel. The corners texture is the pass's: one frame at a time per
// pass.
#include <functional>
#include <memory>
#include <string>

#include "core/Lock/FlowGradient.h"
#include "platform/gpu/Commands.h"
#include "platform/gpu/Device.h"

namespace tolvin {

class LivingCoverPass {
public:
    static constexpr std::uint32_t vertexCount = 61440;

    // Null when the library lacks the functions (the caller then shows the still picture).
    static std::unique_ptr<LivingCoverPass> make(platform::gpu::Device& device, const platform::gpu::Library& library,
                                                 std::string* error = nullptr);
    // The same built and warmed off the calling thread, so no frame waits on the shader
    // compile; `completion` runs on a worker thread, with null as above.
    static void makeAsync(const std::shared_ptr<platform::gpu::Device>& device, const platform::gpu::Library& library,
                          std::function<void(std::shared_ptr<LivingCoverPass>)> completion);

    // Encodes one frame into `target`, every pixel written. False when no encoder could be made.
    bool encode(platform::gpu::CommandBuffer& commands, const std::shared_ptr<platform::gpu::Texture>& target,
                const FlowGradient::Frame& frame, const std::vector<FlowGradient::Lab>& colours) const;

private:
    bool encodeCorners(platform::gpu::CommandBuffer& commands, const FlowGradient::Uniforms& record) const;
    // The kernel and the corners texture for `pipeline`; null when either cannot be had.
    static std::unique_ptr<LivingCoverPass> assemble(platform::gpu::Device& device, const platform::gpu::Library& library,
                                                     std::shared_ptr<platform::gpu::RenderPipelineState> pipeline,
                                                     std::string* error);
    std::shared_ptr<platform::gpu::RenderPipelineState> pipeline_;
    std::shared_ptr<platform::gpu::ComputePipelineState> kernel_;
    std::shared_ptr<platform::gpu::Texture> corners_;
};

}  // namespace tolvin
