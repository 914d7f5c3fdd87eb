// The word atlas and the style builders. A 120-line song's atlas (measured, packed, rasterised
// into the distance field on the worker pool and the calling thread), in the text face and the
// big-words face, a song of 2,000 distinct words (all of them placed), the atlas of its first
// screen (the first eight lines, which a scene can show before the rest), measuring its words
// alone, and the peak resident growth of a hostile list (one 100,000-character word among 50,000
// long ones). Then each builder per frame over the song at 60 frames a second, with its
// allocations per frame (its instance array only), and one dust line's particles. Run on two
// cores: taskset -c 2,3; the builders' figures on one.
#include <benchmark/benchmark.h>

#include "BriefTime.h"
#include "ResidentMemory.h"

#include "AllocationCounter.h"

#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/Lyrics/GlyphAtlasBuild.h"
#include "core/Lyrics/MarkerLayout.h"
#include "core/Lyrics/StyleBuilders.h"
#include "core/Lyrics/StyleScenes.h"

namespace bench_lyricsatlas {

using benchsupport::allocationCount;

namespace {

using namespace tolvin;

// A song of 120 lines, 5 to 9 words each, over a vocabulary of a few hundred made-up words
// (a real song repeats far more), with its picture keys.
struct Song {
    std::vector<std::vector<ScriptWord>> lines;
    std::set<std::string> words;
    double length = 0;
    Song() {
        static const char* parts[] = {"lo", "ve", "nig", "ht", "sum", "mer", "hea", "rt", "da", "nce", "li", "ght",
                                      "rai", "n", "ho", "me", "sky", "fa", "ll", "in", "g", "ever", "ocean", "blue"};
        std::uint64_t s = 0x9E3779B97F4A7C15ull;
        auto next = [&] { s ^= s << 13; s ^= s >> 7; s ^= s << 17; return s; };
        double t = 8;
        for (int l = 0; l < 120; ++l) {
            std::vector<ScriptWord> line;
            const int n = 5 + int(next() % 5);
            for (int w = 0; w < n; ++w) {
                std::string text;
                const int syllables = 1 + int(next() % 3);
                for (int k = 0; k < syllables; ++k) text += parts[next() % 24];
                if (next() % 5 == 0) text = "the";
                words.insert(text);
                line.push_back({text, t, t + 0.32, l, true});
                t += 0.42;
            }
            t += 1.5;
            lines.push_back(std::move(line));
        }
        length = t + 4;
    }
    AtlasKeySet keys(int lineCount) const {
        AtlasKeySet out;
        for (int l = 0; l < lineCount && l < int(lines.size()); ++l)
            for (const auto& w : lines[std::size_t(l)]) out.insert(AtlasKey::word(w.text));
        for (const char* picture : {"heart.fill", "moon.fill", "star.fill", "sun.max.fill", "music.note"})
            out.insert(AtlasKey::icon(picture));
        if (lineCount >= 120)
            for (const char* e : {"🔥", "🌙", "⭐", "💔", "🎸", "🌊"}) out.insert(AtlasKey::emoji(e));
        return out;
    }
};

const Song& song() {
    static const Song s;
    return s;
}

// CPU seconds of every thread of the process (the pool's included).
double processSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Builds the atlas of `keys` in `face` each iteration, with what the build reached.
void timeBuild(benchmark::State& state, const AtlasKeySet& keys, GlyphAtlas::Face face) {
    const double cpu = processSeconds();
    glyph_atlas::BuildReport report;
    int height = 0;
    for (auto _ : state) {
        GlyphAtlas atlas = glyph_atlas::build(keys, face, LyricsFont::system, &report);
        height = atlas.height;
        benchmark::DoNotOptimize(atlas);
    }
    state.counters["keys"] = double(keys.size());
    state.counters["left_out"] = report.leftOut;
    state.counters["height"] = height;
    state.counters["density"] = report.density;
    state.counters["process_cpu_ms"] = (processSeconds() - cpu) * 1000 / double(state.iterations());
}

void BM_Atlas120Lines(benchmark::State& state) {
    glyph_atlas::build({AtlasKey::word("warm")}, GlyphAtlas::Face::text, LyricsFont::system);  // fonts loaded
    timeBuild(state, song().keys(120), GlyphAtlas::Face::text);
}
BENCHMARK(BM_Atlas120Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

// The big-words face of the same song, drawn denser than the text face so that its magnified
// edges stay sharp: the density it reached and what that costs.
void BM_Atlas120LinesBigWords(benchmark::State& state) { timeBuild(state, song().keys(120), GlyphAtlas::Face::display); }
BENCHMARK(BM_Atlas120LinesBigWords)->Unit(benchmark::kMillisecond)->UseRealTime();

// A song of 2,000 distinct words and a 2,000-character one: every key gets a cell, the text
// face drawn at the density at which they all fit.
void BM_Atlas2000DistinctWords(benchmark::State& state) {
    static const char* syllables[] = {"la", "mo", "ri", "ka", "sen", "tu", "vo", "el", "an", "dri", "po", "shi",
                                      "ne", "gal", "ou", "bre", "th", "im", "zu", "ax"};
    AtlasKeySet keys;
    std::uint64_t s = 0x2545F4914F6CDD1Dull;
    auto next = [&] { s ^= s << 13; s ^= s >> 7; s ^= s << 17; return s; };
    while (keys.size() < 2000) {
        std::string w;
        for (int i = 0, n = 1 + int(next() % 4); i < n; ++i) w += syllables[next() % 20];
        keys.insert(AtlasKey::word(w));
    }
    keys.insert(AtlasKey::word(std::string(2000, 'o')));
    timeBuild(state, keys, GlyphAtlas::Face::text);
}
BENCHMARK(BM_Atlas2000DistinctWords)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstScreenAtlas(benchmark::State& state) {
    const AtlasKeySet keys = song().keys(8);
    for (auto _ : state) benchmark::DoNotOptimize(glyph_atlas::build(keys, GlyphAtlas::Face::text, LyricsFont::system));
    state.counters["keys"] = double(keys.size());
}
BENCHMARK(BM_FirstScreenAtlas)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Measure120Lines(benchmark::State& state) {
    const AtlasKeySet keys = song().keys(120);
    for (auto _ : state) benchmark::DoNotOptimize(glyph_atlas::measure(keys, GlyphAtlas::Face::text, LyricsFont::system));
    state.counters["keys"] = double(keys.size());
}
BENCHMARK(BM_Measure120Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

using bench::resetPeak;
using bench::statusKiB;

// Peak resident growth while building the hostile list's atlas, less the atlas itself.
void BM_HostileListPeak(benchmark::State& state) {
    AtlasKeySet keys;
    keys.insert(AtlasKey::word(std::string(100000, 'm')));
    for (int i = 0; i < 50000; ++i) keys.insert(AtlasKey::word("supercalifragilisticexpialidocious" + std::to_string(i)));
    double worst = 0, atlasMiB = 0;
    for (auto _ : state) {
        resetPeak();
        const long before = statusKiB("VmRSS:");
        GlyphAtlas atlas = glyph_atlas::build(keys, GlyphAtlas::Face::text, LyricsFont::system);
        atlasMiB = double(atlas.pixels.size()) / (1 << 20);
        worst = std::max(worst, double(statusKiB("VmHWM:") - before) / 1024 - atlasMiB);
        benchmark::DoNotOptimize(atlas);
    }
    state.counters["peak_beyond_atlas_MiB"] = worst;
    state.counters["atlas_MiB"] = atlasMiB;
}
BENCHMARK(BM_HostileListPeak)->Unit(benchmark::kMillisecond)->Iterations(benchsupport::rounds(2, 1))->UseRealTime();

// One frame of a style, the time stepped by a frame each iteration and wrapped over the song.
void BM_StyleFrame(benchmark::State& state) {
    const LyricsStyle style = LyricsStyle(state.range(0));
    const GlyphAtlas::Face face = style == LyricsStyle::bigWords   ? GlyphAtlas::Face::display
                                  : style == LyricsStyle::terminal ? GlyphAtlas::Face::mono
                                                                   : GlyphAtlas::Face::text;
    static std::map<GlyphAtlas::Face, std::shared_ptr<const GlyphAtlas>> atlases;
    auto timeline = std::make_shared<const LyricsTimeline>(song().lines);
    if (!atlases[face]) {
        AtlasKeySet keys = song().keys(120);
        for (const auto& k : StyleScenes::extraWords(style, *timeline)) keys.insert(k);
        atlases[face] = std::make_shared<const GlyphAtlas>(glyph_atlas::build(keys, face, LyricsFont::system));
    }
    StyleFrame f;
    f.atlas = atlases[face];
    f.timeline = timeline;
    f.size = {2560, float(state.range(1))};
    f.scale = 2;
    f.look.style = style;
    f.look.sliceTear = true;
    f.stage.bars = true;
    StyleMotion motion;
    std::uint64_t allocs = 0, frames = 0;
    double t = 0;
    for (auto _ : state) {
        f.time = 8 + std::fmod(t, song().length - 8);
        f.clock = float(t);
        t += 1.0 / 60;
        const std::uint64_t before = allocationCount();
        auto list = StyleScenes::instances(f, motion, 1.0 / 60);
        allocs += allocationCount() - before;
        ++frames;
        benchmark::DoNotOptimize(list);
    }
    state.counters["allocs_per_frame"] = double(allocs) / double(std::max<std::uint64_t>(frames, 1));
    state.SetLabel(lyrics_style::rawValue(style));
}
BENCHMARK(BM_StyleFrame)
    ->Args({int(LyricsStyle::lines), 1440})
    ->Args({int(LyricsStyle::terminal), 1440})
    ->Args({int(LyricsStyle::bigWords), 1440})
    ->Args({int(LyricsStyle::kinetic), 1600})
    ->Args({int(LyricsStyle::chips), 1600})
    ->Args({int(LyricsStyle::split), 1600})
    ->Args({int(LyricsStyle::loupe), 1600})
    ->Args({int(LyricsStyle::cascade), 1600})
    ->Args({int(LyricsStyle::marker), 1600})
    ->Args({int(LyricsStyle::depth), 1600})
    ->Args({int(LyricsStyle::dust), 1600})
    ->Unit(benchmark::kMicrosecond);

// Making one dust line's particles at 2560 x 1600 (the full 3,400-particle budget) from the
// song's real atlas: the work a new line costs once, under the bank's lock.
void BM_DustLine(benchmark::State& state) {
    static const auto atlas = std::make_shared<const GlyphAtlas>(
        glyph_atlas::build(song().keys(120), GlyphAtlas::Face::text, LyricsFont::system));
    const auto timeline = std::make_shared<const LyricsTimeline>(song().lines);
    StyleFrame f;
    f.atlas = atlas;
    f.timeline = timeline;
    f.size = {2560, 1600};
    f.scale = 2;
    const float em = 2 * std::clamp(800 * 0.065f, 24.f, 120.f), k = em / 56;
    std::size_t particles = 0;
    int line = 0;
    for (auto _ : state) {
        const auto& words = timeline->lines()[std::size_t(line)];
        std::vector<double> widths;
        for (const auto& w : words) widths.push_back(StyleScenes::width(w.text, f, k));
        const auto setting = MarkerLayout::set(widths, 0.28 * em, 0.84 * 2560, 1.12 * em);
        auto made = DustScene::particles(words, timeline->lineStarts()[std::size_t(line)], words.front().start - 0.6,
                                         setting.places, k * float(setting.scale), f);
        particles = made.particles.size();
        benchmark::DoNotOptimize(made);
        line = (line + 1) % 120;
    }
    state.counters["particles"] = double(particles);
}
BENCHMARK(BM_DustLine)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_lyricsatlas
