#pragma once
// The status item's menu as a value: built afresh from the current state every time the menu is
// about to open (what plays, the player's extras, the feature switches, the island's pages, the
// lyrics stage and the lyric card), so its titles and checks are always current.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/App/IslandPage.h"
#include "core/Media/PlaybackModel.h"
#include "core/Media/PlayerScripts.h"

namespace tolvin {

struct StatusMenuAction {
    enum class Kind {
        none,
        send,            // a transport command through the now-playing service
        sendIfExtras,    // shuffle or repeat: sent only while the player-extras feature is still on
        sendExtra,       // a like, through the island when there is one (it may queue a like peek)
        openBigIsland,
        openIsland,      // on `page`
        toggleLyricsStage,
        openLyricCard,
        openSettings,
        about,
        checkForUpdates,
        quit,
    };
    Kind kind = Kind::none;
    std::optional<PlayerCommand> command;
    std::optional<IslandPage> page;

    bool operator==(const StatusMenuAction&) const = default;
};

struct StatusMenuItem {
    // Key-equivalent modifiers.
    static constexpr std::uint32_t command = 1;
    static constexpr std::uint32_t option = 2;
    static constexpr std::uint32_t control = 4;

    bool isSeparator = false;
    std::string title;
    bool enabled = true;
    bool checked = false;
    std::string keyEquivalent;
    std::uint32_t modifiers = command;
    std::string symbol;  // a platform symbol image name, empty for none
    StatusMenuAction action;
    std::vector<StatusMenuItem> submenu;

    static StatusMenuItem separator() {
        StatusMenuItem s;
        s.isSeparator = true;
        return s;
    }
    bool operator==(const StatusMenuItem&) const = default;
};

struct StatusMenuState {
    std::optional<PlaybackSnapshot> current;
    std::optional<PlayerExtras> extras;
    // What the current player can be asked to do here; absent: its own table.
    std::optional<PlayerCapabilities> capabilities;
    bool menuBarExtras = false;  // feature switches, as active now
    bool playerExtras = false;
    bool bigIsland = false;

    struct Page {
        IslandPage page;
        std::string title;
        std::string symbol;
        bool operator==(const Page&) const = default;
    };
    // The island's visible pages in order; absent while there is no island.
    std::optional<std::vector<Page>> islandPages;
    // The lyrics stage section: absent when there is no stage or its features are off; else
    // whether the stage is open.
    std::optional<bool> lyricsStageOpen;
    bool canOpenLyricCard = false;
    // Whether there is an updater; "Check for Updates…" stays out until there is.
    bool updater = false;
};

namespace StatusMenuPlan {

inline constexpr const char* nothingPlaying = "Nothing playing";
inline constexpr const char* updateTitle = "Check for Updates…";

// "Playing: Song — Band", "Paused: Song — Band" or "Nothing playing".
std::string nowPlayingTitle(const std::optional<PlaybackSnapshot>& current);
std::vector<StatusMenuItem> build(const StatusMenuState& state);
// Titles as shown, "-" for a separator (submenus not included).
std::vector<std::string> titles(const std::vector<StatusMenuItem>& items);

}  // namespace StatusMenuPlan

}  // namespace tolvin
