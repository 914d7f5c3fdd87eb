#include "app/Wallpaper/WallpaperTransitionRenderer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/Rendering/ShaderLibrary.h"
#include "platform/runtime/RunLoop.h"

namespace tolvin {

namespace gpu = platform::gpu;

// ---- pictures -------------------------------------------------------------------------------

std::optional<WallpaperTransitionPicture> WallpaperTransitionPicture::decode(const std::filesystem::path& file) {
    auto result = platform::loadImage(file.string());
    if (!result.image) return std::nullopt;
    return decode(*result.image);
}

std::optional<WallpaperTransitionPicture> WallpaperTransitionPicture::decode(const platform::Image& image) {
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0) return std::nullopt;
    WallpaperTransitionPicture picture;
    picture.width = w;
    picture.height = h;
    // The image layer holds R G B A premultiplied; the textures take B G R A.
    picture.bytes.assign(image.pixels(), image.pixels() + std::size_t(w) * 4 * std::size_t(h));
    for (std::size_t i = 0; i + 3 < picture.bytes.size(); i += 4) std::swap(picture.bytes[i], picture.bytes[i + 2]);
    picture.inkOrigin = inkOriginOf(image);
    return picture;
}

WallpaperInkPoint WallpaperTransitionPicture::inkOriginOf(const platform::Image& image) {
    constexpr int W = 32, H = 20;
    if (image.width() <= 0 || image.height() <= 0) return {0.5f, 0.5f};
    auto small = platform::resized(image, W, H);
    if (!small || small->width() != W || small->height() != H) return {0.5f, 0.5f};
    std::vector<double> luma;
    luma.reserve(W * H);
    const std::uint8_t* p = small->pixels();
    for (int i = 0; i < W * H; ++i, p += 4) luma.push_back((0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0);
    const auto origin = WallpaperTransitionInk::origin(luma, W, H);
    return {float(origin.x), float(origin.y)};
}

// ---- upload ---------------------------------------------------------------------------------

std::shared_ptr<gpu::Texture> WallpaperTransitionUploader::texture(const WallpaperTransitionPicture& picture,
                                                                   bool mipmapped) const {
    if (!device || picture.width <= 0 || picture.height <= 0 ||
        picture.bytes.size() < std::size_t(picture.width) * 4 * std::size_t(picture.height))
        return nullptr;
    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, picture.width, picture.height, mipmapped);
    d.usage = gpu::TextureUsage::shaderRead;
    d.storageMode = gpu::StorageMode::shared;
    auto t = device->makeTexture(d);
    if (!t) return nullptr;
    t->setLabel("wallpaper transition picture");
    if (!t->replaceRegion(gpu::Region::make2D(0, 0, picture.width, picture.height), 0, picture.bytes.data(),
                          std::size_t(picture.width) * 4))
        return nullptr;
    if (mipmapped && t->mipmapLevelCount() >= 2 && queue) {
        auto commands = queue->makeCommandBuffer();
        auto blit = commands ? commands->makeBlitCommandEncoder() : nullptr;
        if (blit) {
            commands->setLabel("wallpaper transition mipmaps");
            blit->generateMipmaps(t);
            blit->endEncoding();
            commands->commit();
        }
    }
    return t;
}

// ---- the renderer ---------------------------------------------------------------------------

namespace {
std::mutex sharedLock;
std::shared_ptr<WallpaperTransitionRenderer> sharedRenderer;
}  // namespace

std::shared_ptr<WallpaperTransitionRenderer> WallpaperTransitionRenderer::make() {
    {
        std::lock_guard guard(sharedLock);
        if (sharedRenderer) return sharedRenderer;
    }
    auto made = make(ShaderLibrary::device(), ShaderLibrary::library());
    std::lock_guard guard(sharedLock);
    if (made && !sharedRenderer) sharedRenderer = made;
    return sharedRenderer;
}

