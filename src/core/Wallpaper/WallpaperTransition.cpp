/*
 * Decides how a change of desktop picture is animated and computes its phase from times passed in.
 * A style becomes a plan through resolve, settled may raise that plan's settle for several
 * screens, and a clock holding the plan answers phase for a media time once begin has set its
 * start. The order functions sort screens into those that play the effect, change plainly or
 * release an overlay, and the ink function finds a starting point in a grid of lumas. The clock's
 * plan, start and held flag are the only state that changes between calls.
 */
#include "core/Wallpaper/WallpaperTransition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tolvin {

namespace {
struct StyleRow {
    WallpaperTransitionStyle style;
    std::string_view raw, title, subtitle;
};
// The rows must stand in the order of the enum, because row() indexes this table with the enum's
// value and compares no style. ink has the value 3 and so reads the fourth row; swapping two rows
// would hand out another style's texts.
constexpr std::array<StyleRow, 5> kStyles{{
    {WallpaperTransitionStyle::automatic, "automatic", "Automatic", "Brush for painted styles, Dissolve for the rest"},
    {WallpaperTransitionStyle::brush, "brush", "Brush", "Painted on in strokes"},
    {WallpaperTransitionStyle::dissolve, "dissolve", "Dissolve", "A soft crossfade"},
    {WallpaperTransitionStyle::ink, "ink", "Ink", "Spreads from the brightest part"},
    {WallpaperTransitionStyle::off, "off", "Off", "Changes at once"},
}};
const StyleRow& row(WallpaperTransitionStyle s) { return kStyles[std::size_t(s)]; }
}  // namespace

const std::vector<WallpaperTransitionStyle>& WallpaperTransitionStyles::allCases() {
    static const std::vector<WallpaperTransitionStyle> all{
        WallpaperTransitionStyle::automatic, WallpaperTransitionStyle::brush, WallpaperTransitionStyle::dissolve,
        WallpaperTransitionStyle::ink, WallpaperTransitionStyle::off};
    return all;
}

std::optional<WallpaperTransitionStyle> WallpaperTransitionStyles::fromRawValue(std::string_view raw) {
    for (const auto& r : kStyles)
        if (r.raw == raw) return r.style;
    return std::nullopt;
}

WallpaperTransitionStyle WallpaperTransitionStyles::stored(const std::optional<std::string>& raw) {
    return raw ? fromRawValue(*raw).value_or(WallpaperTransitionStyle::automatic) : WallpaperTransitionStyle::automatic;
}

std::string_view rawValue(WallpaperTransitionStyle style) { return row(style).raw; }
std::string_view title(WallpaperTransitionStyle style) { return row(style).title; }
std::string_view subtitle(WallpaperTransitionStyle style) { return row(style).subtitle; }

const std::vector<WallpaperTransitionEffect>& WallpaperTransitionEffects::allCases() {
    static const std::vector<WallpaperTransitionEffect> all{WallpaperTransitionEffect::crossfade, WallpaperTransitionEffect::brush,
                                                            WallpaperTransitionEffect::dissolve, WallpaperTransitionEffect::ink};
    return all;
}

std::optional<WallpaperTransitionEffect> WallpaperTransitionEffects::fromRawValue(int raw) {
    // The cast below checks nothing, so these bounds alone keep a number outside the enum from
    // becoming an effect. A further effect needs the upper bound raised.
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<WallpaperTransitionEffect>(raw);
}

std::string_view name(WallpaperTransitionEffect effect) {
    switch (effect) {
        case WallpaperTransitionEffect::crossfade: return "crossfade";
        case WallpaperTransitionEffect::brush: return "brush";
        case WallpaperTransitionEffect::dissolve: return "dissolve";
        case WallpaperTransitionEffect::ink: return "ink";
    }
    return "crossfade";
}

std::optional<WallpaperTransitionPlan> WallpaperTransitionPlan::resolve(WallpaperTransitionStyle style,
                                                                       std::optional<CoverWallpaperKind> kind,
                                                                       bool reduceMotion, bool saving) {
    WallpaperTransitionEffect effect = WallpaperTransitionEffect::dissolve;
    switch (style) {
        // Returns before reduceMotion is looked at, so off stays a change without animation
        // whatever the two flags say.
        case WallpaperTransitionStyle::off: return std::nullopt;
        case WallpaperTransitionStyle::automatic:
            // An unknown kind gets dissolve; kind must be tested before it is dereferenced.
            effect = kind && isPainting(*kind) ? WallpaperTransitionEffect::brush : WallpaperTransitionEffect::dissolve;
            break;
        case WallpaperTransitionStyle::brush: effect = WallpaperTransitionEffect::brush; break;
        case WallpaperTransitionStyle::dissolve: effect = WallpaperTransitionEffect::dissolve; break;
        case WallpaperTransitionStyle::ink: effect = WallpaperTransitionEffect::ink; break;
    }
    // Reduced motion outranks both the style and saving: brush with both flags set gives a simple
    // crossfade of 0.4 s, whereas brush with saving alone stays brush, simple, for 0.7 s.
    if (reduceMotion) return WallpaperTransitionPlan{WallpaperTransitionEffect::crossfade, reducedDuration, true, settleBase, 0.3};
    return WallpaperTransitionPlan{effect, saving ? savingDuration : defaultDuration, saving, settleBase, 0.3};
}

double WallpaperTransitionPlan::settleFor(int screens) { return settleBase + settlePerScreen * std::max(screens - 1, 0); }

WallpaperTransitionPlan WallpaperTransitionPlan::settled(int screens) const {
    WallpaperTransitionPlan p = *this;
    // A settle that is already longer is kept, so applying this twice for the same screens changes
    // nothing.
    p.settle = std::max(settle, settleFor(screens));
    return p;
}

