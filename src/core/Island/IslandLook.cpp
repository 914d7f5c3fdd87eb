/*
 * Turns the look, shape and wing settings into text and back, and works out how the island body is
 * drawn. Stored names are matched exactly, while the lookups for typed names first normalise the
 * text. IslandSurfaceStyle::resolve picks an attached or detached outline with its shadow, and
 * bodySize and hotRect then read that outline to adjust sizes. The level and spin functions at the
 * end keep no state; the caller passes the old angle in and keeps the new one.
 */
#include "core/Island/IslandLook.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tolvin {

namespace {

// Only ASCII capitals are changed, so the result does not depend on the locale and the bytes of
// multi-byte UTF-8 characters pass through untouched.
std::string lowered(std::string_view text, bool dropSpacesAndHyphens) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (dropSpacesAndHyphens && (c == ' ' || c == '-')) continue;
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

std::string_view trimmed(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Half away from zero, on a value already known to lie within 0 … `most`.
int roundedWithin(double value, int least, int most) {
    // Callers bound the value before this call, because casting a NaN or an out-of-range double to
    // int is undefined. The clamp comes after rounding, so it can also lift a rounded 0 to
    // `least`.
    return std::clamp(static_cast<int>(std::round(value)), least, most);
}

}  // namespace

std::string_view rawValue(IslandLook look) {
    switch (look) {
        case IslandLook::classic: return "classic";
        case IslandLook::floating: return "floating";
        case IslandLook::liquid: return "liquid";
        case IslandLook::frosted: return "frosted";
    }
    return "classic";
}

std::optional<IslandLook> islandLookFromRawValue(std::string_view raw) {
    // Searching through rawValue keeps both directions on one set of names. A look left out of
    // allIslandLooks would be written but never read back.
    for (auto look : allIslandLooks)
        if (rawValue(look) == raw) return look;
    return std::nullopt;
}

std::string_view title(IslandLook look) {
    switch (look) {
        case IslandLook::classic: return "Classic";
        case IslandLook::floating: return "Floating";
        case IslandLook::liquid: return "Liquid Glass";
        case IslandLook::frosted: return "Frosted";
    }
    return "Classic";
}

std::string_view summary(IslandLook look) {
    switch (look) {
        case IslandLook::classic: return "Solid black, grown out of the notch.";
        case IslandLook::floating: return "Solid black, hanging just below the top with a soft shadow.";
        case IslandLook::liquid: return "Clear glass that bends what is behind it.";
        case IslandLook::frosted: return "Milky glass: your wallpaper, softly blurred.";
    }
    return "";
}

bool isGlass(IslandLook look) { return look == IslandLook::liquid || look == IslandLook::frosted; }

std::optional<IslandLook> islandLookNamed(std::string_view name) {
    // "Liquid Glass" and "liquid-glass" both become "liquidglass", which is no stored name and so
    // needs the alias below.
    const std::string key = lowered(name, true);
    if (key == "liquidglass" || key == "glass") return IslandLook::liquid;
    return islandLookFromRawValue(key);
}

std::string_view rawValue(NotchlessShape shape) { return shape == NotchlessShape::tab ? "tab" : "pill"; }
std::optional<NotchlessShape> notchlessShapeFromRawValue(std::string_view raw) {
    if (raw == "pill") return NotchlessShape::pill;
    if (raw == "tab") return NotchlessShape::tab;
    return std::nullopt;
}
std::string_view title(NotchlessShape shape) {
    return shape == NotchlessShape::tab ? "Tab from the top edge" : "Pill under the top edge";
}

std::string_view rawValue(IdleWing wing) {
    switch (wing) {
        case IdleWing::off: return "off";
        case IdleWing::headphones: return "headphones";
        case IdleWing::weather: return "weather";
    }
    return "off";
}
std::optional<IdleWing> idleWingFromRawValue(std::string_view raw) {
    for (auto wing : allIdleWings)
        if (rawValue(wing) == raw) return wing;
    return std::nullopt;
}
std::string_view title(IdleWing wing) {
    switch (wing) {
        case IdleWing::off: return "Nothing";
        case IdleWing::headphones: return "Headphones and battery";
        case IdleWing::weather: return "Temperature";
    }
    return "Nothing";
}

std::optional<IslandSize> islandSizeNamed(std::string_view name) {
    // Only the ends are trimmed here: " Big " is found, but "b ig" is not.
    return islandSizeFromRawValue(lowered(trimmed(name), false));
}

std::optional<IslandPlayerCover> islandPlayerCoverNamed(std::string_view name) {
    const std::string key = lowered(trimmed(name), false);
    if (key == "cover" || key == "art" || key == "artwork") return IslandPlayerCover::cover;
    if (key == "vinyl" || key == "record" || key == "disc") return IslandPlayerCover::vinyl;
    return std::nullopt;
}

IslandSurfaceStyle IslandSurfaceStyle::resolve(IslandMode::Kind mode, IslandLook look, const NotchSpec& notch,
                                               NotchlessShape notchless, const IslandGeometry& geometry) {
    const bool open = IslandMode::isOpenKind(mode);
    const bool floating = look == IslandLook::floating;
    const double baseShadow = open ? 0.5 : (floating ? 0.35 : 0);

    // With the pill shape on a drawn notch, every mode but closed is detached, whatever the look.
    // A body 32 high gets radius 16, and the cap of 22 applies from height 44 up. The shadow is at
    // least 0.3, so a classic peek has 0.3, a floating one 0.35 and an open island 0.5.
    if (!notch.isPhysical && notchless == NotchlessShape::pill && mode != IslandMode::Kind::closed) {
        const double radius = open ? geometry.bottomRadius : std::min(geometry.size.height / 2, 22.0);
        return {Outline::detached(floatGap, radius), look, std::max(baseShadow, 0.3)};
    }
    // Floating detaches only when open. Under a real notch 32 high the gap is 32 + 6 = 38, the
    // value maxGap gives; otherwise the body stays attached and differs from the other looks by
    // its shadow.
    if (floating) {
        if (open) {
            // The open island hangs just below a real notch, or just below the top edge.
            const double gap = notch.isPhysical ? notch.size.height + floatGap : floatGap;
            return {Outline::detached(gap, geometry.bottomRadius), look, 0.5};
        }
        return {Outline::attached(), look, 0.35};
    }
    return {Outline::attached(), look, baseShadow};
}

Size IslandSurfaceStyle::bodySize(const IslandGeometry& geometry) const {
    if (outline.kind == Outline::Kind::attached) return geometry.size;
    // The geometry's full width includes a flare of topRadius on both sides, so an open island
    // with radius 14 loses 28.
    return {geometry.size.width - 2 * geometry.topRadius, geometry.size.height};
}

Rect IslandSurfaceStyle::hotRect(const Rect& rect) const {
    const double g = gap();
    if (!(g > 0)) return rect;
    // The y axis points up, so lowering the origin by the gap while adding it to the height keeps
    // the top edge in place. With a gap of 6, y 900 and height 100 become 894 and 106, and the top
    // stays at 1000.
    return {rect.origin.x, rect.origin.y - g, rect.size.width, rect.size.height + g};
}

int LevelSteps::lit(double level) {
    // Written as a negated comparison so that NaN also returns here, before the cast to int. A
    // level of 0.01 gives 0.16, which rounds to 0 and is raised to one segment.
    if (!(level > 0)) return 0;
    return roundedWithin(std::min(level, 1.0) * count, 1, count);
}

int LevelSteps::percent(double level) {
    if (!(level > 0)) return 0;
    // The lower bound is 0 here, so a level of 0.004 reads 0 percent although lit still gives one
    // segment.
    return roundedWithin(std::min(level, 1.0) * 100, 0, 100);
}

double RecordSpin::advanced(double angle, double dt) {
    // An infinite or NaN angle would make fmod return NaN, and every later angle built on it would
    // be NaN too.
    if (!std::isfinite(angle)) angle = 0;
    // A dt of 0.5 is cut to 0.1, so the record moves 20 degrees: from 350 it reaches 370 and wraps
    // to 10. A negative or NaN dt leaves it where it is.
    const double step = !(dt > 0) ? 0 : std::min(dt, maxStep);
    double wrapped = std::fmod(angle + degreesPerSecond * step, 360.0);
    // The result of fmod keeps the sign of its input, so an angle of -30 with no step comes out as
    // 330.
    if (wrapped < 0) wrapped += 360;
    return wrapped;
}

}  // namespace tolvin
