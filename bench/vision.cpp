// The depth look's subject of a 600 × 600 cover, off the main thread: scaled to 512, masked by the
// system masker, made into the subject image. A cover with a figure runs the whole search; text
// and texture covers are turned away, most of them before GrabCut. The budget is 250 ms of one
// core a cover: the subject then arrives while the new cover's colours still fade in (0.6 s).
#include <benchmark/benchmark.h>

#include "app/Lyrics/DepthSubject.h"
#include "support/SubjectCovers.h"

namespace bench_vision {

void subjectOf(benchmark::State& state, const subject_covers::Cover& cover, bool found) {
    const auto masker = platform::vision::systemForegroundMasker();
    for (auto _ : state) {
        auto mask = tolvin::DepthSubject::mask(*cover.image, *masker);
        if (mask.has_value() != found) state.SkipWithError("unexpected verdict");
        benchmark::DoNotOptimize(mask);
    }
    state.counters["budget_ms"] = 250;
}

void BM_SubjectOfA600Cover(benchmark::State& state) {
    static const auto cover = subject_covers::withSubject(600)[4];  // a person on a gradient
    subjectOf(state, cover, true);
}
BENCHMARK(BM_SubjectOfA600Cover)->Unit(benchmark::kMillisecond);

void BM_NoSubjectInA600TextCover(benchmark::State& state) {
    static const auto cover = subject_covers::withoutSubject(600)[0];
    subjectOf(state, cover, false);
}
BENCHMARK(BM_NoSubjectInA600TextCover)->Unit(benchmark::kMillisecond);

void BM_NoSubjectInA600TextureCover(benchmark::State& state) {
    static const auto cover = subject_covers::withoutSubject(600)[4];  // gravel
    subjectOf(state, cover, false);
}
BENCHMARK(BM_NoSubjectInA600TextureCover)->Unit(benchmark::kMillisecond);

}  // namespace bench_vision
