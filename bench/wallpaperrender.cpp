// The wallpaper renderer on the CPU driver, as the controller uses it: each painting and the
// cover, aura and gradient kinds rendered and written at 2560 x 1600 (goal: under 2 s); the cover
// in each paint style (oil, swirl, watercolour, chrome) at 2560 x 1600 (under 5 s); a photo in
// each paint style at 5120 x 2880 with its peak memory growth (under 15 s, 700 MB); `write` at 5120 x 2880 (under 2 s); the cover's blurred aura (50 ms);
// a catalogue painting as the gallery asks for it: its 480 x 300 thumbnail (under 150 ms) and its
// 1600 x 1000 preview (under 600 ms).
// Run on two cores with LP_NUM_THREADS=2. A brief run uses an eighth of each size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "BriefTime.h"
#include "ResidentMemory.h"
#include "ShaderLibraryPath.h"
#include "app/Wallpaper/WallpaperRenderer.h"
#include "platform/gpu/Device.h"
#include "platform/graphics/Image.h"
#include "support/TempDir.h"

namespace bench_wallpaperrender {

using namespace tolvin;
using platform::Image;
using platform::ImageRef;

int scaled(int side) { return benchsupport::brief() ? side / 8 : side; }

std::shared_ptr<WallpaperRenderer> sharedRenderer() {
    static std::shared_ptr<WallpaperRenderer> renderer = [] {
        auto device = platform::gpu::Device::make();
        auto library = device ? device->makeLibrary(shaderLibraryPath()) : nullptr;
        return WallpaperRenderer::make(device, library);
    }();
    return renderer;
}

// A cover with hard edges, soft gradients and fine detail, as album art has.
ImageRef cover(int side) {
    std::vector<std::uint8_t> px(std::size_t(side) * std::size_t(side) * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double u = double(x) / side, v = double(y) / side;
            const bool quad = (u < 0.5) != (v < 0.5);
            const double ring = std::sin(std::hypot(u - 0.5, v - 0.5) * 60);
            std::uint8_t* p = px.data() + (std::size_t(y) * std::size_t(side) + std::size_t(x)) * 4;
            p[0] = std::uint8_t(quad ? 220 : 40 + 120 * u);
            p[1] = std::uint8_t(100 + 60 * ring);
            p[2] = std::uint8_t(quad ? 60 : 200 * v);
            p[3] = 255;
        }
    return Image::make(side, side, std::move(px));
}

const char* const paintStyles[] = {"wallpaper_cover_oil", "wallpaper_cover_swirl", "wallpaper_cover_watercolour",
                                    "wallpaper_cover_chrome"};
bool isPaintStyle(const std::string& function) {
    return std::find(std::begin(paintStyles), std::end(paintStyles), function) != std::end(paintStyles);
}

WallpaperJob job(const std::string& function) {
    WallpaperJob j;
    j.function = function;
    j.seed = 42;
    j.colours = {PaletteColor(0.08, 0.12, 0.35), PaletteColor(0.2, 0.75, 0.65), PaletteColor(0.85, 0.35, 0.55),
                 PaletteColor(0.95, 0.8, 0.35), PaletteColor(0.45, 0.25, 0.7), PaletteColor(0.9, 0.95, 0.98)};
    j.grain = 0.012f;
    if (function == "wallpaper_cover_cover" || function == "wallpaper_cover_aura" || isPaintStyle(function))
        j.artwork = cover(1200);
    return j;
}

void renderAndWrite(benchmark::State& state, const std::string& function, int width, int height) {
    auto renderer = sharedRenderer();
    if (!renderer) return state.SkipWithError("no Vulkan device or shader library");
    testsupport::TempDir dir;
    const WallpaperJob j = job(function);
    renderer->renderAndWait(j, 64, 40);  // the pipelines compiled, as after the first render
    for (auto _ : state) benchmark::DoNotOptimize(renderer->renderFileAndWait(j, width, height, dir.path() / "w.heic"));
}

static void BM_PaintingRenderedAndWritten2560x1600(benchmark::State& state) {
    static const char* const functions[] = {"wallpaper_aurora", "wallpaper_dunes", "wallpaper_silk",
                                            "wallpaper_mesh", "wallpaper_contours", "wallpaper_bloom",
                                            "wallpaper_cover_cover", "wallpaper_cover_aura", "wallpaper_cover_gradient"};
    const std::string function = functions[state.range(0)];
    state.SetLabel(function);
    renderAndWrite(state, function, scaled(2560), scaled(1600));
}
BENCHMARK(BM_PaintingRenderedAndWritten2560x1600)->DenseRange(0, 8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_PaintedCoverRenderedAndWritten2560x1600(benchmark::State& state) {
    state.SetLabel(paintStyles[state.range(0)]);
    renderAndWrite(state, paintStyles[state.range(0)], scaled(2560), scaled(1600));
}
BENCHMARK(BM_PaintedCoverRenderedAndWritten2560x1600)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_PaintedPhoto5120x2880(benchmark::State& state) {
    state.SetLabel(paintStyles[state.range(0)]);
    auto renderer = sharedRenderer();
    if (!renderer) return state.SkipWithError("no Vulkan device or shader library");
    testsupport::TempDir dir;
    const auto photo = dir.path() / "photo.jpg";
    {
        ImageRef picture = cover(scaled(3840));
        auto bytes = platform::encodeJPEG(*picture, 0.9);
        FILE* f = std::fopen(photo.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    WallpaperJob j = job(paintStyles[state.range(0)]);
    j.artwork = nullptr;
    j.photo = photo;
    renderer->renderAndWait(j, 64, 40);
    long growth = 0;
    for (auto _ : state) {
        bench::resetPeak();
        const long before = bench::statusKiB("VmRSS:");
        benchmark::DoNotOptimize(renderer->renderFileAndWait(j, scaled(5120), scaled(2880), dir.path() / "p.heic"));
        growth = std::max(growth, bench::statusKiB("VmHWM:") - before);
    }
    state.counters["peak_growth_MB"] = double(growth) / 1024;
}
BENCHMARK(BM_PaintedPhoto5120x2880)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Write5120x2880(benchmark::State& state) {
    testsupport::TempDir dir;
    const int w = scaled(5120), h = scaled(2880);
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? 255 : std::uint8_t((i * 7 / 4096 + (i % 4) * 50) & 255);
    const ImageRef picture = Image::make(w, h, std::move(px));
    for (auto _ : state) benchmark::DoNotOptimize(WallpaperRenderer::write(*picture, dir.path() / "w.heic"));
}
BENCHMARK(BM_Write5120x2880)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// arg 0: the painting; arg 1: 0 the gallery's thumbnail, 1 its preview.
static void BM_GalleryPicture(benchmark::State& state) {
    static const char* const functions[] = {"wallpaper_aurora", "wallpaper_dunes", "wallpaper_silk",
                                            "wallpaper_mesh", "wallpaper_contours", "wallpaper_bloom"};
    const bool preview = state.range(1) == 1;
    const std::string function = functions[state.range(0)];
    state.SetLabel(function + (preview ? " preview" : " thumbnail"));
    auto renderer = sharedRenderer();
    if (!renderer) return state.SkipWithError("no Vulkan device or shader library");
    const WallpaperJob j = job(function);
    renderer->renderAndWait(j, 64, 40);  // the pipelines compiled, as once the gallery has drawn a tile
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer->renderAndWait(j, scaled(preview ? 1600 : 480), scaled(preview ? 1000 : 300)));
}
BENCHMARK(BM_GalleryPicture)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_BlurredAura(benchmark::State& state) {
    const ImageRef picture = cover(1200);
    for (auto _ : state) benchmark::DoNotOptimize(WallpaperRenderer::blurred(*picture));
}
BENCHMARK(BM_BlurredAura)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1));

}  // namespace bench_wallpaperrender
