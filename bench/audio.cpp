// The equalizer's real-time block, sox's equalizer chain on the same material, the beat
// detector in multiples of real time, the design of a full coefficient bank, and the glow's tap
// mix-down and analysis tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "AllocationCounter.h"
#include "app/Audio/BeatDetector.h"
#include "app/Audio/GlowAudioEngine.h"
#include "app/Audio/ProcessTap.h"
#include "core/Audio/EQProcessor.h"

namespace bench_audio {

using namespace tolvin;

namespace {

constexpr double rate = 48000;
constexpr int blockFrames = 256;

std::vector<float> noise(std::size_t n, unsigned seed, float sigma) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0, sigma);
    std::vector<float> out(n);
    for (auto& s : out) s = d(rng);
    return out;
}

// Ten bands, every one boosted or cut, with a preamp: no lane is skipped.
EQSettings busySettings() {
    EQSettings s;
    s.select(EQPreset::loudness);
    s.setGain(1.5, 3);
    return s;
}

void BM_EQProcessor_Stereo256Frames10Bands(benchmark::State& state) {
    EQProcessor processor(rate);
    processor.update(EQDesign::bank(busySettings(), rate));
    const auto sourceLeft = noise(blockFrames, 1, 0.1f), sourceRight = noise(blockFrames, 2, 0.1f);
    std::vector<float> left(blockFrames), right(blockFrames);
    processor.process(left.data(), right.data(), blockFrames);  // picks up the bank
    const auto allocationsBefore = benchsupport::allocationCount();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::copy(sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy(sourceRight.begin(), sourceRight.end(), right.begin());
        processor.process(left.data(), right.data(), blockFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["allocs"] = static_cast<double>(benchsupport::allocationCount() - allocationsBefore);
    // Share of the block's real-time budget (5.33 ms at 48 kHz), wall time per block.
    const double perBlock = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                            static_cast<double>(state.iterations());
    state.counters["budget_%"] = perBlock * 100 / (blockFrames / rate);
    state.SetItemsProcessed(state.iterations() * blockFrames);
}
BENCHMARK(BM_EQProcessor_Stereo256Frames10Bands);

// A change in progress: every 32-frame chunk mixes two banks lane by lane.
void BM_EQProcessor_Stereo256FramesGliding(benchmark::State& state) {
    EQProcessor processor(rate);
    const auto a = EQDesign::bank(busySettings(), rate);
    auto other = busySettings();
    other.select(EQPreset::vocal);
    const auto b = EQDesign::bank(other, rate);
    const auto source = noise(blockFrames, 3, 0.1f);
    std::vector<float> left(blockFrames), right(blockFrames);
    processor.update(a);
    processor.process(left.data(), right.data(), blockFrames);
    bool toB = true;
    for (auto _ : state) {
        state.PauseTiming();
        processor.update(toB ? b : a);  // a fresh glide each block
        toB = !toB;
        std::copy(source.begin(), source.end(), left.begin());
        std::copy(source.begin(), source.end(), right.begin());
        state.ResumeTiming();
        processor.process(left.data(), right.data(), blockFrames);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
}
BENCHMARK(BM_EQProcessor_Stereo256FramesGliding);

// sox's equalizer chain (bass shelf, eight peaking bands, treble shelf, preamp) on a stereo
// file, less a plain copy through sox, per stereo frame; the ratio is against our processor
// on the same settings, measured here on the same amount of audio.
void BM_SoxEqualizerChain_PerFrame(benchmark::State& state) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    const auto dir = std::filesystem::temp_directory_path() / ("vantor-bench-audio-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    constexpr std::size_t frames = 48000 * 20;
    {
        const auto samples = noise(frames * 2, 4, 0.1f);
        std::ofstream out(dir / "in.raw", std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    }
    const auto settings = busySettings();
    const auto gains = settings.gains();
    std::string chain = "vol " + std::to_string(settings.preamp) + "dB";
    for (std::size_t i = 0; i < EQLayout::bands.size(); ++i) {
        const auto& band = EQLayout::bands[i];
        const std::string f = std::to_string(band.frequency), q = std::to_string(band.q) + "q", g = std::to_string(gains[i]);
        if (band.kind == BiquadKind::lowShelf) chain += " bass " + g + " " + f + " " + q;
        else if (band.kind == BiquadKind::highShelf) chain += " treble " + g + " " + f + " " + q;
        else chain += " equalizer " + f + " " + q + " " + g;
    }
    const std::string raw = " -t raw -r 48000 -e floating-point -b 32 -c 2 ";
    const std::string in = raw + (dir / "in.raw").string(), out = raw + (dir / "out.raw").string();
    const auto timeOf = [&](const std::string& effects) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(("sox -D -V1" + in + out + " " + effects).c_str());
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return status == 0 ? seconds : -1.0;
    };
    // Ours on the same audio, block by block.
    EQProcessor processor(rate);
    processor.update(EQDesign::bank(settings, rate));
    auto left = noise(frames, 5, 0.1f), right = noise(frames, 6, 0.1f);
    double soxNs = 0;
    double oursNs = 0;
    for (auto _ : state) {
        const double copy = timeOf("");
        const double eq = timeOf(chain);
        if (copy < 0 || eq < 0) {
            state.SkipWithError("sox failed");
            break;
        }
        soxNs = (eq - copy) * 1e9 / frames;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at + blockFrames <= frames; at += blockFrames)
            processor.process(left.data() + at, right.data() + at, blockFrames);
        oursNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / frames;
        benchmark::DoNotOptimize(left.data());
    }
    std::filesystem::remove_all(dir);
    state.counters["sox_ns_per_frame"] = soxNs;
    state.counters["ours_ns_per_frame"] = oursNs;
    state.counters["sox_over_ours"] = oursNs > 0 ? soxNs / oursNs : 0;
}
BENCHMARK(BM_SoxEqualizerChain_PerFrame)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<float> demoKicks(double bpm, double seconds) {
    const auto period = static_cast<std::int64_t>(2'880'000 / bpm);
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    const auto floor = noise(out.size(), 7, 0.01f);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(static_cast<std::int64_t>(i) % period) / rate;
        out[i] = floor[i] + (t < 0.2 ? static_cast<float>(0.6 * std::exp(-18 * t) * std::sin(2 * std::numbers::pi * t * (50 + 40 * std::exp(-30 * t)))) : 0.0f);
    }
    return out;
}

// Audio fed in the engine's 16 ms batches; reports seconds of audio per second of work.
void BM_BeatDetector_RealTimeMultiple(benchmark::State& state) {
    const auto audio = demoKicks(123, 10);
    constexpr std::size_t batch = 768;
    double audioSeconds = 0;
    for (auto _ : state) {
        BeatDetector detector(rate);
        for (std::size_t at = 0; at < audio.size(); at += batch)
            benchmark::DoNotOptimize(detector.process(std::span(audio).subspan(at, std::min(batch, audio.size() - at))));
        audioSeconds += static_cast<double>(audio.size()) / rate;
    }
    state.counters["x_real_time"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BeatDetector_RealTimeMultiple)->Unit(benchmark::kMillisecond);

void BM_EQDesign_FullBank(benchmark::State& state) {
    const auto settings = busySettings();
    for (auto _ : state) benchmark::DoNotOptimize(EQDesign::bank(settings, rate));
}
BENCHMARK(BM_EQDesign_FullBank);

void BM_EQDesign_Curve200Points(benchmark::State& state) {
    const auto settings = busySettings();
    for (auto _ : state) benchmark::DoNotOptimize(EQDesign::curve(settings.gains(), settings.preamp, 200, rate));
}
BENCHMARK(BM_EQDesign_Curve200Points);

}  // namespace

// The glow's tap: one 20 ms delivery (882 stereo frames at 44.1 kHz, what the sound layer hands
// over) mixed down into the ring, on the sound layer's thread: no allocation.
void BM_ProcessTap_MixDown20msStereo(benchmark::State& state) {
    RingBuffer ring(65536);
    std::vector<float> scratch(ProcessTap::scratchFrames), drained(4096);
    const auto source = noise(882 * 2, 4, 0.2f);
    const AudioBufferView view{2, source.data(), static_cast<std::uint32_t>(source.size() * sizeof(float))};
    const auto allocationsBefore = benchsupport::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(mixDown(std::span<const AudioBufferView>(&view, 1), scratch, ring));
        ring.read(drained);
    }
    state.counters["allocs"] = static_cast<double>(benchsupport::allocationCount() - allocationsBefore);
    state.SetItemsProcessed(state.iterations() * 882);
}
BENCHMARK(BM_ProcessTap_MixDown20msStereo);

