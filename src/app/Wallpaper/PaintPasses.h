#pragma once
// What the compute-pass paint styles share on the GPU: `CoverPainter`, the interface through
// which the wallpaper renderer has a style paint a picture, and `PaintPasses`, a style's compiled
// compute pipelines by function name, its mipmap step and the finish of a pass's command buffer.
// Everything runs synchronously on the wallpaper renderer's work queue.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/Wallpaper/PaintCanvas.h"
#include "platform/gpu/Commands.h"

namespace tolvin {

class CoverPainter {
public:
    virtual ~CoverPainter() = default;
    // The canvas the style paints on for that output size and framing.
    virtual PaintCanvas canvas(int width, int height, OilPaintFraming framing) const = 0;
    // Paints and returns an RGBA8 texture of exactly width x height; throws WallpaperRenderError.
    virtual std::shared_ptr<platform::gpu::Texture> paint(const std::shared_ptr<platform::gpu::Texture>& art,
                                                          const std::shared_ptr<platform::gpu::Texture>& aura, int width,
                                                          int height, std::uint32_t seed, float grain,
                                                          OilPaintFraming framing) = 0;
    // A cover wallpaper: the cover as a square in the middle.
    std::shared_ptr<platform::gpu::Texture> paint(const std::shared_ptr<platform::gpu::Texture>& art,
                                                  const std::shared_ptr<platform::gpu::Texture>& aura, int width,
                                                  int height, std::uint32_t seed, float grain) {
        return paint(art, aura, width, height, seed, grain, OilPaintFraming::coverSquare);
    }
};

class PaintPasses {
public:
    // `name` is the style's word ("Swirl"), the first word of every command buffer's label.
    PaintPasses(std::string name, std::shared_ptr<platform::gpu::Device> device,
                std::shared_ptr<platform::gpu::CommandQueue> queue, std::shared_ptr<platform::gpu::Library> library);

    const std::string& name() const { return name_; }
    platform::gpu::Device& device() const { return *device_; }
    platform::gpu::CommandQueue& queue() const { return *queue_; }
    // The compiled pipeline of a compute function, kept for the life of the passes; a missing or
    // failing function throws noShader and is looked up again next time.
    std::shared_ptr<platform::gpu::ComputePipelineState> pipeline(const std::string& function);
    // Fills the texture's mipmap chain and waits ("NAME mipmaps").
    void mipmaps(const std::shared_ptr<platform::gpu::Texture>& texture);
    // Commits, waits, and throws gpu "PASS: reason" when the buffer ended in error.
    static void finish(platform::gpu::CommandBuffer& commands, const std::string& pass);

private:
    std::string name_;
    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::CommandQueue> queue_;
    std::shared_ptr<platform::gpu::Library> library_;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<platform::gpu::ComputePipelineState>> pipelines_;
};

// A compute pipeline from the library, cached under `lock` in `cache` (the oil renderer's and
// the paint styles' rule): noShader with the name when the function is missing, with the name,
// ": " and the driver's reason when it does not compile.
std::shared_ptr<platform::gpu::ComputePipelineState> cachedComputePipeline(
    platform::gpu::Device& device, const platform::gpu::Library& library, std::mutex& lock,
    std::map<std::string, std::shared_ptr<platform::gpu::ComputePipelineState>>& cache, const std::string& function);

// A compute dispatch over exactly columns x rows threads, in groups of the kernel's own size.
void dispatchGrid(platform::gpu::ComputeCommandEncoder& encoder, const platform::gpu::ComputePipelineState& pipeline,
                  int columns, int rows);

}  // namespace tolvin
