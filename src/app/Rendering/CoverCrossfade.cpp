/*
 * Mixes an outgoing pair of textures with an incoming one in a compute pass and writes the result
 * to a third pair. The object keeps just the textures, the start time and a pipeline; encode works
 * out the blend from the time it is given, so nothing carries over between frames. The pipeline
 * comes from one cache per process, filled by prewarm in the background or by pipeline on the
 * spot, with a mutex between the two.
 */
#include "app/Rendering/CoverCrossfade.h"

#include "app/Rendering/ShaderLibrary.h"
#include "core/Lock/CoverHold.h"

namespace tolvin {

namespace gpu = platform::gpu;

namespace {
struct Cache {
    std::mutex lock;
    std::shared_ptr<gpu::ComputePipelineState> pipeline;
    bool warming = false;
    bool letGo = false;  // asked to let it go while it was being built: not kept when it lands
};
Cache& cache() {
    static Cache c;
    return c;
}
}  // namespace

CoverCrossfade::CoverCrossfade(Pair target, Pair shown, Pair last, double start,
                               std::shared_ptr<gpu::ComputePipelineState> pipeline)
    : target_(std::move(target)), shown_(std::move(shown)), last_(std::move(last)), start_(start),
      pipeline_(std::move(pipeline)) {}

// The easing gets elapsed time as a share of duration: a start of 10 and a now of 10.3 give it
// 0.5.
double CoverCrossfade::progress(double now) const { return CoverHold<int>::eased((now - start_) / duration); }

bool CoverCrossfade::encode(gpu::CommandBuffer& commands, double now) const {
    const float t = static_cast<float>(progress(now));
    // Tested before an encoder is made, so a finished fade leaves no empty pass in the command
    // buffer.
    if (t >= 1) return false;
    auto encoder = commands.makeComputeCommandEncoder();
    if (!encoder) return false;
    encoder->setLabel("Cover cross-fade");
    encoder->setComputePipelineState(pipeline_);
    encoder->setBytes(&t, sizeof t, 0);
    const auto local = pipeline_->function().localSize();
    for (const auto& [from, to, out] : {std::tuple{last_.sharp, target_.sharp, shown_.sharp},
                                        std::tuple{last_.soft, target_.soft, shown_.soft}}) {
        encoder->setTexture(from, 0);
        encoder->setTexture(to, 1);
        encoder->setTexture(out, 2);
        encoder->dispatchThreads({std::uint32_t(out->width()), std::uint32_t(out->height()), 1}, local);
    }
    encoder->endEncoding();
    return true;
}

void CoverCrossfade::prewarm() {
    auto device = ShaderLibrary::device();
    auto library = ShaderLibrary::library();
    auto function = library ? library->makeFunction("cover_fade_mix") : nullptr;
    if (!device || !function) return;
    {
        std::lock_guard guard(cache().lock);
        if (cache().pipeline || cache().warming) return;
        cache().warming = true;
        cache().letGo = false;
    }
    device->makeComputePipelineState(function, [](std::shared_ptr<gpu::ComputePipelineState> made, std::string) {
        std::lock_guard guard(cache().lock);
        // pipeline may have stored its own while this one was being built; the first one stored
        // stays.
        if (made && !cache().pipeline && !cache().letGo) cache().pipeline = std::move(made);
        cache().warming = false;
        cache().letGo = false;
    });
}

void CoverCrossfade::releaseWhenUnused() {
    // Declared before the guard, so it is destroyed after the unlock and the pipeline is not torn
    // down under the lock.
    std::shared_ptr<gpu::ComputePipelineState> gone;
    std::lock_guard guard(cache().lock);
    if (cache().warming)
        cache().letGo = true;
    else
        gone = std::move(cache().pipeline);
}

std::shared_ptr<gpu::ComputePipelineState> CoverCrossfade::pipeline(gpu::Device& device) {
    {
        std::lock_guard guard(cache().lock);
        if (cache().pipeline) return cache().pipeline;
    }
    auto library = ShaderLibrary::library();
    auto function = library ? library->makeFunction("cover_fade_mix") : nullptr;
    if (!function) return nullptr;
    // Built without the lock, so two callers can build at once; the check below keeps the first
    // and hands it to both.
    auto made = device.makeComputePipelineState(function);
    if (!made) return nullptr;
    std::lock_guard guard(cache().lock);
    if (!cache().pipeline) cache().pipeline = std::move(made);
    return cache().pipeline;
}

}  // namespace tolvin
