#include "platform/mpris/Players.h"

#include <cmath>

namespace platform::mpris {

std::optional<std::string> busName(std::string_view bundleID) {
    if (bundleID == spotifyBundleID) return std::string("org.mpris.MediaPlayer2.spotify");
    return std::nullopt;
}

const std::vector<std::string>& playersOnBus() {
    static const std::vector<std::string> ids{spotifyBundleID};
    return ids;
}

std::string scriptTrackID(const std::string& path) {
    if (path == noTrackPath) return "";
    constexpr std::string_view prefix = "/com/spotify/";
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
        std::string rest = path.substr(prefix.size());
        const auto slash = rest.find('/');
        if (slash != std::string::npos && slash > 0 && slash + 1 < rest.size() &&
            rest.find('/', slash + 1) == std::string::npos) {
            return "spotify:" + rest.substr(0, slash) + ":" + rest.substr(slash + 1);
        }
    }
    return path;
}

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
        r.positionSeconds = std::isfinite(us) && us > 0 ? us / 1e6 : 0;
    }
    const auto* meta = find(properties, "Metadata");
    if (!meta || meta->kind != BusValue::Kind::dictionary) return r;
    const auto& md = meta->dictionary;
    if (const auto* v = find(md, "mpris:trackid"); v && v->kind == BusValue::Kind::text) {
        r.trackID = scriptTrackID(v->text);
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
        if (auto us = v->asInteger(); us && *us > 0) r.durationMilliseconds = *us / 1000;
    }
    if (const auto* v = find(md, "mpris:artUrl")) r.artURL = v->asText().value_or("");
    return r;
}

}  // namespace platform::mpris
