#pragma once
// Lyrics lookups kept on disk, one small JSON file per query: a found record
// stays fresh for 90 days, "nothing found" for one day. No state in memory:
// every read opens its file, every write replaces it atomically.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/App/InitialValues.h"
#include "core/Lyrics/LyricsCacheEntry.h"
#include "core/Lyrics/LyricsQuery.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"

namespace tolvin {

struct LyricsCache {
    static constexpr double standardPositiveLifetime = InitialValues::LyricsCache::positiveLifetime;  // 90 days
    static constexpr double standardNegativeLifetime = InitialValues::LyricsCache::negativeLifetime;  // 1 day
    // A cache file is a record of at most the lyrics download limit plus its query; anything
    // far larger is not ours and is not read into memory.
    static constexpr std::uint64_t maxFileBytes = 8u << 20;

    std::filesystem::path directory;
    double positiveLifetime = standardPositiveLifetime;
    double negativeLifetime = standardNegativeLifetime;
    std::shared_ptr<platform::FileManager> fileManager = platform::FileManager::defaultManager();

    explicit LyricsCache(std::filesystem::path directory) : directory(std::move(directory)) {}

    // Application Support (else ~/Library/Application Support) + "Vantor/Lyrics". Creates nothing.
    static std::filesystem::path standardDirectory();

    // The fresh entry that answers the query, or none. Never fails; never touches the file.
    std::optional<LyricsCacheEntry> read(const LyricsQuery& query, platform::Date now) const;
    // Creates the folder (0700) and replaces the query's file (0600) atomically. Throws on failure.
    // Folders of the cache that existed with wider modes (its own, and the application's folder
    // above it) are narrowed to 0700; a symlink in their place is not followed and left alone.
    void write(const LyricsCacheEntry& entry) const;
    void tightenFolders() const;
    // Deletes the query's file; a missing file or a failure is ignored.
    void remove(const LyricsQuery& query) const;

    std::filesystem::path fileURL(const LyricsQuery& query) const;
    static std::string fileName(const std::string& cacheKey) { return LyricsCacheEntry::fileName(cacheKey); }
};

}  // namespace tolvin
