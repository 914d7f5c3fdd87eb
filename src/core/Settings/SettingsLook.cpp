/*
 * Turns the settings window's look into its stored string and display title, and back.
 * fromRawValue reports an unknown string as none, and fromStored replaces none with album, so a
 * missing or damaged setting still gives a usable look.
 */
#include "core/Settings/SettingsLook.h"

namespace tolvin::SettingsLooks {

std::string_view rawValue(SettingsLook look) {
    switch (look) {
        case SettingsLook::album: return "album";
        case SettingsLook::black: return "black";
        case SettingsLook::white: return "white";
        case SettingsLook::glass: return "glass";
    }
    return "album";
}

std::optional<SettingsLook> fromRawValue(std::string_view raw) {
    // Searches through rawValue, so both directions share one spelling; a look missing from
    // allSettingsLooks could not be read back.
    for (auto l : allSettingsLooks)
        if (rawValue(l) == raw) return l;
    return std::nullopt;
}

SettingsLook fromStored(const std::optional<std::string>& stored) {
    if (!stored) return SettingsLook::album;
    return fromRawValue(*stored).value_or(SettingsLook::album);
}

std::string_view title(SettingsLook look) {
    switch (look) {
        case SettingsLook::album: return "Cover";
        case SettingsLook::black: return "Night";
        case SettingsLook::white: return "Day";
        case SettingsLook::glass: return "Frost";
    }
    return "Cover";
}

bool isLight(SettingsLook look) { return look == SettingsLook::white; }

}  // namespace tolvin::SettingsLooks
