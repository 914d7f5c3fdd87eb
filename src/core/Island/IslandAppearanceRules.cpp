/*
 * Decides which idle wing shows and how the island surface is styled, from values passed in and
 * with no state of its own. A stored wing is read first by idleWing, and shownWing then checks
 * that choice against the data available. Surface styling is handed on to
 * IslandSurfaceStyle::resolve.
 */
#include "core/Island/IslandAppearanceRules.h"

namespace tolvin {

IslandAppearanceRules::IdleWingReading IslandAppearanceRules::idleWing(const std::optional<std::string_view>& stored,
                                                                       std::optional<bool> legacy) {
    // A string that names no wing falls through like a missing one, so an unknown text with a
    // legacy value of false gives off, marked as migrated. With neither value present the result
    // is weather, also marked.
    if (stored)
        if (auto wing = idleWingFromRawValue(*stored)) return {*wing, false};
    return {legacy.value_or(true) ? IdleWing::weather : IdleWing::off, true};
}

IdleWing IslandAppearanceRules::shownWing(bool wingsActive, IdleWing chosen, bool hasTemperature,
                                          bool hasHeadphones) {
    if (!wingsActive) return IdleWing::off;
    switch (chosen) {
        case IdleWing::off: return IdleWing::off;
        case IdleWing::weather: return hasTemperature ? IdleWing::weather : IdleWing::off;
        case IdleWing::headphones: return hasHeadphones ? IdleWing::headphones : IdleWing::off;
    }
    return IdleWing::off;
}

IslandSurfaceStyle IslandAppearanceRules::surfaceStyle(IslandMode::Kind mode, const NotchSpec& notch,
                                                       const IslandGeometry& geometry, bool looksActive,
                                                       IslandLook look, NotchlessShape shape) {
    if (!looksActive) return IslandSurfaceStyle::resolve(mode, IslandLook::classic, notch, NotchlessShape::tab, geometry);
    return IslandSurfaceStyle::resolve(mode, look, notch, shape, geometry);
}

}  // namespace tolvin
