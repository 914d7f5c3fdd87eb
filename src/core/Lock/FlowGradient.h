#pragma once
// The flowing gradient: sixteen OKLab control colours from a cover's samples on a 4 x 4
// lattice that bends, drifts and breathes; the picture at any point, whole pictures as
// bytes, the uniform record the live passes draw from, and the crossfade between covers.
// Pure functions on plain values.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Lock/BeatDiduv.h"
#include "core/Lock/LockFlowStep.h"
#include "core/Lock/PaletteColor.h"

namespace tolvin {

// The user's lock-screen background.
enum class LockBackground { sharp, blurred, aura, living };

std::string_view rawValue(LockBackground background);
std::optional<LockBackground> lockBackgroundFromRawValue(std::string_view raw);

namespace LockBackgrounds {
inline constexpr std::array<LockBackground, 4> allCases{LockBackground::sharp, LockBackground::blurred,
                                                        LockBackground::aura, LockBackground::living};
inline constexpr std::array<LockBackground, 4> settingsOrder{LockBackground::living, LockBackground::blurred,
                                                              LockBackground::sharp, LockBackground::aura};
// Absent or unknown stored values give living.
LockBackground stored(const std::optional<std::string>& raw);
// living is shown as blurred while the flowing switch is off.
LockBackground shown(LockBackground background, bool flowing);
bool moves(LockBackground background);
std::string_view title(LockBackground background);
}  // namespace LockBackgrounds

namespace FlowGradient {

inline constexpr int side = 4;
inline constexpr int controlCount = 16;
inline constexpr int colourRangeLower = 4, colourRangeUpper = 9;
inline constexpr double lightnessLower = 0.24, lightnessUpper = 0.58;
inline constexpr double maxChroma = 0.2;

inline constexpr double zoom = 0.86;
inline constexpr double warpAmount = 0.2;
inline constexpr double frequency = 1.2;
inline constexpr double tension = 0.7;
inline constexpr double reach = 0.12;
inline constexpr double middleShade = 0.22;
inline constexpr double brightness = 1;
inline constexpr double kickZoom = 0.035;
inline constexpr double kickLift = 0.06;
inline constexpr double energyWarp = 0.05;
inline constexpr double stillTime = 41;
inline constexpr int warpLayers = 12;
inline constexpr int lattice = 256;
inline constexpr int rows = 33;
inline constexpr double scrimShare = 0.45;

// An OKLab colour.
struct Lab {
    double L = 0, a = 0, b = 0;

    Lab() = default;
    Lab(double L_, double a_, double b_) : L(L_), a(a_), b(b_) {}
    explicit Lab(const PaletteColor& colour);

    double chroma() const;
    // Linear-light sRGB (r, g, b), unclamped.
    std::array<double, 3> linear() const;
    bool inGamut() const;
    PaletteColor colour() const;
    static double distance(const Lab& x, const Lab& y);
    Lab mixed(const Lab& other, double t) const { return {L + (other.L - L) * t, a + (other.a - a) * t, b + (other.b - b) * t}; }

    bool operator==(const Lab&) const = default;
};

struct Cluster {
    Lab centre;
    double weight = 0;
    bool operator==(const Cluster&) const = default;
};

Lab graded(const Lab& colour);
Lab neighbour(const Lab& colour, int step);
// Points must not be empty.
std::vector<Cluster> cluster(const std::vector<Lab>& points, int k);
// 4 to 9 colours, the most frequent first.
std::vector<Lab> palette(const std::vector<PaletteColor>& samples);
// 16 colours in lattice order; an empty palette gives the fallback grey everywhere.
std::vector<Lab> controls(const std::vector<Lab>& palette, const std::vector<PaletteColor>& samples);
std::vector<Lab> controls(const std::vector<PaletteColor>& samples);

// ---- motion and picture ------------------------------------------------------------------

struct Vec2 {
    double x = 0, y = 0;
    bool operator==(const Vec2&) const = default;
};

struct Frame {
    std::array<Vec2, 16> points{};  // offsets of the lattice points from rest, lattice units
    std::array<Vec2, 12> drift{};   // noise layer positions, each component in 0...256
    double zoom = FlowGradient::zoom;
    double warp = FlowGradient::warpAmount;
    double brightness = FlowGradient::brightness;
    bool flowing = true;

    // The frame modulated by the beat at media time `now`.
    Frame breathing(const BeatDiduv& pulse, double now) const;
    bool operator==(const Frame&) const = default;
};

Frame frame(double time, bool reduceMotion);
Vec2 point(int index, double t);
Vec2 drift(int layer, double t);
double noise(double x, double y);
Vec2 warp(Vec2 p, double aspect, const Frame& frame);
std::array<double, 4> weights(double t);
Vec2 meshPoint(Vec2 p, double aspect, const Frame& frame);
// The picture at p (unit square, y down). Colours are read cyclically (16 expected).
PaletteColor colour(Vec2 p, double aspect, std::span<const Lab> colours, const Frame& frame);
// width * height * 4 bytes: red, green, blue, 255; rows from the top. Sizes below 1 give no bytes.
std::vector<std::uint8_t> image(std::span<const Lab> colours, int width, int height, const Frame& frame);

// The record the flowing-colour shaders read: 33 rows of four floats.
struct alignas(16) UniformRow {
    float v[4] = {0, 0, 0, 0};
    bool operator==(const UniformRow&) const = default;
};
struct Uniforms {
    std::array<UniformRow, rows> row{};
    bool operator==(const Uniforms&) const = default;
};
static_assert(sizeof(UniformRow) == 16);
static_assert(sizeof(Uniforms) == 528);
static_assert(alignof(Uniforms) == 16);

Uniforms uniforms(const Frame& frame, std::span<const Lab> colours, double viewportWidth, double viewportHeight);
const Uniforms& off();

// The 1.5 s crossfade from one cover's colours to the next (media time).
struct Fade {
    static constexpr double duration = 1.5;
    std::vector<Lab> from;
    std::vector<Lab> to;
    double start;

    explicit Fade(std::vector<Lab> colours);
    double progress(double now) const;
    bool isRunning(double now) const;
    std::vector<Lab> colours(double now) const;
    void change(const std::vector<Lab>& next, double now);
    bool operator==(const Fade&) const = default;
};

}  // namespace FlowGradient
}  // namespace tolvin
