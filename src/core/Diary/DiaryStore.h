#pragma once
// The whole listening log as one value: the plays in start order and the liked songs, the
// questions asked of them, and the log file diary.json (compact JSON, keys sorted, dates in
// whole UTC seconds), read whole or not at all.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Diary/DiaryCovers.h"
#include "core/Diary/DiaryRecords.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/FileManager.h"
#include "platform/text/Calendar.h"

namespace tolvin {

// The log file is not JSON, or lacks a member, or holds one of the wrong kind.
class DiaryDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DiaryStore {
public:
    static constexpr std::int64_t currentVersion = 1;

    DiaryStore() = default;
    // The plays are put into start order (stable); the liked songs stay as given.
    DiaryStore(std::vector<DiaryPlay> plays, std::vector<LikedSong> liked);

    const std::vector<DiaryPlay>& plays() const { return plays_; }
    const std::vector<LikedSong>& liked() const { return liked_; }

    // $XDG_DATA_HOME (else the home folder's Library/Application Support) + Vantor/Diary/diary.json.
    static std::filesystem::path defaultURL(const platform::FileManager& fileManager);

    // Missing file: an empty store. Throws the file error, DiaryDecodingError or DiaryError.
    static DiaryStore load(const std::filesystem::path& url,
                           const platform::FileManager& fileManager = *platform::FileManager::defaultManager());
    // Creates the folder (0700), writes the file atomically (0600). Throws on any failure,
    // leaving the old file whole.
    void save(const std::filesystem::path& url,
              const platform::FileManager& fileManager = *platform::FileManager::defaultManager()) const;

    // The file's bytes and their reading, without the file.
    platform::Data encoded() const;
    static DiaryStore decode(const platform::Data& bytes);

    void add(DiaryPlay play);
    void setLiked(const LikedSong& song, bool liked);
    bool isLiked(const std::string& trackID) const;

    // Plays starting at or after the span's start and before its end, in start order.
    std::vector<DiaryPlay> plays(const platform::text::DateInterval& span) const;
    // The same as positions into plays(): [first, last).
    std::pair<std::size_t, std::size_t> range(platform::Date start, platform::Date end) const;
    std::vector<DiaryPlay> plays(const DayKey& day, const platform::text::Calendar& calendar) const;
    std::vector<LikedSong> liked(const DayKey& day, const platform::text::Calendar& calendar) const;
    std::unordered_map<DayKey, DaySummary> summaries(std::int64_t year, const platform::text::Calendar& calendar) const;
    // Of any list of plays; `day` is left at 0-0-0.
    static DaySummary summary(std::span<const DiaryPlay> plays);

    // Covers: the key a liked song uses, the last use of every key, whether a key is used,
    // and one new colour for every record of a cover (true when something changed).
    std::string coverKey(const LikedSong& song) const;
    DiaryCovers::UseMap coverUse() const;
    bool references(const std::string& cover) const;
    bool recolour(const std::string& cover, const CoverColour& colour);

    bool operator==(const DiaryStore&) const = default;

private:
    std::vector<DiaryPlay> plays_;
    std::vector<LikedSong> liked_;
};

// Creates `folder` (and missing parents) 0700, and narrows it and the folders above it up to the
// application's folder to 0700 where found wider, never through a symlink.
void prepareDiaryFolder(const std::filesystem::path& folder, const platform::FileManager& fileManager);

}  // namespace tolvin
