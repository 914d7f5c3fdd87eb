// The timer's alarm is synthesised the first time it rings: the chime and its WAV bytes must be
// ready well within a frame (goal: under 3 ms on one core).
#include <benchmark/benchmark.h>

#include "core/Tools/TimerMachine.h"
#include "core/Tools/ToneSynth.h"

using namespace tolvin;

namespace {

void BM_ChimeAsWav(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ToneSynth::wav(ToneSynth::chime(), ToneSynth::sampleRate));
}
BENCHMARK(BM_ChimeAsWav)->Unit(benchmark::kMillisecond);

void BM_TickAsWav(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ToneSynth::wav(ToneSynth::tick(), ToneSynth::sampleRate));
}
BENCHMARK(BM_TickAsWav)->Unit(benchmark::kMicrosecond);

// What the countdown reads each second.
void BM_CountdownTexts(benchmark::State& state) {
    const platform::Date t0{1'800'000'000};
    TimerMachine m(TimerState(TimerDuration(3725.0), TimerPhase::running(t0 + 3725, 3725)));
    double s = 0;
    for (auto _ : state) {
        s += 1;
        const double left = m.remaining(t0 + s);
        benchmark::DoNotOptimize(TimerFormat::clock(left));
        benchmark::DoNotOptimize(TimerFormat::spoken(left));
        benchmark::DoNotOptimize(m.fraction(t0 + s));
    }
}
BENCHMARK(BM_CountdownTexts);

}  // namespace
