#pragma once
// The dust look's sampling: how many particles a drawable may spend, how much ink a word's
// glyph image holds, how far apart particles sit, where each settles on the ink (a jittered
// grid), stable per-line seeds and hashed numbers, and the phases of a line (`DustTiming`).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvin {

struct DustField {
    static constexpr std::uint8_t inkThreshold = 128;
    static constexpr int referencePixels = 4096000;
    static constexpr int referenceBudget = 3400;
    static constexpr int minimumBudget = 500;
    static constexpr double minimumSpacing = 2.5;

    // One coverage byte a pixel, row order.
    struct Coverage {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> bytes;
        // False outside the image or when the bytes do not cover it.
        bool ink(int x, int y) const;
    };

    struct Region {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool operator==(const Region&) const = default;
    };

    struct Point {
        float x = 0;
        float y = 0;
        bool operator==(const Point&) const = default;
    };

    static int budget(long long pixels);
    static double inkArea(const Coverage& coverage, const Region& region, int stride);
    static double spacing(double inkArea, int budget);
    // At most one point a grid cell, on the ink, relative to the region's centre.
    static std::vector<Point> targets(const Coverage& coverage, const Region& region, double spacing,
                                      std::uint64_t seed);
    static std::uint64_t seed(std::string_view key, int index);
    // A number in [0, 1) hashed from the three.
    static float unit(std::uint64_t seed, int index, int lane);
};

struct DustTiming {
    static constexpr double gather = 0.6;
    static constexpr double crisp = 0.18;
    static constexpr double minimumHold = 0.35;
    static constexpr double hold = 1.8;
    static constexpr double drift = 2.2;
    static constexpr double fade = 0.3;

    static double appears(double lineStart, std::optional<double> previousBreak, bool motion);
    static double breakAt(double lastStart, double lastEnd, std::optional<double> nextStart);
    static double crispness(double wordStart, double lineStart, double t, bool motion);
    static double broken(double breakAt, double t, bool motion);
    static bool shows(double lineStart, double breakAt, double t, bool motion);
};

}  // namespace tolvin
