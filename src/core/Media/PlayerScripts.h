#pragma once
// The scripts that read and drive Spotify and Music, as exact texts, and the
// parsing of their replies and of Spotify's playback notification back into
// the playback model.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Media/Descriptor.h"
#include "core/Media/PlaybackModel.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/PropertyList.h"

namespace tolvin {

std::string_view rawValue(RepeatMode mode);
std::optional<RepeatMode> repeatModeFromRawValue(std::string_view raw);
namespace RepeatModes {
const std::vector<RepeatMode>& allCases();  // off, all, one
}
template <class Json>
void to_json(Json& j, RepeatMode mode) { j = std::string(rawValue(mode)); }
template <class Json>
void from_json(const Json& j, RepeatMode& mode) {
    const auto v = j.is_string() ? repeatModeFromRawValue(j.template get<std::string>()) : std::nullopt;
    if (!v) throw std::invalid_argument("not a repeat mode");
    mode = *v;
}
// The mode after `mode` in the player's cycling order; the player's first mode
// when `mode` is not offered, or off when the player offers none.
RepeatMode next(RepeatMode mode, PlayerApp app);

// What a player lets the user change.
struct PlayerCapabilities {
    bool shuffle = false;
    std::vector<RepeatMode> repeatModes;  // cycling order; empty when repeat cannot be set
    bool like = false;
    std::optional<double> skipInterval;   // skip back/forward in place of previous/next

    PlayerCapabilities() = default;
    PlayerCapabilities(bool shuffle, std::vector<RepeatMode> repeatModes, bool like,
                       std::optional<double> skipInterval = std::nullopt)
        : shuffle(shuffle), repeatModes(std::move(repeatModes)), like(like), skipInterval(skipInterval) {}
    explicit PlayerCapabilities(PlayerApp app);

    bool supports(const PlayerCommand& command) const;
    bool operator==(const PlayerCapabilities&) const = default;
};

// Shuffle, repeat and like state beyond the snapshot.
struct PlayerExtras {
    bool shuffle = false;
    RepeatMode repeatMode = RepeatMode::off;
    std::optional<bool> liked;  // absent when the player reports no like state

    // The optimistic state shown before the player confirms a command.
    PlayerExtras applying(const PlayerCommand& command) const;
    bool operator==(const PlayerExtras&) const = default;
};

// What a script asks, so that an engine without a script interpreter can act
// on its meaning. Arguments are written as the script words them, independent
// of the player ("true", "all", "42.0").
enum class ScriptOperation {
    returnText,  // the script only returns arguments[0]
    status,
    extras,
    playPause,
    nextTrack,
    previousTrack,
    seek,
    setShuffle,
    setRepeat,
    setLiked,
    artwork,
    soundVolume,     // answers the volume 0 … 100, or -1 when the player is not running
    setSoundVolume,  // arguments[0]: the level 0 … 100; answers it
};
std::string_view rawValue(ScriptOperation op);

struct PlayerScript {
    std::string text;           // the exact source text
    std::string target;         // bundle identifier of the player it addresses
    ScriptOperation operation = ScriptOperation::returnText;
    std::vector<std::string> arguments;

    bool operator==(const PlayerScript&) const = default;
};

namespace PlayerScripts {

inline constexpr std::string_view notRunningMarker = "TOLVIN_NOT_RUNNING";
inline constexpr std::string_view stoppedMarker = "TOLVIN_STOPPED";
inline constexpr std::string_view unsupportedMarker = "TOLVIN_UNSUPPORTED";

struct StatusReply {
    enum class Kind { snapshot, notRunning };
    Kind kind = Kind::notRunning;
    std::optional<PlaybackSnapshot> value;  // present for `snapshot`

    static StatusReply snapshot(PlaybackSnapshot s) { return {Kind::snapshot, std::move(s)}; }
    static StatusReply notRunning() { return {Kind::notRunning, std::nullopt}; }
    bool operator==(const StatusReply&) const = default;
};

PlayerScript statusScript(PlayerApp app);
PlayerScript extrasScript(PlayerApp app);
PlayerScript commandScript(const PlayerCommand& command, PlayerApp app);
const PlayerScript& musicArtworkScript();

// The seek position as a command script writes it: negative and non-finite
// values become 0, then the shortest decimal that reads back the same, with
// at least one digit after the point ("42.0", "75.25").
std::string seekPositionText(double seconds);

std::optional<StatusReply> parseStatus(const Descriptor& reply, PlayerApp app, platform::Date at);
std::optional<PlayerExtras> parseExtras(const Descriptor& reply);
std::optional<platform::Data> parseArtwork(const Descriptor& reply);

}  // namespace PlayerScripts

namespace PlayerNotification {
// A reading from the user-info dictionary of Spotify's playback-state
// notification; none when the dictionary does not describe one.
std::optional<PlaybackSnapshot> snapshot(const platform::PlistDictionary& userInfo, platform::Date at);
}  // namespace PlayerNotification

}  // namespace tolvin
