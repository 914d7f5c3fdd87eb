#pragma once
// The actions a user can run against the application from outside it (a key binding, a script, a
// launcher): which action, the few facts about the application that matter, and one pure
// decision of what to do and what to say.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Media/PlaybackModel.h"

namespace tolvin {

enum class TolvinIntent { playPause, nextTrack, previousTrack, showLyrics, toggleGlow, glowOn, glowOff, currentSong };

namespace TolvinIntents {
const std::vector<TolvinIntent>& allCases();
// Exact match of a raw value ("play-pause", "next", ...).
std::optional<TolvinIntent> fromRawValue(std::string_view raw);
// A free-text name: lower-cased, "_" and " " read as "-", then a raw value or an alias.
std::optional<TolvinIntent> fromName(std::string_view name);
}  // namespace TolvinIntents

std::string_view rawValue(TolvinIntent intent);
// The three actions that send a transport command to a player.
bool drivesPlayer(TolvinIntent intent);

struct IntentWorld {
    std::optional<PlaybackSnapshot> playback;
    bool lyricsStageActive = false;
    bool lyricsStageOpen = false;
    bool glowAvailable = false;
    bool glowEnabled = false;
    bool actionsEnabled = false;

    bool operator==(const IntentWorld&) const = default;
};

struct IntentEffect {
    enum class Kind { send, setGlow, none, openLyricsStage };
    Kind kind = Kind::none;
    PlayerCommand command;  // send
    bool glowOn = false;    // setGlow

    static IntentEffect send(PlayerCommand c) { return {Kind::send, c, false}; }
    static IntentEffect setGlow(bool on) { return {Kind::setGlow, {}, on}; }
    static IntentEffect none() { return {}; }
    static IntentEffect openLyricsStage() { return {Kind::openLyricsStage, {}, false}; }

    // Same case, equal payload of that case.
    bool operator==(const IntentEffect& other) const;
};

struct IntentOutcome {
    IntentEffect effect;
    std::string message;
    bool succeeded = false;

    bool operator==(const IntentOutcome&) const = default;
};

struct SongAnswer {
    std::string title;
    std::string artist;  // may be empty
    std::string album;   // may be empty
    bool isPlaying = false;
    std::string player;

    static SongAnswer nothing() { return {}; }
    bool isEmpty() const { return title.empty(); }
    // "Song by Band, from Record (playing in Spotify)"; "Nothing is playing." without a title.
    std::string summary() const;

    bool operator==(const SongAnswer&) const = default;
};

namespace IntentLogic {
// Defined for every pair; a failed outcome always carries no effect.
IntentOutcome decide(TolvinIntent intent, const IntentWorld& world);
// Nothing for an absent or stopped reading, or one without a song.
SongAnswer song(const std::optional<PlaybackSnapshot>& playback);
}  // namespace IntentLogic

}  // namespace tolvin
