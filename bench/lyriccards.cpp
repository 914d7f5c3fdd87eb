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

// BM_FitFontSizeFourLines, BM_TypesetterLayoutFourTwoRowLines, BM_DrawCard and OpenCard all use
// these lines, so changing one text shifts their results together and breaks comparison with
// earlier runs.
const std::vector<std::string> kFour{
    "I have been walking down this long and winding road",
    "and every single night I hear the ocean calling",
    "so I keep on running through the dark until",
    "the morning finds me standing at your door again",
};

std::vector<PaletteColor> samples() {
    std::vector<PaletteColor> s;
    // A 24 x 24 grid in row order: i % 24 is the column and the integer division i / 24 the row,
    // and dividing by 23.0 maps both onto 0 to 1. Red rises along a row from 0 to 0.6 and green
    // down the rows from 0.3 to 0.7. The last sample, i = 575, has column 23 and row 23, which
    // gives (0.6, 0.7, 0.5).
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
    // Laid out once more after the timed loop, only to fill the counters.
    const auto m = LyricCardTypesetter::layout(kFour, {2}, LyricCardStyle::aura);
    std::size_t rows = 0;
    // m.rows is nested, so its own size would count the groups; adding up the inner sizes counts
    // the rows themselves.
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

// Cover, blur, colours and text layout are all made before the loop, so the time covers only
// building the view and rendering it.
void BM_DrawCard(benchmark::State& state, LyricCardStyle style) {
    platform::Canvas cover(600, 600, 1);
    cover.fillRect({0, 0, 600, 600}, platform::Color(0.1, 0.2, 0.5));
    // The circle spans x 210 to 550 and y 90 to 430, so it lies wholly inside the 600 x 600 cover.
    cover.fill(platform::Path::circle({380, 260}, 170), platform::Color(0.9, 0.5, 0.2));
    const auto sharp = cover.makeImage();
    // The samples are the fixed grid, not taken from the cover drawn above, so changing that
    // drawing leaves c.colors as it is.
    const auto s = samples();
    LyricCardContent c;
    c.style = style;
    c.title = "Tiny Dancer";
    c.artist = "The Night Owls";
    c.timestamp = "1:07";
    c.lines = kFour;
    c.runStarts = {2};
    c.colors = LyricCardColors(style, s);
    // The blur runs on a 512 x 512 copy, so its 28 is measured against 512 pixels and not against
    // the cover's 600.
    c.art = LyricCardArt::make(sharp, platform::gaussianBlur(*platform::resized(*sharp, 512, 512), 28, {.clampEdges = true}), s);
    // The layout reads c.lines and c.runStarts, so both must be set before this line, and it takes
    // the same style as the colours.
    c.layout = LyricCardTypesetter::layout(c.lines, c.runStarts, style);
    for (auto _ : state) {
        platform::ui::ViewHost host(LyricCardView{c}.body(), {LyricCard::width, LyricCard::height}, 1);
        benchmark::DoNotOptimize(host.render());
    }
}
// Each capture registers a separate benchmark, named BM_DrawCard/aura and so on, and passes its
// last argument as the style.
BENCHMARK_CAPTURE(BM_DrawCard, aura, LyricCardStyle::aura)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawCard, poster, LyricCardStyle::poster)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawCard, paper, LyricCardStyle::paper)->Unit(benchmark::kMillisecond);

}  // namespace bench_lyriccards

namespace bench_lyriccards {
// The cover's palette alone, which the aura's colours start from.
void BM_CoverPalette576Samples(benchmark::State& state) {
    const auto s = samples();
    // Uses the same 576 samples as BM_AuraColors576Samples, so the two times can be set side by
    // side.
    for (auto _ : state) benchmark::DoNotOptimize(CoverPalette(s, std::nullopt, 0));
}
BENCHMARK(BM_CoverPalette576Samples)->Unit(benchmark::kMicrosecond);
}  // namespace bench_lyriccards

#include <unistd.h>

#include "DamageFrames.h"
#include "app/Extras/LyricCardController.h"
#include "app/Extras/LyricCardWindow.h"
#include "platform/foundation/UserDefaults.h"

