#pragma once
// The side volume level's GPU half: the shared "Side volume" pipeline over the shader functions
// "side_volume_vertex" and "side_volume_fragment" (8-bit BGRA), one frame drawn as one triangle
// with the 48-byte record as fragment bytes 0 and no vertex buffer, and the process-wide count of
// frames with their costs.
//
//   auto pipeline = tolvin::SideVolumePipeline::shared();    // absent: draw nothing
//   if (pipeline) tolvin::SideVolumePipeline::draw(*pipeline, layer, record);
//
// Frame costs are written from two threads (GPU times from the queue's completion handlers, CPU
// times from the main thread), so they sit behind the statistics' lock; `frames` and `running`
// are the main thread's.
#include <array>
#include <memory>
#include <mutex>
#include <optional>

#include "core/Island/SideVolume.h"
#include "platform/gpu/Commands.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Layer.h"
#include "shaders/SideVolume.h"

namespace tolvin {

class SideVolumeStats {
public:
    static constexpr std::size_t capacity = 600;
    static SideVolumeStats& shared();

    int frames = 0;   // frames drawn by all level views
    int running = 0;  // level views holding a frame-clock subscription

    // Under the lock: any thread.
    void addGPU(double seconds);
    void addCPU(double seconds);
    FrameCosts costs() const;
    void reset();

private:
    mutable std::mutex lock_;
    FrameCosts costs_{capacity};
};

// The record of one frame. `tint`: sRGB red, green, blue (alpha is always 1).
shaders::SideVolumeUniforms sideVolumeUniforms(const SideVolumeMotion& motion, std::array<float, 3> tint, int width,
                                               int height, double phase, bool reduceMotion, double scale);

struct SideVolumePipeline {
    std::shared_ptr<platform::gpu::CommandQueue> queue;
    std::shared_ptr<platform::gpu::RenderPipelineState> state;

    // Built on first use from the application's device and shader library and shared while a
    // view holds it (so the device can go once no level view is shown); absent for the rest of
    // the run when any of them, either function or the pipeline cannot be had.
    static std::shared_ptr<const SideVolumePipeline> shared();
    static std::optional<SideVolumePipeline> make(platform::gpu::Device& device, const platform::gpu::Library& library);

    // Encodes one frame into `target`: cleared to transparent black, then the triangle.
    bool encode(platform::gpu::CommandBuffer& commands, const std::shared_ptr<platform::gpu::Texture>& target,
                const shaders::SideVolumeUniforms& record) const;
    // One frame on the layer's next drawable, presented and committed; the GPU time is recorded by
    // the completion handler, the CPU time and the frame here. Null (nothing drawn) without a
    // drawable of at least 1 x 1 pixels or a command buffer. `stats` must outlive the frame's
    // completion (the shared one lives for the process).
    std::shared_ptr<platform::gpu::CommandBuffer> draw(platform::gpu::DrawableLayer& layer,
                                                       const shaders::SideVolumeUniforms& record,
                                                       SideVolumeStats& stats = SideVolumeStats::shared()) const;
};

namespace SideVolumePipelineTesting {
// Forgets the shared pipeline, so the next use builds (or fails) again.
void reset();
}  // namespace SideVolumePipelineTesting

}  // namespace tolvin
