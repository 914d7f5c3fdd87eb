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

void WallpaperTransitionRenderer::build(std::size_t i, std::vector<std::int32_t> constants) const {
    {
        std::lock_guard guard(own_->lock);
        if (own_->asked[i]) return;
        own_->asked[i] = true;
    }
    gpu::RenderPipelineDescriptor d = general_;
    d.fragmentConstants = std::move(constants);
    device_->makeRenderPipelineState(d, [own = std::weak_ptr<Own>(own_), i](std::shared_ptr<gpu::RenderPipelineState> state,
                                                                             std::string) {
        auto o = own.lock();
        if (!o) return;
        std::lock_guard guard(o->lock);
        o->pipelines[i] = std::move(state);  // none: the general one stays
        o->done.notify_all();
    });
}

bool WallpaperTransitionRenderer::built(std::size_t i) const {
    std::lock_guard guard(own_->lock);
    return own_->pipelines[i] != nullptr;
}

std::shared_ptr<gpu::RenderPipelineState> WallpaperTransitionRenderer::pipeline(WallpaperTransitionEffect effect,
                                                                               bool simple) const {
    const auto i = std::size_t(rawValue(effect)) * 2 + (simple ? 1 : 0);
    if (!usesOwn_ || i >= olderOnly) return pipeline_;
    {
        std::lock_guard guard(own_->lock);
        if (own_->pipelines[i]) return own_->pipelines[i];
    }
    const std::int32_t e = rawValue(effect);
    build(i, {e, simple ? 1 : 0});
    if (effect == WallpaperTransitionEffect::dissolve && !simple) {
        build(olderOnly, {e, 0, 0});
        build(newerOnly, {e, 0, 1});
    }
    return pipeline_;
}

bool WallpaperTransitionRenderer::waitForOwnPipeline(WallpaperTransitionEffect effect, bool simple, double seconds) const {
    const bool parts = effect == WallpaperTransitionEffect::dissolve && !simple;
    if (pipeline(effect, simple) != pipeline_ && (!parts || (built(olderOnly) && built(newerOnly)))) return true;
    if (!usesOwn_) return false;
    const auto i = std::size_t(rawValue(effect)) * 2 + (simple ? 1 : 0);
    std::unique_lock guard(own_->lock);
    return own_->done.wait_for(guard, std::chrono::duration<double>(seconds), [&] {
        return own_->pipelines[i] && (!parts || (own_->pipelines[olderOnly] && own_->pipelines[newerOnly]));
    });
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

namespace {

// What wt_fragment's noise can be, as intervals. The shader rounds in floats and may fuse or
// reorder its operations (its hash is off ours by about 0.01 at most), so each hash is taken
// within 0.025 of ours, and as anything at all where a step wraps with a whole number within
// reach: there the shader may land on either side.
struct Span {
    double lo = 0, hi = 1;
};

bool nearWhole(double v, double within) {
    const double f = v - std::floor(v);
    return f < within || f > 1 - within;
}

// The shader's hash12 at a lattice point.
Span hashSpan(double x, double y) {
    const double a = x * double(0.1031f), b = y * double(0.1031f);
    if (nearWhole(a, 1e-4) || nearWhole(b, 1e-4)) return {0, 1};
    double p0 = a - std::floor(a), p1 = b - std::floor(b), p2 = p0;
    const double k = double(33.33f);
    const double d = p0 * (p1 + k) + p1 * (p2 + k) + p2 * (p0 + k);
    p0 += d, p1 += d, p2 += d;
    const double v = (p0 + p1) * p2;
    constexpr double within = 0.025;
    if (nearWhole(v, within)) return {0, 1};
    const double h = v - std::floor(v);
    return {h - within, h + within};
}

double smooth(double f) { return f * f * (3 - 2 * f); }

// One octave's value noise, its lattice's hashes worked out once over the area it covers.
struct Octave {
    double x0 = 0, y0 = 0;  // the first lattice point
    int columns = 0;
    std::vector<Span> hashes;

    Octave(double minX, double minY, double maxX, double maxY)
        : x0(std::floor(minX)), y0(std::floor(minY)), columns(int(std::floor(maxX) - x0) + 2) {
        const int rows = int(std::floor(maxY) - y0) + 2;
        hashes.reserve(std::size_t(columns) * std::size_t(rows));
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i) hashes.push_back(hashSpan(x0 + i, y0 + j));
    }
    const Span& at(int i, int j) const { return hashes[std::size_t(j) * std::size_t(columns) + std::size_t(i)]; }

    // Over a rectangle: in each cell the noise is a bilinear blend of the corners' hashes by
    // weights that grow with x and y, so over a part of a cell it is at its least and most at
    // that part's corners.
    Span over(double x1, double y1, double x2, double y2) const {
        Span s{1e9, -1e9};
        for (double cy = std::floor(y1); cy <= std::floor(y2); ++cy)
            for (double cx = std::floor(x1); cx <= std::floor(x2); ++cx) {
                const int i = int(cx - x0), j = int(cy - y0);
                const Span &a = at(i, j), &b = at(i + 1, j), &c = at(i, j + 1), &d = at(i + 1, j + 1);
                for (double fx : {std::max(x1 - cx, 0.0), std::min(x2 - cx, 1.0)})
                    for (double fy : {std::max(y1 - cy, 0.0), std::min(y2 - cy, 1.0)}) {
                        const double wx = smooth(fx), wy = smooth(fy);
                        auto blend = [&](double ha, double hb, double hc, double hd) {
                            return (ha + (hb - ha) * wx) * (1 - wy) + (hc + (hd - hc) * wx) * wy;
                        };
                        s.lo = std::min(s.lo, blend(a.lo, b.lo, c.lo, d.lo));
                        s.hi = std::max(s.hi, blend(a.hi, b.hi, c.hi, d.hi));
                    }
            }
        return s;
    }
};

// As the record and wt_fragment have them: the detail and the full dissolve's soft edge.
constexpr float dissolveDetail = 3.5f, dissolveEdge = 0.12f;
constexpr double slack = 1e-3;  // the shader's coordinates and sums, rounded

}  // namespace

