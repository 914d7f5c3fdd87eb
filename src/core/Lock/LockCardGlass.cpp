/*
 * Turns cover samples into the look of a readable glass card. The samples are reduced to a dark
 * and a light colour, and look() darkens both by the amount it is given, the kind of number dim()
 * works out, then lays the milk and smoke veil over them. It thickens one part of that veil until
 * the text reads over both ends. Everything here is computed from the arguments, with no shared
 * state, and the remaining functions map materials to stored strings and display text.
 */
#include "core/Lock/LockCardGlass.h"

#include <algorithm>
#include <utility>

namespace tolvin {

// ---- LockGlassBackdrop ----------------------------------------------------------------------

const LockGlassBackdrop LockGlassBackdrop::neutral{};

// Sorts luminance and index pairs, so each luminance is computed once and no colour moves.
// Positions are truncated: 11 samples give last = 10, so 0.5 picks position 0 and 9.5 picks
// position 9.
LockGlassBackdrop::LockGlassBackdrop(const std::vector<PaletteColor>& samples) : LockGlassBackdrop() {
    if (samples.empty()) return;
    std::vector<std::pair<double, std::size_t>> order;
    order.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) order.emplace_back(samples[i].luminance(), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::size_t last = order.size() - 1;
    low = samples[order[std::size_t(double(last) * 0.05)].second];
    high = samples[order[std::size_t(double(last) * 0.95)].second];
}

// ---- LockCardGlass --------------------------------------------------------------------------

std::string_view rawValue(LockCardGlass glass) {
    switch (glass) {
    case LockCardGlass::liquid: return "liquid";
    case LockCardGlass::frosted: return "frosted";
    case LockCardGlass::dark: return "dark";
    }
    return "frosted";
}

// Compares against rawValue() itself, so parsing and writing cannot drift apart; text that matches
// no case exactly gives nullopt.
std::optional<LockCardGlass> lockCardGlassFromRawValue(std::string_view raw) {
    for (auto g : LockCardGlasses::allCases)
        if (rawValue(g) == raw) return g;
    return std::nullopt;
}

PaletteColor LockGlassVeil::applied(const PaletteColor& colour) const {
    return colour.mixed(PaletteColor::white, milk).mixed(PaletteColor::black, smoke);
}

namespace LockCardGlasses {

std::string_view title(LockCardGlass glass) {
    switch (glass) {
    case LockCardGlass::liquid: return "Liquid";
    case LockCardGlass::frosted: return "Frosted";
    case LockCardGlass::dark: return "Dark";
    }
    return "";
}

std::string_view summary(LockCardGlass glass) {
    switch (glass) {
    case LockCardGlass::liquid: return "Clear glass that bends the cover behind it";
    case LockCardGlass::frosted: return "Milky glass over a softened cover";
    case LockCardGlass::dark: return "A dark tint with light text";
    }
    return "";
}

bool isLight(const PaletteColor& colour) { return colour.luminance() > 0.4; }

// Light text starts with mostly smoke and dark text with milk alone; the dark material uses the
// same smoke for either.
LockGlassVeil veil(LockCardGlass glass, bool lightText) {
    switch (glass) {
    case LockCardGlass::liquid: return lightText ? LockGlassVeil{0.03, 0.10} : LockGlassVeil{0.12, 0};
    case LockCardGlass::frosted: return lightText ? LockGlassVeil{0.04, 0.26} : LockGlassVeil{0.34, 0};
    case LockCardGlass::dark: return {0, 0.58};
    }
    return {};
}

PaletteColor text(LockCardGlass glass, const PaletteColor& stageText) {
    if (glass == LockCardGlass::dark && !isLight(stageText)) return stageText.mixed(PaletteColor::white, 0.92);
    return stageText;
}

double dim(LockCardGlass glass, LockBackground over, double stageScrim) {
    if (over == LockBackground::sharp && glass != LockCardGlass::liquid) return 0;
    return 0.6 * stageScrim;
}

LockGlassLook look(LockCardGlass glass, const PaletteColor& stageText, const LockGlassBackdrop& backdrop, double dim) {
    const PaletteColor ink = text(glass, stageText);
    // Judged on the final ink, not on stageText, because the dark material may just have lightened
    // it, and this choice decides which half of the veil grows.
    const bool light = isLight(ink);
    const PaletteColor lo = backdrop.low.mixed(PaletteColor::black, dim);
    const PaletteColor hi = backdrop.high.mixed(PaletteColor::black, dim);
    const LockGlassVeil start = veil(glass, light);
    // Light text is helped only by more smoke, dark text only by more milk.
    const double grown = light ? start.smoke : start.milk;

    LockGlassLook out{glass, start, ink, light, 0, 0};
    const double inkLuminance = ink.luminance();
    // The brighter side goes on top, so argument order does not matter; luminances 1 and 0 give
    // 1.05 / 0.05 = 21.
    auto contrast = [](double x, double y) { return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05); };
    auto secondary = [&](const PaletteColor& g, double lg) {
        return contrast(g.mixed(ink, LockGlassLook::secondaryOpacity).luminance(), lg);
    };
    // Ends because min() pins the amount to exactly the maximum, which sets last. Dark text on
    // liquid glass tries milk 0.12, 0.14, 0.16 and so on.
    for (int k = 0;; ++k) {
        const double amount = std::min(grown + k * 0.02, LockGlassVeil::maximum);
        const bool last = amount >= LockGlassVeil::maximum;
        out.veil = light ? LockGlassVeil{start.milk, amount} : LockGlassVeil{amount, start.smoke};
        // A round whose primary text fails is over at once, unless it is the last, whose numbers
        // are the answer.
        const PaletteColor g1 = out.veil.applied(lo);
        const double l1 = g1.luminance(), c1 = contrast(inkLuminance, l1);
        if (c1 < 4.5 && !last) continue;
        // With equal ends, as in the neutral backdrop, the second measurement would repeat the
        // first, so its numbers are reused.
        const bool same = lo == hi;
        const PaletteColor g2 = same ? g1 : out.veil.applied(hi);
        const double l2 = same ? l1 : g2.luminance(), c2 = same ? c1 : contrast(inkLuminance, l2);
        if (c2 < 4.5 && !last) continue;
        const double s1 = secondary(g1, l1), s2 = same ? s1 : secondary(g2, l2);
        out.contrast = std::min(c1, c2);
        out.secondaryContrast = std::min(s1, s2);
        // At the maximum the look is returned even if a target is missed, so the two contrast
        // fields tell what was really reached.
        if ((out.contrast >= 4.5 && out.secondaryContrast >= LockGlassLook::minimumSecondaryContrast) || last) break;
    }
    return out;
}

}  // namespace LockCardGlasses

}  // namespace tolvin
