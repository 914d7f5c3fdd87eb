/*
 * Runs as a loop: observePlayback() makes a tracked pass() over the player's state, and a change
 * there posts the next pass to the main loop. A pass feeds the counter, then notes likes, then
 * looks for a cover; a timer moves the counter on between readings. Results become Change values
 * that go through apply() into the log in memory, and save() writes it as far as the file's state
 * permits. Changes made while the file is unusable are queued as well and replayed over the next
 * good load.
 */
#include "app/Diary/DiaryService.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/TestEvents.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

namespace {

platform::Logger& log() {
    static platform::Logger logger("diary");
    return logger;
}

std::string describe(const std::exception& e) { return e.what(); }

}  // namespace

// The service has to live in a shared_ptr: its timer, its tasks and its observation callback all
// start from weak_from_this().
std::shared_ptr<DiaryService> DiaryService::make(std::shared_ptr<NowPlayingService> nowPlaying, Environment environment) {
    return std::make_shared<DiaryService>(Private{}, std::move(nowPlaying), std::move(environment));
}

DiaryService::DiaryService(Private, std::shared_ptr<NowPlayingService> nowPlaying, Environment environment)
    : calendar_(environment.calendar ? *environment.calendar : platform::text::Calendar::current()),
      fileManager_(environment.fileManager ? environment.fileManager : platform::FileManager::defaultManager()),
      nowPlaying_(std::move(nowPlaying)) {
    // Set in the body, not in the initializer list: storeURL_ is declared before fileManager_, so
    // there it would be initialized while fileManager_ was still unset.
    storeURL_ = DiaryStore::defaultURL(*fileManager_);
    artwork_ = DiaryArtwork::make(DiaryCoverStore(storeURL_.parent_path() / "Covers"));
}

// The order matters. `running_` comes first because observePlayback() and ingest() return at once
// without it. The log is loaded before the covers are tidied, since tidying removes the ones the
// log does not use.
void DiaryService::start() {
    if (running_) return;
    running_ = true;
    reload();
    tidyCovers();
    observePlayback();
}

void DiaryService::stop() {
    running_ = false;
    if (tick_) tick_->invalidate();
    tick_.reset();
    // A pass that is already posted to the main loop can still arrive after this; it finds
    // `running_` false and ends there.
    observation_.cancel();
    // The open listen goes uncounted; the next start hands the counter a reading afresh.
    counter_.observe(std::nullopt);
    // The outer optional tells "nothing handed over yet" from "handed over an empty reading".
    // Cleared, it lets the first reading after a restart through even when it equals the last one.
    fed_.reset();
}

// Loads into a local first, so a load that throws leaves the log in memory as it was. The two
// specific handlers must stay above the std::exception one, which would otherwise catch their
// errors too and lose the difference between the states.
void DiaryService::reload() {
    try {
        DiaryStore loaded = DiaryStore::load(storeURL_, *fileManager_);
        const bool hadChanges = !unsaved_.empty();
        fileState_ = FileState::fine;
        store_ = std::move(loaded);
        // fileState_ is already `fine` here, so apply() does not queue these changes again. A play
        // recorded while the file could not be read was in the old store_ only; replaying adds it
        // to the loaded log, and the save below writes both.
        for (const Change& change : std::exchange(unsaved_, {})) apply(change);
        referenced_.clear();
        for (const auto& [key, _] : store_.coverUse()) referenced_.insert(key);
        storeRevision_.set(storeRevision_.peek() + 1);
        lastError_.set(std::nullopt);
        if (hadChanges) save();
    } catch (const DiaryError& e) {
        fileState_ = FileState::newer;
        fail(describe(e));
    } catch (const DiaryDecodingError& e) {
        fileState_ = FileState::undecodable;
        fail(describe(e));
    } catch (const std::exception& e) {
        fileState_ = FileState::unreadable;
        fail(describe(e));
    }
}

void DiaryService::fail(const std::string& what) {
    log().error("listening log ", storeURL_.string(), ": ", what);
    lastError_.set(what);
}

// --- Following the player ----------------------------------------------------------------------

void DiaryService::observePlayback() {
    if (!running_) return;
    std::weak_ptr<DiaryService> weak = weak_from_this();
    platform::withObservationTracking([this] { pass(); },
                                      [weak] {
                                          // Posted, not called directly, so the next pass starts
                                          // on a fresh turn of the main loop. It also registers
                                          // the tracking anew.
                                          platform::RunLoop::main().post([weak] {
                                              auto self = weak.lock();
                                              if (self && self->running_) self->observePlayback();
                                          });
                                      },
                                      &observation_);
}