// Players only: two players' streams of 20 ms each summed into the ring.
void BM_ProcessTap_SumTwoStreams20ms(benchmark::State& state) {
    RingBuffer ring(65536);
    StreamSum sum;
    std::vector<float> drained(4096);
    const auto a = noise(882, 5, 0.2f), b = noise(882, 6, 0.2f);
    const auto allocationsBefore = benchsupport::allocationCount();
    for (auto _ : state) {
        sum.add(1, a, ring);
        sum.add(2, b, ring);
        ring.read(drained);
    }
    state.counters["allocs"] = static_cast<double>(benchsupport::allocationCount() - allocationsBefore);
    state.SetItemsProcessed(state.iterations() * 882);
}
BENCHMARK(BM_ProcessTap_SumTwoStreams20ms);

// The glow engine's 16 ms analysis tick: 768 samples at 48 kHz (a beat-laden noise) drained from
// the ring through the beat detector into the signal. The goal is under 100 µs.
void BM_GlowAudioEngine_AnalysisTick16ms(benchmark::State& state) {
    auto engine = GlowAudioEngine::make(nullptr);
    const auto source = noise(48000, 7, 0.1f);
    std::size_t at = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (at + 768 > source.size()) at = 0;
        engine->ring()->write(std::span<const float>(source.data() + at, 768));
        at += 768;
        state.ResumeTiming();
        engine->analyse();
    }
    state.SetItemsProcessed(state.iterations() * 768);
}
BENCHMARK(BM_GlowAudioEngine_AnalysisTick16ms);

}  // namespace bench_audio
