// The screen glow: its record from a look (pure, every frame and screen), a glow frame on the CPU
// driver at two screen sizes (next drawable, encode, present, commit, wait), and the part of a
// frame the calling thread pays for.
#include <benchmark/benchmark.h>

#include <chrono>

#include "AllocationCounter.h"
#include "ShaderLibraryPath.h"
#include "app/Glow/GlowView.h"
#include "app/Rendering/GlowRenderer.h"

namespace {

namespace gpu = platform::gpu;

tolvin::GlowLook runnerLook(double t) {
    tolvin::GlowLook l;
    l.style = tolvin::GlowStyle::runner;
    l.first = tolvin::PaletteColor(1, 0.7, 0.28);
    l.second = tolvin::PaletteColor(1, 0.42, 0.24);
    l.time = t;
    l.diduv = 0.6;
    l.level = 0.4;
    l.presence = 1;
    l.runner = t / 11.5;
    l.swell = 0.3;
    return l;
}

void uniforms(benchmark::State& state) {
    const tolvin::GlowScreenShape shape{{1512, 982}, 2, {200, 32}, 10};
    double t = 100;
    const auto before = benchsupport::allocationCount();
    for (auto _ : state) {
        t += 1.0 / 120;
        auto u = tolvin::GlowRenderer::uniforms(runnerLook(t), shape);
        benchmark::DoNotOptimize(u);
    }
    state.counters["allocs"] =
        benchmark::Counter(double(benchsupport::allocationCount() - before), benchmark::Counter::kAvgIterations);
}

// One frame of the edges style as a glow view draws it, the pulse moving.
void glowFrame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto device = gpu::Device::make();
    auto library = device->makeLibrary(shaderLibraryPath());
    auto renderer = library ? tolvin::GlowRenderer::make(device, *library) : nullptr;
    if (!renderer) {
        state.SkipWithError("no glow renderer");
        return;
    }
    tolvin::GlowView view({double(w), double(h)}, device);
    view.setWindowScale(1);
    tolvin::GlowLook look = runnerLook(0);
    look.style = tolvin::GlowStyle(state.range(2));
    const tolvin::GlowScreenShape shape{{double(w), double(h)}, 1, {}, 0};
    double t = 0, mainThread = 0;
    std::uint64_t allocs = 0;
    int frames = 0;
    for (auto _ : state) {
        t += 1.0 / 60;
        look.time = t;
        look.diduv = 0.5 + 0.5 * std::sin(t * 6);
        look.runner = t / 11.5;
        const auto a0 = benchsupport::threadAllocationCount();
        const auto c0 = std::chrono::steady_clock::now();
        auto drawable = view.freeDrawable(t);
        if (!drawable) {
            view.layer()->waitForPresentations();
            continue;
        }
        renderer->draw(tolvin::GlowRenderer::uniforms(look, shape), drawable, std::nullopt);
        mainThread += std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
        allocs += benchsupport::threadAllocationCount() - a0;
        ++frames;
        drawable.reset();
        view.layer()->waitForPresentations();
    }
    state.counters["main_thread_ms"] = frames ? mainThread / frames * 1000 : 0;
    state.counters["main_thread_allocs"] = frames ? double(allocs) / frames : 0;
}

}  // namespace

BENCHMARK(uniforms);
BENCHMARK(glowFrame)
    ->Args({1280, 800, 2})
    ->Args({1280, 800, 3})
    ->Args({2560, 1600, 2})
    ->Args({2560, 1600, 3})
    ->ArgNames({"w", "h", "style"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