std::shared_ptr<WallpaperTransitionRenderer> WallpaperTransitionRenderer::make(std::shared_ptr<gpu::Device> device,
                                                                               std::shared_ptr<gpu::Library> library) {
    if (!device || !library) return nullptr;
    auto vertex = library->makeFunction("wt_vertex");
    auto fragment = library->makeFunction("wt_fragment");
    if (!vertex || !fragment) return nullptr;
    auto queue = device->makeCommandQueue(queueLabel);
    if (!queue) return nullptr;
    gpu::RenderPipelineDescriptor d;
    d.label = "wallpaper transition";
    d.vertexFunction = vertex;
    d.fragmentFunction = fragment;
    d.colorPixelFormat = gpu::PixelFormat::bgra8Unorm;
    auto pipeline = device->makeRenderPipelineState(d);
    if (!pipeline) return nullptr;
    std::shared_ptr<WallpaperTransitionRenderer> renderer(new WallpaperTransitionRenderer());
    renderer->general_ = d;
    renderer->device_ = std::move(device);
    renderer->queue_ = std::move(queue);
    renderer->pipeline_ = std::move(pipeline);
    return renderer;
}

std::shared_ptr<gpu::RenderPipelineState> WallpaperTransitionRenderer::pipeline(WallpaperTransitionEffect effect,
                                                                               bool simple, bool fetches) const {
    const auto i = std::size_t(rawValue(effect)) * 2 + (simple ? 1 : 0) + (fetches ? 8 : 0);
    if (!usesOwn_ || i >= ownCount) return pipeline_;
    // Until the fetching one is built, the filtering one draws the same bytes.
    const auto meanwhile = fetches ? pipeline(effect, simple, false) : pipeline_;
    {
        std::lock_guard guard(own_->lock);
        if (own_->pipelines[i]) return own_->pipelines[i];
        if (own_->asked[i]) return meanwhile;
        own_->asked[i] = true;
    }
    gpu::RenderPipelineDescriptor d = general_;
    d.fragmentConstants = {std::int32_t(rawValue(effect)), simple ? 1 : 0, fetches ? 1 : 0};
    device_->makeRenderPipelineState(d, [own = std::weak_ptr<Own>(own_), i](std::shared_ptr<gpu::RenderPipelineState> state,
                                                                             std::string) {
        auto o = own.lock();
        if (!o) return;
        std::lock_guard guard(o->lock);
        o->pipelines[i] = std::move(state);  // none: the general one stays
        o->done.notify_all();
    });
    return meanwhile;
}

bool WallpaperTransitionRenderer::waitForOwnPipeline(WallpaperTransitionEffect effect, bool simple, double seconds,
                                                     bool fetches) const {
    const auto got = pipeline(effect, simple, fetches);
    if (got != pipeline_ && (!fetches || got != pipeline(effect, simple, false))) return true;
    const auto i = std::size_t(rawValue(effect)) * 2 + (simple ? 1 : 0) + (fetches ? 8 : 0);
    std::unique_lock guard(own_->lock);
    return own_->done.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return own_->pipelines[i] != nullptr; });
}

std::array<float, 2> WallpaperTransitionRenderer::Params::fillScale(int tw, int th, int vw, int vh) {
    const float a = float(tw) / float(std::max(th, 1));
    const float v = float(vw) / float(std::max(vh, 1));
    if (std::fabs(a - v) < 0.0005f) return {1, 1};
    if (v >= a) return {1, a / v};  // the picture is taller than the view
    return {v / a, 1};
}

std::array<float, 2> WallpaperTransitionRenderer::Params::fillScale(const gpu::Texture* texture, int vw, int vh) {
    if (!texture) return {1, 1};
    return fillScale(texture->width(), texture->height(), vw, vh);
}

bool WallpaperTransitionRenderer::Params::fetchesTexels(const gpu::Texture* from, const gpu::Texture* to, int width,
                                                        int height) {
    auto fits = [&](const gpu::Texture* t) {
        return t && t->width() == width && t->height() == height && t->mipmapLevelCount() == 1;
    };
    return fits(from) && fits(to);
}

float WallpaperTransitionRenderer::Params::level(const WallpaperTransitionFrame& frame) {
    if (frame.effect != WallpaperTransitionEffect::dissolve || frame.simple) return 0;
    const float p = std::clamp(frame.progress, 0.0f, 1.0f);
    return 2.5f * std::sin(3.14159265f * p);
}

