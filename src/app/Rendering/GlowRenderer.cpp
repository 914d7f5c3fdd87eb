#include "app/Rendering/GlowRenderer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/Rendering/ShaderLibrary.h"

namespace tolvin {

namespace gpu = platform::gpu;

namespace {

gpu::RenderPipelineDescriptor glowPipeline(const gpu::Library& library) {
    gpu::RenderPipelineDescriptor d;
    d.label = "Beat Glow";
    d.vertexFunction = library.makeFunction("glow_vertex");
    d.fragmentFunction = library.makeFunction("glow_fragment");
    d.colorPixelFormat = gpu::PixelFormat::bgra8Unorm;
    d.blending = gpu::BlendMode::premultipliedOver;
    return d;
}

// The descriptor of pipeline `index`: a style's, past them the clearing one, then the edges
// style's middles (the shader's pieces 1 and 2).
gpu::RenderPipelineDescriptor specialised(gpu::RenderPipelineDescriptor d, int index, const gpu::Library& library) {
    if (index < GlowRenderer::styleCount) {
        d.fragmentConstants = {index};
        return d;
    }
    if (index > GlowRenderer::clearPipeline) {
        d.label = "Beat Glow middles";
        d.fragmentConstants = {int(GlowStyle::edges), index - GlowRenderer::clearPipeline};
        return d;
    }
    d.label = "Beat Glow clear";
    d.vertexFunction = library.makeFunction("side_volume_vertex");  // one triangle over the target
    d.fragmentFunction = library.makeFunction("glow_clear_fragment");
    d.blending = gpu::BlendMode::off;
    return d;
}

struct SharedGlow {
    std::mutex lock;
    bool started = false;
    GlowRenderer::Availability availability = GlowRenderer::Availability::pending;
    std::shared_ptr<GlowRenderer> renderer;
    GlowRenderer::Pipelines built;
    int waiting = 0;  // pipelines still being built
    bool failed = false;
};

SharedGlow& sharedGlow() {
    static SharedGlow* s = new SharedGlow();  // completions may arrive while the process exits
    return *s;
}

// Starts the build once; later calls only read the outcome.
void startShared(SharedGlow& s) {
    if (s.started) return;
    s.started = true;
    auto device = ShaderLibrary::device();
    auto library = device ? ShaderLibrary::library() : nullptr;
    if (!device || !library) {
        s.availability = GlowRenderer::Availability::unavailable;
        return;
    }
    gpu::RenderPipelineDescriptor d = glowPipeline(*library);
    auto queue = d.vertexFunction && d.fragmentFunction ? device->makeCommandQueue("Beat Glow") : nullptr;
    if (!queue) {
        s.availability = GlowRenderer::Availability::unavailable;
        return;
    }
    s.waiting = int(GlowRenderer::Pipelines{}.size());
    for (int style = 0; style < s.waiting; ++style)
        device->makeRenderPipelineState(
            specialised(d, style, *library), [device, queue, style](std::shared_ptr<gpu::RenderPipelineState> pipeline, std::string) {
                auto& shared = sharedGlow();
                std::lock_guard guard(shared.lock);
                shared.built[std::size_t(style)] = std::move(pipeline);
                shared.failed = shared.failed || !shared.built[std::size_t(style)];
                if (--shared.waiting > 0) return;
                if (shared.failed) {
                    shared.availability = GlowRenderer::Availability::unavailable;
                } else {
                    shared.renderer = std::make_shared<GlowRenderer>(device, queue, shared.built);
                    shared.availability = GlowRenderer::Availability::ready;
                }
                shared.built = {};
            });
}

// How deep from the edges the pass's pieces reach (the vertex function's `glowReach`, which it
// mirrors), a pixel more for the float rounding there; the band where the record gives no bound.
double piecesReach(const GlowUniforms& u) {
    const double band = u.band;
    const double pulse = std::clamp(double(u.diduv), 0.0, 1.5);
    double strength = double(u.brightness) * std::min(double(u.presence), 1.0) *
                      (0.62 + 0.38 * pulse + 0.2 * std::clamp(double(u.level), 0.0, 1.0));
    if (u.bottom > 0) strength *= std::max(double(u.bottom), 1.0);
    if (!(strength < 1e6)) return band;  // not a number, or no bound worth taking
    if (!(strength > 0) || !(u.presence > 0)) return 0;
    const double quarterStep = 0.25 / 255.0;
    double reach;
    if (u.style != 0 && u.style != 1 && u.style != 2) {
        // The runner's deepest light, its head's: line and base across `line`, the halo as
        // e^(-d / spread) within the band, found by halving as the vertex function does.
        auto falloff = [](double x) {
            const double k = 1.0 - std::clamp(x, 0.0, 1.0);
            return k * k * k * (0.55 + 0.45 * k);
        };
        const double line = std::max(double(u.runner[2]), 1.0), spread = std::max(double(u.runner2[1]), 1.0);
        const double lineShare = std::abs(0.55 + 0.65 * double(u.runner[3]));
        const double haloShare = 0.45 + 0.35 * std::clamp(double(u.runner2[3]), 0.0, 1.0);
        const double perBand = 1.0 / std::max(band, 1e-3);
        if (!std::isfinite(lineShare) || !std::isfinite(haloShare) || !std::isfinite(double(u.runner2[2])))
            return band;
        double near = 0, far = std::max(band, 0.0);
        for (int i = 0; i < 24; ++i) {
            const double d = 0.5 * (near + far);
            const double light = (lineShare + std::abs(double(u.runner2[2]))) * falloff(d / line) +
                                 lineShare * haloShare * std::exp(-d / spread) * falloff(d * perBand);
            (strength * light < quarterStep ? far : near) = d;
        }
        reach = std::max(far, double(u.cornerRadius)) + 1.0;
    } else {
        const double width = band * (u.style == 0 ? 0.72 + 0.28 * std::min(pulse, 1.0) : 0.8 + 0.2 * std::min(pulse, 1.0));
        reach = width * (1.0 - std::min(std::cbrt(quarterStep / (4.0 * strength)), 1.0));
        if (u.style == 2)
            reach = std::max({reach, 0.05 * std::max(width, 1.0) * std::log(std::max(0.3 * strength / quarterStep, 1.0)),
                              double(u.cornerRadius)});
        reach += 1.0;
    }
    return std::isfinite(reach) ? std::min(reach + 1.0, band) : band;
}

}  // namespace

GlowRenderer::GlowRenderer(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::CommandQueue> queue,
                           Pipelines pipelines)
    : device_(std::move(device)), queue_(std::move(queue)), pipelines_(std::move(pipelines)) {}

const std::shared_ptr<gpu::RenderPipelineState>& GlowRenderer::pipeline(int style) const {
    // The shader shades every index but the first three as the runner.
    return pipelines_[std::size_t(style >= 0 && style < styleCount ? style : styleCount - 1)];
}

std::shared_ptr<GlowRenderer> GlowRenderer::shared() {
    auto& s = sharedGlow();
    std::lock_guard guard(s.lock);
    startShared(s);
    return s.renderer;
}

GlowRenderer::Availability GlowRenderer::availability() {
    auto& s = sharedGlow();
    std::lock_guard guard(s.lock);
    startShared(s);
    return s.availability;
}

std::shared_ptr<GlowRenderer> GlowRenderer::make(std::shared_ptr<gpu::Device> device, const gpu::Library& library) {
    if (!device) return nullptr;
    gpu::RenderPipelineDescriptor d = glowPipeline(library);
    if (!d.vertexFunction || !d.fragmentFunction) return nullptr;
    auto queue = device->makeCommandQueue("Beat Glow");
    if (!queue) return nullptr;
    Pipelines pipelines;
    for (int style = 0; style < int(pipelines.size()); ++style) {
        pipelines[std::size_t(style)] = device->makeRenderPipelineState(specialised(d, style, library));
        if (!pipelines[std::size_t(style)]) return nullptr;
    }
    return std::make_shared<GlowRenderer>(std::move(device), std::move(queue), std::move(pipelines));
}

void GlowRenderer::encodeGlow(gpu::RenderCommandEncoder& encoder, const GlowUniforms& record) const {
    encoder.setRenderPipelineState(pipeline(record.style));
    encoder.setVertexBytes(&record, sizeof record, 0);  // the fragments take it flat from there
    // The edges style's middles, where one edge alone lights, are shaded by pipelines that work
    // out only that edge's light (about half a frame's shading is there). They leave out the
    // keep-out and the bottom's share, so the frame glow's records draw every piece in full.
    const bool keepOut = record.keepOut[2] > record.keepOut[0] && record.keepOut[3] > record.keepOut[1];
    if (record.style != int(GlowStyle::edges) || keepOut || record.bottom > 0) {
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, vertexCount);
        return;
    }
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 48);
    encoder.setRenderPipelineState(pipelines_[topMiddlePipeline]);
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 48, 6);
    encoder.setRenderPipelineState(pipelines_[sideMiddlePipeline]);
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 54, 18);
}

