// Face unlock's application half per frame: the verdict of one reading against 10 enrolled faces
// of 9 embeddings (on the camera's queue), and the 180th reading of a long scan fed to the run and
// its timing as the controller's take() does.
#include <benchmark/benchmark.h>

#include <random>

#include "app/FaceUnlock/FaceUnlockController.h"

namespace {

using namespace tolvin;

FaceEmbedding readingEmbedding(std::mt19937& rng) {
    std::normal_distribution<float> n(0, 0.09f);
    std::vector<float> v(128);
    for (float& x : v) x = n(rng);
    return *FaceEmbedding::make(v);
}

void BM_FrameVerdictAmong10By9(benchmark::State& state) {
    std::mt19937 rng(7);
    std::vector<EnrolledFace> faces;
    for (int f = 0; f < 10; ++f) {
        EnrolledFace face{platform::UUID::random(), "face", {}, {}};
        for (int e = 0; e < 9; ++e) face.embeddings.push_back(readingEmbedding(rng));
        faces.push_back(std::move(face));
    }
    FaceReading reading;
    reading.faceCount = 1, reading.faceSize = 0.3, reading.quality = 0.5, reading.embedding = readingEmbedding(rng);
    for (auto _ : state) benchmark::DoNotOptimize(FaceUnlockController::frame(reading, faces));
}
BENCHMARK(BM_FrameVerdictAmong10By9)->Unit(benchmark::kMicrosecond);

// One reading taken into a run that already holds 179 (a 6 s scan at 30 frames a second): the
// liveness judgement runs over all of them.
void BM_TakeThe180thReading(benchmark::State& state) {
    const FaceFrame stranger = FaceFrame::face(FaceMatch{platform::UUID::random(), 0.7f});
    FaceScanRun full(FaceMatchStrictness::standard, LivenessStrictness::standard, 1e9);
    FaceScanTiming fullTiming;
    auto reading = [&](FaceScanRun& run, FaceScanTiming& timing, int i) {
        const double t = i * 0.033;
        LivenessSample s{t, i % 6 == 0 ? 0.05 : 0.3, 0.01 * (i % 7), 0, 0.002 * (i % 5), 0.5, 0.5};
        const bool embedded = i % 5 == 0;
        run.add(s, embedded ? std::optional<FaceFrame>(i % 10 == 0 ? FaceFrame::noFace() : stranger) : std::nullopt, t);
        timing.frame(t, 0.01, embedded ? std::optional<double>(0.02) : std::nullopt);
    };
    for (int i = 0; i < 179; ++i) reading(full, fullTiming, i);
    for (auto _ : state) {
        state.PauseTiming();
        FaceScanRun run = full;
        FaceScanTiming timing = fullTiming;
        state.ResumeTiming();
        reading(run, timing, 179);
        benchmark::DoNotOptimize(run);
    }
}
BENCHMARK(BM_TakeThe180thReading)->Unit(benchmark::kMicrosecond);

}  // namespace
