/*
 * Turns one block of captured samples into one block of playback samples. The output is cleared
 * first, then fill gathers the capture as two separate channels in the scratch, the processor
 * works on them in place, and render spreads the result over the output buffers. The scratch is
 * shared by all three steps, so one scratch must not serve two blocks at once.
 */
#include "core/Audio/EQRouteIO.h"

#include <algorithm>
#include <cstring>

namespace tolvin::EQRouteIO {

namespace {
constexpr std::uint32_t sampleBytes = sizeof(float);

// Returns the frames copied into both scratch channels, at most the scratch length; 0 means there
// is nothing to process. It reads from the end of the buffer list and needs at least one buffer,
// which render checks beforehand.
int fill(std::span<const EQAudioBuffer> input, const EQRouteLayout& layout, EQRouteScratch& scratch) {
    const int limit = EQRouteScratch::frames;
    float* left = scratch.left.get();
    float* right = scratch.right.get();
    if (layout.tapNonInterleaved) {
        // A single channel is copied to both sides, so the processor still gets a pair.
        if (layout.tapChannels < 2 || input.size() < 2) {
            const auto& mono = input.back();
            if (!mono.data) return 0;
            const int n = int(std::min<std::uint32_t>(mono.byteSize / sampleBytes, limit));
            std::memcpy(left, mono.data, std::size_t(n) * sampleBytes);
            std::memcpy(right, mono.data, std::size_t(n) * sampleBytes);
            return n;
        }
        const auto& l = input[input.size() - 2];
        const auto& r = input.back();
        if (!l.data || !r.data) return 0;
        // The shorter buffer sets the count, so neither copy reads past its source.
        const int n = int(std::min<std::uint32_t>(std::min(l.byteSize, r.byteSize) / sampleBytes, limit));
        std::memcpy(left, l.data, std::size_t(n) * sampleBytes);
        std::memcpy(right, r.data, std::size_t(n) * sampleBytes);
        return n;
    }
    const auto& in = input.back();
    if (!in.data) return 0;
    const std::uint32_t c = std::max<std::uint32_t>(in.channels, 1);
    // A frame holds one sample per channel: 4096 bytes with 2 channels give 512 frames. The 64-bit
    // product cannot wrap for a large channel count.
    const int n = int(std::min<std::uint64_t>(in.byteSize / (std::uint64_t(sampleBytes) * c), limit));
    const auto* s = static_cast<const float*>(in.data);
    const std::size_t second = c > 1 ? 1 : 0;
    for (int k = 0; k < n; ++k) {
        left[k] = s[std::size_t(c) * k];
        right[k] = s[std::size_t(c) * k + second];
    }
    return n;
}
}  // namespace

int render(std::span<const EQAudioBuffer> input, std::span<const EQAudioBuffer> output,
           const EQRouteLayout& layout, EQRouteScratch& scratch, EQProcessor& processor) {
    std::uint64_t total = 0;
    for (const auto& b : output) {
        if (b.data) std::memset(b.data, 0, b.byteSize);
        total += b.channels;
    }
    if (total == 0 || input.empty()) return 0;

    const int n = fill(input, layout, scratch);
    if (n <= 0) return 0;
    processor.process(scratch.left.get(), scratch.right.get(), n);

    // A pair naming a channel the output lacks would send the sound nowhere.
    std::int64_t leftAt = layout.left;
    std::int64_t rightAt = layout.right;
    // With two output channels, a layout of 2 and 3 becomes 0 and 1.
    if (leftAt < 0 || rightAt < 0 || std::uint64_t(leftAt) >= total || std::uint64_t(rightAt) >= total) {
        leftAt = 0;
        rightAt = 1;
    }
    const float* left = scratch.left.get();
    const float* right = scratch.right.get();
    std::uint64_t base = 0;
    for (const auto& b : output) {
        const std::uint64_t channels = b.channels;
        // Index of this buffer's first channel across the whole output. The count moves on before
        // a buffer can be skipped, so later buffers keep their places: with two one-channel
        // buffers, the second starts at 1.
        const std::uint64_t before = base;
        base += channels;
        // This also keeps a zero channel count out of the division below.
        if (channels == 0 || !b.data || b.byteSize < sampleBytes * channels) continue;
        const int frames = int(std::min<std::uint64_t>(b.byteSize / (sampleBytes * channels), std::uint64_t(n)));
        auto* out = static_cast<float*>(b.data);
        if (total == 1) {
            for (int k = 0; k < frames; ++k) out[k] = (left[k] + right[k]) * 0.5f;
            continue;
        }
        for (std::uint64_t i = 0; i < channels; ++i) {
            const std::uint64_t at = before + i;
            const float* from = at == std::uint64_t(leftAt) ? left : at == std::uint64_t(rightAt) ? right : nullptr;
            if (!from) continue;
            for (int k = 0; k < frames; ++k) out[i + channels * std::size_t(k)] = from[k];
        }
    }
    return n;
}

}  // namespace tolvin::EQRouteIO
