#pragma once
// Where the music players live on the session bus (MPRIS), and what a player's properties
// say in the terms of the players' scripts.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mpris/BusValue.h"

namespace platform::mpris {

inline constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
inline constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
inline constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
inline constexpr const char* noTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

inline constexpr const char* spotifyBundleID = "com.spotify.client";
inline constexpr const char* musicBundleID = "com.apple.Music";
// The playback-state notification Spotify broadcasts; here it is made from the player's
// PropertiesChanged signal.
inline constexpr const char* spotifyPlaybackNotification = "com.spotify.client.PlaybackStateChanged";
// Music's own change notification; here it is posted when a local player's status or song changes,
// or one of several local players comes or goes. Its contents are not read.
inline constexpr const char* musicPlaybackNotification = "com.apple.Music.playerInfo";
inline constexpr const char* busNamePrefix = "org.mpris.MediaPlayer2.";

// The fixed MPRIS bus name of a player: Spotify's. Music stands for whichever local player is
// chosen (see LocalPlayers), so it has none; unknown identifiers name no player.
std::optional<std::string> busName(std::string_view bundleID);
// Bundle identifiers of the players that have a fixed bus name.
const std::vector<std::string>& playersOnBus();

// Whether a bus name is one of the user's local players, the counterpart of Music: an MPRIS name
// that is not Spotify's and not a web browser's (their tabs reach us through the browser bridge).
bool isLocalPlayerName(std::string_view busName);
// The local players among the names of a ListNames reply; absent when it holds no name list.
std::optional<std::vector<std::string>> readLocalPlayerNames(sd_bus_message* reply);

// A player's state as its scripts would report it.
struct PlayerReading {
    std::string state = "stopped";  // "playing", "paused" or "stopped"
    std::string trackID;            // Spotify's own form ("spotify:track:…") where the path has it
    std::string title;
    std::string artist;             // several artists joined with ", "
    std::string album;
    std::int64_t durationMilliseconds = 0;
    double durationSeconds = 0;
    double positionSeconds = 0;
    std::string artURL;
    bool shuffle = false;
    std::string loopStatus = "None";  // "None", "Track" or "Playlist"
    std::optional<std::string> trackPath;  // mpris:trackid as an object path, for SetPosition
    std::string url;                       // xesam:url
};

// Reads the Player interface's properties (as GetAll returns them).
PlayerReading readingFromProperties(const BusDictionary& properties);

// The track identifier a script would report for an MPRIS track path: Spotify's paths
// "/com/spotify/<kind>/<id>" become "spotify:<kind>:<id>", the "no track" path becomes empty,
// anything else stays as it is.
std::string scriptTrackID(const std::string& trackPath);

// Whether a track path names a slot rather than a song: one bare element ("/0", "/noplaylist"),
// as players that number their playlist give; a new file in the same slot keeps the path.
bool isSlotTrackPath(std::string_view trackPath);

// The identifier a Music script would report, which is the song's identity downstream (its peek,
// its cover, its lyrics nudge). A path that names the song is enough; a slot path, the "no track"
// path or none is joined by the song's address (xesam:url), else by its title and artist.
std::string localTrackID(const PlayerReading& reading);

// Which local player stands for Music when several are on the bus: the one that plays, else the
// one whose status changed most recently. The watcher (signals) and the engine (its readings) both
// note statuses here; a status seen for the first time counts as a change. Thread-safe.
class LocalPlayers {
public:
    // `state` as in PlayerReading ("playing", "paused", "stopped").
    void note(const std::string& busName, const std::string& state);
    void forget(const std::string& busName);
    // Among `names`: the most recently changed of those noted as playing, else the most recently
    // changed of all (names never noted come last, in name order). Absent for no names.
    std::optional<std::string> choose(const std::vector<std::string>& names) const;

private:
    struct Entry {
        std::string state;
        std::uint64_t changed = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::uint64_t clock_ = 0;
};

}  // namespace platform::mpris
