#pragma once
// Draws the desktop scene: one pipeline per style and drawable format ("desktop_vertex" with
// "desktop_" and the style's raw name), the current cover as a texture (at most 512 pixels on
// its longer side, mipmapped), the outgoing one while a crossfade runs, and a blank 1 x 1 grey.
// A frame is one pass of one triangle over the drawable, its 40 floats as fragment bytes; the
// turntable's pass draws its label apart, in a small quad of its own (see encode).
// One renderer serves the scene; the scene's owner drops it when the scene closes.
//
//   if (auto r = DesktopSceneRenderer::shared()) {
//       r->setArtwork(image, trackID, /*crossfading*/ true);   // once per track
//       r->draw(style, uniforms, drawable, presentAt);          // false: try again next frame
//   }
//   DesktopSceneRenderer::dropShared();
//
// Main thread, except the command buffers' completion, which only posts the count back to it.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/Desktop/DesktopUniforms.h"
#include "platform/gpu/Commands.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Layer.h"
#include "platform/graphics/Image.h"

namespace tolvin {

class DesktopSceneRenderer : public std::enable_shared_from_this<DesktopSceneRenderer> {
public:
    static constexpr int maxTextureSide = 512;
    static constexpr const char* queueLabel = "Vantor desktop scene";

    // The shared renderer, built on first use from the application's device and shader library;
    // none (and nothing kept, so the next call tries again) without either.
    static std::shared_ptr<DesktopSceneRenderer> shared();
    static void dropShared();
    // A renderer of its own (tests, benchmarks); none without a queue or the blank texture.
    static std::shared_ptr<DesktopSceneRenderer> make(std::shared_ptr<platform::gpu::Device> device,
                                                      std::shared_ptr<platform::gpu::Library> library);

    // A texture's size for a cover: the longer side at most 512, each side at least 1.
    static std::pair<int, int> textureSize(int width, int height);
    static std::string pipelineKey(DesktopSceneStyle style, platform::gpu::PixelFormat format);

    // The same key with the same presence of an image does nothing. Otherwise the shown cover
    // becomes the outgoing one when crossfading (else the outgoing one goes) and `image`, when
    // given and uploadable, the new one.
    void setArtwork(const platform::ImageRef& image, const std::optional<std::string>& key, bool crossfading);
    void dropOutgoing() { outgoing_.reset(); }
    std::shared_ptr<platform::gpu::RenderPipelineState> pipeline(DesktopSceneStyle style,
                                                                 platform::gpu::PixelFormat format);
    void encode(const std::shared_ptr<platform::gpu::RenderPipelineState>& pipeline, const DesktopUniforms& uniforms,
                const std::shared_ptr<platform::gpu::Texture>& target, platform::gpu::CommandBuffer& commands);
    // Encodes, presents (at `presentAt` when given) and commits one frame; false when nothing was
    // committed (no pipeline, no command buffer).
    bool draw(DesktopSceneStyle style, const DesktopUniforms& uniforms,
              const std::shared_ptr<platform::gpu::Drawable>& drawable, std::optional<double> presentAt);

    const std::shared_ptr<platform::gpu::Device>& device() const { return device_; }
    const std::shared_ptr<platform::gpu::Texture>& art() const { return art_; }
    const std::optional<std::string>& artKey() const { return artKey_; }
    const std::shared_ptr<platform::gpu::Texture>& outgoing() const { return outgoing_; }
    const std::shared_ptr<platform::gpu::Texture>& blank() const { return blank_; }
    // Command buffers committed whose completion the main thread has not yet seen.
    int inFlight() const { return inFlight_; }
    // Covers uploaded so far, and pipelines built (tests).
    int uploads() const { return uploads_; }
    std::size_t pipelineCount() const { return pipelines_.size(); }
    // false: the turntable is drawn in one draw, label and all (tests compare the two).
    void setDrawsLabelApart(bool apart) { labelApart_ = apart; }
    // The textures a frame with these uniforms binds at slots 0 and 1.
    const std::shared_ptr<platform::gpu::Texture>& slot0(const DesktopUniforms& u) const;
    const std::shared_ptr<platform::gpu::Texture>& slot1(const DesktopUniforms& u) const;

    DesktopSceneRenderer(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<platform::gpu::CommandQueue> queue,
                         std::shared_ptr<platform::gpu::Library> library, std::shared_ptr<platform::gpu::Texture> blank,
                         std::shared_ptr<platform::gpu::SamplerState> sampler);

private:
    std::shared_ptr<platform::gpu::Texture> upload(const platform::Image& image);

    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::CommandQueue> queue_;
    std::shared_ptr<platform::gpu::Library> library_;
    std::map<std::string, std::shared_ptr<platform::gpu::RenderPipelineState>> pipelines_;
    // For a style's pipeline that has one, the same drawing without the turntable's label.
    std::map<const platform::gpu::RenderPipelineState*, std::shared_ptr<platform::gpu::RenderPipelineState>>
        withoutLabel_;
    std::shared_ptr<platform::gpu::Texture> art_;
    std::optional<std::string> artKey_;
    std::shared_ptr<platform::gpu::Texture> outgoing_;
    std::shared_ptr<platform::gpu::Texture> blank_;
    std::shared_ptr<platform::gpu::SamplerState> sampler_;
    int inFlight_ = 0;
    int uploads_ = 0;
    bool labelApart_ = true;
};

}  // namespace tolvin
