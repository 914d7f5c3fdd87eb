// Face unlock's per-frame work: the nearest enrolled face for one embedding (10 faces of 9
// embeddings, the most a camera frame meets), the liveness judgement over a long scan's 400
// samples, and one display frame of the face island (its size, radii and five curves), which
// must not allocate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "AllocationCounter.h"
#include "core/FaceUnlock/FaceEmbedding.h"
#include "core/FaceUnlock/FaceIslandMotion.h"
#include "core/FaceUnlock/FaceLiveness.h"

namespace {

using namespace tolvin;

// Draws 128 values with a spread of 0.09, so the vector's length comes out near 1 (0.09 × √128 ≈
// 1.02). The result of make() is dereferenced untested, so a change to the count or the spread
// must still give values it accepts.
FaceEmbedding randomEmbedding(std::mt19937& rng) {
    std::normal_distribution<float> n(0, 0.09f);
    std::vector<float> v(128);
    for (float& x : v) x = n(rng);
    return *FaceEmbedding::make(v);
}

void BM_NearestOf10FacesBy9(benchmark::State& state) {
    std::mt19937 rng(7);
    std::vector<EnrolledFace> faces;
    for (int f = 0; f < 10; ++f) {
        EnrolledFace face{platform::UUID::random(), "face", {}, {}};
        for (int e = 0; e < 9; ++e) face.embeddings.push_back(randomEmbedding(rng));
        faces.push_back(std::move(face));
    }
    const auto probe = randomEmbedding(rng);
    const auto allocationsBefore = benchsupport::allocationCount();
    for (auto _ : state) benchmark::DoNotOptimize(FaceMatcher::nearest(probe, faces));
    state.counters["allocs"] = static_cast<double>(benchsupport::allocationCount() - allocationsBefore) /
                               static_cast<double>(state.iterations());
}
BENCHMARK(BM_NearestOf10FacesBy9)->Unit(benchmark::kMicrosecond);

void BM_JudgeOf400Samples(benchmark::State& state) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> jitter(-0.01, 0.01);
    std::vector<LivenessSample> samples;
    for (int i = 0; i < 400; ++i) {
        const double t = i / 30.0;
        // Two samples in a row out of every 45 are closed: 20 and 21, 65 and 66, up to 380 and
        // 381. At 30 samples a second that is a blink of about 67 ms every 1.5 s, nine in the 13.3
        // s scan.
        const bool closed = i % 45 == 20 || i % 45 == 21;
        samples.push_back({t, closed ? 0.05 : 0.3 + jitter(rng), 0.05 * std::sin(t), jitter(rng), 0.03 * std::sin(t),
                           0.5 + jitter(rng), 0.5 + jitter(rng)});
    }
    for (auto _ : state) benchmark::DoNotOptimize(LivenessJudge::judge(samples, LivenessStrictness::strict));
}
BENCHMARK(BM_JudgeOf400Samples)->Unit(benchmark::kMicrosecond);

void BM_IslandFrame(benchmark::State& state) {
    namespace M = FaceIslandMotion;
    const platform::Size notch{200, 32}, from{268, 32};
    double t = 0;
    double sink = 0;
    const auto allocationsBefore = benchsupport::allocationCount();
    for (auto _ : state) {
        t += 1.0 / 60;
        // Starts over after 3.5 s, about 210 frames, so a long run keeps measuring the motion
        // instead of ever later times.
        if (t > 3.5) t = 0;
        const auto size = M::size(FaceIslandState::failure(true), t, from, notch, false);
        const auto radii = M::radii(size.height, notch);
        // The curves' values go into one sum that is handed to DoNotOptimize, which keeps the
        // compiler from dropping their computation.
        sink += size.width + radii.top + radii.bottom + M::sweep(t, false) + M::arcLength(t, false) + M::diduv(t, false) +
                M::eyesOpen(t, false) + M::shake(t, false);
        benchmark::DoNotOptimize(sink);
    }
    // The total over the whole run, not an average: one allocation in any frame makes it non-zero.
    state.counters["allocs"] = static_cast<double>(benchsupport::allocationCount() - allocationsBefore);
}
BENCHMARK(BM_IslandFrame);

}  // namespace
