// Lyric cards on one core: the fit's size estimate for four lines, the typesetter's layout of
// four lines of two rows, the aura's colours from a cover's 576 samples, and drawing a whole
// card of each look at 1080 x 1350 (a fresh view host each time, as the export renders it).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/Extras/LyricCardView.h"
#include "core/Extras/LyricCardFit.h"
#include "core/Lock/CoverPalette.h"
#include "platform/graphics/Blur.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/ViewHost.h"

namespace bench_lyriccards {

using namespace tolvin;

const std::vector<std::string> kFour{
    "I have been walking down this long and winding road",
    "and every single night I hear the ocean calling",
    "so I keep on running through the dark until",
    "the morning finds me standing at your door again",
};

std::vector<PaletteColor> samples() {
    std::vector<PaletteColor> s;
    for (int i = 0; i < 576; ++i) s.emplace_back((i % 24) / 23.0 * 0.6, 0.3 + (i / 24) / 23.0 * 0.4, 0.5);
    return s;
}

void BM_FitFontSizeFourLines(benchmark::State& state) {
    const auto& box = lyric_card_style::textBox(LyricCardStyle::aura);
    for (auto _ : state) benchmark::DoNotOptimize(LyricCardFit::fontSize(kFour, {2}, box));
}
BENCHMARK(BM_FitFontSizeFourLines)->Unit(benchmark::kMicrosecond);

void BM_TypesetterLayoutFourTwoRowLines(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LyricCardTypesetter::layout(kFour, {2}, LyricCardStyle::aura));
    const auto m = LyricCardTypesetter::layout(kFour, {2}, LyricCardStyle::aura);
    std::size_t rows = 0;
    for (const auto& r : m.rows) rows += r.size();
    state.counters["rows"] = double(rows);
    state.counters["size"] = m.size;
}
BENCHMARK(BM_TypesetterLayoutFourTwoRowLines)->Unit(benchmark::kMillisecond);

void BM_AuraColors576Samples(benchmark::State& state) {
    const auto s = samples();
    for (auto _ : state) benchmark::DoNotOptimize(LyricCardColors(LyricCardStyle::aura, s));
}
BENCHMARK(BM_AuraColors576Samples)->Unit(benchmark::kMicrosecond);

void BM_DrawCard(benchmark::State& state, LyricCardStyle style) {
    platform::Canvas cover(600, 600, 1);
    cover.fillRect({0, 0, 600, 600}, platform::Color(0.1, 0.2, 0.5));
    cover.fill(platform::Path::circle({380, 260}, 170), platform::Color(0.9, 0.5, 0.2));
    const auto sharp = cover.makeImage();
    const auto s = samples();
    LyricCardContent c;
    c.style = style;
    c.title = "Tiny Dancer";
    c.artist = "The Night Owls";
    c.timestamp = "1:07";
    c.lines = kFour;
    c.runStarts = {2};
    c.colors = LyricCardColors(style, s);
    c.art = LyricCardArt::make(sharp, platform::gaussianBlur(*platform::resized(*sharp, 512, 512), 28, {.clampEdges = true}), s);
    c.layout = LyricCardTypesetter::layout(c.lines, c.runStarts, style);
    for (auto _ : state) {
        platform::ui::ViewHost host(LyricCardView{c}.body(), {LyricCard::width, LyricCard::height}, 1);
        benchmark::DoNotOptimize(host.render());
    }
}
BENCHMARK_CAPTURE(BM_DrawCard, aura, LyricCardStyle::aura)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawCard, poster, LyricCardStyle::poster)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawCard, paper, LyricCardStyle::paper)->Unit(benchmark::kMillisecond);

}  // namespace bench_lyriccards

namespace bench_lyriccards {
// The cover's palette alone, which the aura's colours start from.
void BM_CoverPalette576Samples(benchmark::State& state) {
    const auto s = samples();
    for (auto _ : state) benchmark::DoNotOptimize(CoverPalette(s, std::nullopt, 0));
}
BENCHMARK(BM_CoverPalette576Samples)->Unit(benchmark::kMicrosecond);
}  // namespace bench_lyriccards
