/*
 * Turns images into textures and encodes the frames of a change of desktop picture. Decoding
 * yields B G R A bytes and an ink origin, the uploader makes a texture of them, and the renderer's
 * draw opens a command buffer, lets encode choose a route and presents the drawable. While the
 * dissolve is blurred, encode prefers copies of the pictures' blur levels; otherwise, or until
 * those can be made, one pass reads the pictures themselves. Pipelines for single effects are
 * built on first request while a more general one draws. The const methods fill these caches, so
 * pipelines, samplers and level copies are each reached under their own lock.
 */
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

// An image without pixels gives no picture. Otherwise the bytes are copied, so the result does not
// depend on the image afterwards.
std::optional<WallpaperTransitionPicture> WallpaperTransitionPicture::decode(const platform::Image& image) {
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0) return std::nullopt;
    WallpaperTransitionPicture picture;
    picture.width = w;
    picture.height = h;
    // The image layer holds R G B A premultiplied; the textures take B G R A.
    picture.bytes.assign(image.pixels(), image.pixels() + std::size_t(w) * 4 * std::size_t(h));
    // Red and blue change places in each group of four bytes while green and alpha stay: 10 20 30
    // 255 becomes 30 20 10 255.
    for (std::size_t i = 0; i + 3 < picture.bytes.size(); i += 4) std::swap(picture.bytes[i], picture.bytes[i + 2]);
    // Taken from the image, not from the swapped bytes: the luma weights expect red first.
    picture.inkOrigin = inkOriginOf(image);
    return picture;
}

// Shrinks the picture to 32 x 20 and hands its 640 brightness values, row by row, to the ink
// search. An empty image or a failed resize gives the centre, so there is always a usable point.
WallpaperInkPoint WallpaperTransitionPicture::inkOriginOf(const platform::Image& image) {
    constexpr int W = 32, H = 20;
    if (image.width() <= 0 || image.height() <= 0) return {0.5f, 0.5f};
    auto small = platform::resized(image, W, H);
    // The loop below reads exactly 640 pixels, so a result of another size must not get through.
    if (!small || small->width() != W || small->height() != H) return {0.5f, 0.5f};
    std::vector<double> luma;
    luma.reserve(W * H);
    const std::uint8_t* p = small->pixels();
    // The weights add up to 1, so white gives 1 and black 0. The pixels are premultiplied, so
    // transparent parts count as dark.
    for (int i = 0; i < W * H; ++i, p += 4) luma.push_back((0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0);
    const auto origin = WallpaperTransitionInk::origin(luma, W, H);
    return {float(origin.x), float(origin.y)};
}

// ---- upload ---------------------------------------------------------------------------------

std::shared_ptr<gpu::Texture> WallpaperTransitionUploader::texture(const WallpaperTransitionPicture& picture,
                                                                   bool mipmapped) const {
    // The upload reads width x 4 bytes for each row, so a shorter buffer would be read past its
    // end. A 1920 x 1080 picture needs 8,294,400 bytes.
    if (!device || picture.width <= 0 || picture.height <= 0 ||
        picture.bytes.size() < std::size_t(picture.width) * 4 * std::size_t(picture.height))
        return nullptr;
    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, picture.width, picture.height, mipmapped);
    d.usage = gpu::TextureUsage::shaderRead;
    d.storageMode = gpu::StorageMode::shared;
    auto t = device->makeTexture(d);
    if (!t) return nullptr;
    t->setLabel("wallpaper transition picture");
    // Fills level 0 only, from rows without padding; the smaller levels come from the blit below.
    if (!t->replaceRegion(gpu::Region::make2D(0, 0, picture.width, picture.height), 0, picture.bytes.data(),
                          std::size_t(picture.width) * 4))
        return nullptr;
    // A picture of one level needs no blit. The commands are committed and not waited for, so the
    // texture is returned while the GPU may still be filling its smaller levels.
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
// Guards sharedRenderer, which once set stays for the life of the process.
std::mutex sharedLock;
std::shared_ptr<WallpaperTransitionRenderer> sharedRenderer;
}  // namespace

