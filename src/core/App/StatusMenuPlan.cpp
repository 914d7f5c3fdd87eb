/*
 * Builds the status menu as a list of plain values from a StatusMenuState and sends no command
 * itself. build() starts with the now-playing line, lets addPlayerControls() and addIslandItems()
 * append their sections when the menu extras are on, and ends with the lyrics, settings and quit
 * entries. Optional sections bring their own leading separator, so one that is left out leaves no
 * stray line. What a click should do travels in each item's StatusMenuAction.
 */
#include "core/App/StatusMenuPlan.h"

#include <algorithm>

namespace tolvin::StatusMenuPlan {

namespace {

StatusMenuItem item(std::string title, StatusMenuAction action, std::string key = {},
                    std::uint32_t modifiers = StatusMenuItem::command) {
    StatusMenuItem i;
    i.title = std::move(title);
    i.action = std::move(action);
    i.keyEquivalent = std::move(key);
    i.modifiers = modifiers;
    return i;
}

StatusMenuAction act(StatusMenuAction::Kind kind, std::optional<PlayerCommand> command = std::nullopt) {
    StatusMenuAction a;
    a.kind = kind;
    a.command = command;
    return a;
}

std::string repeatTitle(RepeatMode mode) {
    switch (mode) {
        case RepeatMode::off: return "Off";
        case RepeatMode::all: return "All";
        case RepeatMode::one: return "One Song";
    }
    return "Off";
}

void addPlayerControls(const StatusMenuState& state, std::vector<StatusMenuItem>& out) {
    // Returns before the separator is added, so no empty section appears without a track.
    if (!state.current || !state.current->track) return;
    const auto& current = *state.current;
    using K = StatusMenuAction::Kind;
    out.push_back(StatusMenuItem::separator());
    out.push_back(item(current.isPlaying() ? "Pause" : "Play", act(K::send, PlayerCommand::playPause())));
    out.push_back(item("Next Track", act(K::send, PlayerCommand::nextTrack())));
    out.push_back(item("Previous Track", act(K::send, PlayerCommand::previousTrack())));
    if (!state.playerExtras) return;

    const PlayerCapabilities caps = state.capabilities.value_or(PlayerCapabilities(current.app));
    // Missing extras fall back to a default-constructed state, so the items still appear.
    const PlayerExtras extras = state.extras.value_or(PlayerExtras{});
    if (caps.shuffle) {
        // The command is fixed when the menu is built and holds the opposite of the current state:
        // with shuffle on, the item is checked and asks for off.
        auto shuffle = item("Shuffle", act(K::sendIfExtras, PlayerCommand::setShuffle(!extras.shuffle)));
        shuffle.checked = extras.shuffle;
        out.push_back(std::move(shuffle));
    }
    // With fewer than two modes there is nothing to choose, so the submenu is dropped.
    if (caps.repeatModes.size() >= 2) {
        auto repeat = item("Repeat", act(K::none));
        for (RepeatMode mode : caps.repeatModes) {
            auto entry = item(repeatTitle(mode), act(K::sendIfExtras, PlayerCommand::setRepeat(mode)));
            entry.checked = extras.repeatMode == mode;
            repeat.submenu.push_back(std::move(entry));
        }
        out.push_back(std::move(repeat));
    }
    if (caps.like) {
        // An unknown like state counts as not liked, so the item offers to add and sends
        // setLiked(true).
        const bool liked = extras.liked.value_or(false);
        out.push_back(item(liked ? "Remove from Favourites" : "Add to Favourites",
                           act(K::sendExtra, PlayerCommand::setLiked(!liked))));
    }
}

void addIslandItems(const StatusMenuState& state, std::vector<StatusMenuItem>& out) {
    // Without island pages the whole section goes, even when bigIsland is set.
    if (!state.islandPages) return;
    using K = StatusMenuAction::Kind;
    out.push_back(StatusMenuItem::separator());
    if (state.bigIsland) out.push_back(item("Open Big Island", act(K::openBigIsland)));
    auto openOn = item("Open Island On", act(K::none));
    for (const auto& page : *state.islandPages) {
        StatusMenuAction a = act(K::openIsland);
        // act() leaves the page unset, so it is filled in here to tell the entries apart.
        a.page = page.page;
        auto entry = item(page.title, a);
        entry.symbol = page.symbol;
        openOn.submenu.push_back(std::move(entry));
    }
    out.push_back(std::move(openOn));
}

}  // namespace

std::string nowPlayingTitle(const std::optional<PlaybackSnapshot>& current) {
    if (!current || !current->track) return nothingPlaying;
    return std::string(current->isPlaying() ? "Playing" : "Paused") + ": " + current->track->title + " — " +
           current->track->artist;
}

// With nothing playing and every option off or absent, the result has six entries: the title, a
// separator, settings, about, a separator and quit.
std::vector<StatusMenuItem> build(const StatusMenuState& state) {
    using K = StatusMenuAction::Kind;
    std::vector<StatusMenuItem> out;
    auto title = item(nowPlayingTitle(state.current), act(K::none));
    // The first line only informs, so it cannot be chosen.
    title.enabled = false;
    out.push_back(std::move(title));

    if (state.menuBarExtras) {
        addPlayerControls(state, out);
        addIslandItems(state, out);
    }
    // Tests whether a value is present, not whether it is true: a closed stage holds false and
    // still gets its "Show" item.
    if (state.lyricsStageOpen) {
        out.push_back(StatusMenuItem::separator());
        out.push_back(item(*state.lyricsStageOpen ? "Close Lyrics Stage" : "Show Lyrics Stage", act(K::toggleLyricsStage),
                           "l", StatusMenuItem::control | StatusMenuItem::option | StatusMenuItem::command));
    }
    if (state.canOpenLyricCard) {
        // The card shares the lyrics section, so it adds a separator only when the stage item has
        // not already done so.
        if (!state.lyricsStageOpen) out.push_back(StatusMenuItem::separator());
        out.push_back(item("Make Lyric Card…", act(K::openLyricCard)));
    }
    out.push_back(StatusMenuItem::separator());
    out.push_back(item("Settings…", act(K::openSettings), ","));
    out.push_back(item("About Vantor", act(K::about)));
    if (state.updater) out.push_back(item(updateTitle, act(K::checkForUpdates)));
    out.push_back(StatusMenuItem::separator());
    out.push_back(item("Quit Vantor", act(K::quit), "q"));
    return out;
}

std::vector<std::string> titles(const std::vector<StatusMenuItem>& items) {
    std::vector<std::string> out;
    out.reserve(items.size());
    // Separators have an empty title, so the dash keeps their place visible in the list.
    for (const auto& i : items) out.push_back(i.isSeparator ? "-" : i.title);
    return out;
}

}  // namespace tolvin::StatusMenuPlan
