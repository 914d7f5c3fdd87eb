// The second line's work on one core: romanizing a Japanese song once the engines are loaded
// (the first use, which loads ICU's transforms and MeCab's dictionary, is reported apart), the
// language of a 2000-character sample, the fingerprint and plan of a 200-line song, Apertium:
// one batch, and an 8-line song through the whole translate path; and the translator's per-frame
// follow of a scene whose line stays (with its allocations counted).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <new>
#include <string>
#include <vector>

#include "app/Extras/LyricsTranslator.h"
#include "core/Extras/LyricsTranslation.h"
#include "core/Extras/TranslationCache.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/text/LanguageDetection.h"

// Counts this program's allocations, so a benchmark can report how many its loop made.
std::atomic<std::uint64_t> allocations{0};
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tolvin;

std::vector<std::string> japaneseSong() {
    const char* lines[] = {"東京へ行きたい", "今日は良い天気ですね", "君の名前を呼んでいる", "夜空に星が光る",
                           "ラーメンを食べた", "「また会いましょう」、そう言った", "心の中で歌っている", "遠い街の灯り"};
    std::vector<std::string> song;
    for (int i = 0; i < 60; ++i) song.push_back(lines[i % 8] + std::string(i >= 8 ? "、" + std::to_string(i) : ""));
    return song;
}

void BM_RomanizeJapaneseSong(benchmark::State& state) {
    const auto song = japaneseSong();
    // The benchmark body runs more than once: the first use is timed on the first call only.
    static const double firstUse = [&song] {
        const auto first = std::chrono::steady_clock::now();
        for (const auto& line : song) benchmark::DoNotOptimize(Romanizer::romanize(line, false));
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
    }();
    state.counters["firstUseMs"] = firstUse;
    for (auto _ : state)
        for (const auto& line : song) benchmark::DoNotOptimize(Romanizer::romanize(line, false));
}
BENCHMARK(BM_RomanizeJapaneseSong)->Unit(benchmark::kMillisecond);

void BM_DetectLanguage2000(benchmark::State& state) {
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) lines.push_back("el coche rojo es mío y la casa es grande " + std::to_string(i));
    const std::string sample = TranslationPlan::sample(lines, LyricsTranslator::sampleLimit);
    for (auto _ : state) benchmark::DoNotOptimize(platform::text::dominantLanguage(sample));
}
BENCHMARK(BM_DetectLanguage2000)->Unit(benchmark::kMicrosecond);

void BM_FingerprintAndPlan200(benchmark::State& state) {
    std::vector<std::string> song;
    for (int i = 0; i < 200; ++i) song.push_back("A line of the song that repeats now and then " + std::to_string(i % 50));
    for (auto _ : state) {
        benchmark::DoNotOptimize(TranslationCacheKey::fingerprintOf(song));
        benchmark::DoNotOptimize(TranslationPlan::lines(song, LyricsTranslationMode::translate));
    }
}
BENCHMARK(BM_FingerprintAndPlan200)->Unit(benchmark::kMicrosecond);

LyricsTranslator::WorkResult runOnLoop(platform::Task<LyricsTranslator::WorkResult> task) {
    std::optional<LyricsTranslator::WorkResult> result;
    auto handle = platform::spawn([&result, t = std::make_shared<platform::Task<LyricsTranslator::WorkResult>>(std::move(task))]() -> platform::Task<void> {
        result = co_await *t;
    });
    platform::RunLoop::main().runUntil([&] { return result.has_value(); }, 120.0);
    return result.value_or(LyricsTranslator::WorkResult{std::nullopt, LyricsTranslationStatus::idle()});
}

void BM_ApertiumEightLineSong(benchmark::State& state) {
    auto backend = ApertiumBackend::system();
    if (!backend->isAvailable() || !backend->installedSession("es", "en").session) {
        state.SkipWithError("apertium with its Spanish to English pair is not installed");
        return;
    }
    const std::vector<std::string> song{"el coche rojo es mío", "la casa es grande", "me gusta la música",
                                        "el perro come pan",    "hoy hace buen tiempo", "la noche es larga",
                                        "quiero bailar contigo", "el mar está en calma"};
    const std::size_t batch = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> lines(song.begin(), song.begin() + static_cast<long>(batch));
    for (auto _ : state) {
        auto result = runOnLoop(LyricsTranslator::translate(lines, "en", nullptr, backend));
        if (result.status != LyricsTranslationStatus::ready(static_cast<int>(batch))) state.SkipWithError("not translated");
    }
}
// 4 lines: one batch; 8 lines: the whole song in two.
BENCHMARK(BM_ApertiumEightLineSong)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A scene's frame while its line stays the same: what every visible scene pays per frame.
void BM_FollowSteadyState(benchmark::State& state) {
    auto defaults = platform::UserDefaults::ephemeral("bench.follow");
    defaults->set(LyricsTranslationKeys::mode, platform::PlistValue(std::string("romanize")));
    LyricsTranslator::Work none = [](std::vector<std::string>, TranslationCacheKey, LyricsTranslator::Partial)
        -> platform::Task<LyricsTranslator::WorkResult> { co_return LyricsTranslator::WorkResult{std::nullopt, LyricsTranslationStatus::notNeeded()}; };
    auto translator = LyricsTranslator::make(defaults, none, [] { return std::vector<std::string>{"en"}; });
    Lyrics lyrics;
    lyrics.kind = LyricsKind::synced;
    const auto song = japaneseSong();
    for (std::size_t i = 0; i < song.size(); ++i) lyrics.lines.push_back(LyricLine{song[i], double(i) * 3, double(i) * 3 + 2.5, {}, false});
    const auto scene = LyricsTranslator::nextSceneID();
    const std::string track = "player|a fairly long track identifier";
    translator->follow(scene, lyrics, track, 30.1);
    const std::uint64_t before = allocations.load();
    double t = 30.1;
    for (auto _ : state) {
        translator->follow(scene, lyrics, track, t);
        t = t < 32 ? t + 0.0001 : 30.1;
    }
    state.counters["allocations"] = double(allocations.load() - before);
}
BENCHMARK(BM_FollowSteadyState)->Unit(benchmark::kNanosecond);

}  // namespace