// The renderer is built outside the lock, so two threads may both build one; the first stored wins
// and both callers get it. A failure is not stored, so the next call tries again.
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
    auto level = library->makeFunction("wt_level");  // none: the dissolve filters in every frame
    // Only these two are required. Without wt_level the renderer still works, but copier() stays
    // null and no level copies are made.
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
    // Kept as the pattern for later pipelines: pipeline() adds constants to a copy of it, and
    // copier() changes the fragment function.
    renderer->general_ = d;
    renderer->device_ = std::move(device);
    renderer->queue_ = std::move(queue);
    renderer->pipeline_ = std::move(pipeline);
    renderer->levelFunction_ = std::move(level);
    return renderer;
}

// Does not wait for a build: it returns the effect's own pipeline when that is ready, and
// otherwise asks for it and returns one that can draw now. The result can therefore change from
// one frame to the next.
std::shared_ptr<gpu::RenderPipelineState> WallpaperTransitionRenderer::pipeline(WallpaperTransitionEffect effect,
                                                                               bool simple,
                                                                               WallpaperTransitionReads reads) const {
    // The slots below copierIndex belong to effects. An index at or past it has no pipeline of its
    // own and gets the general one.
    const auto i = ownIndex(effect, simple, reads);
    if (!usesOwn_ || i >= copierIndex) return pipeline_;
    // Until the reading one is built, the filtering one draws (the same bytes for texels).
    const auto meanwhile = reads != WallpaperTransitionReads::filtered ? pipeline(effect, simple) : pipeline_;
    // For a kind of reading other than filtered, the call above has already asked for the filtered
    // pipeline, so the first such frame can start two builds.
    if (auto built = ownAt(i)) return built;
    gpu::RenderPipelineDescriptor d = general_;
    d.fragmentConstants = {std::int32_t(rawValue(effect)), simple ? 1 : 0, std::int32_t(reads)};
    askFor(i, std::move(d));
    // A frame from levels needs the copier too, so both builds start together.
    if (reads == WallpaperTransitionReads::levels) copier();
    return meanwhile;
}

// Null until the build has succeeded. The pointer is copied under the lock because a build's
// handler may be writing the slot.
std::shared_ptr<gpu::RenderPipelineState> WallpaperTransitionRenderer::ownAt(std::size_t index) const {
    std::lock_guard guard(own_->lock);
    return own_->pipelines[index];
}

void WallpaperTransitionRenderer::askFor(std::size_t index, gpu::RenderPipelineDescriptor d) const {
    {
        std::lock_guard guard(own_->lock);
        if (own_->asked[index]) return;
        own_->asked[index] = true;
    }
    // The lock is already released here, so a handler that runs within this call can take it
    // without a deadlock. The slots are held weakly: a build that ends after the renderer is gone
    // stores nothing.
    device_->makeRenderPipelineState(d, [own = std::weak_ptr<Own>(own_), index](
                                            std::shared_ptr<gpu::RenderPipelineState> state, std::string) {
        auto o = own.lock();
        if (!o) return;
        std::lock_guard guard(o->lock);
        o->pipelines[index] = std::move(state);  // none: the general one stays
        // Also wakes waiters after a failed build; they find the slot still null and wait on until
        // their time is up.
        o->done.notify_all();
    });
}

std::shared_ptr<gpu::RenderPipelineState> WallpaperTransitionRenderer::copier() const {
    if (!levelFunction_) return nullptr;
    if (auto built = ownAt(copierIndex)) return built;
    gpu::RenderPipelineDescriptor d = general_;
    d.label = "wallpaper transition level";
    d.fragmentFunction = levelFunction_;
    askFor(copierIndex, std::move(d));
    return nullptr;
}

// Blocks the calling thread for up to the given seconds and returns whether the pipeline is ready.
// For levels both the effect's pipeline and the copier must be there, and without wt_level it
// returns false at once.
bool WallpaperTransitionRenderer::waitForOwnPipeline(WallpaperTransitionEffect effect, bool simple, double seconds,
                                                     WallpaperTransitionReads reads) const {
    // Called for its request alone, and before the lock is taken, since pipeline() takes the same
    // lock.
    pipeline(effect, simple, reads);
    const auto i = ownIndex(effect, simple, reads);
    if (i >= copierIndex) return false;
    const bool copies = reads == WallpaperTransitionReads::levels;
    if (copies && !levelFunction_) return false;
    std::unique_lock guard(own_->lock);
    return own_->done.wait_for(guard, std::chrono::duration<double>(seconds), [&] {
        return own_->pipelines[i] != nullptr && (!copies || own_->pipelines[copierIndex] != nullptr);
    });
}

