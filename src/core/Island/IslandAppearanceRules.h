#pragma once
// The decisions behind the island's look settings, free of storage and observation.
#include <optional>
#include <string_view>

#include "core/Island/IslandLook.h"
#include "core/Island/IslandModel.h"
#include "core/Island/Notch.h"

namespace tolvin {

struct IslandAppearanceRules {
    // The older switch the idle wing replaced; read once, then removed.
    static constexpr std::string_view legacyWeatherWingKey = "weather.showInWings";

    struct IdleWingReading {
        IdleWing wing = IdleWing::weather;
        bool migrated = false;  // the wing came from the older switch and must be stored
        friend bool operator==(const IdleWingReading&, const IdleWingReading&) = default;
    };
    // `stored` is the string under the idle-wing key, `legacy` the older switch read as a Bool
    // (absent when missing or of another kind). Only a switch stored as false turned the wing off.
    static IdleWingReading idleWing(const std::optional<std::string_view>& stored, std::optional<bool> legacy);

    // The wing that actually shows.
    static IdleWing shownWing(bool wingsActive, IdleWing chosen, bool hasTemperature, bool hasHeadphones);

    // Without the looks feature the island is drawn classic with the tab shape; the stored
    // choices stay as they are for when the feature returns.
    static IslandSurfaceStyle surfaceStyle(IslandMode::Kind mode, const NotchSpec& notch,
                                           const IslandGeometry& geometry, bool looksActive, IslandLook look,
                                           NotchlessShape shape);
};

}  // namespace tolvin
