/*
 * Finds readable text colours for background samples by trying ever stronger changes until the
 * contrast reaches the minimum. Samples are reduced to a low and a high luminance, and each
 * candidate is judged by its worse contrast against those two. lightShade and darkShade run the
 * searches, shade chooses between them, and plainShade does without changing the background. The
 * StageShades constructor lays the cover over the wallpaper, cuts out a region for each text and
 * passes it to these functions.
 */
#include "core/Lock/StageLegibility.h"

#include <algorithm>
#include <cstdio>

#include "core/Lock/CoverPalette.h"

namespace tolvin {

namespace {

double contrastOf(double x, double y) { return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05); }

// The luminances at 5 % and 95 % of the samples' order, read from a scratch list.
std::pair<double, double> ends(std::span<const PaletteColor> samples, std::vector<double>& scratch) {
    scratch.clear();
    for (const auto& c : samples) scratch.push_back(c.luminance());
    std::sort(scratch.begin(), scratch.end());
    // The list must not be empty, or this subtraction wraps round; callers handle empty samples
    // first. For the clock's 96 cells last is 95, so the entries 4 and 90 are read and a few
    // extreme cells on either side are ignored.
    const std::size_t last = scratch.size() - 1;
    return {scratch[std::size_t(double(last) * 0.05)], scratch[std::size_t(double(last) * 0.95)]};
}

// For text lighter or darker than the whole range, contrast is lowest at the nearer end, so the
// two ends are enough.
double worstAgainst(double luminance, std::pair<double, double> range) {
    return std::min(contrastOf(luminance, range.second), contrastOf(luminance, range.first));
}

// Steps are counted, not summed, so the last one lands exactly on its end.
double counted(int k, double step, double end) { return std::min(k * step, end); }

// The pattern must take one string and then three doubles, in that order; text beyond 95
// characters is cut off.
std::string format(const char* pattern, const char* word, double a, double b, double c) {
    char buf[96];
    std::snprintf(buf, sizeof buf, pattern, word, a, b, c);
    return buf;
}

}  // namespace

const PaletteColor StageLegibility::ink{0.06, 0.06, 0.07};

std::string TextShade::description() const {
    return format("%s scrim=%.2f veil=%.2f contrast=%.2f", light ? "light" : "dark", scrim, veil, contrast);
}

std::string StageShades::description() const {
    return "clock=" + clock.description() + " hint=" + hint.description() + " card=" + card.description();
}

// Returns a changed copy. The veil is not carried over, so a dark shade arrives with its colour,
// its contrast and scrim 0.
CoverPalette CoverPalette::withText(const TextShade& shade) const {
    CoverPalette out = *this;
    out.text = shade.colour;
    out.textContrast = shade.contrast;
    out.textScrim = shade.scrim;
    return out;
}

