// Face unlock's views at scale 2: one frame of the scanning island laid out and drawn (goal 2 ms
// on one core), the island at rest (no frame asked for, no body run), and the settings page over
// a controller made with shipping on, built, laid out and drawn (goal 10 ms).
#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "app/FaceIsland/FaceIsland.h"
#include "app/FaceUnlock/FaceUnlockTestController.h"
#include "app/Settings/FaceUnlockPage.h"
#include "app/SettingsKit/SettingsKit.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/ViewHost.h"

namespace {

using namespace tolvin;
namespace ui = platform::ui;

void BM_ScanningIslandFrame(benchmark::State& state) {
    const platform::Size notch{190, 32}, canvas{416, 118};
    const auto from = FaceIslandMotion::expandedSize(FaceIslandState::scanning(), notch);
    double elapsed = 1;
    ui::ViewHost host(
        [&] {
            return FaceIslandView{{FaceIslandState::scanning(), "Looking for you", std::string("Blink once")}, elapsed, from, notch, true,
                                  canvas, false, {}, {}}
                .body();
        },
        canvas, 2);
    auto surface = std::make_unique<platform::Canvas>(int(canvas.width * 2), int(canvas.height * 2), 2.0);
    for (auto _ : state) {
        elapsed += 1.0 / 60;
        host.setNeedsLayout();
        host.layout();
        surface->clear();
        host.draw(*surface);
    }
}
BENCHMARK(BM_ScanningIslandFrame)->Unit(benchmark::kMicrosecond);

// Once a state has settled the live view asks for no frame: ticks of the clock run no body.
void BM_IslandAtRest(benchmark::State& state) {
    platform::VirtualTime time;
    facetest::TestController face;
    auto model = std::make_shared<FaceIslandModel>();
    model->setCanvas({416, 118});
    model->setVisible(true);
    FaceIslandLiveView live{face.controller, model};
    ui::ViewHost host([live] { return live.body(); }, platform::Size{416, 118}, 2);
    host.layout();
    time.advance(2);
    host.layout();
    const auto bodies = host.bodyRunCount();
    for (auto _ : state) {
        time.advance(1.0 / 60);
        host.layout();
    }
    state.counters["framesAsked"] = host.isRequestingFrames() ? 1 : 0;
    state.counters["bodyRuns"] = double(host.bodyRunCount() - bodies);
}
BENCHMARK(BM_IslandAtRest)->Unit(benchmark::kMicrosecond);

void BM_FaceUnlockPageBuiltAndDrawn(benchmark::State& state) {
    platform::VirtualTime time;
    facetest::TestController face;
    face.enrol();
    auto controller = face.controller;
    const platform::Size size{760, 700};  // the settings window's page area
    auto surface = std::make_unique<platform::Canvas>(int(size.width * 2), int(size.height * 2), 2.0);
    // The window's host stays; each iteration builds the page afresh, lays it out and draws it.
    ui::ViewHost host([controller] { return SettingsPageScroll("Face Unlock", {FaceUnlockPage(controller)}); }, size, 2);
    const auto allocationsBefore = benchsupport::allocationCount();
    for (auto _ : state) {
        host.setNeedsLayout();
        host.layout();
        surface->clear();
        host.draw(*surface);
    }
    // What building the page allocates, each time (the heap is a large share of its cost).
    state.counters["allocs"] = benchmark::Counter(double(benchsupport::allocationCount() - allocationsBefore),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FaceUnlockPageBuiltAndDrawn)->Unit(benchmark::kMillisecond);

}  // namespace
