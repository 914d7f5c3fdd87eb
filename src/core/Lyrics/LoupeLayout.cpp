/*
 * Turns each line's distance from the scroll position into a drum angle, from which its position,
 * size, opacity and blur all follow. The rows functions pick candidates near the scroll, and row
 * drops those past the horizon. No state is kept between calls.
 */
#include "core/Lyrics/LoupeLayout.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

std::vector<LoupeLayout::Row> LoupeLayout::rows(double scroll, int lineCount) {
    std::vector<Row> out;
    rows(scroll, lineCount, out);
    return out;
}

void LoupeLayout::rows(double scroll, int lineCount, std::vector<Row>& out) {
    out.clear();
    if (lineCount < 1 || !std::isfinite(scroll)) return;
    // Far outside the lines nothing is visible; this also keeps the rounding in int range.
    if (scroll < -10 || scroll > static_cast<double>(lineCount) + 10) return;
    const int c = static_cast<int>(std::round(scroll));
    // The horizon is 1.45 / 0.36, about 4.03 lines away, and rounding adds at most 0.5, so five
    // either side miss none.
    for (int line = std::max(c - 5, 0); line <= std::min(c + 5, lineCount - 1); ++line)
        if (auto r = row(line, scroll)) out.push_back(*r);
}

std::optional<LoupeLayout::Row> LoupeLayout::row(int line, double scroll) {
    const double a = (line - scroll) * step;
    if (!(std::abs(a) < horizon)) return std::nullopt;
    Row r;
    r.line = line;
    r.angle = a;
    r.y = std::sin(a);
    // Dividing by 1.55, which is 1 + magnify, brings the facing line to scale 1.
    r.scale = (0.58 * std::cos(a) + 0.42) * (1 + magnify * std::exp(-(a / reach) * (a / reach))) / 1.55;
    r.squash = 0.65 * std::cos(a) + 0.35;
    const double x = std::clamp((std::abs(a) - 1.15) / 0.3, 0.0, 1.0);
    // The horizon is below π/2, so the cosine stays positive for pow.
    r.opacity = (1 - x * x * (3 - 2 * x)) * std::pow(std::cos(a), 1.3);
    r.blur = std::min(std::max((std::abs(a) - 0.18) / 1.27, 0.0), 1.0);
    return r;
}

double LoupeLayout::points(double radius) {
    const double p = radius * 0.24;
    return p > 15 ? std::min(p, 46.0) : 15;  // NaN gives the smallest
}

}  // namespace tolvin
