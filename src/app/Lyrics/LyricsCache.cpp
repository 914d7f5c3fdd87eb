#include "app/Lyrics/LyricsCache.h"

#include "platform/foundation/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvin {

namespace {

// Narrows a folder that exists with wider modes to 0700, through a descriptor opened without
// following a symlink (relative to `parent` when it is open). Returns the folder's descriptor, or
// -1 when it is no folder of its own (a symlink, gone, unreadable); nothing changes then.
int tighten(int parent, const std::filesystem::path& path) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int fd = parent >= 0 ? ::openat(parent, path.filename().c_str(), flags) : ::open(path.c_str(), flags);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) != 0700) (void)::fchmod(fd, 0700);
    return fd;
}

}  // namespace

std::filesystem::path LyricsCache::standardDirectory() {
    return platform::paths::dataHome() / appFolder / "Lyrics";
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
    const double lifetime = entry->record ? positiveLifetime : negativeLifetime;
    if (!entry->isFresh(now, lifetime)) return std::nullopt;
    return entry;
}

void LyricsCache::tightenFolders() const {
    // The cache's folders: its own, and the application's folder above it.
    const std::filesystem::path folder = directory.lexically_normal();
    std::filesystem::path top = folder;
    if (!folder.filename().empty() && folder.parent_path().filename() == appFolder) top = folder.parent_path();
    const int topFD = tighten(-1, top);
    if (topFD < 0) return;
    if (top != folder) {
        // Opened from the folder above, so a symlink put there is not followed either.
        const int fd = tighten(topFD, folder);
        if (fd >= 0) ::close(fd);
    }
    ::close(topFD);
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
