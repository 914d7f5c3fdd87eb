/*
 * Derives a lyric card's backgrounds, text colours and accent from colour samples of a cover. The
 * constructor reduces the samples to a base and an accent colour and passes them to the function
 * of the chosen style, which fills in the object. Text colours go through ensure, which shifts a
 * starting colour toward a target until the measured contrast is high enough and reports what was
 * reached. The main text is settled before the secondary text, which uses it as its target. Only
 * aura measures against the samples themselves, seen through a veil; the other styles use two flat
 * backgrounds.
 */
#include "core/Extras/LyricCardColors.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "core/Lock/CoverPalette.h"

namespace tolvin {

namespace {
const PaletteColor kInk{0.07, 0.065, 0.07};
const PaletteColor kNoCover{0.18, 0.18, 0.2};
const PaletteColor kRust{0.62, 0.36, 0.2};
const PaletteColor kPaper{0.965, 0.953, 0.925};
const PaletteColor kPaperShade{0.86, 0.83, 0.78};

using AtLeast = PaletteColor::LuminanceAtLeast;
using AtMost = PaletteColor::LuminanceAtMost;

// The WCAG contrast ratio: 1 for equal luminances, up to 1.05 / 0.05 = 21 for white on black. The
// order of the arguments does not matter.
double contrastOf(double la, double lb) { return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05); }

// The luminances at the 5 % and 95 % entries of the backgrounds sorted darkest first. Only
// luminance enters a contrast, so the selected entries' luminances are all that is needed.
std::pair<double, double> ends(const std::vector<PaletteColor>& backgrounds) {
    std::vector<double> l;
    l.reserve(backgrounds.size());
    for (const auto& c : backgrounds) l.push_back(c.luminance());
    // The list must not be empty, or n - 1 would wrap around; ensure catches that case. For 100
    // colours the indexes are 4 (from 4.95) and 94 (from 94.05), so a few extreme samples do not
    // decide the result.
    const std::size_t n = l.size();
    const auto lo = std::size_t(double(n - 1) * 0.05), hi = std::size_t(double(n - 1) * 0.95);
    std::nth_element(l.begin(), l.begin() + std::ptrdiff_t(hi), l.end());
    // Copied before the second selection, which may move elements. Everything in front of hi is
    // now no brighter than l[hi], so the second pass needs to search only that stretch.
    const double lHi = l[hi];
    std::nth_element(l.begin(), l.begin() + std::ptrdiff_t(lo), l.begin() + std::ptrdiff_t(hi) + 1);
    return {l[lo], lHi};
}

std::pair<PaletteColor, double> ensureAt(const PaletteColor& c0, double lLo, double lHi, double minimum,
                                         const PaletteColor& target) {
    PaletteColor c = c0;
    double t = 0;
    // Each step blends from the original c0, not from the last result, so t = 1 lands on the
    // target. A colour that already has the contrast is returned unchanged.
    for (;;) {
        if (t >= 1) break;
        const double l = c.luminance();
        if (std::min(contrastOf(l, lLo), contrastOf(l, lHi)) >= minimum) break;
        t = std::min(t + 0.05, 1.0);
        c = PaletteColor(c0.r + (target.r - c0.r) * t, c0.g + (target.g - c0.g) * t, c0.b + (target.b - c0.b) * t);
    }
    const double l = c.luminance();
    // May be below the minimum when even the target falls short; callers have to look at this
    // value.
    return {c, std::min(contrastOf(l, lHi), contrastOf(l, lLo))};
}

std::vector<PaletteColor> veiled(const std::vector<PaletteColor>& samples, const PaletteColor& veil, double t) {
    std::vector<PaletteColor> out;
    out.reserve(samples.size());
    for (const auto& x : samples)
        out.emplace_back(x.r + (veil.r - x.r) * t, x.g + (veil.g - x.g) * t, x.b + (veil.b - x.b) * t);
    return out;
}

// What the looks use of the cover's palette.
struct Palette {
    PaletteColor base, accent;
};

void aura(LyricCardColors& out, const std::vector<PaletteColor>& samples, const Palette& p) {
    PaletteColor veil, t0, goal;
    double t;
    // A bright cover gets a light veil and dark text, any other a dark veil and text that tends to
    // white. The veil's strength t starts near 0.3 in both cases.
    if (p.base.luminance() > 0.45) {
        veil = p.base.keepingHue(0.18, AtLeast{0.86});
        t0 = p.accent.mixed(kInk, 0.82);
        goal = kInk;
        t = 0.3;
    } else {
        veil = p.base.keepingHue(0.7, AtMost{0.012});
        t0 = p.accent.mixed(PaletteColor::white, 0.86);
        goal = PaletteColor::white;
        t = 0.32;
    }
    std::vector<PaletteColor> y = veiled(samples, veil, t);
    auto text = LyricCardColors::ensure(t0, y, 6, goal);
    // If the text misses a contrast of 6, the veil is strengthened by 0.04 at a time, up to 0.8.
    // Each round veils the original samples again, so the layers do not add up, and starts the
    // text afresh from t0.
    while (text.second < 6 && t < 0.8) {
        t = std::min(t + 0.04, 0.8);
        y = veiled(samples, veil, t);
        text = LyricCardColors::ensure(t0, y, 6, goal);
    }
    // Starts from the text colour mixed with the average veiled background and moves back toward
    // the text until it reaches 4.5, so it stays as soft as the contrast allows.
    const auto secondary = LyricCardColors::ensure(text.first.mixed(CoverPalette::mean(y), 0.3), y, 4.5, text.first);
    out.backgroundTop = p.base.mixed(veil, t);
    out.backgroundBottom = out.backgroundTop.mixed(veil, 0.3);
    out.veil = veil;
    out.veilOpacity = t;
    out.text = text.first;
    out.textContrast = text.second;
    out.secondaryText = secondary.first;
    out.secondaryContrast = secondary.second;
    out.accent = p.accent;
}

// A look without a veil: its two backgrounds, its texts with their contrasts, its accent.
void flat(LyricCardColors& out, const PaletteColor& top, const PaletteColor& bottom,
          const std::pair<PaletteColor, double>& text, const std::pair<PaletteColor, double>& secondary,
          const PaletteColor& accent) {
    out.backgroundTop = top;
    out.backgroundBottom = bottom;
    std::tie(out.text, out.textContrast) = text;
    std::tie(out.secondaryText, out.secondaryContrast) = secondary;
    out.accent = accent;
}

void poster(LyricCardColors& out, const Palette& p) {
    // An accent with too little saturation would make a dull poster ground, so the base colour is
    // used instead.
    const PaletteColor b0 = p.accent.saturation() >= 0.22 ? p.accent.mixed(p.base, 0.2) : p.base;
    PaletteColor c1, c2, t0, goal, a;
    if (b0.luminance() < 0.4) {
        c1 = b0.keepingHue(0.78, AtMost{0.1});
        c2 = c1.keepingHue(0.82, AtMost{0.07});
        t0 = c1.mixed(PaletteColor::white, 0.9);
        goal = PaletteColor::white;
        a = c1.keepingHue(0.6, AtLeast{0.42});
    } else {
        c1 = b0.keepingHue(0.32, AtLeast{0.56});
        const PaletteColor deep = c1.keepingHue(0.7, AtMost{0.3});
        c2 = c1.mixed(deep, 0.1);
        t0 = c1.mixed(kInk, 0.86);
        goal = kInk;
        a = deep;
    }
    const auto text = LyricCardColors::ensure(t0, {c1, c2}, 6, goal);
    const auto secondary = LyricCardColors::ensure(text.first.mixed(c1, 0.3), {c1, c2}, 4.5, text.first);
    // Moves the accent toward the text's goal until it stands out from the top background by 2.2;
    // the count bounds the loop if that is not reached.
    for (int i = 0; i < 20 && PaletteColor::contrast(a, c1) < 2.2; ++i) a = a.mixed(goal, 0.1);
    flat(out, c1, c2, text, secondary, a);
}

void paper(LyricCardColors& out, const Palette& p) {
    const PaletteColor p0 = kPaper.mixed(p.base, 0.05);
    const PaletteColor p1 = p0.mixed(kPaperShade, 0.35);
    const auto text = LyricCardColors::ensure(kInk.mixed(p.accent, 0.14), {p0, p1}, 9, kInk);
    const auto secondary = LyricCardColors::ensure(text.first.mixed(p0, 0.42), {p0, p1}, 4.5, text.first);
    // A nearly grey accent is replaced by the fixed rust tone. The loop then darkens it by a tenth
    // per round, a channel of 0.8 going to 0.72 and 0.648, until it has a contrast of 3 with the
    // paper.
    PaletteColor a = p.accent.saturation() >= 0.15 ? p.accent : kRust;
    for (int i = 0; i < 20 && PaletteColor::contrast(a, p0) < 3; ++i) a = PaletteColor(a.r * 0.9, a.g * 0.9, a.b * 0.9);
    flat(out, p0, p1, text, secondary, a);
}
}  // namespace