namespace bench_lyriccards {
// The card as the export makes it, from an open card whose cover is ready: cold means the PNG
// cache is emptied before each round.
struct OpenCard {
    // The process id keeps runs going on at the same time apart. Two OpenCard objects alive in one
    // process would share this folder, and the first one destroyed would delete it under the
    // other.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("vantor-bench-cards-" + std::to_string(::getpid()));
    std::shared_ptr<LyricCardController> controller;
    OpenCard() {
        LyricCardController::Environment e;
        e.makeWindows = false;
        e.temporaryFolder = folder;
        e.model.defaults = platform::UserDefaults::ephemeral();
        controller = LyricCardController::make(e);
        LyricCardSource s;
        s.featureActive = true;
        PlaybackSnapshot snapshot;
        Track t;
        t.id = "bench";
        t.title = "Tiny Dancer";
        t.artist = "The Night Owls";
        snapshot.track = t;
        s.current = snapshot;
        Lyrics l;
        l.kind = LyricsKind::plain;
        for (const auto& text : kFour) l.lines.push_back({text, 0, 0});
        s.lyrics = l;
        controller->open(s);
        controller->model()->selection.set(LyricCardSelection(std::vector<int>{0, 1, 3}));
        const auto sharp = platform::resized(*platform::Image::filled(4, 4, platform::Color(0.8, 0.3, 0.3)), 600, 600);
        // The art is put straight into the model, so no benchmark has to wait for a cover to load.
        controller->model()->art.set(
            LyricCardArt::make(sharp, platform::gaussianBlur(*platform::resized(*sharp, 512, 512), 28, {.clampEdges = true}), samples()));
    }
    ~OpenCard() {
        // With an error code, remove_all reports a file system failure instead of throwing it; an
        // exception leaving a destructor would end the program. A folder that does not exist is
        // not an error.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void BM_CardPngCold(benchmark::State& state) {
    OpenCard card;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Drawing and encoding are called directly, one after the other, so the time is the sum of
        // both and includes reading content() from the model.
        auto drawn = card.controller->draw(card.controller->model()->content());
        auto png = LyricCardExport::encode(*drawn, LyricCardExport::Type::png);
        // Holds the size from the last iteration; a "bytes" counter of 0 means that encode
        // returned nothing.
        bytes = png ? png->size() : 0;
        benchmark::DoNotOptimize(png);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_CardPngCold)->Unit(benchmark::kMillisecond);

void BM_CardDragItemCold(benchmark::State& state) {
    OpenCard card;
    for (auto _ : state) {
        // Without the reset, later iterations could be served the PNG left by the first. The reset
        // itself is inside the timing.
        card.controller->model()->pngCache.reset();
        benchmark::DoNotOptimize(card.controller->dragItem());
    }
}
BENCHMARK(BM_CardDragItemCold)->Unit(benchmark::kMillisecond);

// A click on a line to the window's next picture at scale 2: the model changes, the host builds
// again and draws what changed into the canvas it keeps, as the window does.
void BM_CardLineClickToPreviewScale2(benchmark::State& state) {
    OpenCard card;
    auto model = card.controller->model();
    platform::ui::ViewHost host(LyricCardWindowView::make(model, card.controller), {940, 660}, 2);
    platform::Canvas canvas({940, 660}, 2);
    // The first draw paints the whole window, and its damage is then taken and dropped, so the
    // first timed click repaints only what that click changed.
    host.draw(canvas);
    (void)host.takeDamageRects();
    int line = 2;
    double area = 0;
    for (auto _ : state) {
        model->toggle(line);
        area = bench::drawDamageRects(host, canvas);
    }
    // The share of the window's 620,400 square points that the last click repainted; an area of
    // 62,040 gives 0.1.
    state.counters["damagedShare"] = area / (940.0 * 660.0);
}
BENCHMARK(BM_CardLineClickToPreviewScale2)->Unit(benchmark::kMillisecond);
}  // namespace bench_lyriccards
