#pragma once
// The animated change of desktop pictures as values: the user's style, the effect the shader draws,
// how one change is animated, where an overlay is in its animation at a media time, which screens
// play the effect, and where the ink effect starts. Nothing here reads a clock or the defaults.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/App/InitialValues.h"
#include "core/Wallpaper/CoverWallpaperKind.h"

namespace tolvin {

enum class WallpaperTransitionStyle { automatic, brush, dissolve, ink, off };

namespace WallpaperTransitionStyles {
const std::vector<WallpaperTransitionStyle>& allCases();
inline constexpr std::string_view key = "wallpaper.transition";
std::optional<WallpaperTransitionStyle> fromRawValue(std::string_view raw);  // exact, case-sensitive
// A missing value, or one that is no style, reads as automatic.
WallpaperTransitionStyle stored(const std::optional<std::string>& raw);
}  // namespace WallpaperTransitionStyles

std::string_view rawValue(WallpaperTransitionStyle style);
std::string_view title(WallpaperTransitionStyle style);
std::string_view subtitle(WallpaperTransitionStyle style);

// The raw value is the effect number the shader takes.
enum class WallpaperTransitionEffect : int { crossfade = 0, brush = 1, dissolve = 2, ink = 3 };

namespace WallpaperTransitionEffects {
const std::vector<WallpaperTransitionEffect>& allCases();
std::optional<WallpaperTransitionEffect> fromRawValue(int raw);  // 0 to 3 only
}  // namespace WallpaperTransitionEffects

inline int rawValue(WallpaperTransitionEffect effect) { return static_cast<int>(effect); }
std::string_view name(WallpaperTransitionEffect effect);  // "brush", as log lines print it

struct WallpaperTransitionPlan {
    WallpaperTransitionEffect effect = WallpaperTransitionEffect::dissolve;
    double duration = defaultDuration;  // seconds of the running phase
    bool simple = false;                // the plain form of the effect
    double settle = settleBase;         // from the effect's start until the fade may begin
    double fade = 0.3;                  // seconds of the fade-out

    static constexpr double defaultDuration = 1.2;
    static constexpr double reducedDuration = 0.4;
    static constexpr double savingDuration = 0.7;
    static constexpr double settleBase = 2.5;
    static constexpr double settlePerScreen = 0.5;

    // None means: change without animation.
    static std::optional<WallpaperTransitionPlan> resolve(WallpaperTransitionStyle style,
                                                          std::optional<CoverWallpaperKind> kind, bool reduceMotion,
                                                          bool saving);
    static double settleFor(int screens);
    // The same plan with its settle raised for this many screens.
    WallpaperTransitionPlan settled(int screens) const;

    bool operator==(const WallpaperTransitionPlan&) const = default;
};

struct WallpaperTransitionPhase {
    enum class Kind { running, fading, covering, holding, done };
    Kind kind = Kind::covering;
    double value = 0;  // running: the eased progress 0…1; fading: the alpha 1…0

    static WallpaperTransitionPhase running(double progress) { return {Kind::running, progress}; }
    static WallpaperTransitionPhase fading(double alpha) { return {Kind::fading, alpha}; }
    static WallpaperTransitionPhase covering() { return {Kind::covering, 0}; }
    static WallpaperTransitionPhase holding() { return {Kind::holding, 0}; }
    static WallpaperTransitionPhase done() { return {Kind::done, 0}; }

    bool operator==(const WallpaperTransitionPhase&) const = default;
};

struct WallpaperTransitionClock {
    explicit WallpaperTransitionClock(WallpaperTransitionPlan plan) : plan_(plan) {}

    const WallpaperTransitionPlan& plan() const { return plan_; }
    const std::optional<double>& start() const { return start_; }
    // While set, a finished run stays holding: a newer picture will restart the clock.
    bool held = InitialValues::WallpaperTransitionClock::held;

    // Begins the effect at media time `t`, with a new plan when given; clears `held`.
    void begin(double t, std::optional<WallpaperTransitionPlan> plan = std::nullopt);
    WallpaperTransitionPhase phase(double t) const;
    std::optional<double> fadeStart() const;
    std::optional<double> end() const;

    // Half a cosine: 0 at 0, 1 at 1 and beyond.
    static double ease(double x);
    // 1 − (1 − c)² with c clamped to 0…1.
    static double easeOut(double x);

    bool operator==(const WallpaperTransitionClock&) const = default;

private:
    WallpaperTransitionPlan plan_;
    std::optional<double> start_;
};

namespace WallpaperTransitionOrder {
enum class Step { play, plain, release };
struct Pair {
    bool confirmed = false;  // the cover is on the glass
    bool begun = false;      // the overlay had begun an earlier effect
};
Step step(bool confirmed, bool begun);
std::map<std::string, Step> steps(const std::map<std::string, Pair>& screens);
struct AfterSet {
    std::set<std::string> begin, abandon, plain;
    bool operator==(const AfterSet&) const = default;
};
AfterSet afterSet(const std::set<std::string>& playing, const std::vector<std::string>& applied);
}  // namespace WallpaperTransitionOrder

namespace WallpaperTransitionInk {
struct Origin {
    double x = 0.5, y = 0.5;
    bool operator==(const Origin&) const = default;
};
// The centre of the brightest neighbourhood of a row-major grid of lumas, in unit coordinates with
// y from row 0; the middle for a flat or malformed grid.
Origin origin(const std::vector<double>& luma, int width, int height);
}  // namespace WallpaperTransitionInk

}  // namespace tolvin
