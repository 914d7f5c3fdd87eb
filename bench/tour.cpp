// bench_tour: the tour's stage at scale 2 on one core: a frame while the mascot walks to the next stop and the
// scene cross-fades (goal: under 8 ms), and a stage at rest, which asks for no frames and draws
// nothing.
#include <benchmark/benchmark.h>
#include "DamageFrames.h"
#include "OneCore.h"

#include "app/FirstRun/TourStage.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"

namespace bench_tour {

namespace {

using namespace tolvin;
namespace ui = platform::ui;

// The stage drawn as its window draws it: the damaged rectangles only, into a kept canvas.
struct StageRig : bench::DrawnHost {
    platform::Observable<TourStep> step{TourStep::notch};

    StageRig() {
        byRects = true;
        make([this] { return TourStage(step.get(), false); }, platform::Size{TourStageMetrics::width, TourStageMetrics::height});
    }
    void go(TourStep to) {
        ui::withAnimation(tourStepAnimation(false), [&] { step.set(to); });
    }
};

void BM_TourStageWalkingFrame(benchmark::State& state) {
    bench::pinToOneCore();
    StageRig rig;
    int k = 0, index = 0;
    for (auto _ : state) {
        // A walk to the next stop every 40 frames (the spring is still moving at the 40th).
        if (k == 0) {
            state.PauseTiming();
            index = (index + 1) % int(allTourSteps.size());
            rig.go(allTourSteps[index]);
            state.ResumeTiming();
        }
        rig.frame();
        k = (k + 1) % 40;
    }
}
BENCHMARK(BM_TourStageWalkingFrame)->Unit(benchmark::kMillisecond);

void BM_TourStageSettled(benchmark::State& state) {
    bench::pinToOneCore();
    StageRig rig;
    rig.go(TourStep::island);
    for (int i = 0; i < 240; ++i) rig.frame();
    const int drawnBefore = rig.drawn;
    for (auto _ : state) rig.frame();
    state.counters["frames_drawn"] = rig.drawn - drawnBefore;
    state.counters["asks_for_frames"] = rig.host->isRequestingFrames() ? 1 : 0;
}
BENCHMARK(BM_TourStageSettled)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace bench_tour