// The share of the picture used on each axis so that it fills the view and the rest is cropped. A
// 1600 x 1200 picture in a 1920 x 1080 view has ratios 1.333 and 1.778, which gives {1, 0.75};
// with the sizes exchanged it gives {0.75, 1}. The larger share is always 1. Heights below 1 count
// as 1, which avoids a division by zero.
std::array<float, 2> WallpaperTransitionRenderer::Params::fillScale(int tw, int th, int vw, int vh) {
    const float a = float(tw) / float(std::max(th, 1));
    const float v = float(vw) / float(std::max(vh, 1));
    // Nearly equal shapes get exactly 1. The margin is narrow: 1366 x 768 against 1920 x 1080
    // differs by about 0.0009 and is still cropped.
    if (std::fabs(a - v) < 0.0005f) return {1, 1};
    if (v >= a) return {1, a / v};  // the picture is taller than the view
    return {v / a, 1};
}

std::array<float, 2> WallpaperTransitionRenderer::Params::fillScale(const gpu::Texture* texture, int vw, int vh) {
    if (!texture) return {1, 1};
    return fillScale(texture->width(), texture->height(), vw, vh);
}

// True when both pictures have the target's size and a single level, so each pixel has one texel
// of its own and needs no filter. A missing picture makes it false.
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

// Splits a level into two whole ones and the weight of the upper. With 11 levels, 1.77 gives 1, 2
// and 0.77. With 2 levels, 2.5 lies past the last, so both become 1 and the weight 0. A count
// below 1 is taken as 1.
WallpaperTransitionRenderer::Params::Levels WallpaperTransitionRenderer::Params::levels(float level, int levelCount) {
    const int last = std::max(levelCount, 1) - 1;
    level = std::clamp(level, 0.0f, 16.0f);
    const float whole = std::floor(level);
    Levels l;
    l.lower = std::min(int(whole), last);
    l.upper = std::min(int(whole) + 1, last);
    l.weight = level - whole;
    // A level of nothing between, or past the last: one level, read alone.
    if (l.weight <= 0 || l.upper == l.lower) {
        l.upper = l.lower;
        l.weight = 0;
    }
    return l;
}

// Keeps one sampler, made again whenever the level differs from the last one asked for. Null comes
// back only if none could ever be made.
std::shared_ptr<gpu::SamplerState> WallpaperTransitionRenderer::samplerAt(float level) const {
    // Never exactly 0: lavapipe compiles its shader again for a sampler without a positive level
    // range, and level 0 reads the same pixels as a level this small.
    level = std::max(level, 1.0f / 1024);
    std::lock_guard guard(samplerLock_);
    if (sampler_ && samplerLevel_ == level) return sampler_;
    gpu::SamplerDescriptor d;
    d.minFilter = d.magFilter = gpu::Filter::linear;
    d.mipFilter = gpu::MipFilter::linear;
    // Equal clamps pin each read to this level whatever the shader would choose; the linear mip
    // filter then blends the two whole levels around it.
    d.lodMinClamp = d.lodMaxClamp = level;
    auto made = device_->makeSamplerState(d);
    if (!made) return sampler_;  // the last one, at another level, rather than none
    samplerLevel_ = level;
    sampler_ = std::move(made);
    return sampler_;
}

// One sampler for each whole level, kept once made; levels outside the array take its nearest end.
// A failed one leaves its slot null, so the next call tries again.
std::shared_ptr<gpu::SamplerState> WallpaperTransitionRenderer::wholeLevelSampler(int level) const {
    level = std::clamp(level, 0, int(wholeLevelSamplers_.size()) - 1);
    std::lock_guard guard(samplerLock_);
    auto& kept = wholeLevelSamplers_[std::size_t(level)];
    if (kept) return kept;
    gpu::SamplerDescriptor d;
    d.minFilter = d.magFilter = gpu::Filter::linear;
    // One level, bilinear: what the trilinear read takes from it, without reading the next one
    // at weight 0.
    d.mipFilter = gpu::MipFilter::nearest;
    // As samplerAt: never exactly 0.
    d.lodMinClamp = d.lodMaxClamp = std::max(float(level), 1.0f / 1024);
    kept = device_->makeSamplerState(d);
    return kept;
}

