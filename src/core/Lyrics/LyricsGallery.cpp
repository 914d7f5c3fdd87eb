/*
 * Holds the built-in lyric presets and decides what the style pickers offer. Applying a preset
 * writes its values over the user's settings, and matches later compares those same values to tell
 * whether the preset is still in force. LyricsPresetState::resolve builds on that to name the
 * current preset, or the one the user has since changed. The switcher lists are short prefixes of
 * fixed orders, bent where needed so that the current choice stays in them.
 */
#include "core/Lyrics/LyricsGallery.h"

#include <algorithm>
#include <cmath>

namespace tolvin {
namespace {

// A NaN never counts as near.
bool near(double a, double b) { return std::fabs(a - b) < 0.001; }

// The first `count` (at least one), with the last replaced by `wanted` when it is not among them.
template <typename T, typename Same>
std::vector<T> keeping(const std::vector<T>& list, int count, const T& wanted, Same same) {
    // The count is raised to 1 before the cast, since a negative number would turn into a huge
    // unsigned one.
    const std::size_t n = std::min(list.size(), static_cast<std::size_t>(std::max(count, 1)));
    std::vector<T> prefix(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
    // The prefix is empty only for an empty list, and then there is no last element to replace.
    if (prefix.empty() || std::any_of(prefix.begin(), prefix.end(), [&](const T& x) { return same(x, wanted); }))
        return prefix;
    // With count 3 and dust current, the style list becomes constellation, bigWords, dust.
    prefix.back() = wanted;
    return prefix;
}

}  // namespace

const std::vector<LyricsPreset>& LyricsPreset::all() {
    using S = LyricsStyle;
    using B = LyricsBackdrop;
    using G = LyricsGlyphs;
    using F = LyricsFont;
    // Order matters: resolve returns the first preset that matches, and the switcher shows presets
    // from the front. The list is built on the first call and lives until the program ends, so
    // references to it stay valid.
    static const std::vector<LyricsPreset> presets = {
        {"still-water", "Still Water", "Calm lines on the blurred cover", S::lines, B::cover, 0, 0, 0, G::off, false,
         false, F::serif, 1.05, false, false},
        {"starlight", "Starlight", "Words joined like stars in a night sky", S::constellation, B::black, 0, 0, 0,
         G::off, false, false, F::system, 1.0, false, false},
        {"highlighter", "Highlighter", "A marker stroke on bright paper", S::marker, B::white, 0, 0, 0, G::off, false,
         false, F::gillSans, 1.0, false, false},
        {"late-shift", "Late Shift", "A cursor typing on a dark screen", S::terminal, B::black, 0, 0, 0, G::off, false,
         false, F::typewriter, 1.0, false, false},
        {"confetti", "Confetti", "Bright pills and little pictures", S::chips, B::cover, 0, 0.2, 0, G::emoji, false,
         false, F::rounded, 1.0, false, false},
        {"club-night", "Club Night", "Words that jump with the beat", S::kinetic, B::cover, 0, 0.35, 0, G::off, false,
         false, F::system, 1.0, true, true},
    };
    return presets;
}

LyricsStyleSettings LyricsPreset::applied(const LyricsStyleSettings& to) const {
    // Only the two colour choices are carried over from the user's settings; the rest comes from
    // the preset.
    LyricsStyleSettings s(style, backdrop, lens, coverInWords, to.coverColours(), glyphs != LyricsGlyphs::off, scatter,
                          lean, plate, font, textScale, to.customColours(), glyphs);
    // The constructor takes no slice tear, so it is set separately.
    s.setSliceTear(sliceTear);
    return s;
}

LyricsEffectsSettings LyricsPreset::applied(const LyricsEffectsSettings& to) const {
    // Starting from a copy keeps the desktop backdrop, glass and moving blur as the user had them.
    LyricsEffectsSettings e = to;
    e.frameGlow = frameGlow;
    return e;
}

// Compares the values the two applied methods write, so a new preset field belongs in both places.
// Colours, glass and moving blur are left out, and changing them does not turn a preset into a
// modified one. Numbers may differ by less than 0.001, so 0.35 and 0.3504 count as equal.
bool LyricsPreset::matches(const LyricsStyleSettings& s, const LyricsEffectsSettings& effects) const {
    return s.style() == style && s.backdrop() == backdrop && near(s.lens(), lens) && near(s.scatter(), scatter) &&
           near(s.lean(), lean) && s.glyphs() == glyphs && s.plate() == plate && s.coverInWords() == coverInWords &&
           s.font() == font && near(s.textScale(), textScale) && s.sliceTear() == sliceTear &&
           effects.frameGlow == frameGlow;
}

LyricsPresetState LyricsPresetState::resolve(const std::optional<std::string>& applied,
                                             const LyricsStyleSettings& settings,
                                             const LyricsEffectsSettings& effects) {
    const auto& presets = LyricsPreset::all();
    std::optional<std::string> candidate;
    if (applied) {
        auto it = std::find_if(presets.begin(), presets.end(), [&](const auto& p) { return p.id == *applied; });
        if (it != presets.end()) {
            // The applied preset is tried first so that it wins should another one match as well.
            if (it->matches(settings, effects)) return {Kind::preset, it->id};
            candidate = it->id;
        }
    }
    // Settings that no longer fit the applied preset may fit another: starlight altered by hand
    // into the values of late-shift is reported as late-shift.
    for (const auto& p : presets)
        if (p.matches(settings, effects)) return {Kind::preset, p.id};
    // With starlight applied and only its text scale raised to 1.2, nothing matches and the state
    // is starlight, modified. An unknown id never becomes a candidate and yields the default
    // state.
    if (candidate) return {Kind::modified, *candidate};
    return {};
}

const std::vector<LyricsFineTune>& lyrics_fine_tune::allCases() {
    using F = LyricsFineTune;
    // This is also the order in which visible lists the controls.
    static const std::vector<LyricsFineTune> all = {F::lens,         F::scatter,   F::lean,  F::glyphs,
                                                    F::coverInWords, F::sliceTear, F::plate, F::frameGlow};
    return all;
}

std::string lyrics_fine_tune::rawValue(LyricsFineTune f) {
    // Indexed by the enumerator's value, so the strings must follow the enum's declaration order,
    // and a new enumerator needs its string here.
    static const char* const raw[] = {"lens", "scatter", "lean", "glyphs", "coverInWords", "sliceTear", "plate", "frameGlow"};
    return raw[static_cast<std::size_t>(f)];
}

bool lyrics_fine_tune::isTearStyle(LyricsStyle s) {
    return s == LyricsStyle::bigWords || s == LyricsStyle::kinetic || s == LyricsStyle::marker;
}

bool lyrics_fine_tune::applies(LyricsFineTune f, LyricsStyle style, LyricsBackdrop backdrop) {
    switch (f) {
    case LyricsFineTune::sliceTear: return isTearStyle(style);
    case LyricsFineTune::plate: return style == LyricsStyle::loupe;
    // Agrees with LyricsEffectsSettings::showsFrameGlow, which draws no glow on white either.
    case LyricsFineTune::frameGlow: return backdrop != LyricsBackdrop::white;
    // Lens, scatter, lean, glyphs and cover in words apply to every style and backdrop.
    default: return true;
    }
}

std::vector<LyricsFineTune> lyrics_fine_tune::visible(LyricsStyle style, LyricsBackdrop backdrop) {
    std::vector<LyricsFineTune> out;
    for (LyricsFineTune f : allCases())
        if (applies(f, style, backdrop)) out.push_back(f);
    return out;
}

const std::vector<LyricsStyle>& LyricsGallery::styleOrder() {
    using S = LyricsStyle;
    // The styles at the front are the ones a shortened list keeps, so moving one changes what the
    // collapsed gallery shows.
    static const std::vector<LyricsStyle> order = {S::constellation, S::bigWords, S::lines,   S::terminal,
                                                   S::chips,         S::marker,   S::kinetic, S::cascade,
                                                   S::split,         S::loupe,    S::depth,   S::dust};
    return order;
}

const std::vector<LyricsBackdrop>& LyricsGallery::mainBackdrops() { return lyrics_backdrop::allCases(); }

std::vector<LyricsStyle> LyricsGallery::collapsedStyles(LyricsStyle current) {
    return switcherStyles(current, featuredCount);
}

std::vector<LyricsStyle> LyricsGallery::switcherStyles(LyricsStyle current, int count) {
    return keeping(styleOrder(), count, current, [](LyricsStyle a, LyricsStyle b) { return a == b; });
}

std::vector<LyricsPreset> LyricsGallery::switcherPresets(const std::optional<std::string>& current, int count) {
    const auto& presets = LyricsPreset::all();
    auto it = current ? std::find_if(presets.begin(), presets.end(), [&](const auto& p) { return p.id == *current; })
                      : presets.end();
    // With no current preset, or an id not in the list, there is nothing to keep in view. The
    // comparison that is always true makes keeping return the plain prefix, and presets.front() is
    // never put in.
    if (it == presets.end()) return keeping(presets, count, presets.front(), [](const auto&, const auto&) { return true; });
    return keeping(presets, count, *it, [](const LyricsPreset& a, const LyricsPreset& b) { return a == b; });
}

// The current backdrop makes no difference: the full list is offered, so it needs no slot kept for
// it.
std::vector<LyricsBackdrop> LyricsGallery::backdropSwatches(LyricsBackdrop) { return mainBackdrops(); }

}  // namespace tolvin
