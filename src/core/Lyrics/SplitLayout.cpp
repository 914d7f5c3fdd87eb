/*
 * Works out where everything in the split view goes for one view size, then answers per-frame
 * questions from those numbers. The constructor shrinks the cover until its caption fits below it,
 * or gives the cover up and centres the lyric column; font size, row height and line gap follow
 * from that choice. A caller wraps each line into rows, passes the row counts to offsets() and
 * adds anchorY to get line positions.
 */
#include "core/Lyrics/SplitLayout.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {

double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }
double nonNegative(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

struct Caption {
    double title, artist, time, bar, gap, height;
};

// Caption sizes for a cover of this side. The height is the sum that barTop() and timeTop() walk
// through, plus the gap above the caption: a side of 400 gives a 24.8 title, a gap of 24 and a
// height of about 130.7.
Caption caption(double side) {
    Caption c{};
    c.title = clampTo(0.062 * side, 13, 26);
    c.artist = 0.86 * c.title;
    c.time = clampTo(0.6 * c.title, 10, 14);
    c.bar = c.title >= 20 ? 4 : 3;
    c.gap = clampTo(0.06 * side, 10, 26);
    c.height = 1.25 * c.title + 1.25 * c.artist + 0.8 * c.title + c.bar + 1.3 * c.time + 0.5 * c.time + c.gap;
    return c;
}

}  // namespace

SplitLayout::SplitLayout(platform::Size viewSize) {
    const double W = nonNegative(viewSize.width);
    const double H = nonNegative(viewSize.height);
    const double m = clampTo(0.05 * std::min(W, H), 12, 64);
    const double h = H - 2 * m;
    const double w = W - 2 * m;
    const double g = clampTo(0.045 * W, 24, 96);
    const double c0 = std::min({(w - g) * 0.42, 0.56 * h, maximumCoverSide});
    // The caption is measured for the largest candidate side. Its height never falls as the side
    // grows, so the caption rebuilt for d is no taller and cover plus caption still fit in h.
    const double d = std::min(h - caption(c0).height, c0);
    const Caption cap = caption(std::max(d, 0.0));
    titleSize = cap.title;
    artistSize = cap.artist;
    timeSize = cap.time;
    barHeight = cap.bar;
    double f = 0;
    if (W >= minimumCoverWidth && d >= minimumCoverSide) {
        f = clampTo(0.085 * d, 14, 36);
        const double tw = std::min(24 * f, w - d - g);
        const double x = std::max(m, (W - d - g - tw) / 2);
        const double y = std::max(m, (H - (d + cap.height)) / 2);
        coverRect = {x, y, d, d};
        captionRect = {x, y + d + cap.gap, d, cap.height - cap.gap};
        textRect = {x + d + g, m, tw, std::max(h, 0.0)};
        anchorY = coverRect.midY();
        showsCover = true;
    } else {
        f = clampTo(std::min(W / 18, 0.05 * H), 13, 28);
        const double tw = std::min(26 * f, w);
        textRect = {std::max(m, (W - tw) / 2), m, std::max(tw, 0.0), std::max(h, 0.0)};
        anchorY = m + 0.42 * std::max(h, 0.0);
    }
    fontSize = f;
    rowHeight = 1.2 * f;
    lineGap = 0.62 * f;
    size = {W, H};
}

double SplitLayout::pitch(int rows) const { return rowHeight * std::max(rows, 1) + lineGap; }

std::vector<double> SplitLayout::offsets(const std::vector<int>& rows, int first, double scroll) const {
    std::vector<double> out;
    offsets(rows, first, scroll, out);
    return out;
}

