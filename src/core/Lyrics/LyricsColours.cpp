/*
 * Derives the colours of the lyrics from a cover's palette and the backdrop, and keeps the words
 * legible on them. The constructor computes the scrim, from it the tone that stands for what lies
 * behind the words, then a seed colour for each role; text and accent go through reaching until
 * they contrast with the tone. applying sends chosen colours through the same step, and mixed
 * blends two finished sets, which TintFade does over time. The rest decides what lies behind the
 * words and how far it is darkened.
 */
#include "core/Lyrics/LyricsColours.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {

using FlowGradient::Lab;

double clampColourWeight(double v) {
    if (!(v > 0)) return 0;  // also NaN
    return v > 1 ? 1 : v;
}

// The cover's hue at OKLab lightness L with its chroma held low, pulled toward the colourful
// partner k by the cover's colourfulness w.
PaletteColor songColour(const PaletteColor& colour, double lightness, const std::optional<PaletteColor>& k, double w) {
    const Lab lab(colour);
    double a = lab.a, b = lab.b;
    // Scaling a and b by one factor lowers the chroma and keeps the hue: a = 0.06 and b = 0.08
    // have a chroma of 0.1, so s is 0.2 and they become 0.012 and 0.016. Near grey both are
    // zeroed, which also keeps the division away from zero.
    const double rho = std::sqrt(a * a + b * b);
    if (rho <= 0.0005) {
        a = b = 0;
    } else {
        const double s = std::min(rho, 0.02) / rho;
        a *= s;
        b *= s;
    }
    const PaletteColor tint = Lab(lightness, a, b).colour();
    // Without a partner or weight only the faint tint is left. At full weight the partner is
    // returned exactly, without a round trip through Lab.
    if (!k || !(w > 0)) return tint;
    if (w < 1) return Lab(tint).mixed(Lab(*k), w).colour();
    return *k;
}

std::optional<PaletteColor> mixedIfPresent(const std::optional<PaletteColor>& c, const PaletteColor& to, double x) {
    if (!c) return std::nullopt;
    return c->mixed(to, x);
}

}  // namespace

const PaletteColor LyricsColours::warmText{0.96, 0.9, 0.78};
const PaletteColor LyricsColours::warmLine{0.93, 0.84, 0.66};
const PaletteColor LyricsColours::warmAccent{1.0, 0.56, 0.22};
const PaletteColor LyricsColours::warmStar{1.0, 0.93, 0.8};

double LyricsColours::scrimFor(const CoverPalette& palette, LyricsBackdrop backdrop) {
    if (backdrop != LyricsBackdrop::cover) return 0;
    // Brighter covers are darkened more: a luminance of 0.25 gives 0.5 * 0.405 + 0.38 = 0.5825,
    // and a luminance of 1 would give 0.785 and is capped.
    return std::min(std::sqrt(palette.base.luminance()) * 0.45 * 0.9 + 0.38, 0.78);
}

// Over a cover the tone depends on the scrim, so scrimFor has to run first. The other backdrops
// are near black or near white with 4% of the cover's base mixed in.
PaletteColor LyricsColours::toneFor(const CoverPalette& palette, LyricsBackdrop backdrop, double scrim) {
    switch (backdrop) {
    case LyricsBackdrop::cover: return palette.base.mixed(PaletteColor::black, scrim);
    case LyricsBackdrop::black: return PaletteColor(0.025, 0.025, 0.03).mixed(palette.base, 0.04);
    case LyricsBackdrop::white: break;
    }
    return PaletteColor(0.95, 0.945, 0.935).mixed(palette.base, 0.04);
}

