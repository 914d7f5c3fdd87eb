#pragma once
// The settings window's own look: the playing song's colours, black, white or frosted glass.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvin {

enum class SettingsLook { album, black, white, glass };

inline constexpr std::array<SettingsLook, 4> allSettingsLooks = {SettingsLook::album, SettingsLook::black, SettingsLook::white,
                                                                  SettingsLook::glass};

namespace SettingsLooks {
inline constexpr const char* defaultsKey = "settings.look";
std::string_view rawValue(SettingsLook look);
std::optional<SettingsLook> fromRawValue(std::string_view raw);
// A stored value: its look when it is one of the raw values, else `album`.
SettingsLook fromStored(const std::optional<std::string>& stored);
std::string_view title(SettingsLook look);
// The window draws light only for `white`.
bool isLight(SettingsLook look);
}  // namespace SettingsLooks

}  // namespace tolvin
