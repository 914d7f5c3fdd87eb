/*
 * Holds the GPU steps the paint styles have in common: finding or compiling a pipeline,
 * dispatching a grid, filling mipmaps and finishing a command buffer. The pipeline lookup and
 * `finish` are also used by the oil renderer, which keeps a cache and lock of its own.
 */
#include "app/Wallpaper/PaintPasses.h"

#include <algorithm>

#include "app/Wallpaper/WallpaperRenderError.h"

namespace tolvin {

namespace gpu = platform::gpu;

std::shared_ptr<gpu::ComputePipelineState> cachedComputePipeline(
    gpu::Device& device, const gpu::Library& library, std::mutex& lock,
    std::map<std::string, std::shared_ptr<gpu::ComputePipelineState>>& cache, const std::string& function) {
    // Held through compilation, so two threads asking for the same function compile it once and
    // the second finds it in the cache.
    std::lock_guard guard(lock);
    if (auto found = cache.find(function); found != cache.end()) return found->second;
    auto fn = library.makeFunction(function);
    if (!fn) throw WallpaperRenderError::noShader(function);
    std::string error;
    auto pipeline = device.makeComputePipelineState(fn, &error);
    if (!pipeline) throw WallpaperRenderError::noShader(function + ": " + error);
    // Reached only after both checks, so the cache never holds a null pipeline.
    cache.emplace(function, pipeline);
    return pipeline;
}

void dispatchGrid(gpu::ComputeCommandEncoder& encoder, const gpu::ComputePipelineState& pipeline, int columns,
                  int rows) {
    const auto local = pipeline.function().localSize();
    // Sizes are raised to at least 1, so a 0 x 5 grid still runs as 1 x 5.
    encoder.dispatchThreads({std::uint32_t(std::max(columns, 1)), std::uint32_t(std::max(rows, 1)), 1},
                            {std::max(local.x, 1u), std::max(local.y, 1u), 1});
}

PaintPasses::PaintPasses(std::string name, std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::CommandQueue> queue,
                         std::shared_ptr<gpu::Library> library)
    : name_(std::move(name)), device_(std::move(device)), queue_(std::move(queue)), library_(std::move(library)) {}

std::shared_ptr<gpu::ComputePipelineState> PaintPasses::pipeline(const std::string& function) {
    return cachedComputePipeline(*device_, *library_, lock_, pipelines_, function);
}

void PaintPasses::mipmaps(const std::shared_ptr<gpu::Texture>& texture) {
    auto commands = queue_->makeCommandBuffer();
    auto blit = commands ? commands->makeBlitCommandEncoder() : nullptr;
    if (!blit) throw WallpaperRenderError::gpu("no command buffer");
    commands->setLabel(name_ + " mipmaps");
    blit->generateMipmaps(texture);
    blit->endEncoding();
    finish(*commands, "mipmaps");
}

void PaintPasses::finish(gpu::CommandBuffer& commands, const std::string& pass) {
    commands.commit();
    // The status is read only after this wait, when the outcome is known.
    commands.waitUntilCompleted();
    if (commands.status() == gpu::CommandBufferStatus::error)
        throw WallpaperRenderError::gpu(pass + ": " + commands.error().value_or("failed"));
}

}  // namespace tolvin