LyricsColours::LyricsColours(const std::optional<CoverPalette>& palette, LyricsBackdrop backdrop, bool fromCover) {
    const CoverPalette& P = palette ? *palette : CoverPalette::neutral();
    scrim = scrimFor(P, backdrop);
    tone = toneFor(P, backdrop, scrim);

    // A smooth step over the accent's chroma from 0.03 to 0.09, saying how far the cover's vivid
    // colours replace the faint tints. A chroma of 0.045 gives c = 0.25 and w = 0.15625; 0.06
    // gives 0.5 for both.
    const double c = clampColourWeight((Lab(P.accent).chroma() - 0.03) / 0.06);
    const double w = c * c * (3 - 2 * c);

    if (fromCover) {
        secondary = songColour(P.secondary, 0.93, vivid(P.secondary, 0.95), w);
    } else {
        secondary = vivid(P.secondary, 0.95).value_or(warmStar);
    }

    // Absent for an accent that is too dark or too grey; songColour then keeps its faint tint
    // whatever w is.
    const std::optional<PaletteColor> va = vivid(P.accent, 1.0);
    if (backdrop == LyricsBackdrop::white) {
        PaletteColor textSeed, accentSeed;
        if (fromCover) {
            const PaletteColor ink = PaletteColor(0.07, 0.07, 0.08).mixed(P.base, 0.12);
            textSeed = songColour(P.accent, 0.36, ink, w);
            accentSeed = songColour(P.accent, 0.14, mixedIfPresent(va, PaletteColor::black, 0.2), w);
        } else {
            textSeed = PaletteColor(0.0616, 0.0616, 0.0704);
            accentSeed = warmAccent.mixed(PaletteColor::black, 0.2);
        }
        // On white the words gain contrast by getting darker. Line and star are mixed from the
        // finished text and accent, so they have to come after these two.
        text = reaching(textSeed, PaletteColor::black, tone, 7.0);
        accent = reaching(accentSeed, PaletteColor::black, tone, 3.0);
        line = text.mixed(tone, 0.45);
        star = accent.mixed(text, 0.4);
    } else {
        PaletteColor textSeed = warmText, accentSeed = warmAccent;
        if (fromCover) {
            accentSeed = songColour(P.accent, 0.97, va, w);
            textSeed = songColour(P.accent, 0.86, mixedIfPresent(va, PaletteColor::white, 0.84), w);
        }
        text = reaching(textSeed, PaletteColor::white, tone, minimumTextContrast);
        accent = reaching(accentSeed, PaletteColor::white, tone, minimumAccentContrast);
        if (fromCover) {
            line = text.mixed(accent, 0.12).mixed(tone, 0.08);
            star = text.mixed(PaletteColor::white, 0.5);
        } else {
            line = warmLine;
            star = warmStar;
        }
    }
    glows = backdrop != LyricsBackdrop::white;
}

// Rebuilds the colour from its hue at brightness v, with the saturation held between 0.5 and 0.92.
// Colours near black or with a saturation of 0.12 or less give none, as their hue says little.
std::optional<PaletteColor> LyricsColours::vivid(const PaletteColor& c, double v) {
    const double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
    if (mx <= 0.04 || (mx - mn) / mx <= 0.12) return std::nullopt;
    const double s = std::clamp((mx - mn) / mx, 0.5, 0.92);
    const double x = 6 * CoverPalette::hue(c);
    const double fl = std::floor(x);
    // The sector of the hue circle, wrapped so that a hue of exactly 1 lands on sector 0. With x =
    // 1.5, s = 0.8 and v = 1, f is 0.5, p is 0.2 and q is 0.6, so sector 1 gives (0.6, 1, 0.2).
    const int i = ((static_cast<int>(fl) % 6) + 6) % 6;
    const double f = x - fl;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
    case 0: return PaletteColor(v, t, p);
    case 1: return PaletteColor(q, v, p);
    case 2: return PaletteColor(p, v, t);
    case 3: return PaletteColor(p, q, v);
    case 4: return PaletteColor(t, p, v);
    default: return PaletteColor(v, p, q);
    }
}

// Walks from c toward the target in steps of a twentieth of the way and stops at the first colour
// with enough contrast, so c comes back unchanged if it already has it. The walk ends at the
// target even if the minimum is not met there.
PaletteColor LyricsColours::reaching(const PaletteColor& c, const PaletteColor& target, const PaletteColor& background,
                                     double minimum) {
    double r = 0;
    PaletteColor colour = c;
    while (r < 1 && PaletteColor::contrast(colour, background) < minimum) {
        r = std::min(r + 0.05, 1.0);
        // Each step is taken from c, not from the previous colour, so r is the share of the whole
        // way.
        colour = PaletteColor(c.r + (target.r - c.r) * r, c.g + (target.g - c.g) * r, c.b + (target.b - c.b) * r);
    }
    return colour;
}

LyricsColours LyricsColours::applying(const LyricsColourChoice& choice) const {
    if (choice.isEmpty()) return *this;
    const PaletteColor& target = tone.luminance() > 0.4 ? PaletteColor::black : PaletteColor::white;
    LyricsColours out = *this;
    if (choice.text) out.text = reaching(*choice.text, target, tone, 4.5);
    if (choice.highlight) out.accent = reaching(*choice.highlight, target, tone, 3.0);
    // The secondary choice sets both line and star; the secondary member keeps its value.
    if (choice.secondary) out.line = out.star = reaching(*choice.secondary, target, tone, 2.0);
    return out;
}

PaletteColor LyricsColours::plate() const {
    const bool darkWords = PaletteColor::contrast(text, PaletteColor::white) > PaletteColor::contrast(text, PaletteColor::black);
    const PaletteColor& target = darkWords ? PaletteColor::white : PaletteColor::black;
    const PaletteColor seed = darkWords ? accent.mixed(PaletteColor::white, 0.72)
                                        : accent.mixed(tone, 0.35).mixed(PaletteColor::black, 0.35);
    // Here the words are fixed and the plate moves. Both passes head for the same end, the one the
    // text contrasts with more, so the pass for the accent does not pull against the one for the
    // text.
    return reaching(reaching(seed, target, text, 4.5), target, accent, 3.0);
}

