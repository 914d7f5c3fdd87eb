/*
 * Turns covers and per-frame uniforms into committed GPU frames. setArtwork swaps textures when
 * the track changes; draw then looks up the pipeline for the style and drawable format, lets
 * encode bind the textures and record the pass, and commits. Textures, pipelines and the count of
 * unfinished frames live in the renderer, so they survive from frame to frame and go when its last
 * owner lets go. Failures come back as null or false, and a later call may try again.
 */
#include "app/Desktop/DesktopSceneRenderer.h"

#include <algorithm>
#include <cstring>

#include "app/Rendering/ShaderLibrary.h"
#include "platform/runtime/DispatchQueue.h"
#include "shaders/Desktop.h"

namespace tolvin {

namespace gpu = platform::gpu;

namespace {
// A function-local static is built on the first call, so shared() and dropShared() reach the same
// slot without depending on the start-up order of globals.
std::shared_ptr<DesktopSceneRenderer>& cached() {
    static std::shared_ptr<DesktopSceneRenderer> renderer;  // the main thread's
    return renderer;
}
}  // namespace

std::shared_ptr<DesktopSceneRenderer> DesktopSceneRenderer::shared() {
    if (cached()) return cached();
    auto renderer = make(ShaderLibrary::device(), ShaderLibrary::library());
    if (renderer) cached() = renderer;
    return renderer;
}

// This releases the slot's reference alone: a caller still holding the pointer keeps that renderer
// alive, while the next shared() builds a new one with no artwork and no pipelines.
void DesktopSceneRenderer::dropShared() { cached().reset(); }

std::shared_ptr<DesktopSceneRenderer> DesktopSceneRenderer::make(std::shared_ptr<gpu::Device> device,
                                                                 std::shared_ptr<gpu::Library> library) {
    // Each step that can fail returns before the object exists, so a renderer from make has a
    // non-null device, queue, library, blank texture and sampler, and the drawing code uses them
    // unchecked.
    if (!device || !library) return nullptr;
    auto queue = device->makeCommandQueue(queueLabel);
    if (!queue) return nullptr;
    auto blank = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 1, 1));
    if (!blank) return nullptr;
    const std::uint8_t grey[4] = {40, 40, 40, 255};
    // One opaque grey pixel, so a row is 4 bytes long. It is bound wherever a cover is absent,
    // which keeps both texture slots filled.
    if (!blank->replaceRegion(gpu::Region::make2D(0, 0, 1, 1), 0, grey, 4)) return nullptr;
    gpu::SamplerDescriptor filtering;
    filtering.minFilter = gpu::Filter::linear;
    filtering.magFilter = gpu::Filter::linear;
    // Covers are uploaded with mipmaps; linear filtering between levels blends two of them when a
    // cover is drawn smaller than its texture.
    filtering.mipFilter = gpu::MipFilter::linear;
    auto sampler = device->makeSamplerState(filtering);
    if (!sampler) return nullptr;
    // Shared ownership is required, since draw calls weak_from_this for its completion handler.
    return std::make_shared<DesktopSceneRenderer>(std::move(device), std::move(queue), std::move(library),
                                                  std::move(blank), std::move(sampler));
}

DesktopSceneRenderer::DesktopSceneRenderer(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::CommandQueue> queue,
                                           std::shared_ptr<gpu::Library> library, std::shared_ptr<gpu::Texture> blank,
                                           std::shared_ptr<gpu::SamplerState> sampler)
    : device_(std::move(device)), queue_(std::move(queue)), library_(std::move(library)), blank_(std::move(blank)),
      sampler_(std::move(sampler)) {}

std::pair<int, int> DesktopSceneRenderer::textureSize(int width, int height) {
    // Including 1 in the maximum keeps the division below from having a zero divisor when both
    // sides are 0.
    const int longer = std::max({width, height, 1});
    // The cap of 1.0 means a small cover is never enlarged. 2048 x 1024 gives s = 0.25 and 512 x
    // 256; 4096 x 4 gives s = 0.125, where the short side, 0.5, truncates to 0 and is raised to 1.
    const double s = std::min(double(maxTextureSide) / longer, 1.0);
    return {std::max(1, int(width * s)), std::max(1, int(height * s))};
}

