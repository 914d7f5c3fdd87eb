#pragma once
// Turns a wallpaper job into a picture of a pixel size: a painting of the catalogue or the cover
// kinds cover, aura and gradient drawn by one fragment function, or a cover or photo painted in
// oil, swirl, watercolour or holographic chrome. All rendering runs on the serial queue "dev.tolvin.wallpaper.render",
// one job at a time; each command buffer is committed and waited for there before the next.
//
//   auto renderer = WallpaperRenderer::make();              // none without a device or library
//   auto file = co_await renderer->renderFile(job, 2560, 1600, folder / "aurora-2560x1600.heic");
//   // file is ".../aurora-2560x1600.png"
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Wallpaper/OilPaintRenderer.h"
#include "app/Wallpaper/PaintStyles.h"
#include "app/Wallpaper/WallpaperRenderError.h"
#include "core/Lock/PaletteColor.h"
#include "core/Wallpaper/CoverWallpaperKind.h"
#include "platform/gpu/Commands.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Task.h"

namespace tolvin {

struct WallpaperJob {
    std::string function;                       // the fragment function, or a painting kind's name
    std::uint32_t seed = 0;                     // the only source of variation
    std::vector<PaletteColor> colours;          // the first six are used
    float grain = 0;
    platform::ImageRef artwork;                 // the cover, for cover jobs
    std::optional<std::filesystem::path> photo; // a photo job, whatever the rest holds
};

struct RenderedWallpaper {
    platform::ImageRef image;  // opaque RGBA8
};

enum class WallpaperImageType { heic, png };

class WallpaperRenderer : public std::enable_shared_from_this<WallpaperRenderer> {
public:
    // The application's device and shader library; none when either cannot be had (the caller
    // reports noMetal, "Vulkan is not available").
    static std::shared_ptr<WallpaperRenderer> make();
    // On a given device and library (tests and benchmarks).
    static std::shared_ptr<WallpaperRenderer> make(std::shared_ptr<platform::gpu::Device> device,
                                                   std::shared_ptr<platform::gpu::Library> library);

    // On the work queue; the task resumes on the main loop with the picture or the error.
    platform::Task<RenderedWallpaper> render(WallpaperJob job, int width, int height);
    // Renders and writes it (`write`); the path of the file written.
    platform::Task<std::filesystem::path> renderFile(WallpaperJob job, int width, int height,
                                                     std::filesystem::path url);
    // The same on the work queue, waiting for it (tests and benchmarks; never the main thread).
    RenderedWallpaper renderAndWait(const WallpaperJob& job, int width, int height);
    std::filesystem::path renderFileAndWait(const WallpaperJob& job, int width, int height,
                                            const std::filesystem::path& url);

    // Writes the picture as PNG beside `url` with its extension replaced by ".png", atomically,
    // and returns that path: the desktop reads PNG back everywhere, and quickly. Throws encode
    // when it cannot be encoded and the file system's error (platform::FileError) when the write
    // fails, leaving no file.
    static std::filesystem::path write(const platform::Image& image, const std::filesystem::path& url);
    // The encoded bytes, or none.
    static std::optional<std::vector<std::uint8_t>> encode(const platform::Image& image, WallpaperImageType type,
                                                           std::optional<double> quality = std::nullopt);
    // The colours of the 24 x 24 grid of the picture whose alpha is above 0.5, unpremultiplied,
    // top row first; none for a transparent picture, 576 for an opaque one.
    static std::vector<PaletteColor> samples(const platform::Image& image);
    // The cover's aura: about 512 pixels on its longer side, blurred (sigma 28, edges extended)
    // and a quarter more saturated.
    static platform::ImageRef blurred(const platform::Image& image);

    static constexpr const char* queueLabel = "dev.tolvin.wallpaper.render";
    static constexpr int maxSide = 16384;
    static constexpr int bandRows = 1024;

private:
    WallpaperRenderer(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<platform::gpu::CommandQueue> queue,
                      std::shared_ptr<platform::gpu::Library> library);

    platform::ImageRef renderNow(const WallpaperJob& job, int width, int height);
    platform::ImageRef renderPhoto(const WallpaperJob& job, int width, int height);
    // The painter of swirl, watercolour or chrome; none for oil.
    CoverPainter* painter(CoverWallpaperKind kind);
    platform::ImageRef renderFragment(const WallpaperJob& job, int width, int height,
                                      const std::shared_ptr<platform::gpu::Texture>& art,
                                      const std::shared_ptr<platform::gpu::Texture>& aura);
    std::shared_ptr<platform::gpu::Texture> texture(const platform::Image& image, int maxSide, bool mipmapped);
    platform::ImageRef image(const std::shared_ptr<platform::gpu::Texture>& texture, int width, int height);
    std::shared_ptr<platform::gpu::RenderPipelineState> pipeline(const std::string& name);

    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::CommandQueue> queue_;
    std::shared_ptr<platform::gpu::Library> library_;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<platform::gpu::RenderPipelineState>> pipelines_;
    platform::SerialQueue work_{queueLabel};
    OilPaintRenderer oil_;
    PaintStyleRenderers styles_;
};

}  // namespace tolvin
