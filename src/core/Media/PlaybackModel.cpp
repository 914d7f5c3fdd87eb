/*
 * Holds the rules for comparing playback readings, carrying them forward in time and choosing
 * among them. A snapshot pairs a position with the moment it was read; positionAt adds the time
 * passed since then, and both isContinued and toggled build on it, so they agree on how a song
 * advances. Text conversion rests on the rawValue switches: the parsers loop over the enum values
 * and compare with them, so a new value must be added to both the switch and the parser's list.
 */
#include "core/Media/PlaybackModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tolvin {

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is required because tolower is undefined for negative char values
    // other than EOF.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

const std::vector<PlayerApp>& PlayerApps::allCases() {
    static const std::vector<PlayerApp> cases{PlayerApp::spotify, PlayerApp::music};
    return cases;
}

std::string_view rawValue(PlayerApp app) {
    switch (app) {
        case PlayerApp::spotify: return "com.spotify.client";
        case PlayerApp::music: return "com.apple.Music";
        case PlayerApp::browser: return "dev.tolvin.browser";
    }
    return "";
}

std::optional<PlayerApp> playerAppFromRawValue(std::string_view raw) {
    for (auto app : {PlayerApp::spotify, PlayerApp::music, PlayerApp::browser})
        if (rawValue(app) == raw) return app;
    return std::nullopt;
}

std::string_view displayName(PlayerApp app) {
    switch (app) {
        case PlayerApp::spotify: return "Spotify";
        case PlayerApp::music: return "Music";
        case PlayerApp::browser: return "Browser";
    }
    return "";
}

bool isScriptable(PlayerApp app) { return app != PlayerApp::browser; }

std::string_view rawValue(PlaybackState state) {
    switch (state) {
        case PlaybackState::playing: return "playing";
        case PlaybackState::paused: return "paused";
        case PlaybackState::stopped: return "stopped";
    }
    return "";
}

std::optional<PlaybackState> playbackStateFromRawValue(std::string_view raw) {
    for (auto s : {PlaybackState::playing, PlaybackState::paused, PlaybackState::stopped})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

PlaybackState playbackStateFromScriptValue(std::string_view word) {
    const auto w = lowered(word);
    // Winding in either direction counts as playing, so such a reading still ranks as active in
    // PlayerSelection::choose and its position keeps advancing in positionAt.
    if (w == "playing" || w == "fast forwarding" || w == "rewinding") return PlaybackState::playing;
    if (w == "paused") return PlaybackState::paused;
    return PlaybackState::stopped;
}

bool Track::operator==(const Track& o) const {
    return id == o.id && title == o.title && artist == o.artist && album == o.album &&
           duration == o.duration && artworkURL == o.artworkURL;
}

// The capture time takes part, so two readings of one undisturbed playback differ here;
// isContinued is the comparison that allows for time passing.
bool PlaybackSnapshot::operator==(const PlaybackSnapshot& o) const {
    return app == o.app && state == o.state && track == o.track && position == o.position &&
           capturedAt.secondsSince1970 == o.capturedAt.secondsSince1970 &&
           isProvisional == o.isProvisional && sourceBundleID == o.sourceBundleID;
}

bool PlaybackSnapshot::isPlaying() const { return state == PlaybackState::playing && track.has_value(); }

double PlaybackSnapshot::positionAt(platform::Date at) const {
    if (state != PlaybackState::playing) return position;
    double elapsed = at.secondsSince1970 - capturedAt.secondsSince1970;
    // The test is negated because comparisons with NaN are false; elapsed < 0 would let NaN
    // through.
    if (!(elapsed >= 0)) elapsed = 0;  // earlier dates and NaN
    const double p = position + elapsed;
    // Position 170 read 20 seconds ago in a 180 second song gives 180, not 190. A duration of zero
    // sets no limit.
    if (track && track->duration > 0 && track->duration < p) return track->duration;
    return p;
}

bool PlaybackSnapshot::isContinued(const PlaybackSnapshot& other, double tolerance) const {
    if (app != other.app || state != other.state) return false;
    if (track != other.track) return false;
    // Position 30 read at time 100 predicts 32 at time 102; with a tolerance of 0.5 a reading of
    // 32.4 continues it, while 40 counts as a jump.
    const double expected = positionAt(other.capturedAt);
    return std::fabs(expected - other.position) <= tolerance;
}

PlaybackSnapshot PlaybackSnapshot::toggled(platform::Date at) const {
    PlaybackSnapshot copy = *this;
    // Position and capture time move together: renewing only the time would lose the seconds
    // already played. A song paused at 40 resumes from 40, since positionAt adds nothing unless
    // playing.
    copy.position = positionAt(at);
    copy.capturedAt = at;
    copy.state = state == PlaybackState::playing ? PlaybackState::paused : PlaybackState::playing;
    return copy;
}

bool PlaybackSnapshot::isAtUnsettledStart() const {
    return state == PlaybackState::playing && track.has_value() && position < 0.05;
}

bool PlayerCommand::operator==(const PlayerCommand& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
        case Kind::seek: return seconds == o.seconds;
        case Kind::setShuffle:
        case Kind::setLiked: return flag == o.flag;
        case Kind::setRepeat: return repeatMode == o.repeatMode;
        default: return true;
    }
}

std::optional<PlaybackSnapshot> PlayerSelection::choose(const std::vector<PlaybackSnapshot>& snapshots,
                                                        std::optional<PlayerApp> preferred,
                                                        std::optional<PlayerApp> lastActive) {
    std::vector<const PlaybackSnapshot*> candidates, playing;
    for (const auto& s : snapshots) {
        // Stopped or trackless readings can never be picked, so the result is nullopt when no
        // others exist. The lists hold pointers into snapshots, and only the final pick is copied.
        if (s.state == PlaybackState::stopped || !s.track) continue;
        candidates.push_back(&s);
        if (s.state == PlaybackState::playing) playing.push_back(&s);
    }
    auto firstOf = [](const std::vector<const PlaybackSnapshot*>& list,
                      std::initializer_list<std::optional<PlayerApp>> order) -> const PlaybackSnapshot* {
        for (const auto& app : order) {
            if (!app) continue;
            for (const auto* s : list)
                if (s->app == *app) return s;
        }
        // When neither named app is in the list, the first entry wins, so the order of snapshots
        // decides.
        return list.empty() ? nullptr : list.front();
    };
    // A playing reading beats a paused one even if the paused app is preferred. Among playing ones
    // the preferred app leads, among paused ones the last active: with both paused, Spotify
    // preferred and Music last active, Music is picked.
    const PlaybackSnapshot* pick =
        !playing.empty() ? firstOf(playing, {preferred, lastActive}) : firstOf(candidates, {lastActive, preferred});
    if (!pick) return std::nullopt;
    return *pick;
}

std::string PlaybackSnapshot::caption() const {
    if (!track) return "";
    std::string out;
    for (const std::string* part : {&track->title, &track->artist}) {
        if (part->empty()) continue;
        if (!out.empty()) out += " \u00B7 ";
        out += *part;
    }
    return out;
}

}  // namespace tolvin
