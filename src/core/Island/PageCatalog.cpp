/*
 * Holds the fixed table of island pages and finds its rows by page value or by a loosely written
 * name. Both lookups scan the table from the top and take the first match, and the name lookup
 * squeezes both sides the same way before comparing.
 */
#include "core/Island/PageCatalog.h"

namespace tolvin {

namespace {

std::string squeezedLower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Works on bytes: only the ASCII space is dropped and only A to Z are lowered, so "Now
    // Playing" becomes "nowplaying" while tabs and multi-byte characters pass unchanged.
    for (char c : text) {
        if (c == ' ') continue;
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

}  // namespace

namespace PageCatalog {

const std::vector<PageDescriptor>& all() {
    static const std::vector<PageDescriptor> pages = {
        {IslandPage::nowPlaying, "Now Playing", "music.note", false, false},
        {IslandPage::lyrics, "Lyrics", "quote.bubble", true, false},
        {IslandPage::shelf, "Shelf", "tray", true, true},
        {IslandPage::calendar, "Calendar", "calendar", true, false},
        {IslandPage::weather, "Weather", "cloud.sun", true, false},
        {IslandPage::tools, "Tools", "wrench.and.screwdriver", true, true},
        {IslandPage::timer, "Timer", "timer", true, true},
    };
    return pages;
}

PageDescriptor descriptor(IslandPage page) {
    for (const auto& d : all())
        if (d.page() == page) return d;
    // The fallback row may hide but starts visible.
    return PageDescriptor(page, std::string(rawValue(page)), "square", true, false);
}

std::optional<IslandPage> page(std::string_view named) {
    const std::string wanted = squeezedLower(named);
    for (const auto& d : all())
        if (squeezedLower(rawValue(d.page())) == wanted || squeezedLower(d.title()) == wanted) return d.page();
    return std::nullopt;
}

}  // namespace PageCatalog

}  // namespace tolvin
