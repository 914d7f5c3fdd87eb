// The headphone models: building each kind's template, and one frame of a turning model on the
// GPU device (encode, commit, wait) at the button's and the peek's drawable sizes.
// Goals (lavapipe, LP_NUM_THREADS=2): a template under 20 ms; a frame at 104 × 88 under 2 ms,
// at 336 × 256 under 5 ms.
#include <benchmark/benchmark.h>

#include "ShaderLibraryPath.h"
#include "app/Headphones/HeadphoneModelRenderer.h"
#include "app/Headphones/HeadphoneModels.h"

namespace {

namespace gpu = platform::gpu;
using tolvin::HeadphoneModelKind;
using tolvin::HeadphoneModelKinds;

void templateBuild(benchmark::State& state) {
    // The cache keeps each template for the process: one iteration per kind measures its build
    // (and the clone handed out).
    const auto kind = HeadphoneModelKinds::allCases[std::size_t(state.range(0))];
    for (auto _ : state) benchmark::DoNotOptimize(tolvin::HeadphoneModels::node(kind));
    state.SetLabel(HeadphoneModelKinds::rawValue(kind));
}

void modelFrame(benchmark::State& state) {
    static auto device = gpu::Device::make();
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    static auto library = device->makeLibrary(shaderLibraryPath());
    std::string error;
    static auto renderer = tolvin::HeadphoneModelRenderer::make(device, library, &error);
    if (!renderer) {
        state.SkipWithError(error.c_str());
        return;
    }
    static auto queue = device->makeCommandQueue("headphones");
    const int w = int(state.range(0)), h = int(state.range(1));
    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, w, h);
    d.usage = gpu::TextureUsage::renderTarget;
    auto target = device->makeTexture(d);
    auto stage = tolvin::HeadphoneStage::make();
    stage.pivot->addChild(tolvin::HeadphoneModels::node(HeadphoneModelKind::overEar));
    double angle = 0;
    // The driver compiles at the first draw, and the geometry is uploaded once: not timed.
    for (int i = 0; i < 3; ++i) {
        auto cb = queue->makeCommandBuffer();
        renderer->encode(stage, *cb, target);
        cb->commit();
        cb->waitUntilCompleted();
    }
    for (auto _ : state) {
        stage.turn(angle += 0.1);
        auto cb = queue->makeCommandBuffer();
        renderer->encode(stage, *cb, target);
        cb->commit();
        cb->waitUntilCompleted();
    }
}

}  // namespace

BENCHMARK(templateBuild)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(modelFrame)->Args({104, 88})->Args({336, 256})->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();
