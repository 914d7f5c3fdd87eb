#pragma once
// The two colours behind the lock screen's glass card, taken from a cover's samples ordered
// by relative luminance: the means of the darker and the lighter half. Accepts any
// list; one colour gives that colour twice, none the neutral dark grey.
#include <algorithm>
#include <vector>

#include "core/Lock/CoverPalette.h"
#include "core/Lock/PaletteColor.h"

namespace tolvin {

struct LockGlassBackdrop {
    PaletteColor low;
    PaletteColor high;

    LockGlassBackdrop() : low(0.18, 0.18, 0.2), high(0.18, 0.18, 0.2) {}
    LockGlassBackdrop(PaletteColor low_, PaletteColor high_) : low(low_), high(high_) {}
    explicit LockGlassBackdrop(const std::vector<PaletteColor>& samples) : LockGlassBackdrop() {
        if (samples.empty()) return;
        std::vector<std::pair<double, PaletteColor>> sorted;
        sorted.reserve(samples.size());
        for (const auto& c : samples) sorted.emplace_back(c.luminance(), c);
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const std::size_t n = sorted.size();
        std::vector<PaletteColor> darker, lighter;
        for (std::size_t i = 0; i < n; ++i) {
            if (i <= (n - 1) / 2) darker.push_back(sorted[i].second);
            if (i >= n / 2) lighter.push_back(sorted[i].second);
        }
        low = CoverPalette::mean(darker);
        high = CoverPalette::mean(lighter);
    }

    bool operator==(const LockGlassBackdrop&) const = default;
};

}  // namespace tolvin
