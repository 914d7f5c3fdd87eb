/*
 * Turns stored values into glow settings and back, picks the colour pair to show, and computes how
 * that pair fades and how the light answers beats and loudness. The constructor and stored() use
 * the same keys and the same raw texts, so what one writes the other can read. songColors makes a
 * pair from a cover, and GlowColourFade blends from an older pair towards it. GlowEnvelope takes
 * beat() and sound() as input and keeps the last times and a smoothed level. Its diduv, presence
 * and isIdle only read that state, so they can be asked for any moment in any order.
 */
#include "core/Glow/GlowSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/Lock/FlowGradient.h"

namespace tolvin {

namespace {
// std::clamp hands a NaN back unchanged, so unitOr and GlowEnvelope::sound deal with NaN before
// they call this.
double settingsClamp(double v) { return std::clamp(v, 0.0, 1.0); }
double settingsSmoothstep(double u) { return u * u * (3 - 2 * u); }
}  // namespace

// ---- styles and modes ----------------------------------------------------------------------------

namespace glowstyle {
const char* rawValue(GlowStyle s) {
    switch (s) {
    case GlowStyle::sides: return "sides";
    case GlowStyle::corners: return "corners";
    case GlowStyle::edges: return "edges";
    case GlowStyle::runner: return "runner";
    }
    return "edges";
}
std::optional<GlowStyle> fromRaw(std::string_view raw) {
    for (GlowStyle s : allCases)
        if (raw == rawValue(s)) return s;
    return std::nullopt;
}
const char* shortTitle(GlowStyle s) {
    switch (s) {
    case GlowStyle::sides: return "Sides";
    case GlowStyle::corners: return "Corners";
    case GlowStyle::edges: return "Edges";
    case GlowStyle::runner: return "Runner";
    }
    return "";
}
const char* title(GlowStyle s) {
    switch (s) {
    case GlowStyle::sides: return "Smooth lines down both sides";
    case GlowStyle::corners: return "Out of the four corners";
    case GlowStyle::edges: return "Light along every edge";
    case GlowStyle::runner: return "A line of light running round the screen";
    }
    return "";
}
std::int32_t shaderIndex(GlowStyle s) {
    // The index follows the order of allCases, not the enum's own values, so reordering that array
    // changes the number the shader gets.
    for (std::size_t i = 0; i < allCases.size(); ++i)
        if (allCases[i] == s) return static_cast<std::int32_t>(i);
    return 0;
}
GlowStyle stepped(GlowStyle s, int step) {
    const long last = static_cast<long>(allCases.size()) - 1;
    // The sum is held between the ends and does not wrap: runner (3) stepped by 2 gives 5, held at
    // 3, and sides stepped by -1 stays sides.
    const long to = std::clamp(static_cast<long>(shaderIndex(s)) + static_cast<long>(step), 0L, last);
    return allCases[static_cast<std::size_t>(to)];
}
}  // namespace glowstyle

namespace glowmode {
const char* rawValue(GlowMode m) { return m == GlowMode::calm ? "calm" : "beat"; }
std::optional<GlowMode> fromRaw(std::string_view raw) {
    if (raw == "calm") return GlowMode::calm;
    if (raw == "beat") return GlowMode::beat;
    return std::nullopt;
}
const char* title(GlowMode m) {
    return m == GlowMode::calm ? "One calm glow. It doesn't need to hear your music" : "The light reacts to every beat";
}
}  // namespace glowmode

// ---- settings ------------------------------------------------------------------------------------

namespace {
PaletteColor parsedOrAbort(const char* text) {
    auto colour = PaletteColor::fromHex(text);
    if (!colour) std::abort();  // a constant of ours that does not parse
    return *colour;
}

// Only a missing, non-numeric or non-finite value takes the fallback. A finite number out of range
// is pulled to the nearest end instead, so a stored 1.7 reads as 1.
double unitOr(const std::optional<platform::PlistValue>& value, double fallback) {
    if (!value) return fallback;
    std::optional<double> number = value->asNumber();
    if (!number || !std::isfinite(*number)) return fallback;
    return settingsClamp(*number);
}

PaletteColor colourOr(const std::optional<platform::PlistValue>& value, const PaletteColor& fallback) {
    if (value)
        if (const std::string* text = value->stringPtr())
            if (auto colour = PaletteColor::fromHex(*text)) return *colour;
    return fallback;
}

// Only a real boolean counts. A stored number such as 1 yields nothing, and the caller's default
// applies.
std::optional<bool> boolOf(const std::optional<platform::PlistValue>& value) {
    if (!value || !value->is(platform::PlistKind::boolean)) return std::nullopt;
    return value->asBool();
}
}  // namespace

const PaletteColor& GlowSettings::defaultFirst() {
    // Built at the first call, so the member initialisers that use it work even for a GlowSettings
    // made during static initialisation.
    static const PaletteColor colour = parsedOrAbort("#FFB347");
    return colour;
}

const PaletteColor& GlowSettings::defaultSecond() {
    static const PaletteColor colour = parsedOrAbort("#FF6B3D");
    return colour;
}

GlowSettings::GlowSettings(const Lookup& reading) {
    // An empty Lookup would throw if called, so it is treated as a store with no entries and
    // leaves each field at its default.
    auto read = [&](const char* key) { return reading ? reading(key) : std::nullopt; };
    if (auto v = read(Key::style))
        if (const std::string* text = v->stringPtr()) style = glowstyle::fromRaw(*text).value_or(GlowStyle::edges);
    // Any text other than "calm" means beat, which is also the default, so an unknown mode needs
    // no separate handling.
    if (auto v = read(Key::mode))
        if (const std::string* text = v->stringPtr()) mode = *text == "calm" ? GlowMode::calm : GlowMode::beat;
    brightness = unitOr(read(Key::brightness), 0.8);
    thickness = unitOr(read(Key::thickness), 0.5);
    motion = unitOr(read(Key::motion), 0.5);
    // Both colours have to be read before useCoverColors, because its fallback compares them with
    // the defaults.
    first = colourOr(read(Key::first), defaultFirst());
    second = colourOr(read(Key::second), defaultSecond());
    // Without a stored choice, someone whose stored colours differ from ours keeps their own.
    useCoverColors = boolOf(read(Key::useCoverColors)).value_or(first == defaultFirst() && second == defaultSecond());
    wholeMac = boolOf(read(Key::wholeMac)).value_or(false);
    onLockScreen = boolOf(read(Key::onLockScreen)).value_or(true);
}

platform::PlistDictionary GlowSettings::stored() const {
    return {
        {Key::style, glowstyle::rawValue(style)},
        {Key::mode, glowmode::rawValue(mode)},
        {Key::brightness, brightness},
        {Key::thickness, thickness},
        {Key::motion, motion},
        {Key::first, first.hex()},
        {Key::second, second.hex()},
        {Key::useCoverColors, useCoverColors},
        {Key::wholeMac, wholeMac},
        {Key::onLockScreen, onLockScreen},
    };
}

GlowColourPair GlowSettings::colors(const std::optional<CoverPalette>& cover) const {
    if (!useCoverColors) return {first, second};
    return songColors(cover ? *cover : CoverPalette::neutral());
}

GlowColourPair GlowSettings::songColors(const CoverPalette& palette) {
    using FlowGradient::Lab;
    const double cA = Lab(palette.accent).chroma();
    // The accent's chroma alone sets the blend for both colours: 0 up to 0.03, 1 from 0.09 on, and
    // eased between. A chroma of 0.045 gives 0.25 before easing and about 0.16 after it.
    const double t = settingsSmoothstep(settingsClamp((cA - 0.03) / 0.06));
    auto glowOf = [t](const PaletteColor& colour, double lightness) {
        const Lab c(colour);
        const double k = c.chroma();
        PaletteColor pale;
        // Near-grey colours skip the division by their chroma and become pure grey at the given
        // lightness.
        if (k > 0.0005) {
            // Scaling a and b together keeps the hue while capping chroma at 0.02: a chroma of
            // 0.05 is scaled by 0.4, and one of 0.01 stays as it is.
            const double s = std::min(k, 0.02) / k;
            pale = Lab(lightness, c.a * s, c.b * s).colour();
        } else {
            pale = Lab(lightness, 0, 0).colour();
        }
        // At both ends the colour is returned directly, so a vivid cover's colour does not go
        // through Lab and back and pick up rounding.
        if (t <= 0) return pale;
        if (t >= 1) return colour;
        const Lab q(pale);
        return Lab(q.L + t * (c.L - q.L), q.a + t * (c.a - q.a), q.b + t * (c.b - q.b)).colour();
    };
    return {glowOf(palette.accent, 0.97), glowOf(palette.secondary, 0.78)};
}

// ---- colour fade -----------------------------------------------------------------------------------

void GlowColourFade::start(const std::optional<GlowColourPair>& pair, double now) {
    // The pair and its start time are set or emptied together, and starting again replaces a fade
    // still under way.
    from_ = pair;
    startedAt_ = pair ? std::optional<double>(now) : std::nullopt;
}

double GlowColourFade::progress(double now) const {
    if (!from_ || !startedAt_) return 1;
    double x = (now - *startedAt_) / duration;
    // Written as a negated test so that a NaN counts as not started, like a time before the start.
    if (!(x > 0)) return 0;
    x = std::min(x, 1.0);
    // Two mirrored cubic halves meet at 0.5: a quarter of the way in time gives 0.0625, and three
    // quarters gives 0.9375.
    if (x < 0.5) return 4 * x * x * x;
    const double y = 2 - 2 * x;
    return 1 - y * y * y / 2;
}

bool GlowColourFade::isRunning(double now) const { return from_ && startedAt_ && progress(now) < 1; }

GlowColourPair GlowColourFade::colours(const GlowColourPair& target, double now) {
    if (from_ && startedAt_) {
        const double p = progress(now);
        if (p < 1) return {from_->first.mixed(target.first, p), from_->second.mixed(target.second, p)};
    }
    // Once cleared, the fade is gone for good: asking again with an earlier time also gives the
    // target, until start() is called anew.
    from_.reset();
    startedAt_.reset();
    return target;
}

// ---- envelope --------------------------------------------------------------------------------------

double GlowEnvelope::decayFor(double motion) { return motion >= 0 ? 0.42 - 0.24 * std::min(motion, 1.0) : 0.42; }

// The decay is fixed here from the motion: 0.42 s at 0, 0.18 s at 1, and 0.42 s for a negative or
// NaN motion.
GlowEnvelope::GlowEnvelope(double motion) : decay(decayFor(motion)) {}

void GlowEnvelope::beat(double at, double strength) {
    lastBeat_ = at;
    // Even the weakest beat pulses at 0.6, and a strength of 0.5 gives 0.8. The comparison is
    // false for NaN, which then counts as the weakest.
    lastBeatStrength_ = strength >= 0 ? 0.6 + 0.4 * std::min(strength, 1.0) : 0.6;
    // A beat counts as sound too, but one reported late must not move the last sound back and
    // start the fade early.
    lastSound_ = lastSound_ ? std::max(*lastSound_, at) : at;
}

void GlowEnvelope::sound(double at, double level, bool audible) {
    if (audible) {
        const double target = std::isnan(level) ? 0 : settingsClamp(level);
        const double gap = target - smoothedLevel_;
        // The share is taken per call, not per second, so the smoothing speed depends on how often
        // readings come. From 0 towards 1 the level goes 0.5, 0.75, and so on, while a fall closes
        // 8% of the gap each time.
        smoothedLevel_ += gap * (smoothedLevel_ < target ? 0.5 : 0.08);
        lastSound_ = at;
    } else {
        // The last sound time stays untouched in silence, which is what lets presence() fall and
        // isIdle() become true.
        smoothedLevel_ += (0 - smoothedLevel_) * (smoothedLevel_ < 0 ? 0.5 : 0.08);
    }
}

double GlowEnvelope::diduv(double at) const {
    if (!lastBeat_ || at < *lastBeat_) return 0;
    return lastBeatStrength_ * std::exp(-(at - *lastBeat_) / decay);
}

double GlowEnvelope::presence(double at) const {
    if (!lastSound_) return 0;
    // With a fadeOut of 1.2 s, a moment 0.6 s after the last sound gives x = 0.5 and a presence of
    // 0.5.
    const double x = (at - *lastSound_) / fadeOut;
    if (x <= 0) return 1;
    if (x >= 1) return 0;
    return 1 - x * x * (3 - 2 * x);
}

// With the default times the presence has reached 0 after 1.2 s, well before idleness begins at 3
// s.
bool GlowEnvelope::isIdle(double at) const { return !lastSound_ || at - *lastSound_ >= idleAfter; }

double GlowEnvelope::breath(double at, double motion) {
    const double period = motion >= 0 ? 7 - 3 * std::min(motion, 1.0) : 7;
    return 0.775 + 0.225 * std::sin(2 * M_PI * at / period);
}

}  // namespace tolvin
