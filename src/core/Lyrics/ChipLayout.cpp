/*
 * Holds the geometry, the pop and the colours of the word chips. flow breaks the chips into rows
 * greedily, narrows the width until the rows are as even as it can make them, and lets place
 * centre each row. pop gives a size factor from the time around a word, and ChipPalette adjusts
 * each fill until an ink reads on it.
 */
#include "core/Lyrics/ChipLayout.h"

#include <algorithm>
#include <cmath>

#include "core/Lyrics/LayoutMath.h"

namespace tolvin {

std::vector<std::vector<int>> ChipLayout::greedy(const std::vector<double>& widths, double maxWidth, double gap) {
    return layout_math::greedyRows(widths, gap, maxWidth, 0);
}

std::vector<ChipLayout::Placement> ChipLayout::place(const std::vector<std::vector<int>>& rows,
                                                     const std::vector<double>& widths, double gap) {
    std::vector<Placement> out(widths.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        double sum = 0;
        for (int i : rows[r]) sum += widths[static_cast<std::size_t>(i)];
        const double k = static_cast<double>(rows[r].size());
        // The left edge of a row centred on 0: widths 40 and 60 with gap 10 span 110, so the row
        // starts at -55 and the centres fall at -35 and 25.
        double start = -(gap * std::max(k - 1, 0.0) + sum) / 2;
        for (int i : rows[r]) {
            const double w = widths[static_cast<std::size_t>(i)];
            out[static_cast<std::size_t>(i)] = {start + w / 2, static_cast<int>(r)};
            start += gap + w;
        }
    }
    return out;
}

std::vector<ChipLayout::Placement> ChipLayout::flow(const std::vector<double>& widths, double maxWidth, double gap) {
    std::vector<std::vector<int>> rows = greedy(widths, maxWidth, gap);
    const std::size_t c = rows.size();
    if (c >= 2) {
        double lo = 0, hi = maxWidth;
        // Bisects for the narrowest width that needs no more rows than maxWidth does. Four chips
        // of 40 with gap 5 in a width of 150 break as 3 + 1; narrowed to about 85 they break as 2
        // + 2. hi is the bound known to keep the row count, so the final rows use it and not the
        // last mid.
        for (int step = 0; step < 24; ++step) {
            const double mid = (hi + lo) / 2;
            if (layout_math::greedyRowCount(widths, gap, mid, 0) > c)
                lo = mid;
            else
                hi = mid;
        }
        rows = greedy(widths, hi, gap);
    }
    return place(rows, widths, gap);
}

int ChipLayout::rowCount(const std::vector<Placement>& placements) {
    int rows = 0;
    for (const Placement& p : placements) rows = std::max(rows, p.row + 1);
    return rows;
}

double ChipLayout::pop(double sinceStart, double sinceEnd) {
    const double s = sinceStart;
    const double e = sinceEnd;
    // A damped spring from 0 to 1 in closed form; the sine factor is the decay divided by the
    // frequency, which makes it start at zero speed. b does the same after the word ends, so a
    // long word holds 1.1 and then returns to 1.
    const double a = s > 0 ? 1 - std::exp(-8.4 * s) * (std::cos(18.150482087261484 * s) +
                                                       0.46279762485732295 * std::sin(18.150482087261484 * s))
                           : 0;
    const double b = e > 0 ? 1 - std::exp(-10.4 * e) * (std::cos(7.8 * e) + 1.3333333333333337 * std::sin(7.8 * e)) : 0;
    return 1 + popRise * (a - b);
}

PaletteColor ChipPalette::calm(const PaletteColor& colour) {
    const double m = std::max({colour.r, colour.g, colour.b});
    if (!(m > peak)) return colour;
    // One factor for all channels keeps their ratios: (1, 0.5, 0) becomes (0.86, 0.43, 0).
    const double k = peak / m;
    return {colour.r * k, colour.g * k, colour.b * k};  // the constructor clamps
}

// The returned fill can differ from the one passed in, so fill and ink must be used as a pair.
ChipPalette::Legible ChipPalette::legible(const PaletteColor& original, bool calmed) {
    PaletteColor fill = calmed ? calm(original) : original;
    for (int round = 0; round < 40; ++round) {
        const PaletteColor light = calm(fill.mixed(PaletteColor::white, 0.92));
        const PaletteColor dark = fill.mixed(PaletteColor::black, 0.86);
        const double lightContrast = PaletteColor::contrast(light, fill);
        const double darkContrast = PaletteColor::contrast(dark, fill);
        if (std::max(lightContrast, darkContrast) >= minimumContrast)
            return {fill, lightContrast >= darkContrast ? light : dark};
        // Neither ink reads well enough, so the fill moves 12% further towards the end it is
        // nearer to, which widens the contrast for the next round.
        fill = fill.mixed(fill.luminance() < 0.16 ? PaletteColor::black : PaletteColor::white, 0.12);
        // Mixing with white can lift a channel above the peak again.
        if (calmed) fill = calm(fill);
    }
    return {fill, fill.luminance() < 0.16 ? PaletteColor(0.86, 0.86, 0.86) : PaletteColor::black};
}

ChipPalette::ChipPalette(const PaletteColor& accent, const PaletteColor& secondary, bool dark) {
    const PaletteColor target = dark ? PaletteColor::black : PaletteColor::white;
    // Idle chips are mixed further towards black or white than sung ones, so a sung word keeps
    // more of the secondary colour.
    const Legible i = legible(secondary.mixed(target, dark ? 0.66 : 0.8), false);
    const Legible s = legible(secondary.mixed(target, dark ? 0.38 : 0.55), false);
    const Legible a = legible(accent, true);
    idle = i.fill;
    idleInk = i.ink;
    sung = s.fill;
    sungInk = s.ink;
    active = a.fill;
    activeInk = a.ink;
}

}  // namespace tolvin
