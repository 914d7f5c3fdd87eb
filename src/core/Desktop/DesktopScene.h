#pragma once
// The desktop scene's model: the three objects it can show (their titles, symbols, sizes and hit
// shapes), where it sits and how that is stored, the open-desktop test a dropped cover needs,
// the rule that keeps its window on a screen, the springs that move it, its frame rate and its
// colours. Values and pure functions only.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Geometry/Geometry.h"
#include "core/Lock/CoverPalette.h"
#include "core/Lock/PaletteColor.h"

namespace tolvin {

enum class DesktopSceneStyle { turntable, sleeve, aura };

namespace DesktopSceneStyles {
inline constexpr std::array<DesktopSceneStyle, 3> allCases{DesktopSceneStyle::turntable, DesktopSceneStyle::sleeve,
                                                           DesktopSceneStyle::aura};

std::string_view rawValue(DesktopSceneStyle style);
std::optional<DesktopSceneStyle> fromRawValue(std::string_view raw);
std::string_view title(DesktopSceneStyle style);
std::string_view symbol(DesktopSceneStyle style);
Size objectSize(DesktopSceneStyle style);
double margin(DesktopSceneStyle style);
// The object with its margin on every side.
Size windowSize(DesktopSceneStyle style);
// Whether a point of a window of `size` (its own coordinates, y up) falls on the drawn object.
bool hitsObject(DesktopSceneStyle style, Point point, Size size);
// What the object covers in a window of `size` (its own points, y up), as rows of rectangles
// whose union is its body with rounded corners; the sleeve's record, `slide` of the way out (0
// to 1), joins it. Its shadow and glow are left out.
std::vector<Rect> outline(DesktopSceneStyle style, Size size, double slide);
// How far out the sleeve's record reaches, in whole points, for a slide of 0 to 1.
int slideOffset(double slide);

// "desktop.style": a raw value; anything else (or nothing) is the turntable.
inline constexpr const char* styleKey = "desktop.style";
DesktopSceneStyle storedStyle(const std::optional<std::string>& raw);
}  // namespace DesktopSceneStyles

// Where the scene sits: its window's centre as fractions of a screen's visible frame.
struct DesktopPlacement {
    static constexpr const char* key = "desktop.placement";

    DesktopSceneStyle style = DesktopSceneStyle::turntable;
    std::optional<std::string> screen;
    double x = 0.5;
    double y = 0.5;

    DesktopPlacement() = default;
    // The fractions clamped to 0...1 (a NaN becomes 0.5).
    DesktopPlacement(DesktopSceneStyle style, std::optional<std::string> screen, double x, double y);
    // From a centre in a visible frame; a degenerate axis gives 0.5.
    DesktopPlacement(DesktopSceneStyle style, std::optional<std::string> screen, Point center, const Rect& in);
    static DesktopPlacement standard(DesktopSceneStyle style, std::optional<std::string> screen);

    Point center(const Rect& frame) const;
    Rect frame(const Rect& visibleFrame) const;

    // JSON with the keys style, screen (left out when absent), x, y, in that order.
    std::optional<std::string> encoded() const;
    // None for anything unreadable; stored fractions are taken as they are (finite ones only).
    static std::optional<DesktopPlacement> decode(const std::optional<std::string>& data);

    bool operator==(const DesktopPlacement&) const = default;
};

// One on-screen window as the window server lists it (top-left origin, y down).
struct DesktopWindowInfo {
    Rect bounds;
    std::int64_t layer = 0;
    double alpha = 1;
    std::int32_t pid = 0;
    bool operator==(const DesktopWindowInfo&) const = default;
};

namespace DesktopDrop {
// All in window-server coordinates: on some screen's visible frame and under no ordinary window
// of another program (layers 0...19, alpha above 0.01).
bool isOpenDesktop(Point point, const std::vector<DesktopWindowInfo>& windows, const std::vector<Rect>& visibleFrames,
                   std::int32_t ownPID);
// A rectangle of `size` centred on `center`, kept inside `visibleFrame` (centred on an axis where
// it is larger).
Rect frame(Size size, Point center, const Rect& visibleFrame);
}  // namespace DesktopDrop

// A damped spring stepped in fixed sub-steps of at most 1/240 s.
struct DesktopSpring {
    static constexpr double maxStep = 0.1;

    double value = 0;
    double velocity = 0;
    double target = 0;
    double response = 1;
    double dampingRatio = 1;

    DesktopSpring() = default;
    DesktopSpring(double value, double response, double dampingRatio)
        : value(value), target(value), response(response), dampingRatio(dampingRatio) {}

    void step(double dt);
    bool isSettled() const;
    void snap() {
        value = target;
        velocity = 0;
    }
    bool operator==(const DesktopSpring&) const = default;
};

struct DesktopMotion {
    struct Inputs {
        bool isPlaying = false;
        double progress = 0;
        bool reduceMotion = false;
        bool present = true;
        bool operator==(const Inputs&) const = default;
    };

    static constexpr double playingSpeed = 5.0 / 9.0;

    double turn = 0;
    double speed = 0;
    DesktopSpring swing;
    DesktopSpring lift;
    DesktopSpring groove;
    DesktopSpring slide;
    DesktopSpring energy;
    double phase = 0;
    bool flows = true;
    DesktopSpring glow;
    DesktopSpring appear;

    DesktopMotion();
    // Already at rest for these inputs (a scene restored without an entrance).
    static DesktopMotion settledFor(const Inputs& inputs);

    void step(double dt, const Inputs& inputs);
    bool isSettled() const;
    bool springsSettled() const;
    bool isGone() const { return appear.target == 0 && appear.value < 0.01; }

    bool operator==(const DesktopMotion&) const = default;

private:
    void setTargets(const Inputs& inputs);
};

namespace DesktopSceneRate {
inline constexpr int full = 60;
inline constexpr int flow = 30;
int fps(DesktopSceneStyle style, const DesktopMotion& motion, bool coverFading);
}  // namespace DesktopSceneRate

struct DesktopScenePalette {
    PaletteColor body;
    PaletteColor accent;
    std::vector<PaletteColor> aura;

    DesktopScenePalette(PaletteColor body, PaletteColor accent, std::vector<PaletteColor> aura)
        : body(body), accent(accent), aura(std::move(aura)) {}
    explicit DesktopScenePalette(const CoverPalette& palette);
    static const DesktopScenePalette& neutral();

    // Brightened until its largest channel is 0.62, and warmed when grey or dull.
    static PaletteColor lively(const PaletteColor& colour);
    // Lightened, then darkened, in 8 % steps (at most 24 each) into minimum...maximum luminance.
    static PaletteColor clampLuminance(const PaletteColor& colour, double minimum, double maximum);
    // Channel-wise towards `other`; the aura list as long as the longer one, the shorter padded
    // with its accent.
    DesktopScenePalette mixed(const DesktopScenePalette& other, double t) const;

    bool operator==(const DesktopScenePalette&) const = default;
};

}  // namespace tolvin
