/*
 * Keeps the latest report of each media tab and answers which tab should be shown. apply() stores
 * or removes entries, expire() and dropConnection() discard them, and current() picks one that
 * snapshot() turns into a playback reading. entry() goes the other way, using the track id that
 * snapshot() built. Times come from the caller, and both current() and expire() measure against
 * the same two limits, so current() skips stale entries even before expire() has run.
 */
#include "core/Browser/BrowserTabs.h"

namespace tolvin {

namespace {

// The connection is part of the key, so equal tab ids from two connections stay separate.
std::string keyOf(long connection, const std::string& tab) { return std::to_string(connection) + "/" + tab; }

std::string trackID(const std::string& key, const std::string& title) { return "browser:" + key + ":" + title; }

}  // namespace

std::string BrowserTabs::Entry::key() const { return keyOf(connection, state.tab); }

// A state report replaces the whole entry. Two things survive from the old one: the bundle id when
// this call brings none, and the last audible time when the tab is now silent.
void BrowserTabs::apply(const BrowserMessage& message, long connection,
                        const std::optional<std::string>& browserBundleID, platform::Date at) {
    if (const auto* gone = message.gone()) {
        entries_.erase(keyOf(connection, gone->tab));
        return;
    }
    const auto* state = message.state();
    // A hello carries no tab, so it changes nothing here.
    if (!state) return;
    const std::string key = keyOf(connection, state->tab);
    Entry entry;
    entry.connection = connection;
    entry.state = *state;
    entry.cleaned = BrowserTitleCleaner::clean(state->title, state->artist, state->site);
    entry.receivedAt = at;
    const auto old = entries_.find(key);
    entry.browserBundleID = browserBundleID ? browserBundleID
                                            : (old != entries_.end() ? old->second.browserBundleID : std::nullopt);
    // A tab audible at 100 and paused at 105 keeps 100, so its grace runs out at 115. A tab that
    // has never been audible has no time at all: current() passes over it and expire() removes it.
    if (entry.isAudiblyPlaying())
        entry.lastPlayingAt = at;
    else if (old != entries_.end())
        entry.lastPlayingAt = old->second.lastPlayingAt;
    entries_.insert_or_assign(key, std::move(entry));
}

void BrowserTabs::dropConnection(long connection) {
    std::erase_if(entries_, [&](const auto& item) { return item.second.connection == connection; });
}

bool BrowserTabs::expire(platform::Date now) {
    const auto before = entries_.size();
    std::erase_if(entries_, [&](const auto& item) {
        const Entry& e = item.second;
        // The limits are exclusive: an audible tab last heard from at 100 stays at 119 and goes at
        // 120.
        if (e.isAudiblyPlaying()) return !(now - e.receivedAt < silenceLimit);
        return !(e.lastPlayingAt && now - *e.lastPlayingAt < pausedGrace);
    });
    return entries_.size() < before;
}

// The result points into the map, so it is valid until that entry is removed, and a later apply()
// for the same tab changes what it shows.
const BrowserTabs::Entry* BrowserTabs::current(platform::Date now) const {
    const Entry* best = nullptr;
    const std::string* bestKey = nullptr;
    // The greatest by last audible moment, then by key; the map's order never decides.
    auto consider = [&](const std::string& key, const Entry& e) {
        if (!best) {
            best = &e;
            bestKey = &key;
            return;
        }
        const auto a = e.lastPlayingAt.value_or(platform::Date::distantPast());
        const auto b = best->lastPlayingAt.value_or(platform::Date::distantPast());
        if (a > b || (a == b && key > *bestKey)) {
            best = &e;
            bestKey = &key;
        }
    };
    for (const auto& [key, e] : entries_)
        if (e.isAudiblyPlaying() && now - e.receivedAt < silenceLimit) consider(key, e);
    if (best) return best;
    // Reached when no audible tab is fresh. An audible entry too old for the first pass fails here
    // too, since its last audible time equals its report time and this limit is the shorter one.
    for (const auto& [key, e] : entries_)
        if (e.lastPlayingAt && now - *e.lastPlayingAt < pausedGrace) consider(key, e);
    return best;
}

std::optional<PlaybackSnapshot> BrowserTabs::snapshot(platform::Date now) const {
    const auto* e = current(now);
    if (!e) return std::nullopt;
    return snapshot(*e);
}

PlaybackSnapshot BrowserTabs::snapshot(const Entry& entry) {
    Track track;
    // The cleaned title is part of the id, so a new title in the same tab makes a new track.
    track.id = trackID(entry.key(), entry.cleaned.title);
    track.title = entry.cleaned.title;
    track.artist = entry.cleaned.artist.empty() ? entry.state.site.name : entry.cleaned.artist;
    track.album = entry.state.album;
    track.duration = entry.state.duration;
    track.artworkURL = entry.state.artworkURL;
    PlaybackSnapshot s;
    s.app = PlayerApp::browser;
    s.state = entry.isAudiblyPlaying() ? PlaybackState::playing : PlaybackState::paused;
    s.track = std::move(track);
    s.position = entry.state.position;
    // The position was true when the report arrived, so that time goes with it, not the time of
    // this call.
    s.capturedAt = entry.receivedAt;
    s.isProvisional = false;
    s.sourceBundleID = entry.browserBundleID;
    return s;
}

const BrowserTabs::Entry* BrowserTabs::entry(const PlaybackSnapshot& snapshot) const {
    if (snapshot.app != PlayerApp::browser || !snapshot.track) return nullptr;
    const std::string& id = snapshot.track->id;
    const Entry* exact = nullptr;
    std::size_t exactKeySize = 0;
    const Entry* longest = nullptr;
    std::size_t longestKeySize = 0;
    // With tabs "2" and "2:3" on connection 1, the id "browser:1/2:3:Song" starts with the
    // prefixes of both. If neither title completes the id, for example because the title has
    // changed since the reading, the longer key "1/2:3" is chosen.
    for (const auto& [key, e] : entries_) {
        const std::string prefix = "browser:" + key + ":";
        if (id.compare(0, prefix.size(), prefix) != 0) continue;
        // The prefix test above must come first: it proves the id is at least that long, and
        // compare throws when its start lies past the end.
        if (id.compare(prefix.size(), std::string::npos, e.cleaned.title) == 0 && key.size() >= exactKeySize) {
            exact = &e;
            exactKeySize = key.size();
        }
        if (key.size() >= longestKeySize) {
            longest = &e;
            longestKeySize = key.size();
        }
    }
    return exact ? exact : longest;
}

}  // namespace tolvin
