// The wallpaper transition on the CPU driver: one effect frame (encode, present, shown) for the
// dissolve, brush and ink at 1280 x 800 (goal for the dissolve: under 20 ms) and 2560 x 1600
// (under 70 ms), and decoding and uploading two 2560 x 1600 PNGs at once on the worker pool, as a
// change of two screens does (under 400 ms). Run on two cores with LP_NUM_THREADS=2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include "BriefTime.h"
#include "ShaderLibraryPath.h"
#include "app/Wallpaper/WallpaperTransitionRenderer.h"
#include "platform/gpu/Device.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/DispatchQueue.h"
#include "support/TempDir.h"

namespace bench_wallpapertransition {

using namespace tolvin;
namespace gpu = platform::gpu;

std::shared_ptr<WallpaperTransitionRenderer> sharedRenderer() {
    static std::shared_ptr<WallpaperTransitionRenderer> renderer = [] {
        auto device = gpu::Device::make();
        auto library = device ? device->makeLibrary(shaderLibraryPath()) : nullptr;
        return WallpaperTransitionRenderer::make(device, library);
    }();
    return renderer;
}

// A picture with gradients and hard edges, as a rendered wallpaper has.
platform::ImageRef picture(int w, int h, int salt) {
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            p[0] = std::uint8_t((x * 255 / w + salt * 70) & 0xff);
            p[1] = std::uint8_t(y * 255 / h);
            p[2] = std::uint8_t(((x / 64 + y / 64 + salt) % 2) ? 200 : 40);
            p[3] = 255;
        }
    return platform::Image::make(w, h, std::move(px));
}

void frame(benchmark::State& state, WallpaperTransitionEffect effect) {
    auto renderer = sharedRenderer();
    if (!renderer) {
        state.SkipWithError("no transition renderer");
        return;
    }
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool full = effect == WallpaperTransitionEffect::dissolve;
    const auto uploader = renderer->uploader();
    auto from = uploader.texture(*WallpaperTransitionPicture::decode(*picture(w, h, 0)), full);
    auto to = uploader.texture(*WallpaperTransitionPicture::decode(*picture(w, h, 1)), full);
    auto layer = std::make_shared<gpu::DrawableLayer>(renderer->device());
    layer->setMaximumDrawableCount(3);
    layer->setDrawableSize(w, h);
    WallpaperTransitionFrame f{effect, 0.5f, 1, false, {0.3f, 0.4f}, 12.5f};
    // Frames as a change draws them once the effect's own pipeline is built.
    renderer->waitForOwnPipeline(effect, false, 60);
    if (full) renderer->waitForOwnPipeline(effect, false, 60, WallpaperTransitionReads::levels);
    for (int warm = 0; warm < 2; ++warm) {
        renderer->draw(f, from, to, layer->nextDrawable());
        layer->waitForPresentations();
    }
    timespec p0{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p0);
    int n = 0;
    for (auto _ : state) {
        // 50 steps of the change, taken 17 apart: a short run (a busy machine) still spreads over
        // the whole change, whose frames cost more mid-way.
        f.progress = float((n * 17) % 50 + 1) / 52.0f;
        renderer->draw(f, from, to, layer->nextDrawable());
        layer->waitForPresentations();
        ++n;
    }
    timespec p1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p1);
    state.counters["cpu_ms"] = n ? ((p1.tv_sec - p0.tv_sec) * 1e3 + (p1.tv_nsec - p0.tv_nsec) / 1e6) / n : 0;
}

void dissolveFrame(benchmark::State& state) { frame(state, WallpaperTransitionEffect::dissolve); }

