#pragma once
// Where the music players live on the session bus (MPRIS), and what a player's properties
// say in the terms of the players' scripts.
#include <cstdint>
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

// The MPRIS bus name of a player; absent when the player has none on this system (Music has no
// Linux counterpart, and unknown identifiers name no player).
std::optional<std::string> busName(std::string_view bundleID);
// Bundle identifiers of the players that have a bus name.
const std::vector<std::string>& playersOnBus();

// A player's state as its scripts would report it.
struct PlayerReading {
    std::string state = "stopped";  // "playing", "paused" or "stopped"
    std::string trackID;            // Spotify's own form ("spotify:track:…") where the path has it
    std::string title;
    std::string artist;             // several artists joined with ", "
    std::string album;
    std::int64_t durationMilliseconds = 0;
    double positionSeconds = 0;
    std::string artURL;
    bool shuffle = false;
    std::string loopStatus = "None";  // "None", "Track" or "Playlist"
    std::optional<std::string> trackPath;  // mpris:trackid as an object path, for SetPosition
};

// Reads the Player interface's properties (as GetAll returns them).
PlayerReading readingFromProperties(const BusDictionary& properties);

// The track identifier a script would report for an MPRIS track path: Spotify's paths
// "/com/spotify/<kind>/<id>" become "spotify:<kind>:<id>", the "no track" path becomes empty,
// anything else stays as it is.
std::string scriptTrackID(const std::string& trackPath);

}  // namespace platform::mpris