bool GlowRenderer::draw(const GlowUniforms& screenRecord, const std::shared_ptr<gpu::Drawable>& drawable,
                        std::optional<double> presentAt) const {
    if (!drawable) return false;
    auto commands = queue_->makeCommandBuffer();
    if (!commands) {
        // A drawable kept unshown would hold its surface's gate until the gate gave up on it.
        drawable->giveBack();
        return false;
    }
    commands->setLabel("Beat Glow");
    const auto& texture = drawable->texture();
    const int width = texture->width(), height = texture->height();
    // A drawable smaller than the screen (scaled up on the way to it) takes the light at its own
    // pixels.
    const GlowUniforms record = glowFitted(screenRecord, width, height);
    thread_local std::vector<gpu::PixelRect> strips;  // its room is kept: no allocation once warm
    const std::vector<gpu::PixelRect>* rects = drawnRects(record, width, height, strips) ? &strips : nullptr;
    // A full clear would write every pixel of the screen each frame, most of them transparent
    // already: only where this drawable was lit before and where this frame may light is cleared.
    const auto before = swapLit(texture, rects);
    // A drawable smaller than the screen (a quarter of each side at most thicknesses) is cleared
    // whole: the driver's fill of its few pixels costs less than shading its strips clear
    // (0.90-0.97 against 0.98-1.16 ms of processor time a frame at 1920 x 1080).
    const bool reduced = float(width) < screenRecord.size[0] || float(height) < screenRecord.size[1];
    const bool whole = !stripClears_ || !before || !rects || reduced;
    gpu::RenderPassDescriptor pass;
    pass.colorAttachment.texture = texture;
    pass.colorAttachment.loadAction = whole ? gpu::LoadAction::clear : gpu::LoadAction::load;
    pass.colorAttachment.clearColor = {0, 0, 0, 0};
    pass.colorAttachment.storeAction = gpu::StoreAction::store;
    if (auto encoder = commands->makeRenderCommandEncoder(pass)) {
        encoder->setLabel("Beat Glow");
        if (!whole) {
            encoder->setRenderPipelineState(pipelines_[clearPipeline]);
            auto clear = [&](const gpu::PixelRect& r) {
                encoder->setScissorRect({r.x, r.y, r.width, r.height});
                encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
            };
            for (const auto& r : *rects) clear(r);
            for (const auto& r : *before)
                if (std::find(rects->begin(), rects->end(), r) == rects->end()) clear(r);
            encoder->setScissorRect({0, 0, width, height});
        }
        // Presence 0 (or not a number) leaves the frame cleared to transparent.
        if (record.presence > 0) encodeGlow(*encoder, record);
        encoder->endEncoding();
    }
    // Outside the strips the frame stays clear: a window that keeps its last frame takes only them.
    if (rects) drawable->setDrawnRects(*rects);
    if (presentAt)
        commands->present(drawable, *presentAt);
    else
        commands->present(drawable);
    commands->commit();
    return true;
}

