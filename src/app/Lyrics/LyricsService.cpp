/*
 * Turns readings of the player into published lyrics. start hooks ingest to the readings and feeds
 * it the current one; ingest moves the clock and the track, and a new song goes on through
 * startLookup and runLookup to finish, which publishes the result. cancelLookup raises
 * lookupGeneration_, and runLookup compares its own number with it after the wait, so a late
 * answer for an earlier song is dropped. stop leaves the published values as they are, whereas
 * clear empties them.
 */
#include "app/Lyrics/LyricsService.h"

#include <cmath>

#include "platform/runtime/Clock.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

std::shared_ptr<LyricsService> LyricsService::make(std::shared_ptr<NowPlayingReadings> nowPlaying,
                                                   std::shared_ptr<HTTPClient> http, LyricsCache cache) {
    VANTOR_CHECK_MAIN_THREAD();
    LyricsFetcher fetcher(std::move(http), std::move(cache));
    return make(std::move(nowPlaying), [fetcher](LyricsQuery q, bool bypassCache) {
        return fetcher.lookup(std::move(q), bypassCache, std::nullopt);
    });
}

std::shared_ptr<LyricsService> LyricsService::make(std::shared_ptr<NowPlayingReadings> nowPlaying,
                                                   LookupFunction lookup) {
    VANTOR_CHECK_MAIN_THREAD();
    return std::make_shared<LyricsService>(std::move(nowPlaying), std::move(lookup));
}

LyricsService::LyricsService(std::shared_ptr<NowPlayingReadings> nowPlaying, LookupFunction lookup)
    : nowPlaying_(std::move(nowPlaying)), lookup_(std::move(lookup)) {}

std::string LyricsService::trackKey(PlayerApp app, const Track& track) {
    return std::string(bundleIdentifier(app)) + "|" + track.id;
}

bool LyricsService::isSameSong(const Track& held, const Track& reading) {
    // Two durations that are no numbers (NaN, infinity) are the same unknown length; otherwise a
    // non-finite duration would never compare as close, and every reading would start a lookup.
    const bool heldKnown = std::isfinite(held.duration), readingKnown = std::isfinite(reading.duration);
    // Durations of 200.4 and 201.2 pass as the same length, 200 and 201 do not. A known length
    // beside an unknown one counts as a different song.
    const bool sameLength = heldKnown && readingKnown ? std::fabs(held.duration - reading.duration) < 1
                                                      : heldKnown == readingKnown;
    return held.title == reading.title && held.artist == reading.artist && held.album == reading.album && sameLength;
}

void LyricsService::start() {
    VANTOR_CHECK_MAIN_THREAD();
    if (started_) return;
    started_ = true;
    if (!nowPlaying_) return;
    nowPlaying_->setOnReading(platform::weakAction(weak_from_this(), &LyricsService::ingest));
    // The handler only brings later readings, so the one already there is taken in by hand.
    ingest(nowPlaying_->current());
}

void LyricsService::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    started_ = false;
    if (nowPlaying_) nowPlaying_->setOnReading({});
    cancelLookup();
}

void LyricsService::ingest(const std::optional<PlaybackSnapshot>& reading) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!reading || reading->app == PlayerApp::browser || !reading->track ||
        reading->state == PlaybackState::stopped) {
        clear();
        return;
    }
    const Track& now = *reading->track;
    const std::string key = trackKey(reading->app, now);

    const auto& held = track.get();
    // Worked out before the clock and the track are updated below, since both then hold the new
    // reading and every song would look like the held one.
    bool newSong = !(clock_.trackID() == key && held && isSameSong(*held, now));
    // A lookup interrupted by stop() left the state loading with nothing running: the same song
    // is looked up again rather than loading for ever.
    if (!newSong && state.get().kind == State::Kind::loading && !lookupTask_) newSong = true;

    const auto clockSource = platform::currentClock();
    // The position was true when the reading was captured, so the clock gets that moment in
    // uptime: at uptime 100 a reading half a second old is stamped 99.5.
    double age = clockSource->now() - reading->capturedAt;
    if (!(age > 0)) age = 0;  // negative or not a number
    clock_.update(key, reading->position, reading->state == PlaybackState::playing, now.duration,
                  clockSource->uptime() - age, reading->isProvisional);

    // Compares the whole track, not just the song: a duration corrected by half a second is
    // published without a new lookup.
    if (!held || !(*held == now)) track.set(now);
    if (newSong) startLookup(now, false);
}

void LyricsService::cancelLookup() {
    lookupTask_.cancel();
    lookupTask_ = {};
    ++lookupGeneration_;
}

void LyricsService::clear() {
    // Repeated readings without a song end here and publish nothing again.
    if (!track.get() && state.get() == State::idle()) return;
    cancelLookup();
    clock_.reset();
    track.set(std::nullopt);
    lyrics.set(std::nullopt);
    source.set(std::nullopt);
    state.set(State::idle());
}

void LyricsService::startLookup(const Track& t, bool bypassCache) {
    cancelLookup();
    // Read after cancelLookup has raised it, so this lookup carries the newest number.
    const std::uint64_t generation = lookupGeneration_;
    lyrics.set(std::nullopt);
    source.set(std::nullopt);
    state.set(State::loading());
    lookupTask_ = platform::spawn([weak = weak_from_this(), lookup = lookup_, query = LyricsQuery(t), bypassCache,
                                   generation, duration = t.duration] {
        return runLookup(weak, lookup, query, bypassCache, generation, duration);
    });
}

platform::Task<void> LyricsService::runLookup(std::weak_ptr<LyricsService> weak, LookupFunction lookup,
                                              LyricsQuery query, bool bypassCache, std::uint64_t generation,
                                              double duration) {
    // The coroutine is static and takes its arguments by value because it may outlive the service;
    // the copy of the lookup function in its frame keeps the captured fetcher alive through the
    // wait.
    auto task = lookup(std::move(query), bypassCache);
    const LyricsFetcher::Lookup result = co_await std::move(task);
    auto self = weak.lock();
    // Only the newest lookup may publish: any cancel, clear, stop or newer song moved the generation.
    if (!self || self->lookupGeneration_ != generation) co_return;
    self->finish(result, duration);
}

void LyricsService::finish(const LyricsFetcher::Lookup& lookup, double duration) {
    // ingest reads an empty handle beside a loading state as an interrupted lookup, so the state
    // has to leave loading in this same call.
    lookupTask_ = {};
    lastLookup.set(LookupInfo{lookup.cacheHit, lookup.elapsed * 1000});
    using Kind = LyricsFetcher::Outcome::Kind;
    switch (lookup.outcome.kind) {
        case Kind::found: {
            const LyricsRecord& record = *lookup.outcome.record;
            Lyrics made = record.lyrics(duration);
            source.set(record.source);
            // Kind and emptiness are read before the lyrics are moved away, and the state is set
            // after them, so an observer of the state finds the lyrics in place.
            const LyricsKind kind = made.kind;
            const bool empty = made.isEmpty();
            lyrics.set(std::move(made));
            if (kind == LyricsKind::synced) {
                state.set(State::synced());
            } else if (kind == LyricsKind::instrumental) {
                state.set(State::instrumental());
            } else {
                state.set(empty ? State::notFound() : State::notTimed());
            }
            break;
        }
        case Kind::networkFailed:
            state.set(State::networkFailed(lookup.outcome.message));
            break;
        case Kind::notFound:
            state.set(State::notFound());
            break;
    }
}

}  // namespace tolvin
