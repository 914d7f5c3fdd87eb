// Cover art: processing one cover, the flowing gradient's still, and one live frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include <future>
#include <random>

#include "app/Lock/LivingCoverPass.h"
#include "app/Lock/LockArt.h"
#include "AllocationCounter.h"
#include "ShaderLibraryPath.h"
#include "core/Lock/FlowGradient.h"

namespace bench_coverart {

namespace {

namespace gpu = platform::gpu;
namespace fg = tolvin::FlowGradient;

// A 1024 px cover with structure: soft diagonal bands and noise, as a photo would have.
platform::ImageRef cover(int side) {
    std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
    std::mt19937 rng(7);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * side + x) * 4];
            int n = int(rng() % 24);
            p[0] = std::uint8_t((x * 200 / side + n) % 256);
            p[1] = std::uint8_t(((x + y) * 120 / side + n) % 256);
            p[2] = std::uint8_t((255 - y * 180 / side + n) % 256);
            p[3] = 255;
        }
    return platform::Image::make(side, side, std::move(px));
}

std::vector<fg::Lab> colours() {
    static const auto art = tolvin::LockArt::make(cover(256));
    return art.flow;
}

// The whole processing of one cover (decode, samples, blur, wash, palette, controls, still),
// on the calling thread only.
void BM_LockArtProcess1024(benchmark::State& state) {
    auto image = cover(1024);
    for (auto _ : state) benchmark::DoNotOptimize(tolvin::LockArt::make(image));
}
BENCHMARK(BM_LockArtProcess1024)->Unit(benchmark::kMillisecond);

void BM_FlowGradientImage160x100(benchmark::State& state) {
    auto c = colours();
    auto frame = fg::frame(fg::stillTime, true);
    for (auto _ : state) benchmark::DoNotOptimize(fg::image(c, 160, 100, frame));
}
BENCHMARK(BM_FlowGradientImage160x100)->Unit(benchmark::kMillisecond);

// The first frame of the living cover in this process: the pipeline built off the calling thread
// and warmed, then one frame drawn. Run it in a fresh process with an empty and with a filled
// MESA_SHADER_CACHE_DIR for the cold and the warm figure.
void BM_LivingCoverFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        auto device = gpu::Device::make();
        auto library = device->makeLibrary(shaderLibraryPath());
        gpu::RenderPipelineDescriptor d;
        d.vertexFunction = library->makeFunction("living_cover_vertex");
        d.fragmentFunction = library->makeFunction("living_cover_fragment");
        d.colorPixelFormat = gpu::PixelFormat::bgra8Unorm;
        std::promise<void> ready;
        device->makeRenderPipelineState(d, [&](auto, std::string) { ready.set_value(); });
        ready.get_future().wait();
        auto pass = tolvin::LivingCoverPass::make(*device, *library);
        auto td = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, 1280, 800);
        td.usage = gpu::TextureUsage::renderTarget;
        auto target = device->makeTexture(td);
        auto cb = device->makeCommandQueue("bench")->makeCommandBuffer();
        pass->encode(*cb, target, fg::frame(0, false), colours());
        cb->commit();
        cb->waitUntilCompleted();
    }
}
BENCHMARK(BM_LivingCoverFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One live frame at 1280 x 800 on the device.
void BM_LivingCoverFrame1280x800(benchmark::State& state) {
    auto device = gpu::Device::make();
    auto library = device->makeLibrary(shaderLibraryPath());
    auto pass = tolvin::LivingCoverPass::make(*device, *library);
    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, 1280, 800);
    d.usage = gpu::TextureUsage::renderTarget;
    auto target = device->makeTexture(d);
    auto queue = device->makeCommandQueue("bench");
    auto c = colours();
    double t = 0;
    // The driver compiles at the first draw and dispatch, and the queue's buffers are made over
    // the first frames: not part of a frame's cost.
    for (int warm = 0; warm < 4; ++warm) {
        auto cb = queue->makeCommandBuffer();
        pass->encode(*cb, target, fg::frame(t, false), c);
        cb->commit();
        cb->waitUntilCompleted();
    }
    const auto all0 = benchsupport::allocationCount();
    const auto own0 = benchsupport::threadAllocationCount();
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto cb = queue->makeCommandBuffer();
        pass->encode(*cb, target, fg::frame(t, false), c);
        cb->commit();
        cb->waitUntilCompleted();
        t += 1.0 / 60;
        ++frames;
    }
    // Allocations a frame: the calling thread's, and every thread's (the driver's too).
    const double n = double(std::max<std::int64_t>(frames, 1));
    state.counters["main_thread_allocs"] = double(benchsupport::threadAllocationCount() - own0) / n;
    state.counters["allocs"] = double(benchsupport::allocationCount() - all0) / n;
}
BENCHMARK(BM_LivingCoverFrame1280x800)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same picture evaluated per pixel on the processor, for comparison.
void BM_FlowGradientImage1280x800PerPixel(benchmark::State& state) {
    auto c = colours();
    auto frame = fg::frame(3, false);
    for (auto _ : state) benchmark::DoNotOptimize(fg::image(c, 1280, 800, frame));
}
BENCHMARK(BM_FlowGradientImage1280x800PerPixel)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

}  // namespace bench_coverart
