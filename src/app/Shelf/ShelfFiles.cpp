/*
 * Ties shelf items to files on disk by device and inode number, and reads and writes the stored
 * list. An item gets its identity when made; resolving it later looks at the path again and
 * compares. Nothing here keeps state, so callers act on the returned status or on the exceptions
 * from loading and saving.
 */
#include "app/Shelf/ShelfFiles.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/foundation/FileManager.h"

namespace tolvin {

namespace fs = std::filesystem;

namespace {

// stat follows symbolic links, so the identity is that of the link's target. The error is written
// only on failure.
std::optional<FileIdentity> identityOf(const std::string& path, int* error) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

namespace ShelfFiles {

ShelfItem makeItem(const platform::URL& url, platform::Date now) {
    ShelfItem item{platform::UUID::random(), url, std::nullopt, now, std::nullopt};
    if (auto path = url.filePath()) item.identity = identityOf(path->string(), nullptr);
    return item;
}

ShelfResolution resolve(const ShelfItem& item) {
    ShelfResolution r{ShelfResolution::Status::unknown, item, false};
    const auto path = item.url.filePath();
    if (!path) {
        r.status = ShelfResolution::Status::missing;
        return r;
    }
    int error = 0;
    const auto identity = identityOf(path->string(), &error);
    if (!identity) {
        // Only ENOENT counts as missing. EACCES, for instance, gives unknown, and the item comes
        // back unchanged.
        r.status = error == ENOENT ? ShelfResolution::Status::missing : ShelfResolution::Status::unknown;
        return r;
    }
    r.status = ShelfResolution::Status::present;
    // An item without a recorded identity is never reported as replaced; it simply gains one on
    // the next line.
    r.replaced = item.identity && *item.identity != *identity;
    r.item.identity = identity;
    return r;
}

std::vector<ShelfItem> load(const fs::path& file) {
    // A save killed mid-write leaves its temporary file beside a whole shelf file.
    platform::FileManager().removeStaleTemporaryFiles(file);
    platform::Data bytes;
    try {
        bytes = platform::FileManager().readFile(file, 64ull << 20);
    } catch (const platform::FileError& e) {
        const auto kind = e.isNotFound() ? ShelfLoadError::Kind::missing : ShelfLoadError::Kind::unreadable;
        throw ShelfLoadError(kind, e.what(), e.code());
    }
    return ShelfPersistence::decode(bytes);
}

void save(const std::vector<ShelfItem>& items, const fs::path& file) {
    platform::FileManager fm;
    // The folder has to exist before the write, as the first save may come before anything has
    // made it.
    fm.createDirectory(file.parent_path(), true, 0700);
    fm.atomicWrite(file, ShelfPersistence::encode(items), 0600);
}

}  // namespace ShelfFiles

}  // namespace tolvin
