#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvin {

// The pages of the settings window, in sidebar order.
enum class SettingsPage { nowPlaying, island, lockScreen, faceUnlock, desktop, lyrics, glow, headphones, general };

inline constexpr std::array<SettingsPage, 9> allSettingsPages = {
    SettingsPage::nowPlaying, SettingsPage::island,  SettingsPage::lockScreen,
    SettingsPage::faceUnlock, SettingsPage::desktop, SettingsPage::lyrics,
    SettingsPage::glow,       SettingsPage::headphones, SettingsPage::general,
};

// The stored id ("now-playing", ...), which is also the page's `id`.
std::string_view rawValue(SettingsPage page);
std::optional<SettingsPage> settingsPageFromRawValue(std::string_view raw);
// The sidebar title ("Now Playing"; the glow page is "Diduv").
const std::string& title(SettingsPage page);
// The symbol image name.
std::string_view symbol(SettingsPage page);
// A forgiving parse of a page id, title or alias ("Lock-Screen", "EQ", "Music & Lyrics"); none when
// nothing fits.
std::optional<SettingsPage> settingsPageNamed(std::string_view name);

}  // namespace tolvin
