/*
 * Turns a volume bar's motion state into a shader record and draws it as one GPU frame per call. A
 * caller gets the process's pipeline from shared(), fills a record with sideVolumeUniforms, and
 * passes both to draw, which takes a drawable, encodes the pass, then presents and commits it. The
 * pipeline is held here through a weak pointer, so its lifetime is that of its users, while a
 * failed build is remembered. Cost samples arrive from the drawing thread and from GPU completion
 * handlers and meet behind the lock in the statistics.
 */
#include "app/Island/SideVolumePass.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/Rendering/ShaderLibrary.h"

namespace tolvin {

namespace gpu = platform::gpu;

// Allocated once and not deleted, because completion handlers keep a plain reference to it and may
// still run while the process is exiting.
SideVolumeStats& SideVolumeStats::shared() {
    static SideVolumeStats* stats = new SideVolumeStats();
    return *stats;
}

void SideVolumeStats::addGPU(double seconds) {
    std::lock_guard lock(lock_);
    costs_.addGPU(seconds);
}

void SideVolumeStats::addCPU(double seconds) {
    std::lock_guard lock(lock_);
    costs_.addCPU(seconds);
}

// Hands out a copy made under the lock, so the caller can read the figures at leisure while new
// samples keep arriving.
FrameCosts SideVolumeStats::costs() const {
    std::lock_guard lock(lock_);
    return costs_;
}

// Clears the cost samples alone; `frames` and `running` keep their values.
void SideVolumeStats::reset() {
    std::lock_guard lock(lock_);
    costs_.reset();
}

shaders::SideVolumeUniforms sideVolumeUniforms(const SideVolumeMotion& motion, std::array<float, 3> tint, int width,
                                               int height, double phase, bool reduceMotion, double scale) {
    // Values outside what the shading expects would reach the GPU as NaN or infinity.
    const auto finite = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
    const auto unit = [&](float v) { return float(std::clamp(finite(v, 1), 0.0, 1.0)); };
    shaders::SideVolumeUniforms u{};
    u.tint = {unit(tint[0]), unit(tint[1]), unit(tint[2]), 1};
    u.size = {float(std::max(width, 0)), float(std::max(height, 0))};
    u.shown = float(std::clamp(finite(motion.shown, 0), -0.02, 1.02));
    u.glow = float(std::clamp(finite(motion.glow, 0), 0.0, 1.0));
    u.ripple = float(finite(motion.ripple(), 0));
    u.phase = float(finite(phase, 0));
    u.reduceMotion = reduceMotion ? 1 : 0;
    u.scale = float(finite(scale, 2));
    return u;
}

namespace {
// The weak pointer lets the last holder release the pipeline, after which it can be built again.
// `failed` is separate because an empty pointer alone cannot tell "released" from "could not be
// built".
struct SharedPipeline {
    bool failed = false;
    std::weak_ptr<const SideVolumePipeline> current;
};
SharedPipeline& sharedPipeline() {
    static SharedPipeline s;  // the main thread's
    return s;
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
}  // namespace

// Checks both shader functions before creating the queue and the state, so a library without them
// costs no further GPU objects. Yields nothing unless every part was made.
std::optional<SideVolumePipeline> SideVolumePipeline::make(gpu::Device& device, const gpu::Library& library) {
    gpu::RenderPipelineDescriptor d;
    d.label = "Side volume";
    d.vertexFunction = library.makeFunction("side_volume_vertex");
    d.fragmentFunction = library.makeFunction("side_volume_fragment");
    d.colorPixelFormat = gpu::PixelFormat::bgra8Unorm;
    if (!d.vertexFunction || !d.fragmentFunction) return std::nullopt;
    auto queue = device.makeCommandQueue("Side volume");
    auto state = device.makeRenderPipelineState(d);
    if (!queue || !state) return std::nullopt;
    return SideVolumePipeline{std::move(queue), std::move(state)};
}

std::shared_ptr<const SideVolumePipeline> SideVolumePipeline::shared() {
    auto& s = sharedPipeline();
    if (s.failed) return nullptr;
    if (auto p = s.current.lock()) return p;
    auto device = ShaderLibrary::device();
    auto library = device ? ShaderLibrary::library() : nullptr;
    std::optional<SideVolumePipeline> made;
    if (device && library) made = make(*device, *library);
    if (!made) {
        // Remembered so that a bar without GPU support does not retry the whole build on each
        // later request.
        s.failed = true;
        return nullptr;
    }
    auto p = std::make_shared<const SideVolumePipeline>(std::move(*made));
    s.current = p;
    return p;
}

void SideVolumePipelineTesting::reset() { sharedPipeline() = SharedPipeline(); }

// Returns false before recording anything when there is no target or no encoder. On success the
// encoder is closed but the buffer is not committed; that is left to the caller.
bool SideVolumePipeline::encode(gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                                const shaders::SideVolumeUniforms& record) const {
    if (!target) return false;
    gpu::RenderPassDescriptor pass;
    pass.colorAttachment.texture = target;
    pass.colorAttachment.loadAction = gpu::LoadAction::clear;
    pass.colorAttachment.clearColor = {0, 0, 0, 0};
    pass.colorAttachment.storeAction = gpu::StoreAction::store;
    auto encoder = commands.makeRenderCommandEncoder(pass);
    if (!encoder) return false;
    encoder->setLabel("Side volume");
    encoder->setRenderPipelineState(state);
    encoder->setFragmentBytes(&record, sizeof record, 0);
    encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    return true;
}

std::shared_ptr<gpu::CommandBuffer> SideVolumePipeline::draw(gpu::DrawableLayer& layer,
                                                             const shaders::SideVolumeUniforms& record,
                                                             SideVolumeStats& stats) const {
    const auto [w, h] = layer.drawableSize();
    if (w < 1 || h < 1) return nullptr;
    // Taken before nextDrawable, so time spent obtaining the drawable counts towards the CPU cost.
    const double start = now();
    auto drawable = layer.nextDrawable();
    if (!drawable) return nullptr;
    auto commands = queue->makeCommandBuffer();
    if (!commands) return nullptr;
    commands->setLabel("Side volume");
    if (!encode(*commands, drawable->texture(), record)) return nullptr;
    // Must be added before commit. A buffer that ended in an error adds no GPU sample, although
    // its frame and CPU time are still counted below.
    commands->addCompletedHandler([&stats](gpu::CommandBuffer& done) {
        if (done.status() == gpu::CommandBufferStatus::completed) stats.addGPU(done.gpuEndTime() - done.gpuStartTime());
    });
    commands->present(drawable);
    commands->commit();
    stats.frames += 1;
    stats.addCPU(now() - start);
    return commands;
}

}  // namespace tolvin