// The format is part of the key because a pipeline is built for one colour format: the same style
// on a drawable of another format needs its own.
std::string DesktopSceneRenderer::pipelineKey(DesktopSceneStyle style, gpu::PixelFormat format) {
    return std::string(DesktopSceneStyles::rawValue(style)) + "-" + std::to_string(std::uint32_t(format));
}

void DesktopSceneRenderer::setArtwork(const platform::ImageRef& image, const std::optional<std::string>& key,
                                      bool crossfading) {
    // Comparing presence as well as the key lets an image that arrives late for the same track
    // through. It also means that after a failed upload, which leaves art_ null, the same call
    // tries again.
    if (key == artKey_ && (image == nullptr) == (art_ == nullptr)) return;
    // This has to come before art_ is replaced below, as it keeps the old cover's texture alive
    // for the crossfade.
    outgoing_ = crossfading ? art_ : nullptr;
    artKey_ = key;
    art_ = image ? upload(*image) : nullptr;
}

std::shared_ptr<gpu::Texture> DesktopSceneRenderer::upload(const platform::Image& image) {
    if (image.width() <= 0 || image.height() <= 0) return nullptr;
    const auto [w, h] = textureSize(image.width(), image.height());
    // Null here means either that the image already fits or that resizing failed. The size check
    // below tells them apart: after a failure the source is still the original, whose size differs
    // from w x h.
    platform::ImageRef fitted = (w == image.width() && h == image.height()) ? nullptr : platform::resized(image, w, h);
    const platform::Image& source = fitted ? *fitted : image;
    if (source.width() != w || source.height() != h) return nullptr;
    auto texture = device_->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, w, h, true));
    if (!texture) return nullptr;
    // Premultiplied sRGB-encoded bytes, as the image holds them: sampled without conversion.
    if (!texture->replaceRegion(gpu::Region::make2D(0, 0, w, h), 0, source.pixels(), source.stride())) return nullptr;
    // Counted once the full-size level is filled, so rejected images and failed uploads do not
    // show in uploads().
    ++uploads_;
    if (texture->mipmapLevelCount() > 1) {
        // The upload filled level 0; the smaller levels are computed from it on the GPU, in a
        // command buffer of their own committed ahead of any frame that samples this texture.
        if (auto commands = queue_->makeCommandBuffer()) {
            if (auto blit = commands->makeBlitCommandEncoder()) {
                blit->generateMipmaps(texture);
                blit->endEncoding();
                commands->commit();
            }
        }
    }
    return texture;
}

// Builds a pipeline on first use and keeps it for the renderer's lifetime. A failure is not
// stored, so the next call with the same style and format tries again.
std::shared_ptr<gpu::RenderPipelineState> DesktopSceneRenderer::pipeline(DesktopSceneStyle style,
                                                                         gpu::PixelFormat format) {
    const std::string key = pipelineKey(style, format);
    if (auto found = pipelines_.find(key); found != pipelines_.end()) return found->second;
    auto vertex = library_->makeFunction("desktop_vertex");
    auto fragment = library_->makeFunction("desktop_" + std::string(DesktopSceneStyles::rawValue(style)));
    if (!vertex || !fragment) return nullptr;
    gpu::RenderPipelineDescriptor d;
    d.label = "desktop " + std::string(DesktopSceneStyles::rawValue(style));
    d.vertexFunction = std::move(vertex);
    d.fragmentFunction = std::move(fragment);
    d.colorPixelFormat = format;
    // With blending off the fragment's colour replaces what is in the target, which encode relies
    // on when it draws the label over the first pass's pixels.
    d.blending = gpu::BlendMode::off;
    auto state = device_->makeRenderPipelineState(d);
    if (!state) return nullptr;
    pipelines_.emplace(key, state);
    if (style == DesktopSceneStyle::turntable) {
        // lavapipe samples the covers in every pixel it shades: the label, a few percent of the
        // pixels, is drawn by `state` in a quad of its own, the rest by this one. Without it
        // (it failed to build) `state` draws the whole frame.
        d.label += " without label";
        d.fragmentConstants = {0};
        // The raw pointer is a sound key because pipelines_ holds the state and nothing erases
        // entries from it, so the address cannot be reused by another pipeline.
        if (auto rest = device_->makeRenderPipelineState(d)) withoutLabel_.emplace(state.get(), std::move(rest));
    }
    return state;
}