const std::vector<gpu::PixelRect>* GlowRenderer::swapLit(const std::shared_ptr<gpu::Texture>& texture,
                                                         const std::vector<gpu::PixelRect>* rects) const {
    thread_local std::vector<gpu::PixelRect> before;  // its room is kept: no allocation once warm
    std::lock_guard guard(litLock_);
    Lit* slot = nullptr;
    for (auto& l : lit_)
        if (l.texture.lock() == texture) slot = &l;
    const bool known = slot != nullptr;
    if (known) {
        before.assign(slot->rects.begin(), slot->rects.end());
    } else {
        slot = &lit_[nextLit_];
        nextLit_ = (nextLit_ + 1) % lit_.size();
        slot->texture = texture;
    }
    if (rects) {
        slot->rects.assign(rects->begin(), rects->end());  // the room is kept: no allocation once warm
    } else {
        slot->texture.reset();  // no bound: the next frame in it clears it whole
        slot->rects.clear();
    }
    return known ? &before : nullptr;
}

std::optional<std::vector<gpu::PixelRect>> GlowRenderer::drawnRects(const GlowUniforms& record, int width, int height) {
    std::vector<gpu::PixelRect> out;
    if (!drawnRects(record, width, height, out)) return std::nullopt;
    return out;
}

bool GlowRenderer::drawnRects(const GlowUniforms& record, int width, int height, std::vector<gpu::PixelRect>& out) {
    out.clear();
    if (width <= 0 || height <= 0) return false;
    if (!(record.presence > 0)) return true;
    const double W = std::max(double(record.size[0]), 1.0), H = std::max(double(record.size[1]), 1.0);
    const double band = record.band, topBand = std::max(record.topBand, record.band);
    if (!std::isfinite(W) || !std::isfinite(H) || !std::isfinite(band) || !std::isfinite(topBand)) return false;
    // The vertex pass's pieces: every style's light reaches as deep as its light can show (at
    // most `band`) in from the sides and the bottom, and the notch's room deeper from the top; the
    // sides style has no top or bottom piece.
    const bool sidesOnly = record.style == 0;
    const double reach = piecesReach(record);
    const double side = std::clamp(reach, 0.0, 0.5 * W);
    const double top = sidesOnly ? 0.0 : std::clamp(topBand - band + reach, 0.0, 0.5 * H);
    const double bottom = sidesOnly ? 0.0 : std::clamp(reach, 0.0, 0.5 * H);
    const double sx = width / W, sy = height / H;
    auto pixels = [](double v, double scale, int limit) {
        return v > 0 ? std::min(int(std::ceil(v * scale)) + 1, limit) : 0;
    };
    const int t = pixels(top, sy, height), b = std::min(pixels(bottom, sy, height), height - t);
    const int s = pixels(side, sx, width), middle = height - t - b;
    if (t > 0) out.push_back({0, 0, width, t});
    if (b > 0) out.push_back({0, height - b, width, b});
    if (s > 0 && middle > 0) {
        out.push_back({0, t, s, middle});
        if (width - s > s) out.push_back({width - s, t, s, middle});
        else out.back().width = width;
    }
    return true;
}

bool GlowRenderer::encodeFrame(const GlowUniforms& record, const std::shared_ptr<gpu::Texture>& texture,
                               gpu::CommandBuffer& commands) const {
    if (!texture || commands.device() != device_ || texture->pixelFormat() != gpu::PixelFormat::bgra8Unorm)
        return false;
    gpu::RenderPassDescriptor pass;
    pass.colorAttachment.texture = texture;
    pass.colorAttachment.loadAction = gpu::LoadAction::load;
    pass.colorAttachment.storeAction = gpu::StoreAction::store;
    auto encoder = commands.makeRenderCommandEncoder(pass);
    if (!encoder) return false;
    encoder->setLabel("Frame glow");
    encodeGlow(*encoder, record);
    encoder->endEncoding();
    return true;
}

}  // namespace tolvin
