/*
 * Computes the geometry, stored form, motion and colours of a scene in one of three styles, with
 * no drawing and no mutable state outside the objects passed in. The style picks an object size
 * and margin; from these come the window size, the hit test and the outline. A placement holds a
 * centre as fractions of a frame, so it survives a change of screen size, and becomes a window
 * rectangle through DesktopDrop::frame. Motion runs on repeated DesktopMotion::step calls, each
 * setting the spring targets from the inputs before advancing the springs; isSettled and fps read
 * the result. Palettes are derived from a cover's colours and can be blended one into another.
 */
#include "core/Desktop/DesktopScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

namespace tolvin {

namespace {

// NaN is tested first because clamp's comparisons would let it through; infinities end at 0 or 1.
double unitOrHalf(double v) { return std::isnan(v) ? 0.5 : std::clamp(v, 0.0, 1.0); }

// The platform's containment: min edges in, max edges out.
bool inside(double px, double py, double minX, double minY, double w, double h) {
    return px >= minX && px < minX + w && py >= minY && py < minY + h;
}

}  // namespace

// MARK: styles

namespace DesktopSceneStyles {

// These strings are the stored form, in both the style setting and the placement JSON. Renaming
// one makes saved values unreadable: the style falls back to turntable and the placement decodes
// to nothing.
std::string_view rawValue(DesktopSceneStyle style) {
    switch (style) {
    case DesktopSceneStyle::turntable: return "turntable";
    case DesktopSceneStyle::sleeve: return "sleeve";
    case DesktopSceneStyle::aura: return "aura";
    }
    return "turntable";
}

// Inverts rawValue by scanning allCases, so a style left out of that array could be written but
// not read back. The match is exact, including case.
std::optional<DesktopSceneStyle> fromRawValue(std::string_view raw) {
    for (DesktopSceneStyle s : allCases)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

std::string_view title(DesktopSceneStyle style) {
    switch (style) {
    case DesktopSceneStyle::turntable: return "Vinyl";
    case DesktopSceneStyle::sleeve: return "Jacket";
    case DesktopSceneStyle::aura: return "Halo";
    }
    return "Vinyl";
}

std::string_view symbol(DesktopSceneStyle style) {
    switch (style) {
    case DesktopSceneStyle::turntable: return "record.circle";
    case DesktopSceneStyle::sleeve: return "opticaldisc";
    case DesktopSceneStyle::aura: return "sparkles";
    }
    return "record.circle";
}

Size objectSize(DesktopSceneStyle style) {
    switch (style) {
    case DesktopSceneStyle::turntable: return {300, 232};
    case DesktopSceneStyle::sleeve: return {300, 196};
    case DesktopSceneStyle::aura: return {184, 184};
    }
    return {300, 232};
}

double margin(DesktopSceneStyle style) { return style == DesktopSceneStyle::aura ? 76 : 40; }

Size windowSize(DesktopSceneStyle style) {
    const Size o = objectSize(style);
    const double m = margin(style);
    return {o.width + 2 * m, o.height + 2 * m};
}

// The object is taken as centred in the window. For aura the corners are rounded: dx and dy
// measure how far the point lies beyond an inner box of half-width 72, and must fall within a
// circle of radius 20. A point 85 right and 85 up of the centre gives 13 and 13, 338 against 400,
// a hit; 90 and 90 gives 648, a miss.
bool hitsObject(DesktopSceneStyle style, Point p, Size size) {
    const Size o = objectSize(style);
    const double minX = (size.width - o.width) / 2, minY = (size.height - o.height) / 2;
    if (!inside(p.x, p.y, minX, minY, o.width, o.height)) return false;
    if (style != DesktopSceneStyle::aura) return true;
    constexpr double half = 92, radius = 20;
    const double dx = std::max(0.0, std::abs(p.x - size.width / 2) - (half - radius));
    const double dy = std::max(0.0, std::abs(p.y - size.height / 2) - (half - radius));
    return dx * dx + dy * dy <= radius * radius;
}

namespace {

// A box with rounded corners: a row of one point for each row the corners cut, one rectangle between.
void addRoundedBox(std::vector<Rect>& out, const Rect& box, double radius) {
    // At most half the shorter side, so the rows cut from the top and from the bottom don't cross.
    radius = std::clamp(radius, 0.0, std::min(box.width(), box.height()) / 2);
    const int rows = int(std::ceil(radius));
    for (int k = 0; k < rows; ++k) {
        // Each row is measured at its middle. With radius 4 the first row has dy 3.5 and an inset
        // of about 2.06, the last dy 0.5 and about 0.03. A fractional radius can put the last
        // middle past the curve, where dy is negative and the inset is 0.
        const double dy = radius - (k + 0.5);
        const double inset = dy > 0 ? radius - std::sqrt(radius * radius - dy * dy) : 0;
        const double w = box.width() - 2 * inset;
        out.emplace_back(box.minX() + inset, box.minY() + k, w, 1);
        out.emplace_back(box.minX() + inset, box.maxY() - k - 1, w, 1);
    }
    if (box.height() > 2 * rows) out.emplace_back(box.minX(), box.minY() + rows, box.width(), box.height() - 2 * rows);
}

void addDisc(std::vector<Rect>& out, Point centre, double radius) {
    const int rows = int(std::ceil(2 * radius));
    for (int k = 0; k < rows; ++k) {
        const double dy = -radius + k + 0.5;
        // With a fractional radius the last row's middle can lie outside the disc; the max keeps
        // the square root real and the row is then dropped as empty.
        const double half = std::sqrt(std::max(0.0, radius * radius - dy * dy));
        if (half > 0) out.emplace_back(centre.x - half, centre.y - radius + k, 2 * half, 1);
    }
}

}  // namespace

// A full slide is 104 points, so 0.5 gives 52. Any non-finite slide, even positive infinity,
// counts as 0.
int slideOffset(double slide) { return int(std::lround(104 * (std::isfinite(slide) ? std::clamp(slide, 0.0, 1.0) : 0.0))); }

// The numbers here repeat objectSize and the corner radius in hitsObject, so a changed size must
// be changed in all of them, or the outline and the hit test disagree.
std::vector<Rect> outline(DesktopSceneStyle style, Size size, double slide) {
    std::vector<Rect> out;
    const Point centre{size.width / 2, size.height / 2};
    switch (style) {
    case DesktopSceneStyle::turntable:
        addRoundedBox(out, Rect(centre.x - 150, centre.y - 116, 300, 232), 16);
        break;
    case DesktopSceneStyle::sleeve: {
        // The jacket sits at the object's left; the record slides out of it to the right.
        const Point jacket{centre.x - 52, centre.y};
        addRoundedBox(out, Rect(jacket.x - 98, jacket.y - 98, 196, 196), 4);
        // The record's radius is 94 and the jacket's half-width 98, so up to an offset of 4 the
        // record is hidden inside the jacket and adds nothing. Fully out, its right edge is at -52
        // + 104 + 94 = 146 from the centre, within the object's 150.
        if (const int offset = slideOffset(slide); offset > 4) addDisc(out, {jacket.x + offset, jacket.y}, 94);
        break;
    }
    case DesktopSceneStyle::aura:
        addRoundedBox(out, Rect(centre.x - 92, centre.y - 92, 184, 184), 20);
        break;
    }
    return out;
}

DesktopSceneStyle storedStyle(const std::optional<std::string>& raw) {
    if (!raw) return DesktopSceneStyle::turntable;
    return fromRawValue(*raw).value_or(DesktopSceneStyle::turntable);
}

}  // namespace DesktopSceneStyles

// MARK: placement

DesktopPlacement::DesktopPlacement(DesktopSceneStyle style, std::optional<std::string> screen, double x, double y)
    : style(style), screen(std::move(screen)), x(unitOrHalf(x)), y(unitOrHalf(y)) {}

// Delegates to the clamping constructor, so a centre outside the frame is stored as the nearest
// edge. In a frame starting at 100 and 1000 wide, a centre at 900 gives 0.8.
DesktopPlacement::DesktopPlacement(DesktopSceneStyle style, std::optional<std::string> screen, Point center,
                                   const Rect& in)
    : DesktopPlacement(style, std::move(screen), in.width() > 0 ? (center.x - in.minX()) / in.width() : 0.5,
                       in.height() > 0 ? (center.y - in.minY()) / in.height() : 0.5) {}

DesktopPlacement DesktopPlacement::standard(DesktopSceneStyle style, std::optional<std::string> screen) {
    return DesktopPlacement(style, std::move(screen), 0.8, 0.26);
}

Point DesktopPlacement::center(const Rect& frame) const {
    return {frame.minX() + x * frame.width(), frame.minY() + y * frame.height()};
}

// The centre may be shifted so that the window fits, while the stored fractions stay unchanged.
// With x = 1 on a frame from 0 to 1440, the 380-wide turntable window starts at 1060 rather than
// 1250.
Rect DesktopPlacement::frame(const Rect& visibleFrame) const {
    return DesktopDrop::frame(DesktopSceneStyles::windowSize(style), center(visibleFrame), visibleFrame);
}

std::optional<std::string> DesktopPlacement::encoded() const {
    // The fields are public and can be set past the constructors. JSON has no NaN or infinity, and
    // the library would write null, which decode rejects.
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    nlohmann::ordered_json j;
    j["style"] = std::string(DesktopSceneStyles::rawValue(style));
    if (screen) j["screen"] = *screen;
    j["x"] = x;
    j["y"] = y;
    try {
        return j.dump();
    } catch (const nlohmann::json::exception&) {  // a screen name that is not UTF-8
        return std::nullopt;
    }
}

std::optional<DesktopPlacement> DesktopPlacement::decode(const std::optional<std::string>& data) {
    if (!data) return std::nullopt;
    // With exceptions turned off, a syntax error comes back as a discarded value, tested on the
    // next line.
    const nlohmann::json j = nlohmann::json::parse(*data, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto style = j.find("style"), x = j.find("x"), y = j.find("y"), screen = j.find("screen");
    if (style == j.end() || !style->is_string() || x == j.end() || !x->is_number() || y == j.end() ||
        !y->is_number())
        return std::nullopt;
    const auto parsed = DesktopSceneStyles::fromRawValue(style->get_ref<const std::string&>());
    if (!parsed) return std::nullopt;
    // Filled field by field because the constructors would clamp: a stored 1.2 stays 1.2, and
    // frame() later brings the window back onto the screen.
    DesktopPlacement p;
    p.style = *parsed;
    // A null screen counts as absent, but one of another type rejects the whole placement.
    if (screen != j.end() && !screen->is_null()) {
        if (!screen->is_string()) return std::nullopt;
        p.screen = screen->get<std::string>();
    }
    p.x = x->get<double>();
    p.y = y->get<double>();
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    return p;
}

// MARK: drop

namespace DesktopDrop {

bool isOpenDesktop(Point point, const std::vector<DesktopWindowInfo>& windows, const std::vector<Rect>& visibleFrames,
                   std::int32_t ownPID) {
    // With no frames at all this holds too, so the answer is false.
    if (std::none_of(visibleFrames.begin(), visibleFrames.end(), [&](const Rect& f) { return f.contains(point); }))
        return false;
    for (const DesktopWindowInfo& w : windows) {
        // One blocking window is enough, so the list's order doesn't matter. Windows of ownPID are
        // passed over, as are those on negative layers or above 19.
        if (w.pid != ownPID && w.layer >= 0 && w.layer <= 19 && w.alpha > 0.01 && w.bounds.contains(point))
            return false;
    }
    return true;
}

Rect frame(Size size, Point center, const Rect& visibleFrame) {
    Rect r{center.x - size.width / 2, center.y - size.height / 2, size.width, size.height};
    if (visibleFrame.isEmpty()) return r;
    // A window wider than the frame would give clamp a lower bound above its upper one, which is
    // undefined, so it is centred instead: 380 wide in 0 to 300 starts at -40.
    if (size.width > visibleFrame.width()) r.origin.x = visibleFrame.midX() - size.width / 2;
    else r.origin.x = std::clamp(r.origin.x, visibleFrame.minX(), visibleFrame.maxX() - size.width);
    if (size.height > visibleFrame.height()) r.origin.y = visibleFrame.midY() - size.height / 2;
    else r.origin.y = std::clamp(r.origin.y, visibleFrame.minY(), visibleFrame.maxY() - size.height);
    return r;
}

}  // namespace DesktopDrop

// MARK: spring

namespace {
// Both limits must hold at once: a spring rushing through its target is close to it but not at
// rest.
constexpr double settleValue = 0.0005;
constexpr double settleVelocity = 0.002;
}  // namespace

void DesktopSpring::step(double dt) {
    // Written as a negation so that NaN is turned away along with zero and negative times.
    if (!(dt > 0)) return;
    dt = std::min(dt, maxStep);
    // A dt of 0.01 gives 2.4, rounded up to 3 equal sub-steps.
    const int n = std::max(1, int(std::ceil(dt * 240)));
    const double h = dt / n;
    // response is the undamped period in seconds, and a dampingRatio of 1 is critical damping.
    // response is a divisor here, so it must not be 0.
    const double omega = 2 * std::numbers::pi / response;
    const double k = omega * omega;
    const double c = 4 * std::numbers::pi * dampingRatio / response;
    for (int i = 0; i < n; ++i) {
        // Velocity is updated first and the new one moves the value. This semi-implicit order
        // keeps the oscillation stable; moving the value first would feed energy into it.
        velocity += h * (-k * (value - target) - c * velocity);
        value += h * velocity;
    }
    // Landing exactly on the target matters to DesktopMotion::isSettled, which compares energy
    // with exactly 0.
    if (isSettled()) snap();
}

bool DesktopSpring::isSettled() const {
    return std::abs(value - target) < settleValue && std::abs(velocity) < settleVelocity;
}

// MARK: motion

DesktopMotion::DesktopMotion()
    : swing(0, 0.95, 0.86), lift(0, 0.32, 1), groove(0, 1.2, 1), slide(0, 0.85, 0.78), energy(0, 1.4, 1),
      glow(0, 0.5, 1), appear(0, 0.55, 0.68) {}

void DesktopMotion::setTargets(const Inputs& in) {
    const double p = in.isPlaying ? 1 : 0;
    // Raised while swing is more than 0.04 from where it is heading, using its value from the
    // previous step. When play starts at swing 0 the target is 1; once swing passes 0.96 it drops
    // back to 0.
    lift.target = std::abs(swing.value - p) > 0.04 ? 1 : 0;
    swing.target = p;
    groove.target = std::isnan(in.progress) ? 0 : std::clamp(in.progress, 0.0, 1.0);
    slide.target = p;
    energy.target = p;
    glow.target = p;
    appear.target = in.present ? 1 : 0;
}

DesktopMotion DesktopMotion::settledFor(const Inputs& inputs) {
    DesktopMotion m;
    m.setTargets(inputs);
    for (DesktopSpring* s : {&m.swing, &m.lift, &m.groove, &m.slide, &m.energy, &m.glow, &m.appear}) s->snap();
    // The fresh swing was still at 0 when the targets were set, so for a playing scene lift was
    // sent to 1 and snapped there. At rest it belongs at 0.
    m.lift.value = m.lift.velocity = m.lift.target = 0;
    m.speed = inputs.isPlaying && !inputs.reduceMotion ? playingSpeed : 0;
    return m;
}

void DesktopMotion::step(double dt, const Inputs& in) {
    setTargets(in);
    // The springs cap their own time, but speed, turn and phase below use dt directly and need the
    // same limit.
    dt = std::isnan(dt) ? 0 : std::clamp(dt, 0.0, DesktopSpring::maxStep);
    // With reduced motion everything jumps to its target and the spin stops, while turn and phase
    // keep their last values. Lift is zeroed after the snap, since a change of isPlaying in this
    // same call would have raised it.
    if (in.reduceMotion) {
        for (DesktopSpring* s : {&swing, &lift, &groove, &slide, &energy, &glow, &appear}) s->snap();
        speed = 0;
        flows = false;
        lift.value = lift.velocity = lift.target = 0;
        return;
    }
    flows = true;
    for (DesktopSpring* s : {&swing, &lift, &groove, &slide, &energy, &glow, &appear}) s->step(dt);
    const double targetSpeed = in.isPlaying ? playingSpeed : 0;
    const double tau = speed < targetSpeed ? 0.32 : 0.75;
    // An exponential approach whose result doesn't depend on how time is cut into frames. From
    // rest, 0.1 s with tau 0.32 covers about 27 % of the gap, reaching roughly 0.149 turns per
    // second.
    speed += (targetSpeed - speed) * (1 - std::exp(-dt / tau));
    // The approach gets ever closer to 0 without a clean end, and isSettled needs exactly 0.
    if (!in.isPlaying && speed < 0.002) speed = 0;
    turn = std::fmod(turn + dt * speed, 1.0);
    phase += dt * 0.55 * energy.value;
    if (phase > 10000) phase -= 10000;
}

bool DesktopMotion::springsSettled() const {
    return swing.isSettled() && lift.isSettled() && groove.isSettled() && slide.isSettled() && energy.isSettled() &&
           glow.isSettled() && appear.isSettled();
}

// While playing with full motion, speed stays above 0 and the scene doesn't settle. With flows
// off, energy may rest at 1 without counting as movement.
bool DesktopMotion::isSettled() const {
    return speed == 0 && (energy.value == 0 || !flows) && springsSettled();
}

// The lower rate applies when aura has just its slow flow left; a moving spring or a fading cover
// brings back the full rate.
int DesktopSceneRate::fps(DesktopSceneStyle style, const DesktopMotion& motion, bool coverFading) {
    return style == DesktopSceneStyle::aura && !coverFading && motion.springsSettled() ? flow : full;
}

// MARK: palette

namespace {
const PaletteColor bodyTowards{0.30, 0.29, 0.28};
const PaletteColor warm{0.95, 0.72, 0.5};

PaletteColor channels(double r, double g, double b) { return PaletteColor(r, g, b); }
}  // namespace

PaletteColor DesktopScenePalette::clampLuminance(const PaletteColor& colour, double minimum, double maximum) {
    PaletteColor c = colour;
    // Each step closes 8 % of the gap to white, so 24 steps leave about 13.5 % of it. The cap ends
    // the loop even for a minimum that can't be reached.
    for (int i = 0; i < 24 && c.luminance() < minimum; ++i)
        c = channels(c.r + (1 - c.r) * 0.08, c.g + (1 - c.g) * 0.08, c.b + (1 - c.b) * 0.08);
    for (int i = 0; i < 24 && c.luminance() > maximum; ++i) c = channels(c.r * 0.92, c.g * 0.92, c.b * 0.92);
    return c;
}

PaletteColor DesktopScenePalette::lively(const PaletteColor& colour) {
    PaletteColor c = colour;
    double top = std::max({c.r, c.g, c.b});
    // Scaling all channels alike keeps the hue: (0.31, 0.155, 0.155) doubles to (0.62, 0.31,
    // 0.31). Black is left out, as it would divide by zero.
    if (top > 0 && top < 0.62) {
        const double k = 0.62 / top;
        c = channels(c.r * k, c.g * k, c.b * k);
    }
    top = std::max({c.r, c.g, c.b});
    const double low = std::min({c.r, c.g, c.b});
    // The ratio is the colour's saturation; testing top == 0 first keeps black from dividing by
    // zero and sends it to the warm mix.
    if (top == 0 || (top - low) / top < 0.28) return c.mixed(warm, 0.35);
    return c;
}

DesktopScenePalette::DesktopScenePalette(const CoverPalette& p)
    : body(clampLuminance(p.base.mixed(bodyTowards, 0.45), 0.035, 0.30)), accent(lively(p.accent)),
      aura{lively(p.accent), lively(p.secondary), lively(p.base.mixed(p.accent, 0.35))} {}

// Built on the first call and kept until the program ends, so the reference can be held.
const DesktopScenePalette& DesktopScenePalette::neutral() {
    static const DesktopScenePalette n{
        {0.22, 0.22, 0.24}, {0.98, 0.62, 0.32}, {{0.98, 0.58, 0.36}, {0.55, 0.42, 0.95}, {0.32, 0.72, 0.92}}};
    return n;
}

DesktopScenePalette DesktopScenePalette::mixed(const DesktopScenePalette& other, double t) const {
    t = std::isnan(t) ? 0 : std::clamp(t, 0.0, 1.0);
    const std::size_t n = std::max(aura.size(), other.aura.size());
    std::vector<PaletteColor> blended;
    blended.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Colours are paired by position. Blending three aura colours with a list of one mixes the
        // second and third towards the other palette's accent.
        const PaletteColor& a = i < aura.size() ? aura[i] : accent;
        const PaletteColor& b = i < other.aura.size() ? other.aura[i] : other.accent;
        blended.push_back(a.mixed(b, t));
    }
    return {body.mixed(other.body, t), accent.mixed(other.accent, t), std::move(blended)};
}

}  // namespace tolvin
