#pragma once
// The screen glow's GPU pass: the pipeline "Beat Glow" over "glow_vertex" and "glow_fragment"
// (8-bit BGRA, premultiplied over), drawn as 72 vertices with the 176-byte record inline at index 0
// of the vertex stage, which hands it on to the fragments flat. The fragment function is
// specialised for each style, and a record is drawn by its style's pipeline; the edges style's
// middles of the sides, where one edge alone lights, by pipelines of their own. One renderer for the
// process, built off the main thread at first use:
//
//   switch (GlowRenderer::availability()) { ... }       // ready, pending (ask again) or unavailable
//   if (auto glow = GlowRenderer::shared()) glow->draw(record, drawable, presentAt);
//
// The lyrics renderer draws the same glow over its finished picture with `encodeFrame`.
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "core/Glow/GlowLook.h"
#include "core/Rendering/GlowUniforms.h"
#include "platform/gpu/Commands.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Layer.h"

#include <mutex>

namespace tolvin {

class GlowRenderer {
public:
    enum class Availability { ready, pending, unavailable };
    static constexpr std::uint32_t vertexCount = 72;
    static constexpr int styleCount = 4;
    // One pipeline per style, then the one that clears (transparent, blending off), then the edges
    // style's for the top's middle and for the other sides' middles.
    static constexpr int clearPipeline = styleCount, topMiddlePipeline = styleCount + 1,
                         sideMiddlePipeline = styleCount + 2;
    using Pipelines = std::array<std::shared_ptr<platform::gpu::RenderPipelineState>, styleCount + 3>;

    // The process's renderer once its pipeline is built; null while it is built and, for good,
    // without a device, a shader library or either function, or when the pipeline fails.
    static std::shared_ptr<GlowRenderer> shared();
    static Availability availability();

    // A renderer built on this thread (tests, benchmarks); null as above.
    static std::shared_ptr<GlowRenderer> make(std::shared_ptr<platform::gpu::Device> device,
                                              const platform::gpu::Library& library);

    static GlowUniforms uniforms(const GlowLook& look, const GlowScreenShape& shape) { return glowUniforms(look, shape); }

    // The whole drawable: a record of the screen's size is drawn fitted to it (`glowFitted`), so a
    // drawable a `glowReduction` smaller, scaled up by the window, shows the same light. Cleared, the glow when `presence` is above 0, presented (at the time
    // when given) and committed on the renderer's queue. Without a command buffer nothing is drawn
    // and the drawable goes back unshown, so its presented handlers still run. False then.
    // Only the strips a drawable was last lit in and this frame's are cleared (the rest of it stays
    // transparent): the first frame in a drawable, or one without a bound, clears it whole.
    bool draw(const GlowUniforms& record, const std::shared_ptr<platform::gpu::Drawable>& drawable,
              std::optional<double> presentAt) const;
    // Where the pass can put light in a drawable of `width` x `height` pixels for `record`: the
    // strips along the edges as deep as its pieces reach (a pixel more for the rasteriser's
    // rounding). None without presence; unset when the record gives no bound (not a number).
    static std::optional<std::vector<platform::gpu::PixelRect>> drawnRects(const GlowUniforms& record, int width, int height);
    // The same into `out` (its room reused); false when unset.
    static bool drawnRects(const GlowUniforms& record, int width, int height, std::vector<platform::gpu::PixelRect>& out);
    // The glow over the texture's picture, inside the caller's command buffer (neither presented
    // nor committed). Nothing for a command buffer of another device or a texture not in BGRA8.
    bool encodeFrame(const GlowUniforms& record, const std::shared_ptr<platform::gpu::Texture>& texture,
                     platform::gpu::CommandBuffer& commands) const;

    const std::shared_ptr<platform::gpu::Device>& device() const { return device_; }
    const std::shared_ptr<platform::gpu::CommandQueue>& queue() const { return queue_; }
    // Off: every frame clears its drawable whole, as before the strips were cleared alone
    // (benchmarks compare the two).
    void useStripClears(bool on) { stripClears_ = on; }
    // The pipeline that draws a record of this style (the shader's index; any other is the runner's).
    const std::shared_ptr<platform::gpu::RenderPipelineState>& pipeline(int style) const;

    GlowRenderer(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<platform::gpu::CommandQueue> queue,
                 Pipelines pipelines);

private:
    void encodeGlow(platform::gpu::RenderCommandEncoder& encoder, const GlowUniforms& record) const;
    // Where `texture` was last lit (null: not known, so it is cleared whole; the list is the
    // calling thread's, valid until its next call), and records `rects` for it.
    const std::vector<platform::gpu::PixelRect>* swapLit(const std::shared_ptr<platform::gpu::Texture>& texture,
                                                         const std::vector<platform::gpu::PixelRect>* rects) const;

    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::CommandQueue> queue_;
    Pipelines pipelines_;
    // Where each recent drawable holds light: a layer's few drawables take turns.
    struct Lit {
        std::weak_ptr<platform::gpu::Texture> texture;
        std::vector<platform::gpu::PixelRect> rects;
    };
    mutable std::mutex litLock_;
    mutable std::array<Lit, 8> lit_;
    mutable std::size_t nextLit_ = 0;
    bool stripClears_ = true;
};

}  // namespace tolvin
