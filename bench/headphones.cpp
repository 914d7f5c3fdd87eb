// The headphone models: building each kind's template, and one frame of a turning model on the
// GPU device (encode, commit, wait) at the button's and the peek's drawable sizes.
// Goals (lavapipe, LP_NUM_THREADS=2): a template under 20 ms; a frame at 104 × 88 under 2 ms,
// at 336 × 256 under 5 ms. `viewFrame` is one frame of the model view as the island's button and
// the settings thumbnail show it: the frame clock's tick, the draw, the presentation, the copy
// the window draws from and the frame's return to the main thread (wall); its CPU time is the
// main thread's, which no longer waits for the device.
#include <benchmark/benchmark.h>

#include "ShaderLibraryPath.h"
#include "app/Headphones/HeadphoneModelRenderer.h"
#include "app/Headphones/HeadphoneModelView.h"
#include "app/Headphones/HeadphoneModels.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/doubles/FakePowerSources.h"

namespace bench_headphones {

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
    // Arg 2 = 0: the stage without a model, what a frame costs before any geometry.
    if (state.range(2) != 0) stage.pivot->addChild(tolvin::HeadphoneModels::node(HeadphoneModelKind::overEar));
    double angle = 0;
    // The driver compiles at the first draw, and the geometry is uploaded once: not timed.
    for (int i = 0; i < 3; ++i) {
        auto cb = queue->makeCommandBuffer();
        renderer->encode(stage, *cb, target);
        cb->commit();
        cb->waitUntilCompleted();
    }
    double vertices = 0, triangles = 0, draws = 0;
    stage.root->visit([&](const platform::scene::Node& n, const platform::scene::Mat4&) {
        if (!n.geometry) return;
        vertices += double(n.geometry->mesh().vertexCount());
        triangles += double(n.geometry->mesh().indices.size() / 3);
        draws += 1;
    });
    state.counters["vertices"] = vertices;
    state.counters["triangles"] = triangles;
    state.counters["draws"] = draws;
    for (auto _ : state) {
        stage.turn(angle += 0.1);
        auto cb = queue->makeCommandBuffer();
        renderer->encode(stage, *cb, target);
        cb->commit();
        cb->waitUntilCompleted();
    }
}

void viewFrame(benchmark::State& state) {
    auto device = gpu::Device::make();
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    auto library = device->makeLibrary(shaderLibraryPath());
    platform::VirtualTime vt;
    auto server = std::make_shared<platform::HeadlessWindowServer>();
    server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 2, "Main", 60));
    auto power = std::make_shared<platform::FakePowerSources>();
    power->snapshot = platform::FakePowerSources::mains();
    tolvin::FrameScheduler::Environment env;
    env.server = server;
    env.power = power;
    env.defaults = platform::UserDefaults::ephemeral("bench.headphones");
    env.clock = vt.sharedClock();
    env.windowList = [] { return std::vector<tolvin::FrameScheduler::WindowListEntry>{}; };
    env.ourPID = 4244;
    auto scheduler = tolvin::FrameScheduler::make(env);
    auto window = server->makeWindow({100, 100, 200, 100}, {platform::StyleMask::borderless, false, "Island"});
    window->orderFront();
    vt.runPending();
    tolvin::HeadphoneModelHost host;
    host.window = [window] { return window; };
    host.frames = [scheduler] { return scheduler; };
    host.device = [device] { return device; };
    host.library = [library] { return library; };
    auto view = tolvin::HeadphoneModelView::make(HeadphoneModelKind::overEar, tolvin::HeadphoneMotion::loop, host);
    view->setFrame({double(state.range(0)) / 4, double(state.range(1)) / 4}, 2.0);
    view->moved();
    if (!platform::RunLoop::main().runUntil([&] { return view->prepared(); }, 60) || !view->subscribed()) {
        state.SkipWithError("the view never started");
        return;
    }
    auto& loop = platform::RunLoop::main();
    // The device finishes a frame off the main thread; its presentation comes back through the
    // main queue.
    auto landed = [&] { return view->framesInFlight() == 0 && !view->framePending(); };
    vt.advance(0.5);
    loop.runUntil(landed, 10);
    const auto before = view->frames();
    for (auto _ : state) {
        vt.advance(1.0 / tolvin::HeadphoneTurn::loopFPS);
        loop.runUntil(landed, 10);
    }
    // Each iteration is one frame period of the loop; the scheduler's 60 Hz ticks give it a
    // frame in most of them.
    state.counters["frames"] = double(view->frames() - before) / double(state.iterations());
}

}  // namespace

BENCHMARK(templateBuild)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(modelFrame)->Args({104, 88, 1})->Args({336, 256, 1})->Args({104, 88, 0})->ArgNames({"w", "h", "model"})->Unit(benchmark::kMillisecond)->UseRealTime();
// After the others: its model would already be built when templateBuild timed the first build.
BENCHMARK(viewFrame)->Args({104, 88})->Args({336, 256})->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace bench_headphones
