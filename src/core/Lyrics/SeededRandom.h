#pragma once
// Reproducible randomness for the looks: the SplitMix64 stream the layouts draw from in a
// fixed order, and the shorter SplitMix64 hash (no final xor-shift) that the dust and still
// pictures use. The two give different numbers for the same input; keep each where it is.
#include <cstdint>

#include "core/Lyrics/LyricsScatter.h"

namespace tolvin {

struct SeededRandom {
    static constexpr std::uint64_t gamma = 0x9E3779B97F4A7C15ull;  // the SplitMix64 increment
    static constexpr std::uint64_t firstMultiplier = 0xBF58476D1CE4E5B9ull;

    std::uint64_t state;

    explicit SeededRandom(std::uint64_t seed) : state(seed) {}

    std::uint64_t next() {
        state += gamma;
        return LyricsScatter::mix(state);
    }
    // The top 53 bits as a number in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

// SplitMix64's two multiply rounds without the final xor-shift, and its top 24 bits as a
// single-precision number in [0, 1).
struct SplitMixTwoRounds {
    static constexpr std::uint64_t mix(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z;
    }
    static double unit(std::uint64_t z) { return static_cast<double>(static_cast<float>(mix(z) >> 40) * 0x1.0p-24f); }
};

}  // namespace tolvin
