// The wallpaper engine's pure hot paths on one core: the transition clock's phase, asked once a
// frame for every overlay; the palette of a cover's 576 samples (allocations counted: the result
// alone); the refresh plan for six displays.
#include <benchmark/benchmark.h>

#include <cmath>

#include "AllocationCounter.h"
#include "core/Wallpaper/WallpaperFiles.h"
#include "core/Wallpaper/WallpaperPalette.h"
#include "core/Wallpaper/WallpaperTransition.h"

namespace bench_wallpaper {

using namespace tolvin;

static void BM_TransitionClockPhase(benchmark::State& state) {
    // The plan is resolved once and dereferenced at once, so these arguments must yield one. The
    // loop then times phase alone.
    WallpaperTransitionClock clock(*WallpaperTransitionPlan::resolve(WallpaperTransitionStyle::automatic, std::nullopt,
                                                                     false, false));
    clock.begin(10);
    // The time sweeps from 9 to 14 in steps of 0.0001, about 50,000 calls, with the start at 10: a
    // fifth of them fall before it. Without the jump back to 9, a long run would measure little
    // but times far past the start.
    double t = 9;
    for (auto _ : state) {
        benchmark::DoNotOptimize(clock.phase(t));
        t += 0.0001;
        if (t > 14) t = 9;
    }
}
BENCHMARK(BM_TransitionClockPhase);

static void BM_PaletteOf576Samples(benchmark::State& state) {
    std::vector<PaletteColor> samples;
    // The samples form a 24 × 24 grid: the first two components run from 0 to 1 by column and row,
    // and the sine keeps the third between 0.1 and 0.9. Sample 61 is column 13, row 2, so it
    // starts with 13/23 and 2/23.
    for (int i = 0; i < 576; ++i)
        samples.emplace_back((i % 24) / 23.0, (i / 24) / 23.0, 0.5 + 0.4 * std::sin(i * 0.37));
    // Read after the samples are built, so the vector's own growth isn't counted.
    const auto before = benchsupport::allocationCount();
    std::size_t n = 0;
    for (auto _ : state) n += WallpaperPalette::colours(samples, 5).size();
    benchmark::DoNotOptimize(n);
    state.counters["allocs_per_call"] = double(benchsupport::allocationCount() - before) / double(state.iterations());
}
BENCHMARK(BM_PaletteOf576Samples);

static void BM_RefreshPlanSixDisplays(benchmark::State& state) {
    const std::string wp = "/s/Vantor/Wallpapers/";
    WallpaperUndoRecord record;
    std::vector<WallpaperDisplay> displays;
    // The sizes repeat every three displays: 1920x1080, 2560x1440, 3200x1800. Odd displays show
    // the applied file, even ones still show their previous picture, and display 5 is 3201 wide
    // while its file is named for 3200, so the plan meets differing cases.
    for (int i = 0; i < 6; ++i) {
        const std::string id = "SCREEN-" + std::to_string(i);
        const int w = 1920 + 640 * (i % 3), h = 1080 + 360 * (i % 3);
        const auto url = platform::URL::fileURL(wp + "oil-" + std::to_string(w) + "x" + std::to_string(h) + "-" + std::to_string(i) + ".heic");
        record.applied[id] = url;
        record.previous[id] = {platform::URL::fileURL("/p/" + id + ".jpg")};
        displays.push_back({id, i % 2 ? url : platform::URL::fileURL("/p/" + id + ".jpg"), w + (i == 5 ? 1 : 0), h});
    }
    const WallpaperOwnership ownership(WallpaperOwnership::foldersIn("/s"));
    const CoverWallpaperFollow follow;
    for (auto _ : state) benchmark::DoNotOptimize(WallpaperRefresh::plan(record, displays, follow, true, ownership));
}
BENCHMARK(BM_RefreshPlanSixDisplays);

}  // namespace bench_wallpaper
