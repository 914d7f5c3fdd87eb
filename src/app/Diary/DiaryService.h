#pragma once
// The recording half of the listening log: follows the now-playing service, counts what Spotify
// or the local player plays (browser tabs are no reading), notes likes, keeps a colour and a
// cover thumbnail for what it stored, and writes diary.json after every change.
//
// A log file that failed to load is never written over blindly: one of a newer version is left
// alone (recording stays in memory), one that does not decode is set aside before the first
// save, and one that could not be read is read again at each save, the plays and likes recorded
// meanwhile going into it. Main thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/Diary/DiaryArtwork.h"
#include "app/Media/NowPlayingService.h"
#include "core/Diary/DiaryStore.h"
#include "core/Diary/PlayCounter.h"
#include "platform/foundation/FileManager.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "platform/text/Calendar.h"

namespace tolvin {

class DiaryService : public std::enable_shared_from_this<DiaryService> {
public:
    static constexpr double tickInterval = 15;
    static constexpr std::int64_t coverByteLimit = 50331648;  // 48 MiB

    // Where the service meets the system; tests hand in their own.
    struct Environment {
        std::shared_ptr<platform::FileManager> fileManager;   // the default manager when null
        std::optional<platform::text::Calendar> calendar;     // the user's current calendar when absent
    };

    static std::shared_ptr<DiaryService> make(std::shared_ptr<NowPlayingService> nowPlaying, Environment environment = {});
    DiaryService(const DiaryService&) = delete;
    DiaryService& operator=(const DiaryService&) = delete;

    // Observable: reading `store()` records the access; every change of the log notifies once.
    const DiaryStore& store() const {
        (void)storeRevision_.get();
        return store_;
    }
    const std::filesystem::path& storeURL() const { return storeURL_; }
    const std::optional<std::string>& lastError() const { return lastError_.get(); }
    const platform::text::Calendar& calendar() const { return calendar_; }
    const std::shared_ptr<DiaryArtwork>& artwork() const { return artwork_; }

    void start();
    void stop();
    void reload();

    bool isRunning() const { return running_; }
    bool isTicking() const { return tick_ && tick_->isValid(); }
    // Covers whose thumbnail is being written, and cover tidying in flight (for tests).
    const std::set<std::string>& capturing() const { return capturing_; }
    int tidying() const { return tidying_; }
    // The keys that stored plays or liked songs use.
    const std::set<std::string>& referenced() const { return referenced_; }

    struct Private {};
    DiaryService(Private, std::shared_ptr<NowPlayingService> nowPlaying, Environment environment);

private:
    // What became of the file at the last load.
    enum class FileState { fine, newer, undecodable, unreadable };
    struct AddPlay {
        DiaryPlay play;
    };
    struct SetLiked {
        LikedSong song;
        bool liked;
    };
    struct Recolour {
        std::string cover;
        CoverColour colour;
    };
    using Change = std::variant<AddPlay, SetLiked, Recolour>;

    void observePlayback();
    void pass();
    void ingest(std::optional<PlaybackSnapshot> reading);
    void advance();
    void record(const PlayCounter::Play& play);
    void noteLike(std::optional<bool> liked, const std::optional<Track>& track);
    void backfillCover(const std::optional<Track>& track, const std::optional<std::string>& artworkTrack);
    void captureCover(const std::string& key, const std::string& trackID);
    CoverColour colour(const std::string& key, const std::string& trackID) const;
    // Applies a change to the log (one notification) and keeps it while the file is not ours.
    bool apply(const Change& change);
    void save();
    void tidyCovers();
    // Loads the file; on success it becomes the log with the changes made since it failed.
    bool absorbFile();
    void fail(const std::string& what);

    DiaryStore store_;
    platform::Observable<std::uint64_t> storeRevision_{0};
    std::filesystem::path storeURL_;
    platform::Observable<std::optional<std::string>> lastError_;
    platform::text::Calendar calendar_;
    std::shared_ptr<platform::FileManager> fileManager_;
    std::shared_ptr<DiaryArtwork> artwork_;
    std::shared_ptr<NowPlayingService> nowPlaying_;
    PlayCounter counter_;
    std::shared_ptr<platform::Timer> tick_;
    bool running_ = false;
    std::optional<std::string> lastLikedTrack_;
    std::set<std::string> referenced_;
    std::set<std::string> capturing_;

    // The reading last handed to the counter: a pass re-run over the same one hands it nothing.
    std::optional<std::optional<PlaybackSnapshot>> fed_;
    platform::ObservationHandle observation_;
    FileState fileState_ = FileState::fine;
    std::vector<Change> unsaved_;
    int tidying_ = 0;
};

}  // namespace tolvin
