/*
 * Derives a small colour set from cover samples and finds a text colour that contrasts with the
 * area behind it. The constructor averages the samples for the base, averages the most vivid ones
 * for the accent, and looks for a secondary colour of a clearly different hue. It then calls
 * readable() with a darker and darker region until the contrast suffices or the scrim reaches its
 * limit. Empty sample lists are replaced by a single dark grey, so the averages have something to
 * work on.
 */
#include "core/Lock/CoverPalette.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {
const PaletteColor kInk{0.06, 0.06, 0.07};
const PaletteColor kEmptySample{0.18, 0.18, 0.2};

double score(const PaletteColor& c) { return c.saturation() * (c.luminance() + 0.5); }

// Takes the leading quarter, rounded down but at least one entry: 10 colours give 2, 3 give 1. An
// empty list stays empty. Callers pass lists sorted by vividness.
std::vector<PaletteColor> firstQuarter(const std::vector<PaletteColor>& list) {
    std::size_t k = std::max<std::size_t>(1, list.size() / 4);
    return {list.begin(), list.begin() + std::min(k, list.size())};
}

std::vector<PaletteColor> dimmedAll(const std::vector<PaletteColor>& region, double scrim) {
    std::vector<PaletteColor> out;
    out.reserve(region.size());
    for (const auto& c : region) out.push_back(c.dimmed(scrim));
    return out;
}
}  // namespace

PaletteColor CoverPalette::mean(const std::vector<PaletteColor>& colours) {
    if (colours.empty()) return PaletteColor::black;
    double r = 0, g = 0, b = 0;
    for (const auto& c : colours) {
        r += c.r;
        g += c.g;
        b += c.b;
    }
    double n = double(colours.size());
    return PaletteColor(r / n, g / n, b / n);
}

// Hue as a fraction of the colour circle, from 0 up to 1. Greys have no hue and yield 0, which
// also avoids a division by zero.
double CoverPalette::hue(const PaletteColor& c) {
    double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
    double chroma = mx - mn;
    if (!(chroma > 0)) return 0;
    double h;
    if (mx == c.r) h = (c.g - c.b) / chroma;
    else if (mx == c.g) h = (c.b - c.r) / chroma + 2;
    else h = (c.r - c.g) / chroma + 4;
    h /= 6;
    // Reds that lean to blue come out negative: r 1, g 0, b 0.5 gives -0.5 / 6, about -0.083,
    // which wraps to about 0.917.
    if (h < 0) h += 1;
    return h;
}

std::pair<PaletteColor, double> CoverPalette::readable(const PaletteColor& tint, const std::vector<PaletteColor>& region,
                                                       double minimum) {
    if (region.empty()) return {tint, 21};
    std::vector<std::pair<double, PaletteColor>> sorted;
    sorted.reserve(region.size());
    for (const auto& c : region) sorted.emplace_back(c.luminance(), c);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t n = sorted.size();
    // The ends are taken at 5% and 95% of the luminance order, so a few stray pixels do not decide
    // the text colour. With 256 samples these are entries 12 and 242.
    const PaletteColor dark = sorted[std::size_t(double(n - 1) * 0.05)].second;
    const PaletteColor light = sorted[std::size_t(double(n - 1) * 0.95)].second;
    // Text has to stand out from both ends, so the weaker of the two contrasts counts.
    auto worst = [&](const PaletteColor& c) {
        return std::min(PaletteColor::contrast(c, dark), PaletteColor::contrast(c, light));
    };
    bool toWhite = worst(PaletteColor::white) >= worst(kInk);
    const PaletteColor target = toWhite ? PaletteColor::white : kInk;
    PaletteColor text = toWhite ? tint : tint.mixed(kInk, 0.85);
    double k = 0;
    double reached = worst(text);
    while (k < 1 && reached < minimum) {
        k += 0.05;
        // Each step mixes the already mixed colour again with a growing share, so the text moves
        // slowly at first and then quickly. After shares of 0.05, 0.1 and 0.15, about 73% of the
        // starting colour is left.
        text = text.mixed(target, k);
        reached = worst(text);
    }
    return {text, reached};
}

std::vector<PaletteColor> CoverPalette::vivid(const std::vector<PaletteColor>& samples) {
    std::vector<std::pair<double, PaletteColor>> scored;
    for (const auto& c : samples)
        if (std::max({c.r, c.g, c.b}) > 0.2) scored.emplace_back(score(c), c);
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<PaletteColor> out;
    out.reserve(scored.size());
    for (const auto& s : scored) out.push_back(s.second);
    return out;
}

// Repeats the constructor's first steps without the costlier text search; the two must stay in
// step for both to give the same base and accent.
std::pair<PaletteColor, PaletteColor> CoverPalette::baseAndAccent(const std::vector<PaletteColor>& given) {
    const std::vector<PaletteColor> samples = given.empty() ? std::vector<PaletteColor>{kEmptySample} : given;
    const PaletteColor base = mean(samples);
    const std::vector<PaletteColor> bright = vivid(samples);
    return {base, bright.empty() ? base : mean(firstQuarter(bright))};
}

CoverPalette::CoverPalette(const std::vector<PaletteColor>& given, const std::optional<std::vector<PaletteColor>>& textRegion,
                           double scrimIn) {
    const std::vector<PaletteColor> samples = given.empty() ? std::vector<PaletteColor>{kEmptySample} : given;
    base = mean(samples);
    const std::vector<PaletteColor> bright = vivid(samples);
    accent = bright.empty() ? base : mean(firstQuarter(bright));

    double accentHue = hue(accent);
    std::vector<PaletteColor> candidates;
    for (const auto& c : bright) {
        double d = std::fabs(hue(c) - accentHue);
        // Hue is a circle, so the shorter way round counts: 0.95 and 0.05 are 0.1 apart, not 0.9,
        // and too close to qualify.
        if (std::min(d, 1 - d) > 0.15) candidates.push_back(c);
    }
    secondary = candidates.empty() ? accent.mixed(PaletteColor::white, 0.35) : mean(firstQuarter(candidates));

    const PaletteColor tint = accent.mixed(PaletteColor::white, 0.82);
    const std::vector<PaletteColor>& region = (textRegion && !textRegion->empty()) ? *textRegion : samples;
    // NaN is replaced first because clamp would let it through.
    double scrim = std::clamp(std::isnan(scrimIn) ? 0.0 : scrimIn, 0.0, maximumScrim);
    auto result = readable(tint, dimmedAll(region, scrim), minimumContrast);
    // Each round starts again from the same tint over a region dimmed by 0.05 more. The loop can
    // end at the maximum scrim with the contrast still below the minimum; textContrast then holds
    // what was reached.
    while (result.second < minimumContrast && scrim < maximumScrim) {
        scrim = std::min(scrim + 0.05, maximumScrim);
        result = readable(tint, dimmedAll(region, scrim), minimumContrast);
    }
    text = result.first;
    textContrast = result.second;
    textScrim = scrim;
}

const CoverPalette& CoverPalette::neutral() {
    static const CoverPalette palette(std::vector<PaletteColor>{kEmptySample}, std::nullopt, 0);
    return palette;
}

}  // namespace tolvin