LyricsColours LyricsColours::mixed(const LyricsColours& b, double x) const {
    x = clampColourWeight(x);
    LyricsColours out;
    out.text = text.mixed(b.text, x);
    out.line = line.mixed(b.line, x);
    out.accent = accent.mixed(b.accent, x);
    out.star = star.mixed(b.star, x);
    out.secondary = secondary.mixed(b.secondary, x);
    out.tone = tone.mixed(b.tone, x);
    out.scrim = (1 - x) * scrim + x * b.scrim;
    // A flag cannot be blended, so it switches halfway.
    out.glows = x < 0.5 ? glows : b.glows;
    return out;
}

namespace LyricsGlass {

LyricsBackdrop backdrop(LyricsBackdrop chosen, bool glass) { return glass ? LyricsBackdrop::cover : chosen; }

// A lock stage decides alone, and glass counts only without one. A living stage falls back to
// blurred when nothing flows.
Behind behindWords(std::optional<LockBackground> stage, bool glass, bool flowing) {
    if (stage) {
        switch (*stage) {
        case LockBackground::sharp:
        case LockBackground::aura: return Behind::stage;
        case LockBackground::blurred: return Behind::blurred;
        case LockBackground::living: return flowing ? Behind::flowing : Behind::blurred;
        }
    }
    if (glass) return Behind::glass;
    return flowing ? Behind::flowing : Behind::blurred;
}

double coverScrim(double s) {
    const double t = clampColourWeight(s);
    // The raised value applies while it exceeds t, that is until t passes coverScrimRangeLower /
    // 0.65; from there t itself counts, up to the upper limit.
    return std::min(std::max(t, coverScrimRangeLower + 0.35 * t), coverScrimRangeUpper);
}

double scrim(double s, bool glass) { return glass ? coverScrim(s) : s; }

double wordShade(double s) {
    const double t = clampColourWeight(s);
    // The darkening still owed to the words after the cover's scrim. If t is 0.9 and coverScrim
    // gives 0.8, the shade is 0.5, since 0.5 * 0.2 lets through the same 0.1. It is 0 where the
    // scrim already reaches t, and the 0.01 keeps the divisor above zero.
    return std::max(0.0, 1 - (1 - t) / std::max(1 - coverScrim(s), 0.01));
}

double ripple(bool motion) { return motion ? 1 : 0; }

// Strength rises over rise seconds while words are in view. Once they leave it holds until they
// have been away longer than hold, then falls over fall seconds, so short gaps do not dim it.
// Without motion both changes are immediate, and a NaN or negative dt counts as no time.
double PoolFade::step(bool wordsInView, double dt, bool motion) {
    if (!(dt > 0)) dt = 0;
    if (wordsInView) {
        away = 0;
        strength = motion ? std::min(strength + dt / rise, 1.0) : 1.0;
    } else {
        away += dt;
        if (away > hold) strength = motion ? std::max(strength - dt / fall, 0.0) : 0.0;
    }
    return strength;
}

}  // namespace LyricsGlass

namespace lyrics_scene_content {
LyricsSceneContent decide(const std::optional<std::string>& song, const std::optional<std::string>& prepared,
                          bool sameFace) {
    // Two absent songs do not count as a match. The right song prepared for another face gives
    // hold rather than words.
    if (song && prepared && *song == *prepared) return sameFace ? LyricsSceneContent::words : LyricsSceneContent::hold;
    return LyricsSceneContent::backdrop;
}
}  // namespace lyrics_scene_content

// Starting without a palette cancels a running fade, and progress then reads 1.
void TintFade::start(const std::optional<LyricsColours>& palette, double now) {
    from = palette;
    startedAt = palette ? std::optional<double>(now) : std::nullopt;
}

double TintFade::progress(double now) const {
    if (!from || !startedAt) return 1;
    // Eases in and out by cubes: e = 0.25 gives 0.0625, 0.75 gives 0.9375, and both halves meet at
    // 0.5. A time before the start gives 0.
    double e = (now - *startedAt) / duration;
    if (!(e > 0)) return 0;
    e = std::min(e, 1.0);
    if (e < 0.5) return 4 * e * e * e;
    const double u = 2 - 2 * e;
    return 1 - u * u * u / 2;
}

LyricsColours TintFade::colours(const LyricsColours& towards, double now) {
    const double p = progress(now);
    // The mix is made anew on each call, so towards may change during a fade. Once it is over the
    // old colours are dropped, and later calls return towards directly.
    if (p < 1 && from) return from->mixed(towards, p);
    from.reset();
    startedAt.reset();
    return towards;
}

}  // namespace tolvin