std::optional<WallpaperTransitionRenderer::DissolveField> WallpaperTransitionRenderer::DissolveField::make(float seed,
                                                                                                        int width,
                                                                                                        int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    const float sx = seed * 0.6180339f, sy = seed * 0.7548776f;
    if (nearWhole(sx, 1e-4) || nearWhole(sy, 1e-4)) return std::nullopt;  // the offset may wrap either way
    const double ox = double((sx - std::floor(sx)) * 97.0f), oy = double((sy - std::floor(sy)) * 89.0f);
    const double scale = double(dissolveDetail) * 2.0 / double(std::min(width, height));
    const double gain = 1.0 / std::max(double(dissolveDetail) * 0.5, 1.0);
    auto second = [](double v, double shift) { return v * 2.03 + shift; };
    const Octave one(ox - slack, oy - slack, width * scale + ox + slack, height * scale + oy + slack);
    const Octave two(second(ox, 17.1) - 4 * slack, second(oy, 9.2) - 4 * slack,
                     second(width * scale + ox, 17.1) + 4 * slack, second(height * scale + oy, 9.2) + 4 * slack);
    DissolveField field;
    field.seed = seed;
    field.width = width;
    field.height = height;
    field.columns = (width + tile - 1) / tile;
    const int rows = (height + tile - 1) / tile;
    field.lo.assign(std::size_t(field.columns) * std::size_t(rows), 1e9f);
    field.hi.assign(field.lo.size(), -1e9f);
    // Bounded over parts smaller than a tile: the octaves' bounds add up, so the smaller the part
    // the closer their sum comes to the noise's own range.
    constexpr int part = tile / 4;
    for (int y = 0; y < height; y += part)
        for (int x = 0; x < width; x += part) {
            const double x1 = x * scale + ox - slack, x2 = std::min(x + part, width) * scale + ox + slack;
            const double y1 = y * scale + oy - slack, y2 = std::min(y + part, height) * scale + oy + slack;
            const Span a = one.over(x1, y1, x2, y2);
            const Span b = two.over(second(x1, 17.1) - slack, second(y1, 9.2) - slack, second(x2, 17.1) + slack,
                                    second(y2, 9.2) + slack);
            const std::size_t t = std::size_t(y / tile) * std::size_t(field.columns) + std::size_t(x / tile);
            field.lo[t] = std::min(field.lo[t], float((a.lo + gain * b.lo) / (1 + gain) - slack));
            field.hi[t] = std::max(field.hi[t], float((a.hi + gain * b.hi) / (1 + gain) + slack));
        }
    return field;
}