// Whatever is read here is tracked, and a change to it brings the next pass. Recording and likes
// come before the cover step because they add the key that backfillCover() looks for.
void DiaryService::pass() {
    const auto& current = nowPlaying_->current();
    ingest(current);
    const auto& extras = nowPlaying_->extras();
    const std::optional<bool> liked = extras ? extras->liked : std::nullopt;
    std::optional<Track> track = current ? current->track : std::nullopt;
    noteLike(liked, track);
    backfillCover(track, nowPlaying_->artworkTrack());
}

void DiaryService::ingest(std::optional<PlaybackSnapshot> reading) {
    if (!running_) return;
    // From here on a browser tab counts as no player: the counter gets an empty reading and the
    // timer stops.
    if (reading && reading->app == PlayerApp::browser) reading.reset();
    // A pass re-run while `current` stays (a like, a shuffle change, a late cover) carries the
    // reading the counter already has; handed again, a reading from the song's start would look
    // like a restart, and a later one would move the listen back and credit a stretch twice.
    if (!fed_ || *fed_ != reading) {
        fed_ = reading;
        if (auto play = counter_.observe(reading)) record(*play);
    }
    if (reading && reading->isPlaying()) {
        // A timer that is still valid is kept, so frequent readings do not keep putting off its
        // next tick.
        if (!tick_ || !tick_->isValid()) {
            platform::TimerOptions options;
            options.tolerance = 0;
            options.mode = platform::RunLoopMode::defaultMode;
            tick_ = platform::RunLoop::main().addTimer(tickInterval, true,
                                                       platform::weakAction(weak_from_this(), &DiaryService::advance),
                                                       options);
        }
    } else {
        if (tick_) tick_->invalidate();
        tick_.reset();
    }
}

// Lets a play be counted while the player sends no new reading.
void DiaryService::advance() {
    if (!running_) return;
    if (auto play = counter_.advance(platform::currentClock()->now())) record(*play);
}

// --- Recording -----------------------------------------------------------------------------------

void DiaryService::record(const PlayCounter::Play& play) {
    // The colour is worked out before the play is added, so colour() can only find earlier plays.
    // If the artwork has not arrived yet, captureCover() does nothing and a later pass tries
    // again, which works because the key is in referenced_ by then.
    const std::string key = DiaryCovers::key(play.track.artist, play.track.album, play.track.id);
    apply(AddPlay{DiaryPlay(play, colour(key, play.track.id))});
    referenced_.insert(key);
    save();
    platform::testEvents::emit("diary.recorded", {{"title", play.track.title}, {"plays", store_.plays().size()}});
    captureCover(key, play.track.id);
}

// Tries three sources in turn: the newest stored play with this cover, if its thumbnail is already
// kept; the player's tint, if its artwork belongs to this track; and neutral, which a later
// Recolour can replace.
CoverColour DiaryService::colour(const std::string& key, const std::string& trackID) const {
    if (artwork_->available.peek().count(key)) {
        const auto& plays = store_.plays();
        for (auto it = plays.rbegin(); it != plays.rend(); ++it)
            if (it->coverKey() == key) return it->colour;
    }
    if (nowPlaying_->artworkTrack() == trackID && nowPlaying_->artwork()) {
        const platform::Color tint = nowPlaying_->tint();
        return CoverColour(tint.r, tint.g, tint.b);
    }
    return CoverColour::neutral();
}

void DiaryService::noteLike(std::optional<bool> liked, const std::optional<Track>& track) {
    if (!running_ || !liked || !track) return;
    const std::string state = track->id + "|" + (*liked ? "true" : "false");
    // Passes repeat for many reasons, so the last pair handled, such as "id|true", is turned away
    // early. The check against the log below also drops a song that was never liked and is
    // reported as not liked.
    if (state == lastLikedTrack_) return;
    lastLikedTrack_ = state;
    if (store_.isLiked(track->id) == *liked) return;
    const std::string key = DiaryCovers::key(track->artist, track->album, track->id);
    LikedSong song;
    song.trackID = track->id;
    song.title = track->title;
    song.artist = track->artist;
    song.album = track->album;
    song.colour = colour(key, track->id);
    song.likedAt = platform::currentClock()->now();
    apply(SetLiked{song, *liked});
    save();
    // An unlike needs no cover. It leaves the key in referenced_, as a stored play may use the
    // same one.
    if (*liked) {
        referenced_.insert(key);
        captureCover(key, track->id);
    }
}

