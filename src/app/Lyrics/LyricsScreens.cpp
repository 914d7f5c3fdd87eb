/*
 * Pairs the displays with the window server's screens and picks the screen the stage opens on.
 * LyricsDisplayPlanner makes the choice from the DisplayInfo half of each entry, and the id it
 * returns is mapped back to the screen half.
 */
#include "app/Lyrics/LyricsScreens.h"

#include <algorithm>

#include "app/IslandKit/ScreenInfoFromScreen.h"

namespace tolvin::LyricsScreens {

namespace {

std::vector<DisplayInfo> infos(const std::vector<Entry>& entries) {
    std::vector<DisplayInfo> out;
    out.reserve(entries.size());
    for (const auto& e : entries) out.push_back(e.info);
    return out;
}

}  // namespace

std::vector<Entry> paired(const std::vector<DisplayInfo>& displays, const std::vector<platform::Screen>& screens) {
    std::vector<Entry> entries;
    // With three displays and two screens this gives two entries, and the third display cannot be
    // chosen.
    const std::size_t n = std::min(displays.size(), screens.size());
    entries.reserve(n);
    for (std::size_t i = 0; i < n; ++i) entries.push_back({displays[i], screens[i]});
    return entries;
}

std::vector<Entry> connected(const platform::WindowServer& server) {
    // Nothing checks that a pair belongs together, so both lists have to come in the same order.
    return paired(connectedDisplays(server), server.screens());
}

std::vector<Entry> connected() { return connected(platform::WindowServer::shared()); }

LyricsDisplayTargets targets(const std::vector<Entry>& entries, const LyricsDisplayChoice& choice) {
    return LyricsDisplayPlanner::targets(infos(entries), choice, false);
}

std::optional<platform::Screen> stageScreen(const LyricsDisplayChoice& choice, const platform::WindowServer& server) {
    const auto entries = connected(server);
    const auto id = LyricsDisplayPlanner::stageScreen(server.mouseLocation(), infos(entries), targets(entries, choice));
    if (!id) return std::nullopt;
    // The first entry with the id wins, should two entries share one.
    for (const auto& e : entries)
        if (e.info.id == *id) return e.screen;
    return std::nullopt;
}

std::optional<platform::Screen> stageScreen(const LyricsDisplayChoice& choice) {
    return stageScreen(choice, platform::WindowServer::shared());
}

}  // namespace tolvin::LyricsScreens