// Both the uniforms' flag and the texture must be there, otherwise the grey stands in. The result
// refers to a member, so copy it if it must outlast a later setArtwork.
const std::shared_ptr<gpu::Texture>& DesktopSceneRenderer::slot0(const DesktopUniforms& u) const {
    return u.hasArt && art_ ? art_ : blank_;
}

const std::shared_ptr<gpu::Texture>& DesktopSceneRenderer::slot1(const DesktopUniforms& u) const {
    return u.outgoingHasArt && outgoing_ ? outgoing_ : blank_;
}

// Records one render pass into the caller's command buffer and leaves presenting and committing to
// the caller.
void DesktopSceneRenderer::encode(const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                                  const DesktopUniforms& uniforms, const std::shared_ptr<gpu::Texture>& target,
                                  gpu::CommandBuffer& commands) {
    gpu::RenderPassDescriptor pass;
    // Every pixel is drawn: nothing to load or clear.
    pass.colorAttachment = {target, gpu::LoadAction::dontCare, gpu::StoreAction::store, {}};
    auto encoder = commands.makeRenderCommandEncoder(pass);
    if (!encoder) return;
    encoder->setRenderPipelineState(pipeline);
    const auto floats = uniforms.floats();
    // The floats are handed to the shader as raw bytes, so a field added on one side alone stops
    // the build here when the sizes differ.
    static_assert(sizeof(floats) == sizeof(shaders::DesktopSceneUniforms));
    encoder->setFragmentBytes(floats.data(), sizeof(floats), 0);
    encoder->setFragmentTexture(slot0(uniforms), 0);
    encoder->setFragmentTexture(slot1(uniforms), 1);
    encoder->setFragmentSamplerState(sampler_, 0);
    // The lookup finds nothing for styles other than the turntable, which then take the single
    // draw. The bytes, textures and sampler bound above serve both draws of the split path; just
    // the pipeline changes between them.
    if (auto rest = withoutLabel_.find(pipeline.get()); labelApart_ && rest != withoutLabel_.end()) {
        // Everything but the label over the drawable, then the whole drawing again in the quad
        // around the label (vertices 3...8 of desktop_vertex), over it: no blending, so each
        // pixel is what one draw of the whole would give.
        encoder->setRenderPipelineState(rest->second);
        encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        encoder->setRenderPipelineState(pipeline);
        encoder->drawPrimitives(gpu::PrimitiveType::triangle, 3, 6);
    } else {
        encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    }
    encoder->endEncoding();
}

// The checks that return false come before the count is raised, so a refused frame leaves
// inFlight_ as it was.
bool DesktopSceneRenderer::draw(DesktopSceneStyle style, const DesktopUniforms& uniforms,
                                const std::shared_ptr<gpu::Drawable>& drawable, std::optional<double> presentAt) {
    if (!drawable || !drawable->texture()) return false;
    auto state = pipeline(style, drawable->texture()->pixelFormat());
    if (!state) return false;
    auto commands = queue_->makeCommandBuffer();
    if (!commands) return false;
    encode(state, uniforms, drawable->texture(), *commands);
    ++inFlight_;
    // A weak reference lets the renderer be dropped while the GPU still works on a frame; the late
    // completion then finds nothing to update.
    std::weak_ptr<DesktopSceneRenderer> weak = weak_from_this();
    commands->addCompletedHandler([weak](gpu::CommandBuffer&) {
        // The count is changed on the main queue, where draw also changes it, so it needs no lock.
        platform::mainQueue().async([weak] {
            if (auto self = weak.lock()) self->inFlight_ = std::max(0, self->inFlight_ - 1);
        });
    });
    if (presentAt) commands->present(drawable, *presentAt);
    else commands->present(drawable);
    commands->commit();
    return true;
}

}  // namespace tolvin
