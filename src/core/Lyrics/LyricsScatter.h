#pragma once
// Stable pseudo-random lean and stray for words, from a word id and a seed.
#include <cstdint>
#include <string_view>

namespace tolvin {

struct LyricsScatter {
    static constexpr double maxLean = 0.28;  // radians
    static constexpr double maxStray = 0.09; // fraction of the extent

    struct Offset {
        double dx = 0;
        double dy = 0;
        bool operator==(const Offset&) const = default;
    };

    // FNV-1a 64 over the UTF-8 bytes.
    static std::uint64_t id(std::string_view text);
    static double angle(std::uint64_t word, std::uint64_t seed, double lean);
    static Offset offset(std::uint64_t word, std::uint64_t seed, double scatter, double extent);

    // The SplitMix64 output function, and its top 53 bits as a number in [0, 1).
    static std::uint64_t mix(std::uint64_t z);
    static double unit(std::uint64_t z);
};

}  // namespace tolvin