// Draws one blur level of a picture, already cropped, into a texture of the target's size and
// keeps it for later frames. The pass goes into the caller's command buffer, so no encoder may be
// open on it, and the copy must be asked for before the pass that reads it. Null means it can't be
// made now. Only a newly drawn copy adds to made.
std::shared_ptr<gpu::Texture> WallpaperTransitionRenderer::levelCopy(gpu::CommandBuffer& commands,
                                                                     const std::shared_ptr<gpu::Texture>& picture,
                                                                     int level, int width, int height,
                                                                     int& made) const {
    // A picture of the target's size read at level 0 is its own copy: each pixel's centre is a
    // texel's.
    if (level == 0 && picture->width() == width && picture->height() == height) return picture;
    {
        std::lock_guard guard(levelsLock_);
        // A copy whose commands ended in error can't be relied on for its pixels, so it goes and
        // is drawn again below.
        std::erase_if(levels_, [](const LevelCopy& kept) { return kept.failed->load(); });
        // The address alone is not enough: a new texture may get the address of a freed one.
        // Locking the weak pointer proves that it is still the same picture.
        for (const auto& kept : levels_)
            if (kept.key == picture.get() && kept.level == level && kept.width == width && kept.height == height &&
                kept.picture.lock() == picture)
                return kept.copy;
    }
    auto copier = this->copier();
    auto sampler = wholeLevelSampler(level);
    if (!copier || !sampler) return nullptr;
    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, width, height, false);
    d.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget;
    d.storageMode = gpu::StorageMode::privateStorage;
    auto copy = device_->makeTexture(d);
    if (!copy) return nullptr;
    copy->setLabel("wallpaper transition blur level");
    gpu::RenderPassDescriptor pass;
    pass.colorAttachment.texture = copy;
    pass.colorAttachment.loadAction = gpu::LoadAction::dontCare;  // every pixel is written
    pass.colorAttachment.storeAction = gpu::StoreAction::store;
    auto encoder = commands.makeRenderCommandEncoder(pass);
    if (!encoder) return nullptr;
    shaders::WallpaperTransitionUniforms u;
    u.size = {float(width), float(height)};
    // The crop is drawn into the copy, so a reader can take it pixel for pixel. Only one picture
    // is read, so toScale isn't set.
    const auto scale = Params::fillScale(picture.get(), width, height);
    u.fromScale = {scale[0], scale[1]};
    const shaders::WallpaperTransitionBlend blend;
    encoder->setRenderPipelineState(copier);
    encoder->setFragmentBytes(&u, sizeof u, 0);
    encoder->setFragmentBytes(&blend, sizeof blend, 1);
    encoder->setFragmentSamplerState(sampler, 0);
    encoder->setFragmentTexture(picture, 0);
    encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    // Shared by the handler and the kept entry because either may outlive the other, and atomic
    // because the handler may run on another thread.
    auto failed = std::make_shared<std::atomic<bool>>(false);
    commands.addCompletedHandler([failed](gpu::CommandBuffer& done) {
        if (done.status() == gpu::CommandBufferStatus::error) failed->store(true);
    });
    ++made;
    std::lock_guard guard(levelsLock_);
    // Kept at once, before the GPU has drawn it. The picture is held weakly, so its copies do not
    // keep it in memory.
    levels_.push_back({picture, picture.get(), level, width, height, copy, std::move(failed)});
    return copy;
}

// Drops the copies whose pictures no longer exist, which frees their textures even if no later
// frame names those pictures.
void WallpaperTransitionRenderer::releaseLevels() const {
    std::lock_guard guard(levelsLock_);
    std::erase_if(levels_, [](const LevelCopy& kept) { return kept.picture.expired(); });
}

