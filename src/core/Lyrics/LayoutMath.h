#pragma once
// Small helpers the looks' layouts and the lyrics' timing share.
#include <cstddef>
#include <vector>

namespace tolvin::layout_math {

// Into 0...1; NaN gives 0.
inline double clamp01(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }
// x² (3 − 2x), for x in 0...1.
inline double smoothstep(double x) { return x * x * (3 - 2 * x); }

// Greedy rows of word indices: a word joins the row while the row with the gap and the word
// stays within limit + slack; a row is never empty, so a too-wide word sits alone.
inline std::vector<std::vector<int>> greedyRows(const std::vector<double>& widths, double gap, double limit,
                                                double slack) {
    std::vector<std::vector<int>> rows;
    double x = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const double w = widths[i];
        if (!rows.empty() && x + gap + w <= limit + slack) {
            rows.back().push_back(static_cast<int>(i));
            x += gap + w;
        } else {
            rows.push_back({static_cast<int>(i)});
            x = w;
        }
    }
    return rows;
}

// How many rows greedyRows makes, without making them: the layouts' searches only count.
inline std::size_t greedyRowCount(const std::vector<double>& widths, double gap, double limit, double slack) {
    std::size_t rows = 0;
    double x = 0;
    for (const double w : widths) {
        if (rows > 0 && x + gap + w <= limit + slack) {
            x += gap + w;
        } else {
            ++rows;
            x = w;
        }
    }
    return rows;
}

}  // namespace tolvin::layout_math