std::shared_ptr<gpu::SamplerState> WallpaperTransitionRenderer::samplerAt(float level) const {
    // Never exactly 0: lavapipe compiles its shader again for a sampler without a positive level
    // range, and level 0 reads the same pixels as a level this small.
    level = std::max(level, 1.0f / 1024);
    std::lock_guard guard(samplerLock_);
    if (sampler_ && samplerLevel_ == level) return sampler_;
    gpu::SamplerDescriptor d;
    d.minFilter = d.magFilter = gpu::Filter::linear;
    d.mipFilter = gpu::MipFilter::linear;
    d.lodMinClamp = d.lodMaxClamp = level;
    auto made = device_->makeSamplerState(d);
    if (!made) return sampler_;  // the last one, at another level, rather than none
    samplerLevel_ = level;
    sampler_ = std::move(made);
    return sampler_;
}

shaders::WallpaperTransitionUniforms WallpaperTransitionRenderer::Params::record(const WallpaperTransitionFrame& frame,
                                                                                const gpu::Texture* from,
                                                                                const gpu::Texture* to, int width,
                                                                                int height) {
    shaders::WallpaperTransitionUniforms u;
    u.progress = frame.progress;
    u.alpha = frame.alpha;
    u.effect = rawValue(frame.effect);
    u.simple = frame.simple ? 1 : 0;
    u.size = {float(width), float(height)};
    const auto fs = fillScale(from, width, height), ts = fillScale(to, width, height);
    u.fromScale = {fs[0], fs[1]};
    u.toScale = {ts[0], ts[1]};
    u.ink = {frame.inkOrigin[0], frame.inkOrigin[1]};
    u.seed = frame.seed;
    u.detail = 3.5f;
    return u;
}

bool WallpaperTransitionRenderer::encode(gpu::CommandBuffer& commands, const WallpaperTransitionFrame& frame,
                                         const std::shared_ptr<gpu::Texture>& from,
                                         const std::shared_ptr<gpu::Texture>& to,
                                         const std::shared_ptr<gpu::Texture>& target) const {
    gpu::RenderPassDescriptor pass;
    pass.colorAttachment.texture = target;
    pass.colorAttachment.loadAction = gpu::LoadAction::dontCare;  // every pixel is written
    pass.colorAttachment.storeAction = gpu::StoreAction::store;
    auto encoder = commands.makeRenderCommandEncoder(pass);
    if (!encoder) return false;
    const auto u = Params::record(frame, from.get(), to.get(), target->width(), target->height());
    const bool fetches = Params::fetchesTexels(from.get(), to.get(), target->width(), target->height());
    encoder->setRenderPipelineState(pipeline(frame.effect, frame.simple, fetches));
    encoder->setFragmentBytes(&u, sizeof u, 0);
    // The level is the sampler's: the shader's own level, read from its inputs, made lavapipe pick
    // the mip level for each group of pixels rather than once for the frame.
    encoder->setFragmentSamplerState(samplerAt(Params::level(frame)), 0);
    if (from) encoder->setFragmentTexture(from, 0);
    if (to) encoder->setFragmentTexture(to, 1);
    encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    return true;
}

void WallpaperTransitionRenderer::draw(const WallpaperTransitionFrame& frame, const std::shared_ptr<gpu::Texture>& from,
                                       const std::shared_ptr<gpu::Texture>& to,
                                       const std::shared_ptr<gpu::Drawable>& drawable,
                                       std::function<void(bool)> presented) {
    if (!drawable) return;
    auto commands = queue_->makeCommandBuffer();
    if (!commands) {
        // Nothing reaches the screen: the drawable goes back unshown, and no one is told.
        drawable->giveBack();
        return;
    }
    commands->setLabel("wallpaper transition");
    encode(*commands, frame, from, to, drawable->texture());
    if (presented) {
        drawable->addPresentedHandler([presented = std::move(presented)](gpu::Drawable& shown) {
            const bool onGlass = shown.presentedTime() > 0;
            platform::RunLoop::main().post([presented, onGlass] { presented(onGlass); });
        });
    }
    commands->present(drawable);
    commands->commit();
}

}  // namespace tolvin
