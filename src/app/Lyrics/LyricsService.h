#pragma once
// The one place that knows the lyrics of the song that plays. It follows
// every reading of the now-playing service, feeds the playback clock, looks
// up the lyrics of each new song in Spotify or Music, and publishes the
// result. Browser players get no lyrics. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Lyrics/LyricsCache.h"
#include "app/Lyrics/LyricsFetcher.h"
#include "app/Lyrics/NowPlayingReadings.h"
#include "core/Lyrics/Lyrics.h"
#include "core/Lyrics/PlaybackClock.h"
#include "core/Media/PlaybackModel.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"

namespace tolvin {

class LyricsService : public std::enable_shared_from_this<LyricsService> {
public:
    struct State {
        enum class Kind { idle, loading, synced, instrumental, notTimed, notFound, networkFailed };
        Kind kind = Kind::idle;
        std::string message;  // networkFailed

        static State idle() { return {}; }
        static State loading() { return {Kind::loading, {}}; }
        static State synced() { return {Kind::synced, {}}; }
        static State instrumental() { return {Kind::instrumental, {}}; }
        static State notTimed() { return {Kind::notTimed, {}}; }
        static State notFound() { return {Kind::notFound, {}}; }
        static State networkFailed(std::string m) { return {Kind::networkFailed, std::move(m)}; }
        bool operator==(const State&) const = default;
    };

    struct LookupInfo {
        bool cacheHit = false;
        double milliseconds = 0;
        bool operator==(const LookupInfo&) const = default;
    };

    // The lookup a new song starts: the query and whether to skip the cache read.
    using LookupFunction = std::function<platform::Task<LyricsFetcher::Lookup>(LyricsQuery, bool)>;

    static std::shared_ptr<LyricsService> make(std::shared_ptr<NowPlayingReadings> nowPlaying,
                                               std::shared_ptr<HTTPClient> http, LyricsCache cache);
    // With another lookup (tests).
    static std::shared_ptr<LyricsService> make(std::shared_ptr<NowPlayingReadings> nowPlaying, LookupFunction lookup);

    LyricsService(std::shared_ptr<NowPlayingReadings> nowPlaying, LookupFunction lookup);
    LyricsService(const LyricsService&) = delete;
    LyricsService& operator=(const LyricsService&) = delete;

    platform::Observable<State> state{State::idle()};
    platform::Observable<std::optional<Track>> track;
    platform::Observable<std::optional<Lyrics>> lyrics;
    platform::Observable<std::optional<LyricsSource>> source;
    platform::Observable<std::optional<LookupInfo>> lastLookup;

    // Read on demand at frame time; not observable.
    const PlaybackClock& clock() const { return clock_; }
    PlaybackClock& clock() { return clock_; }
    bool isStarted() const { return started_; }

    void start();
    // Stops following; the published state, track, lyrics and clock stay. A lookup it interrupts
    // is started again by the next reading of the same song.
    void stop();
    void ingest(const std::optional<PlaybackSnapshot>& reading);

    // Player bundle identifier "|" track identifier.
    static std::string trackKey(PlayerApp app, const Track& track);
    // Whether `reading` continues the song `held` (same titles, artists and albums, durations
    // less than a second apart or both not finite numbers).
    static bool isSameSong(const Track& held, const Track& reading);

private:
    void cancelLookup();
    void clear();
    void startLookup(const Track& track, bool bypassCache);
    void finish(const LyricsFetcher::Lookup& lookup, double duration);
    static platform::Task<void> runLookup(std::weak_ptr<LyricsService> weak, LookupFunction lookup, LyricsQuery query,
                                          bool bypassCache, std::uint64_t generation, double duration);

    std::shared_ptr<NowPlayingReadings> nowPlaying_;
    LookupFunction lookup_;
    PlaybackClock clock_;
    platform::TaskHandle lookupTask_;
    std::uint64_t lookupGeneration_ = 0;
    bool started_ = false;
};

}  // namespace tolvin
