/*
 * Turns island pages into their stored names and back. The way back walks allIslandPages and
 * compares with rawValue(), so a new page needs both a case here and an entry in that array.
 */
#include "core/App/IslandPage.h"

namespace tolvin {

std::string_view rawValue(IslandPage page) {
    switch (page) {
        case IslandPage::nowPlaying: return "nowPlaying";
        case IslandPage::lyrics: return "lyrics";
        case IslandPage::shelf: return "shelf";
        case IslandPage::calendar: return "calendar";
        case IslandPage::weather: return "weather";
        case IslandPage::timer: return "timer";
        case IslandPage::tools: return "tools";
    }
    return "nowPlaying";
}

std::optional<IslandPage> islandPageFromRawValue(std::string_view name) {
    for (auto page : allIslandPages)
        if (rawValue(page) == name) return page;
    return std::nullopt;
}

}  // namespace tolvin
