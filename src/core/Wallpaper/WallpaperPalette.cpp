/*
 * Picks a number of colours from image samples. Samples are grouped into a grid of 6 by 6 by 6
 * colour cells, each used cell is averaged and scored, and the best colours that differ enough are
 * taken. Lighter and darker variants make up any shortfall, so a positive count is met exactly.
 */
#include "core/Wallpaper/WallpaperPalette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tolvin {

namespace {
constexpr int kCells = 6;
constexpr int kBins = kCells * kCells * kCells;

int cell(double channel) {
    const double c = channel * kCells;
    if (!(c > 0)) return 0;  // negative and not-a-number samples land in the first cell
    // A channel of 0.5 falls in cell 3; 1.0 would give 6 and is held to 5.
    return std::min(int(c), kCells - 1);
}

double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Relative luminance at float precision: the score only weighs it, and a few hundred bins at
// double precision spent most of the palette's time in pow.
double luminanceOf(const PaletteColor& c) {
    auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : double(std::pow(float((v + 0.055) / 1.055), 2.4f));
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// Target 1 lightens and 0 darkens: 0.4 moved toward 1 by 0.35 becomes 0.61.
PaletteColor toward(const PaletteColor& c, double target, double amount) {
    return PaletteColor(clamp01(c.r + (target - c.r) * amount), clamp01(c.g + (target - c.g) * amount),
                        clamp01(c.b + (target - c.b) * amount));
}
}  // namespace

std::vector<PaletteColor> WallpaperPalette::colours(const std::vector<PaletteColor>& samples, int count) {
    std::vector<PaletteColor> out;
    if (count <= 0) return out;
    out.reserve(std::size_t(count));
    if (samples.empty()) {
        // Taking at least 2 avoids dividing by zero for a single colour. A count of 3 gives greys
        // at 0.18, 0.43 and 0.68, with blue slightly raised.
        const double d = std::max(count, 2) - 1;
        for (int i = 0; i < count; ++i) {
            const double v = 0.18 + 0.5 * i / d;
            out.emplace_back(clamp01(v), clamp01(v), clamp01(1.04 * v));
        }
        return out;
    }
    struct Bin {
        int n = 0;
        double r = 0, g = 0, b = 0;
    };
    std::array<Bin, kBins> bins{};
    for (const auto& s : samples) {
        // 36 and 6 follow from kCells and must change with it; the highest index is 180 + 30 + 5 =
        // 215.
        Bin& bin = bins[std::size_t(cell(s.r) * 36 + cell(s.g) * 6 + cell(s.b))];
        ++bin.n;
        bin.r += s.r;
        bin.g += s.g;
        bin.b += s.b;
    }
    struct Scored {
        double score;
        int bin;
        PaletteColor colour;
    };
    std::array<Scored, kBins> scored;
    int used = 0;
    const double total = double(samples.size());
    for (int i = 0; i < kBins; ++i) {
        const Bin& bin = bins[std::size_t(i)];
        if (bin.n == 0) continue;
        const PaletteColor mean(clamp01(bin.r / bin.n), clamp01(bin.g / bin.n), clamp01(bin.b / bin.n));
        // Peaks at luminance 0.45 and drops to 0.28 for black and 0.12 for white.
        const double light = std::max(0.0, 1 - 1.6 * std::abs(luminanceOf(mean) - 0.45));
        const double hi = std::max({mean.r, mean.g, mean.b}), lo = std::min({mean.r, mean.g, mean.b});
        const double saturation = hi == 0 ? 0 : (hi - lo) / hi;
        const double share = bin.n / total;
        const double base = saturation + 0.2;
        // The added 0.25 and 0.2 keep greys and extremes above zero; base times its root is base
        // to the power 1.5.
        scored[std::size_t(used++)] = {(light + 0.25) * share * base * std::sqrt(base), i, mean};
    }
    const auto higher = [](const Scored& a, const Scored& b) {
        // Equal scores fall back to the cell index, so the order is the same on every run.
        return a.score != b.score ? a.score > b.score : a.bin < b.bin;
    };
    // The few best usually give every colour: the rest is ordered only when they do not.
    int ordered = int(std::min<long long>(used, 4LL * count));
    std::partial_sort(scored.begin(), scored.begin() + ordered, scored.begin() + used, higher);
    for (int i = 0; i < used && int(out.size()) < count; ++i) {
        // Everything past this point ranks below what came before, so sorting the tail alone
        // completes the order.
        if (i == ordered) {
            std::sort(scored.begin() + ordered, scored.begin() + used, higher);
            ordered = used;
        }
        const PaletteColor& c = scored[std::size_t(i)].colour;
        const bool apart = std::all_of(out.begin(), out.end(), [&](const PaletteColor& t) {
            const double dr = c.r - t.r, dg = c.g - t.g, db = c.b - t.b;
            return std::sqrt(dr * dr + dg * dg + db * db) > 0.2;
        });
        if (apart) out.push_back(c);
    }
    for (int i = 0; int(out.size()) < count; ++i) {
        // The list grows with i, so variants build on variants: from one colour, the second is it
        // lightened and the third is the second darkened.
        const PaletteColor base = out[std::size_t(i) % out.size()];
        out.push_back(i % 2 == 0 ? toward(base, 1, 0.35) : toward(base, 0, 0.45));
    }
    return out;
}

}  // namespace tolvin
