/*
 * Converts a choice of player to a text name and back. The way back searches allPlayerPreferences,
 * so a new case must be added to that array as well as to the switch in rawValue().
 */
#pragma once
#include <optional>
#include <string_view>

namespace tolvin {

// Which player the now-playing service reads first.
enum class PlayerPreference { automatic, spotify, music };

inline constexpr PlayerPreference allPlayerPreferences[] = {PlayerPreference::automatic, PlayerPreference::spotify,
                                                            PlayerPreference::music};

inline std::string_view rawValue(PlayerPreference preference) {
    switch (preference) {
        case PlayerPreference::automatic: return "automatic";
        case PlayerPreference::spotify: return "spotify";
        case PlayerPreference::music: return "music";
    }
    return "automatic";
}

inline std::optional<PlayerPreference> playerPreferenceFromRawValue(std::string_view raw) {
    for (auto preference : allPlayerPreferences)
        if (rawValue(preference) == raw) return preference;
    // Unknown text gives no value rather than automatic, leaving the fallback to the caller.
    return std::nullopt;
}

}  // namespace tolvin
