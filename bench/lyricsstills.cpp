// The gallery stills: one still of each style at the settings tile size on a 2x display
// (212 x 126 pixels), painted the way the still cache paints them, one at a time.
#include <benchmark/benchmark.h>

#include "app/Lyrics/LyricsStillPainter.h"

namespace bench_lyricsstills {

namespace {

using namespace tolvin;

void BM_StyleStill(benchmark::State& state) {
    const auto style = LyricsStyle(state.range(0));
    const auto backdrop = LyricsBackdrop(state.range(1));
    state.SetLabel(lyrics_style::rawValue(style) + "/" + lyrics_backdrop::rawValue(backdrop));
    for (auto _ : state) {
        auto image = LyricsStillPainter::style(style, backdrop, 212, 126);
        benchmark::DoNotOptimize(image);
    }
}

void styles(benchmark::internal::Benchmark* b) {
    for (auto s : lyrics_style::allCases()) b->Args({long(s), long(LyricsBackdrop::cover)});
    b->Args({long(LyricsStyle::dust), long(LyricsBackdrop::white)});
}
BENCHMARK(BM_StyleStill)->Apply(styles)->Unit(benchmark::kMillisecond);

void BM_BackdropStill(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LyricsStillPainter::backdrop(LyricsBackdrop::cover, 212, 126));
}
BENCHMARK(BM_BackdropStill)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_lyricsstills
