/*
 * Turns raw MPRIS names and properties into the terms of the players' scripts. Bus names are
 * sorted into Spotify, local players and the rest; a property dictionary becomes a PlayerReading,
 * from which localTrackID makes a song identity. LocalPlayers keeps the last status of each noted
 * name with a counter that orders the changes, and choose ranks the names by it. The counter and
 * the entries are shared between callers and guarded by one mutex.
 */
#include "platform/mpris/Players.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace platform::mpris {

std::optional<std::string> busName(std::string_view bundleID) {
    if (bundleID == spotifyBundleID) return std::string("org.mpris.MediaPlayer2.spotify");
    return std::nullopt;
}

const std::vector<std::string>& playersOnBus() {
    static const std::vector<std::string> ids{spotifyBundleID};
    return ids;
}

// Judges by the first element after the prefix, in lower case. "Firefox.instance_1_23" gives
// "firefox" with a suffix starting with "instance", so it is refused; "edge.other" has a browser's
// first element but another suffix, so it counts as a player. "spotify" is refused whatever
// follows it.
bool isLocalPlayerName(std::string_view name) {
    const std::string_view prefix = busNamePrefix;
    // A name that is only the prefix has no player element and is refused as well.
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
    const std::string_view rest = name.substr(prefix.size());
    const auto dot = rest.find('.');
    std::string first(rest.substr(0, dot));
    std::transform(first.begin(), first.end(), first.begin(), [](unsigned char c) { return std::tolower(c); });
    if (first.empty() || first == "spotify") return false;
    static constexpr std::array<std::string_view, 7> browsers{"chromium", "chrome", "firefox", "brave",
                                                              "vivaldi",  "opera",  "edge"};
    if (std::find(browsers.begin(), browsers.end(), first) == browsers.end()) return true;
    // A browser's name, alone or with its per-process suffix ("firefox.instance_1_23").
    if (dot == std::string_view::npos) return false;
    return rest.substr(dot + 1).rfind("instance", 0) != 0;
}

std::optional<std::vector<std::string>> readLocalPlayerNames(sd_bus_message* reply) {
    char** names = nullptr;
    if (!reply || sd_bus_message_read_strv(reply, &names) < 0) return std::nullopt;
    std::vector<std::string> out;
    // The array and its strings were allocated for the caller, so refused names are freed along
    // with the kept ones. A reply with an empty list gives an empty vector, not an absent one.
    for (char** n = names; n && *n; ++n) {
        if (isLocalPlayerName(*n)) out.emplace_back(*n);
        free(*n);
    }
    free(names);
    return out;
}

bool isSlotTrackPath(std::string_view path) {
    return path.size() > 1 && path.front() == '/' && path.find('/', 1) == std::string_view::npos;
}

// Slot "/0" with no address, title "A" and artist "B" gives "/0|A|B", so a new song in the same
// slot gets a new identity. With no path the same song gives "A|B", and with no path and no song
// data the result is empty.
std::string localTrackID(const PlayerReading& reading) {
    if (reading.trackPath && !isSlotTrackPath(*reading.trackPath)) return *reading.trackPath;
    std::string song = reading.url;
    if (song.empty() && !(reading.title.empty() && reading.artist.empty())) song = reading.title + "|" + reading.artist;
    // Without a path the song alone (the "no track" path tells nothing apart).
    if (!reading.trackPath) return song;
    return song.empty() ? *reading.trackPath : *reading.trackPath + "|" + song;
}

void LocalPlayers::note(const std::string& busName, const std::string& state) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = entries_.try_emplace(busName);
    // Noting the same status again leaves the counter alone, so repeated readings do not make a
    // player look recently changed. The counter is raised before use: a noted name has at least 1
    // and ranks above the 0 of a name never noted.
    if (inserted || it->second.state != state) {
        it->second.state = state;
        it->second.changed = ++clock_;
    }
}

void LocalPlayers::forget(const std::string& busName) {
    std::lock_guard lock(mutex_);
    entries_.erase(busName);
}