std::size_t WallpaperTransitionRenderer::keptLevels() const {
    std::lock_guard guard(levelsLock_);
    return levels_.size();
}

// Encodes the blurred frame from level copies, or returns false so that encode() draws from the
// pictures instead. Both pictures must be there, which encode() checks. Copies made before a false
// return stay kept and serve the next frame.
bool WallpaperTransitionRenderer::encodeFromLevels(gpu::CommandBuffer& commands, const WallpaperTransitionFrame& frame,
                                                   const std::shared_ptr<gpu::Texture>& from,
                                                   const std::shared_ptr<gpu::Texture>& to,
                                                   const std::shared_ptr<gpu::Texture>& target) const {
    if (!usesOwn_ || !usesLevelCopies_) return false;
    pipeline(frame.effect, frame.simple, WallpaperTransitionReads::levels);
    auto own = ownAt(ownIndex(frame.effect, frame.simple, WallpaperTransitionReads::levels));
    if (!own || !copier()) return false;
    releaseLevels();
    const int w = target->width(), h = target->height();
    const float level = Params::level(frame);
    const auto fromLevels = Params::levels(level, from->mipmapLevelCount());
    const auto toLevels = Params::levels(level, to->mipmapLevelCount());
    int made = 0;
    auto copyOf = [&](const std::shared_ptr<gpu::Texture>& picture, int lower, int upper) {
        std::array<std::shared_ptr<gpu::Texture>, 2> got;
        got[0] = levelCopy(commands, picture, lower, w, h, made);
        got[1] = upper == lower ? got[0] : levelCopy(commands, picture, upper, w, h, made);
        return got;
    };
    // At level 0.3 each picture needs its levels 0 and 1, so a first frame can draw up to four
    // copies; a picture of the target's size saves its level 0. These passes must be encoded
    // before the frame's own encoder opens.
    const auto older = copyOf(from, fromLevels.lower, fromLevels.upper);
    const auto newer = copyOf(to, toLevels.lower, toLevels.upper);
    if (!older[0] || !older[1] || !newer[0] || !newer[1]) return false;

    gpu::RenderPassDescriptor pass;
    pass.colorAttachment.texture = target;
    pass.colorAttachment.loadAction = gpu::LoadAction::dontCare;
    pass.colorAttachment.storeAction = gpu::StoreAction::store;
    auto encoder = commands.makeRenderCommandEncoder(pass);
    if (!encoder) return false;
    const auto u = Params::record(frame, from.get(), to.get(), w, h);
    // One weight serves both: a picture whose upper level is its lower one reads the same copy twice.
    shaders::WallpaperTransitionBlend blend;
    // Both weights come from the same level, so each is either its fraction or 0. At 1.77, with 11
    // levels in one picture and 1 in the other, they are 0.77 and 0, and the larger is used.
    blend.upper = std::max(fromLevels.weight, toLevels.weight);
    encoder->setRenderPipelineState(own);
    encoder->setFragmentBytes(&u, sizeof u, 0);
    encoder->setFragmentBytes(&blend, sizeof blend, 1);
    encoder->setFragmentSamplerState(wholeLevelSampler(1), 0);
    // The lower levels take slots 0 and 1 and the upper ones 2 and 3, with the older picture first
    // in each pair.
    encoder->setFragmentTexture(older[0], 0);
    encoder->setFragmentTexture(newer[0], 1);
    encoder->setFragmentTexture(older[1], 2);
    encoder->setFragmentTexture(newer[1], 3);
    encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    // A frame that made no copy makes one the change will need later, after its own pass: the
    // copies are spread over the first frames instead of coming two at a time as the level rises.
    if (made == 0) {
        // The blur peaks half-way at 2.5, so level 3 is the highest a full dissolve needs. After a
        // first frame with levels 0 and 1, the next four frames can each make one copy: level 2 of
        // both pictures, then level 3.
        const int highest = int(std::ceil(Params::level({frame.effect, 0.5f, 1, frame.simple})));
        for (int next = std::min(fromLevels.upper, toLevels.upper) + 1; next <= highest && made == 0; ++next)
            for (const auto* picture : {&from, &to})
                if (made == 0 && next <= (*picture)->mipmapLevelCount() - 1)
                    levelCopy(commands, *picture, next, w, h, made);
    }
    return true;
}

