#pragma once
// The left column of the settings window: the mark and name, the search field, and the list of
// pages (while the query is empty) or of search results. Everything it shows is the navigator's;
// it only keeps each row's hover flag.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/SettingsKit/SettingsKit.h"
#include "core/Settings/SettingsPage.h"

namespace tolvin {

class SettingsNavigator;

// What the settings pages tell the sidebar about each page, and its two extra rows.
struct SidebarHooks {
    std::function<std::optional<std::string>(SettingsPage)> status = [](SettingsPage) { return std::optional<std::string>(); };
    std::function<std::optional<std::string>(SettingsPage)> badge = [](SettingsPage) { return std::optional<std::string>(); };
    std::function<bool(SettingsPage)> alert = [](SettingsPage) { return false; };
    // Present: the "Scenes" row shows and runs it.
    std::function<void(const std::shared_ptr<SettingsNavigator>&)> openWallpapers;
    std::function<std::optional<std::string>()> wallpapersStatus = [] { return std::optional<std::string>(); };
    // Present: the "Listening Log" row shows and runs it.
    std::function<void(const std::shared_ptr<SettingsNavigator>&)> openDiary;
    std::function<std::optional<std::string>()> diaryStatus = [] { return std::optional<std::string>(); };
};

struct SidebarRow {
    std::string title;
    std::string symbol;
    std::function<std::optional<std::string>()> status = [] { return std::optional<std::string>(); };
    std::optional<std::string> badge;
    std::function<bool()> alert = [] { return false; };
    std::function<bool()> selected = [] { return false; };
    bool opensWindow = false;
    std::function<void()> action;
    std::string identifier;  // accessibility identifier
};

inline constexpr double settingsSidebarWidth = 192;
inline constexpr const char* settingsSearchIdentifier = "settings.search";

View SettingsSidebar(std::shared_ptr<SettingsNavigator> navigator, SidebarHooks hooks);
View SidebarRowView(const SidebarRow& row);
// The search field over the navigator's query: every keystroke sets the query; Return jumps to
// the selection, Escape clears a query (with none it goes on to the window). Down and Up move the
// selection through the window's key monitor (the field keeps arrows for its caret otherwise).
View SettingsSearchField(std::shared_ptr<SettingsNavigator> navigator);
// The sidebar's arrow keys: the page above or below, only with no query and no setup step.
void sidebarMove(SettingsNavigator& navigator, bool down);

}  // namespace tolvin
