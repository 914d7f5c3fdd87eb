#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace tolvin {

// The island's pages; their stored names are the case names.
enum class IslandPage { nowPlaying, lyrics, shelf, calendar, weather, timer, tools };

inline constexpr std::array<IslandPage, 7> allIslandPages = {
    IslandPage::nowPlaying, IslandPage::lyrics, IslandPage::shelf, IslandPage::calendar,
    IslandPage::weather,    IslandPage::timer,  IslandPage::tools};

std::string_view rawValue(IslandPage page);
// Exact, case-sensitive case name; anything else is no page.
std::optional<IslandPage> islandPageFromRawValue(std::string_view name);

// Which way the island last paged.
enum class PageDirection { forward, backward };

inline std::string_view rawValue(PageDirection direction) {
    return direction == PageDirection::forward ? "forward" : "backward";
}
inline std::optional<PageDirection> pageDirectionFromRawValue(std::string_view raw) {
    if (raw == "forward") return PageDirection::forward;
    if (raw == "backward") return PageDirection::backward;
    return std::nullopt;
}

}  // namespace tolvin