void WallpaperTransitionClock::begin(double t, std::optional<WallpaperTransitionPlan> plan) {
    // Without a new plan the clock restarts with the one it has; the fade start and end move with
    // start_ in both cases.
    if (plan) plan_ = *plan;
    start_ = t;
    held = false;
}

double WallpaperTransitionClock::ease(double x) {
    // Written as a negation so that NaN gives 0 too, as from the 0 / 0 that phase computes before
    // the start when the duration is 0. The min below keeps the cosine from turning back after 1.
    if (!(x > 0)) return 0;
    return (1 - std::cos(std::numbers::pi * std::min(x, 1.0))) / 2;
}

double WallpaperTransitionClock::easeOut(double x) {
    const double c = x > 0 ? std::min(x, 1.0) : 0;
    return 1 - (1 - c) * (1 - c);
}

WallpaperTransitionPhase WallpaperTransitionClock::phase(double t) const {
    if (!start_) return WallpaperTransitionPhase::covering();
    // Times are compared with the phase ends as media times, so that a time written as the end
    // (start 10, 1.2 s: 11.2) is that end and not a rounding short of it.
    const double d = plan_.duration;
    const double e = t - *start_;
    if (t < *start_ + d) return WallpaperTransitionPhase::running(ease(std::max(e, 0.0) / d));
    // Tested only after the running phase, so held never cuts an effect short, but it does keep
    // the overlay up beyond fadeAt.
    if (held) return WallpaperTransitionPhase::holding();
    // The fade waits for the later of effect end and settle. With the default plan begun at 10,
    // the effect runs until 11.2, holds until 12.5 and fades until 12.8; at 12.65 x is 0.5 and the
    // alpha 1 − 0.75 = 0.25.
    const double fadeAt = *start_ + std::max(d, plan_.settle);
    if (t < fadeAt) return WallpaperTransitionPhase::holding();
    // The floor keeps the division defined for a fade of 0.
    const double x = (t - fadeAt) / std::max(plan_.fade, 0.001);
    if (x < 1) return WallpaperTransitionPhase::fading(1 - easeOut(x));
    return WallpaperTransitionPhase::done();
}

std::optional<double> WallpaperTransitionClock::fadeStart() const {
    if (!start_) return std::nullopt;
    // The same sum as fadeAt in phase, and the two must stay equal. It ignores held, so a held
    // clock is still holding at this time.
    return *start_ + std::max(plan_.duration, plan_.settle);
}

std::optional<double> WallpaperTransitionClock::end() const {
    const auto f = fadeStart();
    if (!f) return std::nullopt;
    return *f + plan_.fade;
}

WallpaperTransitionOrder::Step WallpaperTransitionOrder::step(bool confirmed, bool begun) {
    // Confirmation decides alone; begun matters only for a screen that is not confirmed, where an
    // earlier effect has to be released.
    if (confirmed) return Step::play;
    return begun ? Step::release : Step::plain;
}

std::map<std::string, WallpaperTransitionOrder::Step> WallpaperTransitionOrder::steps(const std::map<std::string, Pair>& screens) {
    std::map<std::string, Step> out;
    for (const auto& [id, pair] : screens) out.emplace(id, step(pair.confirmed, pair.begun));
    return out;
}

WallpaperTransitionOrder::AfterSet WallpaperTransitionOrder::afterSet(const std::set<std::string>& playing,
                                                                    const std::vector<std::string>& applied) {
    AfterSet out;
    const std::set<std::string> set(applied.begin(), applied.end());
    // Playing {A, B} with applied {B, C} gives begin {B}, abandon {A} and plain {C}. Each id lands
    // in exactly one set, and repeats in applied collapse in the set above.
    for (const auto& id : playing) (set.count(id) ? out.begin : out.abandon).insert(id);
    for (const auto& id : set)
        if (!playing.count(id)) out.plain.insert(id);
    return out;
}

WallpaperTransitionInk::Origin WallpaperTransitionInk::origin(const std::vector<double>& luma, int width, int height) {
    // Dividing the size instead of multiplying the sides avoids an overflow of width × height, and
    // width is known to be positive by then. Surplus values at the end are accepted and ignored.
    if (width < 1 || height < 1 || luma.size() / std::size_t(width) < std::size_t(height)) return {};
    double best = 0, smallest = 0;
    int bestColumn = 0, bestRow = 0;
    bool first = true;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            double sum = 0;
            int count = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int r = row + dy, c = column + dx;
                    if (r < 0 || r >= height || c < 0 || c >= width) continue;
                    sum += luma[std::size_t(r) * std::size_t(width) + std::size_t(c)];
                    ++count;
                }
            // Dividing by the cells really inside the grid keeps borders from looking darker: a
            // corner averages 4 cells, an edge 6, the interior 9 in a grid of at least 3×3.
            const double mean = sum / count;
            if (first) {
                best = smallest = mean;
                first = false;
                continue;
            }
            // The small margin keeps rounding noise from moving the origin, so among equal means
            // the first in row order wins.
            if (mean > best + 1e-9) {
                best = mean;
                bestColumn = column;
                bestRow = row;
            }
            smallest = std::min(smallest, mean);
        }
    // Not finite (a NaN in the grid) or flat: the middle.
    if (!(best - smallest >= 0.02)) return {};
    // The half step points at the middle of the cell. A 3×3 grid of zeros with 0.9 at the top left
    // has its best mean there, 0.9 / 4 = 0.225, and gives 0.5 / 3 ≈ 0.167 for both x and y.
    return {(bestColumn + 0.5) / width, (bestRow + 0.5) / height};
}

}  // namespace tolvin