void SplitLayout::offsets(const std::vector<int>& rows, int first, double scroll, std::vector<double>& out) const {
    const std::size_t n = rows.size();
    out.assign(n, 0.0);
    if (n == 0) return;
    double y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int r = std::max(rows[i], 1);
        // Each line is placed by the middle of its rows, measured from the centre of the run's
        // first row. At font size 20, rows {1, 2} give 0 and 48.4; a scroll halfway between them
        // subtracts 24.2, leaving -24.2 and 24.2.
        out[i] = y + rowHeight * (r - 1) / 2;
        y += pitch(r);
    }
    // A NaN scroll counts as the first line.
    const double raw = scroll - first;
    // Held inside the run, so a scroll past either end rests on the first or last line and k stays
    // a valid index.
    const double s = raw > 0 ? std::min(raw, static_cast<double>(n - 1)) : 0;
    const std::size_t k = static_cast<std::size_t>(std::floor(s));
    const std::size_t k2 = k + 1 > n - 1 ? k : k + 1;
    const double reference = out[k] + (s - static_cast<double>(k)) * (out[k2] - out[k]);
    for (double& v : out) v -= reference;
}

double SplitLayout::opacity(double distance) {
    const double a = std::abs(distance);
    // Falls to 0.5 over the first line of distance, then by a fifth per line. Negative distances
    // lose up to 15 % more, so -1 gives 0.425.
    double base = a <= 1 ? 1 - 0.5 * a : 0.5 * std::pow(0.8, a - 1);
    if (distance < 0) base *= 1 - 0.15 * std::min(a, 1.0);
    return base;
}

double SplitLayout::blur(double distance) const {
    const double a = std::abs(distance);
    if (a <= 1) return 0;
    return std::min((a - 1) * fontSize * 0.045, 0.2 * fontSize);
}

double SplitLayout::emphasis(double distance) { return std::max(1 - std::abs(distance), 0.0); }

double SplitLayout::edgeFade(double y) const {
    const double e = std::min(textRect.maxY() - y, y - textRect.minY());
    const double v = e / std::max(2.2 * (rowHeight + lineGap), 1.0);
    return v > 0 ? std::min(v, 1.0) : 0;  // NaN gives 0
}

std::vector<SplitLayout::Placement> SplitLayout::wrap(const std::vector<double>& widths, double maxWidth, double gap) {
    std::vector<Placement> out;
    out.reserve(widths.size());
    int row = 0;
    double right = 0;
    for (double w : widths) {
        double left = 0;
        // A word moves down only when something already stands on its row, so one wider than
        // maxWidth leaves no empty row before it.
        if (right > 0) {
            left = right + gap;
            if (left + w > maxWidth) {
                ++row;
                left = 0;
            }
        }
        out.push_back({left + w / 2, row});
        right = left + w;
    }
    return out;
}

std::vector<SplitLayout::Placement> SplitLayout::balancedWrap(const std::vector<double>& widths, double maxWidth,
                                                              double gap) {
    std::vector<Placement> p = wrap(widths, maxWidth, gap);
    const int c = rowCount(p);
    if (c <= 1) return p;
    double sum = 0, widest = 0;
    for (double w : widths) {
        sum += w;
        widest = std::max(widest, w);
    }
    // Bisects for the narrowest width that keeps the greedy row count; hi always holds a width
    // that does. Widths 50, 40, 30 with gap 10 in 100 wrap greedily as 50+40 and 30; narrowing
    // toward 80 gives 50 and 40+30.
    double lo = std::max(widest, (gap * static_cast<double>(widths.size() - 1) + sum) / c);
    double hi = maxWidth;
    if (!(maxWidth > lo)) return p;
    for (int step = 0; step < 12; ++step) {
        const double mid = (hi + lo) / 2;
        if (rowCount(wrap(widths, mid, gap)) > c)
            lo = mid;
        else
            hi = mid;
    }
    return wrap(widths, hi, gap);
}

int SplitLayout::rowCount(const std::vector<Placement>& placements) {
    int rows = 0;
    for (const Placement& p : placements) rows = std::max(rows, p.row + 1);
    return rows;
}

}  // namespace tolvin
