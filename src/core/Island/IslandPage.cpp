/*
 * Maps island pages to their stored names and back, and holds the catalogue of titles and symbols.
 * Names are matched exactly, and an unknown one gives no page.
 */
#include "core/Island/IslandPage.h"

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
    // This list is separate from the catalogue below, so a new page must be added to both as well
    // as to rawValue; if it is missing here, its stored name is not recognised.
    for (auto page : {IslandPage::nowPlaying, IslandPage::lyrics, IslandPage::shelf, IslandPage::calendar,
                      IslandPage::weather, IslandPage::timer, IslandPage::tools})
        if (rawValue(page) == name) return page;
    return std::nullopt;
}

namespace PageCatalog {

const std::vector<PageDescriptor>& all() {
    // Built once on the first call and kept until the program ends, so the references that
    // descriptor returns into it stay valid.
    static const std::vector<PageDescriptor> pages = {
        {IslandPage::nowPlaying, "Now Playing", "music.note"},
        {IslandPage::lyrics, "Lyrics", "quote.bubble"},
        {IslandPage::shelf, "Shelf", "tray"},
        {IslandPage::calendar, "Calendar", "calendar"},
        {IslandPage::weather, "Weather", "cloud.sun"},
        {IslandPage::timer, "Timer", "timer"},
        {IslandPage::tools, "Tools", "wrench.and.screwdriver"},
    };
    return pages;
}

const PageDescriptor& descriptor(IslandPage page) {
    for (const auto& d : all())
        if (d.page == page) return d;
    return all().front();  // every case is in the catalogue
}

}  // namespace PageCatalog

}  // namespace tolvin
