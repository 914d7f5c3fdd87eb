#pragma once
// Draws a headphone model scene with the "headphone_model_vertex"/"headphone_model_fragment"
// pair: per-pixel Blinn lighting, a depth32Float depth buffer, premultiplied colour over a
// target cleared to transparent.
//
//   auto stage = HeadphoneStage::make();
//   stage.pivot->addChild(HeadphoneModels::node(kind));
//   auto renderer = HeadphoneModelRenderer::make(device, library, &error);
//   renderer->encode(stage, *commandBuffer, drawableTexture);
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/gpu/Commands.h"
#include "platform/gpu/Device.h"
#include "platform/scene/Scene.h"

namespace tolvin {

// The view's stage: the model turns under `pivot`; the camera and the lights hang from the root.
struct HeadphoneStage {
    std::shared_ptr<platform::scene::Node> root, pivot, camera;
    // Camera: 22° vertical, near 1, far 20, at (0, 1.1, 6.6) looking at the origin. Key light
    // 950 at euler (−0.7, −0.5, 0), fill 420 at (−0.2, 2.4, 0), ambient 380.
    static HeadphoneStage make();
    // Turns the model to the angle (radians about y).
    void turn(double angle) const { pivot->eulerAngles = {0, angle, 0}; }
};

class HeadphoneModelRenderer {
public:
    // Null with the reason when a function is missing or the pipeline cannot be made.
    static std::shared_ptr<HeadphoneModelRenderer> make(const std::shared_ptr<platform::gpu::Device>& device,
                                                        const std::shared_ptr<platform::gpu::Library>& library,
                                                        std::string* error = nullptr);
    // The same off the calling thread, warmed with a small draw; `completion` runs on a worker.
    static void makeAsync(const std::shared_ptr<platform::gpu::Device>& device,
                          const std::shared_ptr<platform::gpu::Library>& library,
                          std::function<void(std::shared_ptr<HeadphoneModelRenderer>, std::string)> completion);

    // One render pass into `target` (bgra8Unorm or rgba8Unorm render target): cleared to
    // transparent, every geometry below the stage's root drawn. False when nothing could be
    // encoded (no depth texture, no encoder).
    bool encode(const HeadphoneStage& stage, platform::gpu::CommandBuffer& commands,
                const std::shared_ptr<platform::gpu::Texture>& target);

    // The depth texture reused while the target's size stays the same.
    std::shared_ptr<platform::gpu::Texture> depthTexture(int width, int height);

private:
    struct MeshBuffers {
        std::weak_ptr<platform::scene::Geometry> geometry;
        std::shared_ptr<platform::gpu::Buffer> positions, normals, indices;
        std::uint32_t indexCount = 0;
    };
    HeadphoneModelRenderer(std::shared_ptr<platform::gpu::Device> device,
                           std::map<platform::gpu::PixelFormat, std::shared_ptr<platform::gpu::RenderPipelineState>> p);
    const MeshBuffers* buffers(const std::shared_ptr<platform::scene::Geometry>& geometry);

    std::shared_ptr<platform::gpu::Device> device_;
    std::map<platform::gpu::PixelFormat, std::shared_ptr<platform::gpu::RenderPipelineState>> pipelines_;
    std::map<const platform::scene::Geometry*, MeshBuffers> meshes_;
    std::shared_ptr<platform::gpu::Texture> depth_;
};

}  // namespace tolvin
