/*
 * Maps a query to one file in the cache directory and reads, replaces or deletes it. read()
 * answers none for a file that is unreadable, undecodable, of another version, for another query
 * or too old, and leaves it for a later write() to replace. write() prepares and narrows the
 * folders before storing and lets errors through.
 */
#include "app/Lyrics/LyricsCache.h"

#include "platform/foundation/Paths.h"
#include "core/App/ProductIdentity.h"

namespace tolvin {

std::filesystem::path LyricsCache::standardDirectory() {
    return platform::paths::dataHome() / ProductInfo::supportFolderName / "Lyrics";
}

std::filesystem::path LyricsCache::fileURL(const LyricsQuery& query) const {
    return directory / fileName(query.cacheKey());
}

std::optional<LyricsCacheEntry> LyricsCache::read(const LyricsQuery& query, platform::Date now) const {
    platform::Data bytes;
    try {
        bytes = fileManager->readFile(fileURL(query), maxFileBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto entry = LyricsCacheEntry::decode(bytes);
    if (!entry || entry->version != LyricsCacheEntry::currentVersion) return std::nullopt;
    // A file left by another key whose name collides.
    if (entry->query.cacheKey() != query.cacheKey()) return std::nullopt;
    // An entry without a record is a remembered "nothing found" and ages by its own lifetime.
    const double lifetime = entry->record ? positiveLifetime : negativeLifetime;
    if (!entry->isFresh(now, lifetime)) return std::nullopt;
    return entry;
}

void LyricsCache::tightenFolders() const {
    // The cache's folders: its own, and the application's folder above it.
    const std::filesystem::path folder = directory.lexically_normal();
    std::filesystem::path top = folder;
    // Narrowing starts at the parent only when that is the application's folder. Under any other
    // parent, or with a trailing slash, which makes filename() empty, it starts at the cache
    // directory itself.
    if (!folder.filename().empty() && folder.parent_path().filename() == ProductInfo::supportFolderName) top = folder.parent_path();
    platform::narrowFolders(top, folder);
}

void LyricsCache::write(const LyricsCacheEntry& entry) const {
    fileManager->createDirectory(directory, true, 0700);
    tightenFolders();
    const platform::Data bytes = entry.encoded();
    fileManager->atomicWrite(directory / fileName(entry.query.cacheKey()), bytes, 0600);
}

void LyricsCache::remove(const LyricsQuery& query) const {
    try {
        fileManager->removeItem(fileURL(query));
    } catch (const std::exception&) {
    }
}

}  // namespace tolvin
