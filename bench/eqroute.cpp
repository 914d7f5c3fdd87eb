// The equalizer route's audio block: one 256-frame stereo delivery of the recording through the
// ten-band processor into the device's buffer, as the route's audio thread runs it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "AllocationCounter.h"
#include "core/Audio/EQDesign.h"
#include "core/Audio/EQRouteIO.h"

namespace bench_eqroute {

using namespace tolvin;

namespace {

constexpr double rate = 48000;
constexpr int blockFrames = 256;

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0, 0.1f);
    std::vector<float> out(n);
    for (auto& s : out) s = d(rng);
    return out;
}

void renderBlock(benchmark::State& state, std::uint32_t outputChannels, EQRouteLayout layout,
                 int frames = blockFrames) {
    EQSettings settings;
    settings.select(EQPreset::loudness);
    settings.setGain(1.5, 3);
    EQProcessor processor(rate);
    processor.update(EQDesign::bank(settings, rate));
    EQRouteScratch scratch;
    auto input = noise(std::size_t(frames) * 2, 1);
    std::vector<float> output(std::size_t(frames) * outputChannels);
    const EQAudioBuffer in{2, std::uint32_t(input.size() * sizeof(float)), input.data()};
    const EQAudioBuffer out{outputChannels, std::uint32_t(output.size() * sizeof(float)), output.data()};
    EQRouteIO::render({&in, 1}, {&out, 1}, layout, scratch, processor);  // picks up the bank
    const auto allocationsBefore = benchsupport::allocationCount();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(EQRouteIO::render({&in, 1}, {&out, 1}, layout, scratch, processor));
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["allocs"] = double(benchsupport::allocationCount() - allocationsBefore);
    // Share of the block's real-time budget (5.33 ms for 256 frames at 48 kHz).
    const double perBlock = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                            double(state.iterations());
    state.counters["budget_%"] = perBlock * 100 / (frames / rate);
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_EQRouteRender_Stereo256Frames10Bands(benchmark::State& state) { renderBlock(state, 2, {}); }
BENCHMARK(BM_EQRouteRender_Stereo256Frames10Bands);

// Ten milliseconds at 48 kHz in one block: the CPU the route needs per 10 ms of sound.
void BM_EQRouteRender_Stereo10ms(benchmark::State& state) { renderBlock(state, 2, {}, 480); }
BENCHMARK(BM_EQRouteRender_Stereo10ms);

// A surround device whose stereo pair is its third and fourth channel.
void BM_EQRouteRender_SixChannelOutputPair3And4(benchmark::State& state) { renderBlock(state, 6, {2, false, 2, 3}); }
BENCHMARK(BM_EQRouteRender_SixChannelOutputPair3And4);

}  // namespace

}  // namespace bench_eqroute
