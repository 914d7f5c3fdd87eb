#pragma once
// The small palette every lyrics surface paints its words with, resolved from the cover's
// palette, the backdrop and the user's colours; the glass rules; and the fade between two
// palettes when the song changes.
#include <limits>
#include <optional>
#include <string>

#include "core/App/InitialValues.h"
#include "core/Lock/CoverPalette.h"
#include "core/Lock/FlowGradient.h"
#include "core/Lock/PaletteColor.h"
#include "core/Lyrics/LyricsLook.h"

namespace tolvin {

struct LyricsColours {
    PaletteColor text;
    PaletteColor line;
    PaletteColor accent;
    PaletteColor star;
    PaletteColor secondary;
    PaletteColor tone;
    double scrim = 0;  // how far a cover backdrop is darkened, 0...0.78
    bool glows = true;

    static const PaletteColor warmText;
    static const PaletteColor warmLine;
    static const PaletteColor warmAccent;
    static const PaletteColor warmStar;
    static constexpr double minimumTextContrast = 4.5;
    static constexpr double minimumAccentContrast = 3.0;

    // `fromCover` is the look's coverColours; no palette stands for the neutral one.
    LyricsColours(const std::optional<CoverPalette>& palette, LyricsBackdrop backdrop, bool fromCover);

    static double scrimFor(const CoverPalette& palette, LyricsBackdrop backdrop);
    static PaletteColor toneFor(const CoverPalette& palette, LyricsBackdrop backdrop, double scrim);

    // The palette with the user's own colours, each pushed to its contrast floor.
    LyricsColours applying(const LyricsColourChoice& choice) const;
    // The plate behind the words: readable under the words, distinct from the accent.
    PaletteColor plate() const;
    // Every colour mixed x (clamped to 0...1) toward b; glows switches at one half.
    LyricsColours mixed(const LyricsColours& b, double x) const;

    // The colour's hue at HSV value v with its saturation held in 0.5...0.92; none for a
    // colour too dark or too grey to carry a hue.
    static std::optional<PaletteColor> vivid(const PaletteColor& colour, double value);
    // c walked toward target in twentieths until it reaches `minimum` contrast against
    // background (at most twenty steps; the target itself when none does).
    static PaletteColor reaching(const PaletteColor& c, const PaletteColor& towards, const PaletteColor& against,
                                 double minimum);

    bool operator==(const LyricsColours&) const = default;

private:
    LyricsColours() = default;
};

namespace LyricsGlass {

enum class Behind { glass, flowing, blurred, stage };

inline constexpr double coverScrimRangeLower = 0.45;
inline constexpr double coverScrimRangeUpper = 0.85;

// The glass look always stands on the cover.
LyricsBackdrop backdrop(LyricsBackdrop chosen, bool glass);
// `stage` is the lock screen's background choice, none elsewhere.
Behind behindWords(std::optional<LockBackground> stage, bool glass, bool flowing);
double coverScrim(double s);
double scrim(double s, bool glass);
double wordShade(double scrim);
double ripple(bool motion);

// The strength of the light pools behind the words: rising while words are in view, held a
// little after they leave, then falling.
struct PoolFade {
    static constexpr double rise = 0.4;
    static constexpr double hold = 1.2;
    static constexpr double fall = 0.8;

    double strength = InitialValues::LyricsGlassPoolFade::strength;
    double away = InitialValues::LyricsGlassPoolFade::away;  // seconds since words were last in view

    double step(bool wordsInView, double dt, bool motion);
    void reset() { *this = PoolFade{}; }
    bool operator==(const PoolFade&) const = default;
};

}  // namespace LyricsGlass

// What a lyrics scene draws while the current song's words are prepared.
enum class LyricsSceneContent { words, hold, backdrop };

namespace lyrics_scene_content {
// `song` is the playing song's key, `prepared` the key of the prepared words, `sameFace`
// whether they were made for the current typeface and size.
LyricsSceneContent decide(const std::optional<std::string>& song, const std::optional<std::string>& prepared,
                          bool sameFace);
}  // namespace lyrics_scene_content

// Cross-fades the palette shown so far to a new one over 0.6 s of the caller's clock.
struct TintFade {
    static constexpr double duration = 0.6;

    std::optional<LyricsColours> from;
    std::optional<double> startedAt;

    // With nothing shown yet there is nothing to fade from: none leaves the fade idle.
    void start(const std::optional<LyricsColours>& from, double now);
    double progress(double now) const;
    bool isRunning(double now) const { return progress(now) < 1; }
    // The frozen start palette blended toward whatever target is given now; the fade clears
    // itself once it is done.
    LyricsColours colours(const LyricsColours& towards, double now);

    bool operator==(const TintFade&) const = default;
};

}  // namespace tolvin
