// The second line's work on one core: romanizing a Japanese song once the engines are loaded
// (the first use, which loads ICU's transforms and MeCab's dictionary, is reported apart), the
// language of a 2000-character sample, the fingerprint and plan of a 200-line song, Apertium:
// one batch, and an 8-line song through the whole translate path; and the translator's per-frame
// follow of a scene whose line stays (with its allocations counted); and the caption over a
// scene host through a whole 3-minute song, its frames ticked by the frame scheduler on the
// virtual clock, counting how often the caption is built again against the song's line changes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <new>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "BriefTime.h"
#include "SyntheticLyrics.h"
#include "app/Extras/ExtrasBridge.h"
#include "app/Lyrics/LyricsTranslator.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Lyrics/SceneHostView.h"
#include "app/Rendering/FrameScheduler.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "core/Lyrics/LRC.h"
#include "core/Extras/LyricsTranslation.h"
#include "core/Extras/TranslationCache.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/Window.h"
#include "platform/text/LanguageDetection.h"

namespace bench_secondline {

using benchsupport::allocations;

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
BENCHMARK(BM_ApertiumEightLineSong)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(benchsupport::rounds(3, 1))->UseRealTime();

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

// A desktop scene host at 60 Hz over a 3-minute Japanese song of 60 lines (argument 0: each line
// lasts until the next, as an LRC file gives them; 1: half a second without a line after each), romanize on, the frames coming
// from the scheduler's display link on the virtual clock. After each refresh the window lays its
// content out as it would (a frame of the caption's own fade when it asks for one). The caption
// should be built again once per line change, and on the frames of its 0.2 s fade when a second
// line comes or goes, never per frame: `bodyRuns` counts the content's bodies, `lineChanges` the song's line changes seen,
// `captionTexts` the second lines shown.
void BM_CaptionRendersOverASong(benchmark::State& state) {
    constexpr double songLength = 180;
    const bool gaps = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto vt = std::make_unique<platform::VirtualTime>();
        auto server = std::make_shared<platform::HeadlessWindowServer>();
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1280, 800}, 1, "Desktop", 60));
        platform::WindowServer::install(server);
        auto features =
            std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
        ExtrasBridge::publish(std::make_shared<ExtrasBridge>(features));
        FrameScheduler::Environment fe;
        fe.server = server;
        fe.defaults = platform::UserDefaults::ephemeral("bench.caption.frames");
        fe.clock = vt->sharedClock();
        fe.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        auto scheduler = FrameScheduler::make(fe);

        auto defaults = platform::UserDefaults::ephemeral("bench.caption");
        defaults->set(LyricsTranslationKeys::mode, platform::PlistValue(std::string("romanize")));
        // The whole table after a tenth of a second, as a quick romanization would give it.
        LyricsTranslator::Work quick = [](std::vector<std::string> plan, TranslationCacheKey, LyricsTranslator::Partial)
            -> platform::Task<LyricsTranslator::WorkResult> {
            co_await platform::sleepFor(0.1);
            TranslationTable table;
            for (const auto& line : plan) table.lines[line] = "<" + line + ">";
            const int n = static_cast<int>(table.count());
            co_return LyricsTranslator::WorkResult{std::move(table), LyricsTranslationStatus::ready(n)};
        };
        auto translator = LyricsTranslator::make(defaults, quick, [] { return std::vector<std::string>{"en"}; });

        auto service = std::make_shared<LyricsService>(std::make_shared<benchsupport::QuietPlayer>(),
                                                       LyricsService::LookupFunction{});
        Track track;
        track.id = "bench|caption";
        track.title = "Song";
        track.duration = songLength;
        service->track = track;
        // The Japanese song's 60 lines, 3 s apart from 0:01: each needs its romanized line.
        Lyrics song;
        song.kind = LyricsKind::synced;
        const auto texts = japaneseSong();
        for (std::size_t i = 0; i < texts.size(); ++i)
            song.lines.push_back(LyricLine{texts[i], 1 + double(i) * 3, 1 + double(i) * 3 + (gaps ? 2.5 : 3), {}, false});
        service->lyrics = song;
        service->clock().update(track.id, 0, true, songLength, vt->sharedClock()->mediaTime(), false);
        LyricsLookStore looks{platform::UserDefaults::ephemeral("bench.caption.looks")};
        LyricsScene::Environment se;
        se.clock = vt->sharedClock();
        se.looks = &looks;
        se.translator = translator;
        se.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
        se.saving = [] { return false; };
        auto scene = LyricsScene::make(service, nullptr, FeatureCatalog::desktopLyrics, false, se);

        auto window = server->makeWindow({0, 0, 1280, 800}, {platform::StyleMask::borderless, false, "Lyrics"});
        window->orderFront();
        auto host = SceneHostView::make(scene, "bench.caption", 60, FrameRole::desktop, std::nullopt, scheduler, translator);
        host->layout({1280, 800});
        auto& content = *host->contentHost();
        std::uint64_t ticks = 0;
        host->moveToWindow(window);
        content.layout();
        vt->runPending();
        const std::uint64_t runsBefore = content.bodyRunCount();
        std::uint64_t damaged = 0;
        int lineChanges = 0;
        std::optional<int> lastLine;
        std::optional<double> lastDelivered;
        int captionTexts = 0;
        std::string lastCaption;
        const Lyrics lyrics = service->lyrics.get().value_or(Lyrics{});
        state.ResumeTiming();

        const int frames = static_cast<int>(songLength * 60);
        for (int frame = 0; frame < frames; ++frame) {
            vt->advance(1.0 / 60);
            const auto in = scene->input(scene->mediaNow());
            const std::optional<int> line = in ? lyrics.lineIndex(in->time) : std::nullopt;
            if (line != lastLine) ++lineChanges;
            lastLine = line;
            if (content.isRequestingFrames()) content.advanceFrame();
            if (!content.takeDamage().isEmpty()) {
                ++damaged;
                // The words shown, read only when something changed.
                if (auto caption = content.find("lyrics.caption"); caption && caption->text != lastCaption) {
                    ++captionTexts;
                    lastCaption = caption->text;
                }
            }
            const auto& sub = host->subscription();
            const std::optional<double> delivered = sub ? sub->lastDelivered() : std::nullopt;
            if (delivered && delivered != lastDelivered) ++ticks;
            lastDelivered = delivered;
        }

        state.PauseTiming();
        state.counters["bodyRuns"] = double(content.bodyRunCount() - runsBefore);
        state.counters["lineChanges"] = lineChanges;
        state.counters["damagedFrames"] = double(damaged);
        state.counters["framesTicked"] = double(ticks);
        state.counters["captionTexts"] = captionTexts;
        host->stop();
        window->close();
        ExtrasBridge::withdraw();
        platform::WindowServer::install(nullptr);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CaptionRendersOverASong)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

}  // namespace bench_secondline