std::optional<std::string> LocalPlayers::choose(const std::vector<std::string>& names) const {
    std::lock_guard lock(mutex_);
    std::optional<std::string> best;
    bool bestPlaying = false;
    std::uint64_t bestChanged = 0;
    std::vector<std::string> sorted(names);
    std::sort(sorted.begin(), sorted.end());
    for (const auto& name : sorted) {
        auto it = entries_.find(name);
        const bool playing = it != entries_.end() && it->second.state == "playing";
        const std::uint64_t changed = it != entries_.end() ? it->second.changed : 0;
        // Playing beats not playing, then the larger counter wins. With a paused at 5, b playing
        // at 2 and c playing at 3, the choice moves from a to b to c. Equal counters keep the
        // earlier name, which is why the names are sorted first.
        if (!best || (playing && !bestPlaying) || (playing == bestPlaying && changed > bestChanged)) {
            best = name;
            bestPlaying = playing;
            bestChanged = changed;
        }
    }
    return best;
}

std::string scriptTrackID(const std::string& path) {
    if (path == noTrackPath) return "";
    constexpr std::string_view prefix = "/com/spotify/";
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
        std::string rest = path.substr(prefix.size());
        const auto slash = rest.find('/');
        // Both parts must be present and nothing may follow them: "track/abc" becomes
        // "spotify:track:abc", while "track/" or "track/abc/x" leaves the whole path unchanged.
        if (slash != std::string::npos && slash > 0 && slash + 1 < rest.size() &&
            rest.find('/', slash + 1) == std::string::npos) {
            return "spotify:" + rest.substr(0, slash) + ":" + rest.substr(slash + 1);
        }
    }
    return path;
}

// Starts from the defaults of PlayerReading and overwrites only what the dictionary holds in a
// usable form, so a missing or odd property leaves "stopped", "None", 0 or an empty text.
PlayerReading readingFromProperties(const BusDictionary& properties) {
    PlayerReading r;
    if (const auto* v = find(properties, "PlaybackStatus")) {
        const auto word = v->asText().value_or("");
        if (word == "Playing") r.state = "playing";
        else if (word == "Paused") r.state = "paused";
    }
    if (const auto* v = find(properties, "Shuffle")) r.shuffle = v->asBool().value_or(false);
    if (const auto* v = find(properties, "LoopStatus")) {
        const auto word = v->asText().value_or("None");
        if (word == "Track" || word == "Playlist") r.loopStatus = word;
    }
    if (const auto* v = find(properties, "Position")) {
        const double us = v->asNumber().value_or(0);
        // Microseconds to seconds: 90500000 becomes 90.5. Negative, infinite and NaN positions
        // count as 0.
        r.positionSeconds = std::isfinite(us) && us > 0 ? us / 1e6 : 0;
    }
    const auto* meta = find(properties, "Metadata");
    if (!meta || meta->kind != BusValue::Kind::dictionary) return r;
    const auto& md = meta->dictionary;
    if (const auto* v = find(md, "mpris:trackid"); v && v->kind == BusValue::Kind::text) {
        r.trackID = scriptTrackID(v->text);
        // The path is kept only when it is a valid object path naming a track, since it is meant
        // to be sent back as one; trackID keeps its text either way.
        if (sd_bus_object_path_is_valid(v->text.c_str()) && v->text != noTrackPath) r.trackPath = v->text;
    }
    if (const auto* v = find(md, "xesam:title")) r.title = v->asText().value_or("");
    if (const auto* v = find(md, "xesam:album")) r.album = v->asText().value_or("");
    if (const auto* v = find(md, "xesam:artist")) {
        if (v->kind == BusValue::Kind::textList) {
            for (const auto& a : v->texts) {
                if (a.empty()) continue;
                if (!r.artist.empty()) r.artist += ", ";
                r.artist += a;
            }
        } else {
            r.artist = v->asText().value_or("");
        }
    }
    if (const auto* v = find(md, "mpris:length")) {
        // Microseconds; a length that is negative or not a number is unknown (0).
        if (auto us = v->asInteger(); us && *us > 0) {
            // Whole milliseconds, rounded down: 215500999 gives 215500 here and 215.500999 seconds
            // below.
            r.durationMilliseconds = *us / 1000;
            r.durationSeconds = static_cast<double>(*us) / 1e6;
        }
    }
    if (const auto* v = find(md, "xesam:url")) r.url = v->asText().value_or("");
    if (const auto* v = find(md, "mpris:artUrl")) r.artURL = v->asText().value_or("");
    return r;
}

}  // namespace platform::mpris
