#pragma once
// The media tabs the connected host programs report: one entry per tab per connection, with when
// it last reported and when it was last audible. Picks the tab to show, turns it into a playback
// reading, finds the tab behind a reading, and forgets tabs that went quiet. A pure value: the
// caller gives the time.
#include <map>
#include <optional>
#include <string>

#include "core/Browser/BrowserMessage.h"
#include "core/Browser/BrowserTitleCleaner.h"
#include "core/Media/PlaybackModel.h"

namespace tolvin {

class BrowserTabs {
public:
    // An audible tab whose last report is older than this no longer counts as playing.
    static constexpr double silenceLimit = 20;
    // A tab that is not audible stays (and may be current) this long after it last was.
    static constexpr double pausedGrace = 15;

    struct Entry {
        long connection = 0;
        BrowserMediaState state;
        BrowserTitleCleaner::Result cleaned;
        std::optional<std::string> browserBundleID;
        platform::Date receivedAt;
        std::optional<platform::Date> lastPlayingAt;

        // "<connection>/<tab id>".
        std::string key() const;
        bool isAudiblyPlaying() const { return state.isPlaying && !state.isMuted; }
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    const std::map<std::string, Entry>& entries() const { return entries_; }
    bool isEmpty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

    void apply(const BrowserMessage& message, long connection, const std::optional<std::string>& browserBundleID,
               platform::Date at);
    void dropConnection(long connection);
    void removeAll() { entries_.clear(); }
    // True when at least one entry went.
    bool expire(platform::Date now);
    const Entry* current(platform::Date now) const;
    std::optional<PlaybackSnapshot> snapshot(platform::Date now) const;
    static PlaybackSnapshot snapshot(const Entry& entry);
    // The tab behind a browser reading. Tab ids may hold ':', so several prefixes can match: the
    // entry whose own track id is the reading's wins, else the longest key.
    const Entry* entry(const PlaybackSnapshot& snapshot) const;

private:
    std::map<std::string, Entry> entries_;
};

}  // namespace tolvin
