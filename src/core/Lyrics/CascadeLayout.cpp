/*
 * Works out where the words of the ladder stand at a moment, from the timeline and the time alone,
 * with no state kept between calls. rungs finds the newest started word, gives it and the earlier
 * words of its line a slot, and turns the slot into size, opacity and height through the
 * interpolated tables. entry and entryScale describe separately how the newest word springs into
 * place.
 */
#include "core/Lyrics/CascadeLayout.h"

#include <cmath>
#include <numbers>

#include "core/Lyrics/LayoutMath.h"

namespace tolvin {

namespace {

constexpr double kScales[5] = {1.0, 0.7, 0.5, 0.35, 0.25};
constexpr double kOpacities[5] = {1.0, 0.6, 0.35, 0.15, 0};

// Linear interpolation in a five-entry table; NaN reads the first entry.
double blend(const double (&table)[5], double x) {
    x = x > 0 ? (x < 4 ? x : 4) : 0;
    const int i = static_cast<int>(std::floor(x));
    const int j = i + 1 < 5 ? i + 1 : 4;
    return table[i] + (x - i) * (table[j] - table[i]);
}

// Half of each of two neighbouring rungs, spaced by the leading.
double step(int i) { return (CascadeLayout::scale(i) + CascadeLayout::scale(i + 1)) * CascadeLayout::leading / 2; }

}  // namespace

double CascadeLayout::scale(double slot) { return blend(kScales, slot); }
double CascadeLayout::opacity(double slot) { return blend(kOpacities, slot); }

double CascadeLayout::rise(double slot) {
    const double s = slot > 0 ? slot : 0;
    if (s >= depth) {
        // Past the ladder every slot adds the same step; no loop over a huge slot.
        double top = 0;
        for (int i = 0; i < depth; ++i) top += step(i);
        return top + (s - depth) * step(depth);
    }
    const int n = static_cast<int>(std::floor(s));
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += step(i);
    return sum + (s - n) * step(n);
}

// From the bottom of the lowest row to the top of the fourth rung: 0.5 + 1.95 + 0.175 = 2.625 row
// heights.
double CascadeLayout::height() { return rise(3) + scale(3) / 2 + 0.5; }

std::vector<CascadeLayout::Rung> CascadeLayout::rungs(const LyricsTimeline& timeline, double t, bool motion) {
    std::vector<Rung> out;
    rungs(timeline, t, motion, out);
    return out;
}

void CascadeLayout::rungs(const LyricsTimeline& timeline, double t, bool motion, std::vector<Rung>& out) {
    out.clear();
    if (!std::isfinite(t)) return;
    const auto newest = timeline.lastStarted(t);
    if (!newest) return;
    const auto& words = timeline.words();
    const int n = *newest;
    const int r = timeline.line(n);
    const int f = timeline.lineStarts()[static_cast<std::size_t>(r)];
    const auto startOf = [&](int i) { return words[static_cast<std::size_t>(i)].start; };
    const double a = t - (startOf(n) - LyricsTimeline::onset);
    const double v = timeline.lineVisibility(r, t);
    const auto rung = [](int word, double slot, double opacity, double age, bool isNewest) {
        return Rung{word, slot, scale(slot), opacity, rise(slot), age, isNewest};
    };

    if (motion) {
        const double c = 1 - std::pow(1 - layout_math::clamp01(4 * a), 3);
        for (int i = n; i >= f; --i) {
            // An earlier word starts on the slot it held before the newest came and eases up by
            // one: 0.125 s in, c is 0.875, so the two words before the newest stand at 0.875 and
            // 1.875.
            const double slot = i == n ? 0 : c + (n - 1 - i);
            if (slot >= depth) break;
            out.push_back(rung(i, slot, v * opacity(slot), t - (startOf(i) - LyricsTimeline::onset), i == n));
        }
        out.front().opacity *= layout_math::smoothstep(layout_math::clamp01(a / 0.08));
    } else {
        const double e = layout_math::smoothstep(layout_math::clamp01(a / crossFade));
        // Without motion a word shows on its new rung with weight e and on its old one with 1 - e;
        // the loop bound lets the word that leaves the top rung still fade out there.
        for (int i = n; i >= f && n - 1 - i <= 3; --i) {
            if (n - i <= 3) out.push_back(rung(i, n - i, v * e * opacity(n - i), 1, i == n));
            if (e < 1 && i < n) out.push_back(rung(i, n - 1 - i, v * (1 - e) * opacity(n - 1 - i), 1, false));
        }
    }

    // The previous line shows only while the new one has a single word; a second word that starts
    // within clear ends it at once.
    if (r > 0 && n == f && a < clear) {
        const double d = layout_math::clamp01(4 * a);
        const double fade = 1 - layout_math::smoothstep(d);
        const double climb = motion ? 1 - std::pow(1 - d, 3) : 0;
        const double previous = timeline.lineVisibility(r - 1, t);
        const int first = timeline.lineStarts()[static_cast<std::size_t>(r - 1)];
        for (int i = n - 1; i >= first; --i) {
            const double slot = climb + (n - 1 - i);
            if (slot >= depth) break;
            out.push_back(rung(i, slot, fade * previous * opacity(slot), 1, false));
        }
    }

    // This comes last because the fades above can bring any rung to zero, the newest included, so
    // a caller may get no newest rung or an empty list.
    std::erase_if(out, [](const Rung& x) { return !(x.opacity > 0.002); });
}

double CascadeLayout::entry(double age, double overshoot, bool motion) {
    if (!motion || age >= 0.9) return 0;
    const double at = age > 0 ? age : 0;
    const double o = overshoot > 0.01 ? (overshoot < 0.9 ? overshoot : 0.9) : 0.01;
    const double L = std::log(o);
    // The damping that makes the first swing past 0 as large as the overshoot, reached at
    // springPeak: with 0.2, entry is -0.2 at 0.18 s. The bounds on o keep its logarithm finite and
    // below zero.
    const double zeta = -L / std::sqrt(L * L + std::numbers::pi * std::numbers::pi);
    const double wd = std::numbers::pi / springPeak;
    const double wn = wd / std::sqrt(1 - zeta * zeta);
    return std::exp(-zeta * wn * at) * (std::cos(wd * at) + (zeta * wn / wd) * std::sin(wd * at));
}

double CascadeLayout::entryScale(double age, double overshoot, bool motion) {
    if (!motion || age >= 0.9) return 1;
    const double f = entry(age, overshoot, motion);
    if (f < 0) {
        const double o = overshoot > 0.01 ? overshoot : 0.01;
        return 1 + 0.04 * std::min(-f / o, 1.0);
    }
    return 1 - 0.06 * std::min(f, 1.0);
}

}  // namespace tolvin