// Gathers what the shader needs for one frame. Each picture gets its own scale, so two pictures of
// different shapes both fill the same target; a missing one gets scale 1.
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

// Encodes one frame into the target without committing it. False means that no encoder could be
// made for the pass.
bool WallpaperTransitionRenderer::encode(gpu::CommandBuffer& commands, const WallpaperTransitionFrame& frame,
                                         const std::shared_ptr<gpu::Texture>& from,
                                         const std::shared_ptr<gpu::Texture>& to,
                                         const std::shared_ptr<gpu::Texture>& target) const {
    // Mid-way in the full dissolve: the pictures' two blur levels from copies of the target's size
    // (made once a change), read texel for texel: lavapipe's trilinear reads cost most of a frame.
    const int w = target->width(), h = target->height();
    const bool blurred = Params::level(frame) > 0;
    // Without blur a picture of the target's size is read at level 0 whatever its other levels
    // (the ends and the fade of the full dissolve).
    const bool sized = from && to && from->width() == w && from->height() == h && to->width() == w && to->height() == h;
    // Pictures with mipmaps and the target's size are thus read as texels at the ends of a
    // dissolve, but not while it is blurred.
    const bool fetches = Params::fetchesTexels(from.get(), to.get(), w, h) ||
                         (usesLevelCopies_ && !blurred && sized);
    // A false return, as while the pipelines are still being built, falls through to the filtered
    // pass below, so the frame is drawn all the same.
    if (blurred && from && to && !Params::fetchesTexels(from.get(), to.get(), w, h)) {
        if (encodeFromLevels(commands, frame, from, to, target)) return true;
    } else if (from || to) {
        // No blur: the copies of these pictures are not needed again.
        std::lock_guard guard(levelsLock_);
        // Only the copies of these two pictures, and of pictures already gone, are dropped: the
        // renderer can be shared, and another change may still need its own.
        std::erase_if(levels_, [&](const LevelCopy& kept) {
            return kept.picture.expired() || kept.key == from.get() || kept.key == to.get();
        });
    }
    gpu::RenderPassDescriptor pass;
    pass.colorAttachment.texture = target;
    pass.colorAttachment.loadAction = gpu::LoadAction::dontCare;  // every pixel is written
    pass.colorAttachment.storeAction = gpu::StoreAction::store;
    auto encoder = commands.makeRenderCommandEncoder(pass);
    if (!encoder) return false;
    const auto u = Params::record(frame, from.get(), to.get(), target->width(), target->height());
    const shaders::WallpaperTransitionBlend blend;
    encoder->setRenderPipelineState(pipeline(frame.effect, frame.simple,
                                             fetches ? WallpaperTransitionReads::texels : WallpaperTransitionReads::filtered));
    encoder->setFragmentBytes(&u, sizeof u, 0);
    encoder->setFragmentBytes(&blend, sizeof blend, 1);
    // The level is the sampler's: the shader's own level, read from its inputs, made lavapipe pick
    // the mip level for each group of pixels rather than once for the frame.
    encoder->setFragmentSamplerState(samplerAt(Params::level(frame)), 0);
    if (from) encoder->setFragmentTexture(from, 0);
    if (to) encoder->setFragmentTexture(to, 1);
    encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    return true;
}

// Encodes, presents and commits one frame without waiting for it. Without a drawable or a command
// buffer the presented function is not called, so a caller that waits for it needs a time limit of
// its own.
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
        // Added before the commit, so that even a frame shown at once is reported.
        drawable->addPresentedHandler([presented = std::move(presented)](gpu::Drawable& shown) {
            // A time of 0 means that the frame never reached the screen, for example because it
            // was dropped.
            const bool onGlass = shown.presentedTime() > 0;
            // The drawable's handler may run on another thread; posting lets the caller's function
            // touch main-thread state without locks.
            platform::RunLoop::main().post([presented, onGlass] { presented(onGlass); });
        });
    }
    // The presentation has to be recorded before the commit, since a committed buffer takes no
    // more work.
    commands->present(drawable);
    commands->commit();
}

}  // namespace tolvin