namespace StageLegibility {

double worst(const PaletteColor& colour, std::span<const PaletteColor> samples) {
    if (samples.empty()) return 21;
    std::vector<double> scratch;
    scratch.reserve(samples.size());
    return worstAgainst(colour.luminance(), ends(samples, scratch));
}

namespace {
// Each candidate is mixed afresh from the starting colour, so the tenth step is the target itself.
// The contrast returned may still be below the minimum, and callers have to check it.
std::pair<PaletteColor, double> towardsRange(const PaletteColor& target, const PaletteColor& from,
                                             std::pair<double, double> range) {
    PaletteColor candidate = from;
    double contrast = worstAgainst(from.luminance(), range);
    for (int k = 1; contrast < minimum && k <= 10; ++k) {
        const double t = counted(k, 0.1, 1);
        candidate = PaletteColor(from.r + t * (target.r - from.r), from.g + t * (target.g - from.g),
                                 from.b + t * (target.b - from.b));
        contrast = worstAgainst(candidate.luminance(), range);
    }
    return {candidate, contrast};
}
}  // namespace

std::pair<PaletteColor, double> towards(const PaletteColor& target, const PaletteColor& from,
                                        std::span<const PaletteColor> samples) {
    if (samples.empty()) return {from, 21};
    std::vector<double> scratch;
    scratch.reserve(samples.size());
    return towardsRange(target, from, ends(samples, scratch));
}

TextShade lightShade(std::span<const PaletteColor> samples, const PaletteColor& tint, double base) {
    const double b = std::clamp(base, 0.0, 1.0);
    std::vector<PaletteColor> darker(samples.size());
    std::vector<double> scratch;
    scratch.reserve(samples.size());
    // Every scrim is tried with the whole run from tint to white before the next one, so the text
    // turns white before the background gets darker. The last scrim, 0.8 at k = 16, is returned
    // even if the contrast falls short.
    for (int k = 0;; ++k) {
        const double s = counted(k, 0.05, maximumScrim);
        for (std::size_t i = 0; i < samples.size(); ++i)
            darker[i] = samples[i].mixed(PaletteColor::black, b).mixed(PaletteColor::black, s);
        auto [colour, contrast] = samples.empty() ? std::pair<PaletteColor, double>(tint, 21)
                                                  : towardsRange(PaletteColor::white, tint, ends(darker, scratch));
        if (contrast >= minimum || s >= maximumScrim) return {true, colour, s, 0, contrast};
    }
}

TextShade darkShade(std::span<const PaletteColor> samples, double base) {
    const double b = std::clamp(base, 0.0, 1.0);
    std::vector<PaletteColor> lighter(samples.size());
    std::vector<double> scratch;
    scratch.reserve(samples.size());
    const double inkLuminance = ink.luminance();
    // The ink never changes, so its luminance is computed once and only the veil grows. As with
    // the scrim, the last step is returned whether or not it reaches the minimum.
    for (int k = 0;; ++k) {
        const double v = counted(k, 0.05, maximumVeil);
        for (std::size_t i = 0; i < samples.size(); ++i)
            lighter[i] = samples[i].mixed(PaletteColor::white, b).mixed(PaletteColor::white, v);
        const double contrast = samples.empty() ? 21 : worstAgainst(inkLuminance, ends(lighter, scratch));
        if (contrast >= minimum || v >= maximumVeil) return {false, ink, 0, v, contrast};
    }
}

TextShade shade(std::span<const PaletteColor> behind, const PaletteColor& tint, double lightBase, double darkBase) {
    if (behind.empty()) return {true, tint, 0, 0, 21};
    const TextShade light = lightShade(behind, tint, lightBase);
    // Light text is preferred, and a small enough scrim settles the matter without trying dark
    // text at all.
    if (light.contrast >= minimum && light.scrim <= preferredScrim) return light;
    const TextShade dark = darkShade(behind, darkBase);
    const bool lightReaches = light.contrast >= minimum, darkReaches = dark.contrast >= minimum;
    // With both readable, the smaller change to the background wins: scrim 0.40 against veil 0.10
    // gives dark text, and a tie gives light. If neither is readable, the higher contrast decides
    // below.
    if (lightReaches && darkReaches) return dark.veil < light.scrim ? dark : light;
    if (lightReaches) return light;
    if (darkReaches) return dark;
    return light.contrast < dark.contrast ? dark : light;
}

TextShade plainShade(std::span<const PaletteColor> behind, const PaletteColor& tint) {
    if (behind.empty()) return {true, tint, 0, 0, 21};
    std::vector<double> scratch;
    scratch.reserve(behind.size());
    const auto range = ends(behind, scratch);
    const auto [colour, lc] = towardsRange(PaletteColor::white, tint, range);
    const double dc = worstAgainst(ink.luminance(), range);
    // Readable light text wins even where the ink would contrast more. Below the minimum the
    // better one is taken: 3.2 for light against 4.1 for ink gives ink.
    if (lc >= minimum || lc >= dc) return {true, colour, 0, 0, lc};
    return {false, ink, 0, 0, dc};
}

std::vector<PaletteColor> composite(std::span<const PaletteColor> cover, double opacity, std::span<const PaletteColor> over) {
    // This also keeps the modulo below from dividing by zero. The result has as many samples as
    // the cover.
    if (over.empty()) return {cover.begin(), cover.end()};
    const double t = std::clamp(opacity, 0.0, 1.0);  // NaN mixes nothing (mixed clamps it to 0)
    std::vector<PaletteColor> out;
    out.reserve(cover.size());
    // At opacity 0.72 a white cover sample over black gives 0.72 in each component.
    for (std::size_t i = 0; i < cover.size(); ++i) out.push_back(over[i % over.size()].mixed(cover[i], t));
    return out;
}

}  // namespace StageLegibility

std::vector<PaletteColor> StageShades::cells(std::span<const PaletteColor> samples, Region region) {
    if (samples.size() != 576) return {samples.begin(), samples.end()};
    // Bounds outside the grid are cut to it, and an empty or reversed range gives no cells. The
    // clock region gives 6 * 16 = 96 cells, the first at index 4 * 24 + 4 = 100.
    const int r0 = std::clamp(region.rowStart, 0, 24), r1 = std::clamp(region.rowEnd, 0, 24);
    const int c0 = std::clamp(region.columnStart, 0, 24), c1 = std::clamp(region.columnEnd, 0, 24);
    std::vector<PaletteColor> out;
    if (r1 > r0 && c1 > c0) out.reserve(std::size_t((r1 - r0) * (c1 - c0)));
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) out.push_back(samples[std::size_t(r * 24 + c)]);
    return out;
}

StageShades::StageShades(std::span<const PaletteColor> cover, std::span<const PaletteColor> wallpaper,
                         const PaletteColor& tint) {
    using namespace StageLegibility;
    const std::vector<PaletteColor> c = composite(cover, coverOpacity, wallpaper);
    clock = shade(cells(c, clockRegion), tint, 0, 0);
    hint = plainShade(cells(c, hintRegion), tint);
    std::vector<PaletteColor> behindCard = cells(c, cardRegion);
    // The glass's own darkening or lightening goes in as the base, so the card's scrim or veil is
    // only what is needed on top of it.
    card = shade(behindCard, tint, cardGlassScrim, cardGlassVeil);
    // The backdrop is built from cells that already carry the card's extra scrim or veil, so this
    // loop must follow the choice of shade. The glass's own base amount is not applied to them.
    for (auto& s : behindCard)
        s = card.light ? s.mixed(PaletteColor::black, card.scrim) : s.mixed(PaletteColor::white, card.veil);
    cardBackdrop = LockGlassBackdrop(behindCard);
}

}  // namespace tolvin