std::vector<WallpaperTransitionRenderer::Region> WallpaperTransitionRenderer::Params::regions(
    const WallpaperTransitionFrame& frame, int width, int height) {
    if (frame.effect != WallpaperTransitionEffect::dissolve || frame.simple) return {};
    const auto field = DissolveField::make(frame.seed, width, height);
    return field ? regions(frame, *field) : std::vector<Region>{};
}

std::vector<WallpaperTransitionRenderer::Region> WallpaperTransitionRenderer::Params::regions(
    const WallpaperTransitionFrame& frame, const DissolveField& field) {
    std::vector<Region> out;
    if (frame.effect != WallpaperTransitionEffect::dissolve || frame.simple) return out;
    const float p = std::clamp(frame.progress, 0.0f, 1.0f);
    const double w = double(dissolveEdge);
    const double edge = double(p) * (1.0 + 2.0 * w) - w;
    constexpr int tile = DissolveField::tile;
    for (int y = 0; y < field.height; y += tile) {
        const int h = std::min(tile, field.height - y);
        for (int x = 0; x < field.width; x += tile) {
            const int tw = std::min(tile, field.width - x);
            const std::size_t t = std::size_t(y / tile) * std::size_t(field.columns) + std::size_t(x / tile);
            Shows shows = Shows::both;
            // The mask is 0 where the edge is below the field less the soft width, 1 above it plus.
            if (p <= 0 || edge < double(field.lo[t]) - w - slack) shows = Shows::older;
            else if (p >= 1 || edge > double(field.hi[t]) + w + slack) shows = Shows::newer;
            if (!out.empty() && out.back().shows == shows && out.back().rect.y == y &&
                out.back().rect.x + out.back().rect.width == x)
                out.back().rect.width += tw;
            else
                out.push_back({{x, y, tw, h}, shows});
        }
    }
    return out;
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

namespace {
std::size_t rawShows(WallpaperTransitionRenderer::Shows shows) { return std::size_t(shows); }
}  // namespace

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
    const auto whole = pipeline(frame.effect, frame.simple);
    encoder->setFragmentBytes(&u, sizeof u, 0);
    // The level is the sampler's: the shader's own level, read from its inputs, made lavapipe pick
    // the mip level for each group of pixels rather than once for the frame.
    encoder->setFragmentSamplerState(samplerAt(Params::level(frame)), 0);
    if (from) encoder->setFragmentTexture(from, 0);
    if (to) encoder->setFragmentTexture(to, 1);
    // The full dissolve's costly part is reading both pictures (two levels each) after its noise in
    // every pixel, whatever the mask: where a tile's mask is 0 or 1 all over, a pipeline that reads
    // the one picture showing there draws it, the same bytes without the noise and the other read.
    std::shared_ptr<gpu::RenderPipelineState> parts[2];
    if (usesOwn_ && whole != pipeline_ && frame.effect == WallpaperTransitionEffect::dissolve && !frame.simple) {
        std::lock_guard guard(own_->lock);
        parts[0] = own_->pipelines[olderOnly];
        parts[1] = own_->pipelines[newerOnly];
    }
    std::vector<Region> regions;
    if (parts[0] && parts[1]) {
        // The noise's bounds depend on the seed and size alone: worked out once a change.
        std::lock_guard guard(samplerLock_);
        if (!field_ || field_->seed != frame.seed || field_->width != target->width() ||
            field_->height != target->height())
            field_ = DissolveField::make(frame.seed, target->width(), target->height());
        if (field_) regions = Params::regions(frame, *field_);
    }
    if (regions.empty()) {
        encoder->setRenderPipelineState(whole);
        encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    } else {
        for (Shows shows : {Shows::older, Shows::newer, Shows::both}) {
            bool set = false;
            for (const Region& r : regions) {
                if (r.shows != shows) continue;
                if (!set) encoder->setRenderPipelineState(shows == Shows::both ? whole : parts[rawShows(shows)]);
                set = true;
                encoder->setScissorRect(r.rect);
                encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
            }
        }
    }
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
