// The wallpaper engine's pure hot paths on one core: the transition clock's phase, asked once a
// frame for every overlay.
#include <benchmark/benchmark.h>

#include "core/Wallpaper/WallpaperTransition.h"

namespace bench_wallpaper {

using namespace tolvin;

static void BM_TransitionClockPhase(benchmark::State& state) {
    WallpaperTransitionClock clock(*WallpaperTransitionPlan::resolve(WallpaperTransitionStyle::automatic, std::nullopt,
                                                                     false, false));
    clock.begin(10);
    double t = 9;
    for (auto _ : state) {
        benchmark::DoNotOptimize(clock.phase(t));
        t += 0.0001;
        if (t > 14) t = 9;
    }
}
BENCHMARK(BM_TransitionClockPhase);

}  // namespace bench_wallpaper