std::pair<PaletteColor, double> LyricCardColors::ensure(const PaletteColor& color,
                                                        const std::vector<PaletteColor>& backgrounds, double minimum,
                                                        const PaletteColor& target) {
    // With nothing to stand out from, the colour stays as it is and counts as having the highest
    // possible ratio.
    if (backgrounds.empty()) return {color, 21};
    const auto [lo, hi] = ends(backgrounds);
    return ensureAt(color, lo, hi, minimum, target);
}

LyricCardColors::LyricCardColors(LyricCardStyle style, const std::vector<PaletteColor>& given) {
    // An empty list becomes one neutral dark grey, so the palette and the contrast measurement
    // always have a sample to work on.
    const std::vector<PaletteColor> samples = given.empty() ? std::vector<PaletteColor>{kNoCover} : given;
    const auto [base, accent] = CoverPalette::baseAndAccent(samples);
    const Palette palette{base, accent};
    // Set before the switch because poster and paper leave the veil alone; an opacity of 0 means
    // none. aura overwrites both fields.
    veil = PaletteColor::black;
    veilOpacity = 0;
    switch (style) {
    case LyricCardStyle::aura: aura(*this, samples, palette); break;
    case LyricCardStyle::poster: poster(*this, palette); break;
    case LyricCardStyle::paper: paper(*this, palette); break;
    }
}

}  // namespace tolvin
