/*
 * Derives a word's lean and stray by hashing alone, without state, so the same word and seed give
 * the same result at each redraw. Each quantity adds its own constant to the shared base before
 * mixing, so they draw separate values.
 */
#include "core/Lyrics/LyricsScatter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvin {

std::uint64_t LyricsScatter::id(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ull;
    }
    return h;
}

std::uint64_t LyricsScatter::mix(std::uint64_t z) {
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ull;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBull;
    z ^= z >> 31;
    return z;
}

double LyricsScatter::unit(std::uint64_t z) { return static_cast<double>(mix(z) >> 11) * 0x1.0p-53; }

namespace {
std::uint64_t base(std::uint64_t word, std::uint64_t seed) { return word + seed * 0x9E3779B97F4A7C15ull; }
}  // namespace

double LyricsScatter::angle(std::uint64_t word, std::uint64_t seed, double lean) {
    if (!(lean > 0)) return 0;
    // Maps the unit value onto -1 to 1: 0.75 with a lean of 0.5 gives 0.07 radians.
    return std::min(lean, 1.0) * (2 * unit(base(word, seed) + 20973) - 1) * maxLean;
}

LyricsScatter::Offset LyricsScatter::offset(std::uint64_t word, std::uint64_t seed, double scatter, double extent) {
    if (!(scatter > 0) || !(extent > 0)) return {};
    const std::uint64_t b = base(word, seed);
    const double theta = 2 * std::numbers::pi * unit(b + 2577);
    // The square root spreads points evenly over the disc; without it they would crowd at the
    // centre.
    const double r = std::min(scatter, 1.0) * extent * maxStray * std::sqrt(unit(b + 2850));
    return {r * std::cos(theta), r * std::sin(theta)};
}

}  // namespace tolvin
