#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvin {

// The user's battery-saving choice for animated surfaces.
enum class SaveBattery { automatic, always, never };

namespace SaveBatteryInfo {
// User-defaults key; the stored value is the raw value.
inline constexpr std::string_view key = "energy.saveBattery";
inline constexpr std::array<SaveBattery, 3> allCases{SaveBattery::automatic, SaveBattery::always, SaveBattery::never};

inline std::string_view rawValue(SaveBattery s) {
    switch (s) {
        case SaveBattery::always: return "always";
        case SaveBattery::never: return "never";
        case SaveBattery::automatic: break;
    }
    return "automatic";
}
inline std::optional<SaveBattery> fromRawValue(std::string_view raw) {
    for (auto s : allCases)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}
// What a picker shows.
inline std::string_view title(SaveBattery s) {
    switch (s) {
        case SaveBattery::always: return "Always";
        case SaveBattery::never: return "Never";
        case SaveBattery::automatic: break;
    }
    return "On battery";
}
// A stored value: "always" and "never" are kept; anything else (or nothing) is automatic.
inline SaveBattery stored(const std::optional<std::string>& value) {
    if (value == "always") return SaveBattery::always;
    if (value == "never") return SaveBattery::never;
    return SaveBattery::automatic;
}
}  // namespace SaveBatteryInfo

}  // namespace tolvin
