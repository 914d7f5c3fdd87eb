// Text measurement, blur and canvas costs of the graphics layer.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "platform/graphics/Blur.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Symbols.h"
#include "platform/graphics/Text.h"

namespace bench_graphics {

using namespace platform;

namespace {

std::vector<std::string> words(int n) {
    static const char* pool[] = {"night", "drive", "the", "of", "a", "chorus", "midnight", "echo", "silver",
                                 "heart", "runaway", "lights", "Ünïcödé", "summer", "rain", "fade", "away", "x"};
    std::mt19937 rng(42);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(pool[rng() % (sizeof pool / sizeof *pool)]);
    return out;
}

// 1,000 words each measured on its own, as a list of labels would be.
void BM_MeasureThousandWords(benchmark::State& state) {
    auto w = words(1000);
    Font f = Font::system(13, FontWeight::medium);
    for (auto _ : state) {
        double total = 0;
        for (const auto& s : w) total += measureText(s, f).width;
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MeasureThousandWords)->Unit(benchmark::kMillisecond);

// The same 1,000 words as one paragraph wrapped at 320 points.
void BM_LayoutThousandWordParagraph(benchmark::State& state) {
    std::string text;
    for (const auto& s : words(1000)) text += s + " ";
    TextOptions o;
    o.font = Font::system(13);
    for (auto _ : state) {
        TextLayout t(text, o, {320, kInfinity});
        benchmark::DoNotOptimize(t.size());
    }
}
BENCHMARK(BM_LayoutThousandWordParagraph)->Unit(benchmark::kMillisecond);

// A glyph atlas's work per word: lay it out at atlas size, read its glyph runs (ink for the
// text box) and rasterise its coverage without antialiasing.
void BM_AtlasWordsA8(benchmark::State& state) {
    auto w = words(200);
    TextOptions o;
    o.font = Font::system(56, FontWeight::semibold);
    for (auto _ : state) {
        std::size_t ink = 0;
        for (const auto& word : w) {
            TextLayout t(word, o);
            for (const auto& run : t.glyphRuns()) ink += run.clusters.size();
            AlphaBitmap a = rasterizeA8(t, int(t.size().width) + 24, int(t.size().height) + 24, {12, 12}, 1, false);
            ink += a.pixels[a.pixels.size() / 2];
        }
        benchmark::DoNotOptimize(ink);
    }
}
BENCHMARK(BM_AtlasWordsA8)->Unit(benchmark::kMillisecond);

// An attributed lyric line with fonts, colours, an inline symbol and an emoji, laid out and drawn.
void BM_AttributedLine(benchmark::State& state) {
    Canvas c(Size(600, 60), 2);
    TextOptions o;
    o.font = Font::system(22, FontWeight::semibold);
    for (auto _ : state) {
        AttributedText line("Walking in the ");
        line.append("sun", {Font::system(22, FontWeight::heavy), Color::orange()}).append(" ").appendSymbol("sun.max.fill");
        line.append(" with my love \xE2\x9D\xA4\xEF\xB8\x8F", {Font::named("Noto Serif", 24), std::nullopt});
        TextLayout t(line, o, {600, kInfinity});
        c.drawText(t, {0, 0}, Color::white());
        benchmark::DoNotOptimize(t.size());
    }
}
BENCHMARK(BM_AttributedLine)->Unit(benchmark::kMicrosecond);

void BM_Blur512(benchmark::State& state) {
    double sigma = double(state.range(0)) / 2;
    int threads = int(state.range(1));
    std::vector<std::uint8_t> px(512 * 512 * 4);
    std::mt19937 rng(1);
    for (auto& b : px) b = std::uint8_t(rng());
    for (std::size_t i = 0; i < px.size(); i += 4)
        for (int c = 0; c < 3; ++c) px[i + c] = std::min(px[i + c], px[i + 3]);
    for (auto _ : state) {
        gaussianBlur(px.data(), 512, 512, 512 * 4, sigma, {false, threads});
        benchmark::ClobberMemory();
    }
}
// Args: sigma x2, threads (0 = all cores).
BENCHMARK(BM_Blur512)->Args({3, 1})->Args({20, 1})->Args({20, 2})->Args({20, 0})->Args({80, 0})->Unit(benchmark::kMillisecond);

// Power-of-two rows: the transposed scratch rows must not collide in the cache.
void BM_Blur1024(benchmark::State& state) {
    double sigma = double(state.range(0)) / 2;
    int threads = int(state.range(1));
    std::vector<std::uint8_t> px(1024 * 1024 * 4);
    std::mt19937 rng(1);
    for (auto& b : px) b = std::uint8_t(rng());
    for (std::size_t i = 0; i < px.size(); i += 4)
        for (int c = 0; c < 3; ++c) px[i + c] = std::min(px[i + c], px[i + 3]);
    for (auto _ : state) {
        gaussianBlur(px.data(), 1024, 1024, 1024 * 4, sigma, {false, threads});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Blur1024)->Args({20, 1})->Args({20, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

// A compact island-like frame at 2x: capsule with gradient and shadow, cover, text, symbols.
void BM_CanvasIslandFrame(benchmark::State& state) {
    TextOptions title;
    title.font = Font::system(13, FontWeight::semibold);
    title.lineLimit = 1;
    TextLayout t("Midnight Echo — Silver Lights", title, {200, kInfinity});
    auto cover = Image::filled(120, 120, Color::orange());
    for (auto _ : state) {
        Canvas c(Size(400, 100), 2);
        c.save();
        c.setShadow(Shadow{Color(0, 0, 0, 0.4), 8, {0, 4}});
        c.fill(Path::roundedRect({10, 10, 380, 70}, 24), LinearGradient{Gradient::evenly({Color::black(), Color::white(0.15)}), {0, 10}, {0, 80}});
        c.restore();
        c.save();
        c.clip(Path::roundedRect({22, 18, 54, 54}, 10));
        c.drawImage(*cover, {22, 18, 54, 54});
        c.restore();
        c.drawText(t, {90, 24}, Color::white());
        drawSymbol(c, "play.fill", {300, 30, 24, 24}, Color::white());
        drawSymbol(c, "forward.fill", {340, 30, 24, 24}, Color::white());
        benchmark::DoNotOptimize(c.pixelAt(1, 1));
    }
}
BENCHMARK(BM_CanvasIslandFrame)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_graphics
