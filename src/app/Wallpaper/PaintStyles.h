#pragma once
// The swirl, watercolour and holographic chrome painters. They share one paint routine and differ
// only in their look, their working textures and their passes, each given as a table:
//
//   make the style's textures (a failure names that texture's size; nothing is drawn)
//   for each pass: its pipeline (a missing kernel stops here), then band by band one command
//   buffer "STYLE label" with the band's first row in float 13 and the run in float 14
//
// Everything runs synchronously on the wallpaper renderer's work queue.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/Wallpaper/PaintPasses.h"
#include "core/Wallpaper/PaintLooks.h"

namespace tolvin {

namespace paint {
enum class Extent { paint, output };
struct Texture {
    const char* label;
    platform::gpu::PixelFormat format;
    Extent size;
    bool mipmapped = false;
};
// What a pass binds: the art, the aura, or the style's texture by its index in the table.
constexpr int art = -2, aura = -1;
struct Pass {
    const char* function;
    const char* label;
    std::vector<int> textures;  // at texture indices 0, 1, 2...
    int run;                    // float 14 while it runs
    int budget;                 // pixels per band; 0 runs the whole extent as one band
    Extent extent;
    int mipmapsAfter = -1;      // a texture whose chain is filled once the pass is done
};
struct Style {
    std::vector<Texture> textures;  // the last is the RGBA8 picture returned
    std::vector<Pass> passes;
};

// The painting of one picture through a style's tables.
std::shared_ptr<platform::gpu::Texture> run(PaintPasses& passes, const Style& style, const PaintCanvas& canvas,
                                            PaintRecord record, const std::shared_ptr<platform::gpu::Texture>& art,
                                            const std::shared_ptr<platform::gpu::Texture>& aura);

const Style& swirl();
const Style& watercolour();
const Style& chrome();
}  // namespace paint

// A style painter: its look's canvas and record, painted through its tables.
template <class Look>
class StylePainter : public CoverPainter {
public:
    StylePainter(const char* name, const paint::Style& style, std::shared_ptr<platform::gpu::Device> device,
                 std::shared_ptr<platform::gpu::CommandQueue> queue, std::shared_ptr<platform::gpu::Library> library)
        : passes(name, std::move(device), std::move(queue), std::move(library)), look(Look::standard), style_(style) {}

    PaintCanvas canvas(int width, int height, OilPaintFraming framing) const override {
        return look.canvas(width, height, framing);
    }
    using CoverPainter::paint;
    std::shared_ptr<platform::gpu::Texture> paint(const std::shared_ptr<platform::gpu::Texture>& art,
                                                  const std::shared_ptr<platform::gpu::Texture>& aura, int width,
                                                  int height, std::uint32_t seed, float grain,
                                                  OilPaintFraming framing) override {
        const PaintCanvas c = canvas(width, height, framing);
        return paint::run(passes, style_, c,
                          look.uniforms(c, seed, double(grain), art ? art->width() : 1, art ? art->height() : 1), art,
                          aura);
    }

    PaintPasses passes;
    const Look look;

private:
    const paint::Style& style_;
};

class SwirlPaintRenderer final : public StylePainter<SwirlPaintLook> {
public:
    SwirlPaintRenderer(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<platform::gpu::CommandQueue> queue,
                       std::shared_ptr<platform::gpu::Library> library)
        : StylePainter("Swirl", paint::swirl(), std::move(device), std::move(queue), std::move(library)) {}
};

class WatercolourRenderer final : public StylePainter<WatercolourLook> {
public:
    WatercolourRenderer(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<platform::gpu::CommandQueue> queue,
                        std::shared_ptr<platform::gpu::Library> library)
        : StylePainter("Watercolour", paint::watercolour(), std::move(device), std::move(queue), std::move(library)) {}
};

class ChromeRenderer final : public StylePainter<ChromeLook> {
public:
    ChromeRenderer(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<platform::gpu::CommandQueue> queue,
                   std::shared_ptr<platform::gpu::Library> library)
        : StylePainter("Chrome", paint::chrome(), std::move(device), std::move(queue), std::move(library)) {}
};

// The three painters, made once with the wallpaper renderer, each with its own passes.
class PaintStyleRenderers {
public:
    PaintStyleRenderers(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<platform::gpu::CommandQueue> queue,
                        std::shared_ptr<platform::gpu::Library> library)
        : swirl(device, queue, library), watercolour(device, queue, library), chrome(device, queue, library) {}

    SwirlPaintRenderer swirl;
    WatercolourRenderer watercolour;
    ChromeRenderer chrome;
};

}  // namespace tolvin