// Plays and likes always count as changes; a recolour counts only if the log says it altered
// something, and returns false without notifying otherwise.
bool DiaryService::apply(const Change& change) {
    bool changed = true;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, AddPlay>) store_.add(c.play);
            else if constexpr (std::is_same_v<C, SetLiked>) store_.setLiked(c.song, c.liked);
            else changed = store_.recolour(c.cover, c.colour);
        },
        change);
    if (!changed) return false;
    if (fileState_ != FileState::fine) unsaved_.push_back(change);
    // peek() instead of get(): this also runs inside the tracked pass, which must not come to
    // depend on the revision it raises.
    storeRevision_.set(storeRevision_.peek() + 1);
    return true;
}

// --- The file ------------------------------------------------------------------------------------

bool DiaryService::absorbFile() {
    // reload() catches its own errors, so the state it leaves behind is the only sign of success.
    reload();
    return fileState_ == FileState::fine;
}

void DiaryService::save() {
    switch (fileState_) {
    case FileState::newer:
        // Written by a newer version: ours would lose what it holds. Recording stays in memory.
        return;
    // The file is read again first. Success means reload() has already saved; a file that still
    // cannot be read, or proves newer, leaves the changes queued. Only one that now reads but does
    // not decode goes on to be set aside.
    case FileState::unreadable:
        // reload() saves what was recorded meanwhile once the file reads.
        if (absorbFile() || fileState_ != FileState::undecodable) return;
        [[fallthrough]];
    case FileState::undecodable:
        // If setting aside fails, state and queue stay as they are, so the next save tries again.
        if (fileManager_->fileExists(storeURL_) && !platform::setAside(storeURL_)) {
            fail("the unreadable log file could not be set aside");
            return;
        }
        fileState_ = FileState::fine;
        // The queue can go because apply() put each of these changes into store_ too, and store_
        // is what gets written next.
        unsaved_.clear();
        break;
    case FileState::fine: break;
    }
    try {
        store_.save(storeURL_, *fileManager_);
        lastError_.set(std::nullopt);
    } catch (const std::exception& e) {
        fail(describe(e));
    }
}

// --- Covers --------------------------------------------------------------------------------------

void DiaryService::backfillCover(const std::optional<Track>& track, const std::optional<std::string>& artworkTrack) {
    if (!running_ || !track || artworkTrack != track->id) return;
    const std::string key = DiaryCovers::key(track->artist, track->album, track->id);
    // Only covers of stored plays or likes are kept, so a song skipped early leaves no thumbnail.
    if (referenced_.count(key)) captureCover(key, track->id);
}

void DiaryService::captureCover(const std::string& key, const std::string& trackID) {
    // Before the first scan it is unknown which thumbnails exist. Using get() here, unlike the
    // peek() in colour(), makes a pass depend on the set of available covers.
    if (!artwork_->scanned() || artwork_->available.get().count(key) || capturing_.count(key)) return;
    if (nowPlaying_->artworkTrack() != trackID || !nowPlaying_->artwork()) return;
    // Marked before the task starts, so a second pass during the wait does not store the same
    // cover twice.
    capturing_.insert(key);
    platform::spawn(weak_from_this(), [weak = weak_from_this(), artwork = artwork_, image = nowPlaying_->artwork(),
                                       key]() -> platform::Task<> {
        auto colour = co_await artwork->adopt(image, key);
        auto self = platform::lockOrEnd(weak);
        // Cleared before the result is checked, so a failed attempt can be repeated.
        self->capturing_.erase(key);
        if (!colour) co_return;
        if (self->apply(Recolour{key, *colour})) self->save();
        self->tidyCovers();
    });
}

// The prune decision and the list of covers in use are taken now, on the caller's thread; the
// files are removed on a worker. The scan follows the removal, so the available set matches what
// is left, and it runs even when nothing is pruned.
void DiaryService::tidyCovers() {
    const bool prune = !lastError_.peek();
    ++tidying_;
    platform::spawn(weak_from_this(), [weak = weak_from_this(), artwork = artwork_, prune,
                                       use = store_.coverUse()]() -> platform::Task<> {
        if (prune) {
            // Only while the log is known: a log that failed to load would call every cover unused.
            co_await platform::onQueue(platform::WorkerPool::shared(), [files = artwork->files(), use] {
                files.remove(DiaryCovers::prune(files.files(), use, coverByteLimit));
            });
        }
        co_await artwork->scan();
        if (auto self = weak.lock()) --self->tidying_;
    });
}

}  // namespace tolvin
