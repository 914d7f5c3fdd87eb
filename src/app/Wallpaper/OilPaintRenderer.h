#pragma once
// The oil paint style on the GPU: seven compute passes over the picture (source, structure
// tensor, its blur, orientation, the anisotropic Kuwahara filter, brush strokes, lighting), sized,
// banded and parametrised by `OilPaintPlan`. Runs synchronously on the wallpaper renderer's work
// queue; each band is one command buffer ("Oil paint kuwahara"), committed and waited for before
// the next, with the band's first row in float 33 of the record.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/Wallpaper/OilPaint.h"
#include "platform/gpu/Commands.h"

namespace tolvin {

class OilPaintRenderer {
public:
    OilPaintRenderer(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<platform::gpu::CommandQueue> queue,
                     std::shared_ptr<platform::gpu::Library> library);

    // The painting, RGBA8 of width x height (raised to at least 16); throws WallpaperRenderError.
    std::shared_ptr<platform::gpu::Texture> paint(const std::shared_ptr<platform::gpu::Texture>& art,
                                                  const std::shared_ptr<platform::gpu::Texture>& aura, int width,
                                                  int height, std::uint32_t seed, float grain, const OilPaintLook& look,
                                                  OilPaintFraming framing);

    // The seven functions in the order they are compiled.
    static const char* const functions[7];

private:
    std::shared_ptr<platform::gpu::ComputePipelineState> pipeline(const std::string& function);
    template <class Encode>
    void run(const char* pass, Encode&& encode);

    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::CommandQueue> queue_;
    std::shared_ptr<platform::gpu::Library> library_;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<platform::gpu::ComputePipelineState>> pipelines_;
};

}  // namespace tolvin
