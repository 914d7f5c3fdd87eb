#pragma once
// The values in which the product speaks about playback: which player, what
// state, which song, where in it and when that was read, and what the user
// can ask a player to do.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"

namespace tolvin {

enum class PlayerApp { spotify, music, browser };

namespace PlayerApps {
// The scriptable players, in polling order; the browser is not among them.
const std::vector<PlayerApp>& allCases();
}  // namespace PlayerApps

// The bundle identifier, which is also the raw value.
std::string_view rawValue(PlayerApp app);
inline std::string_view bundleIdentifier(PlayerApp app) { return rawValue(app); }
std::optional<PlayerApp> playerAppFromRawValue(std::string_view raw);  // exact match
std::string_view displayName(PlayerApp app);
bool isScriptable(PlayerApp app);

enum class PlaybackState { playing, paused, stopped };

std::string_view rawValue(PlaybackState state);
std::optional<PlaybackState> playbackStateFromRawValue(std::string_view raw);
// A player's own state word, read case-insensitively; unknown words are stopped.
PlaybackState playbackStateFromScriptValue(std::string_view word);

struct Track {
    std::string id;
    std::string title;
    std::string artist;  // empty when unknown
    std::string album;   // empty when unknown
    double duration = 0; // seconds; zero or less means unknown
    std::optional<platform::URL> artworkURL;

    bool operator==(const Track& other) const;
};

struct PlaybackSnapshot {
    PlayerApp app = PlayerApp::spotify;
    PlaybackState state = PlaybackState::stopped;
    std::optional<Track> track;
    double position = 0;  // seconds, at capturedAt
    platform::Date capturedAt{};
    bool isProvisional = false;
    std::optional<std::string> sourceBundleID;

    bool operator==(const PlaybackSnapshot& other) const;

    // Playing with a song loaded.
    bool isPlaying() const;
    // position(at:): the song position estimated at `at`: advances only while playing and
    // never past a known duration.
    double positionAt(platform::Date at) const;
    // `other` is this same playback seen a moment later, within `tolerance` seconds.
    bool isContinued(const PlaybackSnapshot& other, double tolerance) const;
    // The optimistic reading right after a play-or-pause command.
    PlaybackSnapshot toggled(platform::Date at) const;
    // Playing a song that has barely begun; its timing is not yet trusted.
    bool isAtUnsettledStart() const;
    // "Title · Artist", leaving out an empty part; empty without a song.
    std::string caption() const;
};

enum class RepeatMode { off, all, one };

struct PlayerCommand {
    enum class Kind { seek, setShuffle, setRepeat, setLiked, playPause, nextTrack, previousTrack };

    Kind kind = Kind::playPause;
    double seconds = 0;                    // seek
    bool flag = false;                     // setShuffle, setLiked
    RepeatMode repeatMode = RepeatMode::off;  // setRepeat

    static PlayerCommand seek(double seconds) { return {Kind::seek, seconds, false, RepeatMode::off}; }
    static PlayerCommand setShuffle(bool on) { return {Kind::setShuffle, 0, on, RepeatMode::off}; }
    static PlayerCommand setRepeat(RepeatMode m) { return {Kind::setRepeat, 0, false, m}; }
    static PlayerCommand setLiked(bool liked) { return {Kind::setLiked, 0, liked, RepeatMode::off}; }
    static PlayerCommand playPause() { return {Kind::playPause, 0, false, RepeatMode::off}; }
    static PlayerCommand nextTrack() { return {Kind::nextTrack, 0, false, RepeatMode::off}; }
    static PlayerCommand previousTrack() { return {Kind::previousTrack, 0, false, RepeatMode::off}; }

    // Same case, equal payload of that case.
    bool operator==(const PlayerCommand& other) const;
};

// Encoded as the single raw string (JSON); an unknown string does not decode.
template <class Json>
void to_json(Json& j, PlayerApp app) { j = std::string(rawValue(app)); }
template <class Json>
void from_json(const Json& j, PlayerApp& app) {
    const auto v = j.is_string() ? playerAppFromRawValue(j.template get<std::string>()) : std::nullopt;
    if (!v) throw std::invalid_argument("not a player");
    app = *v;
}
template <class Json>
void to_json(Json& j, PlaybackState state) { j = std::string(rawValue(state)); }
template <class Json>
void from_json(const Json& j, PlaybackState& state) {
    const auto v = j.is_string() ? playbackStateFromRawValue(j.template get<std::string>()) : std::nullopt;
    if (!v) throw std::invalid_argument("not a playback state");
    state = *v;
}

// The rule that picks the one reading to show among all players' readings.
namespace PlayerSelection {
std::optional<PlaybackSnapshot> choose(const std::vector<PlaybackSnapshot>& snapshots,
                                       std::optional<PlayerApp> preferred,
                                       std::optional<PlayerApp> lastActive);
}  // namespace PlayerSelection

}  // namespace tolvin
