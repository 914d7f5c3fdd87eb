#pragma once
// The equalizer route's audio block as a pure function: what the sound server hands the route
// (the recorded buffers) becomes what it plays (the output buffers), through the processor.
// Everything here runs on the route's audio thread: no allocation, lock or log.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/Audio/EQProcessor.h"

namespace tolvin {

// One buffer of 32-bit float samples, its channels interleaved.
struct EQAudioBuffer {
    std::uint32_t channels = 0;
    std::uint32_t byteSize = 0;
    void* data = nullptr;
};

// Where the recorded channels come from and where the processed pair goes. `left` and `right`
// are zero-based channel indices counted across all output buffers.
struct EQRouteLayout {
    int tapChannels = 2;
    bool tapNonInterleaved = false;
    int left = 0;
    int right = 1;
    friend bool operator==(const EQRouteLayout&, const EQRouteLayout&) = default;
};

// The block's two working channels, made before the audio starts.
class EQRouteScratch {
public:
    static constexpr int frames = 16384;
    EQRouteScratch() : left(new float[frames]()), right(new float[frames]()) {}
    std::unique_ptr<float[]> left;
    std::unique_ptr<float[]> right;
};

// The latest delay between a block's capture and its playing, in clock ticks (nanoseconds
// here); written by the audio thread, taken once by the control side.
class EQLatencyProbe {
public:
    static constexpr double nanosecondsPerTick = 1;
    std::atomic<std::uint64_t> ticks{0};

    // A capture time and a play time on one monotonic clock; a stamp without a valid time, or a
    // play time before the capture, stores nothing. The newest sample replaces one not yet taken.
    void sample(std::optional<std::uint64_t> inputTime, std::optional<std::uint64_t> outputTime) {
        if (!inputTime || !outputTime || *outputTime < *inputTime) return;
        ticks.store(*outputTime - *inputTime, std::memory_order_relaxed);
    }
    // The sample in milliseconds, handed out once.
    std::optional<double> takeMS() {
        const auto v = ticks.exchange(0);
        if (v == 0) return std::nullopt;
        return double(v) * nanosecondsPerTick / 1'000'000.0;
    }
};

namespace EQRouteIO {
// Equalizes one block. The output is zeroed first; the processed left and right go to the
// layout's channels (both fall back to 0 and 1 when either names a channel the output lacks),
// a one-channel output gets their mean. At most EQRouteScratch::frames are processed.
// Returns the frames processed.
int render(std::span<const EQAudioBuffer> input, std::span<const EQAudioBuffer> output,
           const EQRouteLayout& layout, EQRouteScratch& scratch, EQProcessor& processor);
}  // namespace EQRouteIO

}  // namespace tolvin