// A whole 1.2 s dissolve at 60 frames a second, in order, from pictures whose blur levels are not
// made yet (the last frame, at the end, lets them go): the time is per frame, with the slowest
// frame of the last change (those that make a level) as `worst_ms`.
void dissolveChange(benchmark::State& state) {
    auto renderer = sharedRenderer();
    if (!renderer) {
        state.SkipWithError("no transition renderer");
        return;
    }
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto uploader = renderer->uploader();
    auto from = uploader.texture(*WallpaperTransitionPicture::decode(*picture(w, h, 0)), true);
    auto to = uploader.texture(*WallpaperTransitionPicture::decode(*picture(w, h, 1)), true);
    auto layer = std::make_shared<gpu::DrawableLayer>(renderer->device());
    layer->setMaximumDrawableCount(3);
    layer->setDrawableSize(w, h);
    WallpaperTransitionFrame f{WallpaperTransitionEffect::dissolve, 0, 1, false, {0.3f, 0.4f}, 12.5f};
    renderer->waitForOwnPipeline(f.effect, false, 60);
    renderer->waitForOwnPipeline(f.effect, false, 60, WallpaperTransitionReads::levels);
    constexpr int frames = 72;
    double worst = 0;
    timespec p0{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p0);
    for (auto _ : state) {
        worst = 0;  // of the last change: the first one of the process also compiles lavapipe's variants
        for (int i = 0; i <= frames; ++i) {
            f.progress = float(i) / frames;
            const auto t0 = std::chrono::steady_clock::now();
            renderer->draw(f, from, to, layer->nextDrawable());
            layer->waitForPresentations();
            worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    timespec p1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p1);
    const double n = double(state.iterations()) * (frames + 1);
    state.counters["cpu_ms"] = ((p1.tv_sec - p0.tv_sec) * 1e3 + (p1.tv_nsec - p0.tv_nsec) / 1e6) / n;
    state.SetItemsProcessed(state.iterations() * (frames + 1));
    state.counters["frame_ms"] = benchmark::Counter(double(state.iterations()) * (frames + 1) / 1000,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["worst_ms"] = worst;
}
BENCHMARK(dissolveChange)->Args({1280, 800})->Args({2560, 1600})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void brushFrame(benchmark::State& state) { frame(state, WallpaperTransitionEffect::brush); }
void inkFrame(benchmark::State& state) { frame(state, WallpaperTransitionEffect::ink); }

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({1280, 800})->Args({2560, 1600})->Unit(benchmark::kMillisecond)->UseRealTime();
    b->MinTime(benchsupport::minTime(1.0));
}

BENCHMARK(dissolveFrame)->Apply(sizes);
BENCHMARK(brushFrame)->Apply(sizes);
BENCHMARK(inkFrame)->Apply(sizes);

// Two screens' new pictures at once, each decoded to BGRA with its ink origin and uploaded with
// its mipmaps, as the manager does on the worker pool.
void decodeAndUploadTwo(benchmark::State& state) {
    auto renderer = sharedRenderer();
    if (!renderer) {
        state.SkipWithError("no transition renderer");
        return;
    }
    testsupport::TempDir dir;
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 2; ++i) {
        files.push_back(dir.path() / ("screen" + std::to_string(i) + ".png"));
        platform::writePNG(*picture(2560, 1600, i), files.back().string());
    }
    const auto uploader = renderer->uploader();
    for (auto _ : state) {
        std::mutex lock;
        std::condition_variable cv;
        int left = 2;
        for (const auto& file : files)
            platform::WorkerPool::shared().async([&, file] {
                auto decoded = WallpaperTransitionPicture::decode(file);
                auto texture = decoded ? uploader.texture(*decoded, true) : nullptr;
                benchmark::DoNotOptimize(texture);
                std::lock_guard guard(lock);
                if (--left == 0) cv.notify_one();
            });
        std::unique_lock guard(lock);
        cv.wait(guard, [&] { return left == 0; });
        // Until the mipmaps' blits are done on the queue.
        auto done = renderer->queue()->makeCommandBuffer();
        done->commit();
        done->waitUntilCompleted();
    }
}
BENCHMARK(decodeAndUploadTwo)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

}  // namespace bench_wallpapertransition
