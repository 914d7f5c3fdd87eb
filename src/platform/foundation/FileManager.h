#pragma once
// Files and folders: the places the app keeps things, and the operations it does on them.
//
// Errors: every operation that can fail throws FileError (carrying the operation, the path and
// the OS error), except itemKind/fileExists, which answer "absent" when they cannot tell.
// Methods are virtual so a test can put a failing manager in front of real files.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <sys/types.h>

#include "platform/foundation/Data.h"

namespace platform {

class FileError : public std::runtime_error {
public:
    FileError(std::string operation, std::filesystem::path path, std::error_code code);
    const std::string& operation() const { return operation_; }
    const std::filesystem::path& path() const { return path_; }
    std::error_code code() const { return code_; }
    // The item already exists where something was to be created.
    bool isAlreadyExists() const { return code_ == std::errc::file_exists; }
    bool isNotFound() const { return code_ == std::errc::no_such_file_or_directory; }

private:
    std::string operation_;
    std::filesystem::path path_;
    std::error_code code_;
};

// What is at a path, looked at without following a final symlink.
enum class ItemKind { absent, regular, directory, symlink, other };

class FileManager {
public:
    FileManager() = default;
    virtual ~FileManager() = default;

    // The shared manager.
    static std::shared_ptr<FileManager> defaultManager();

    // The places of platform/foundation/Paths.h: paths::dataHome(), cacheHome(),
    // temporaryDirectory() and home(). Not created here. A test's manager may answer "absent".
    virtual std::optional<std::filesystem::path> applicationSupportDirectory() const;
    virtual std::optional<std::filesystem::path> cachesDirectory() const;
    virtual std::filesystem::path temporaryDirectory() const;
    virtual std::filesystem::path homeDirectory() const;

    // Creates `path` with `mode` (applied exactly, not through the umask). With `intermediates`,
    // missing parents are created with the same mode and an existing directory is not an error;
    // without, the parent must exist and `path` must not. Existing folders keep their mode.
    virtual void createDirectory(const std::filesystem::path& path, bool intermediates, mode_t mode = 0700) const;

    // Never throws; an unreadable item reads as absent.
    virtual ItemKind itemKind(const std::filesystem::path& path) const;
    // Something is at `path` (a dangling symlink counts).
    bool fileExists(const std::filesystem::path& path) const { return itemKind(path) != ItemKind::absent; }

    // Full paths of every entry, hidden ones included, sorted by name. Throws when `path` is not a
    // readable directory.
    virtual std::vector<std::filesystem::path> contents(const std::filesystem::path& path) const;

    // Copies `from` to `to`, which must not exist (its parent must). A symlink is copied as a
    // symlink with the same target (never followed); a directory is copied recursively with the
    // same rule for symlinks inside it; a regular file keeps its permission bits. Sockets, FIFOs
    // and devices are refused (errc::not_supported). On failure, what was partly copied is removed.
    virtual void copyItem(const std::filesystem::path& from, const std::filesystem::path& to) const;

    // Moves `from` to `to`, which must not exist. Across file systems: copy, then remove the source.
    virtual void moveItem(const std::filesystem::path& from, const std::filesystem::path& to) const;

    // Removes a file, a symlink (not its target) or a directory with everything in it.
    // Throws (not found) when nothing is there.
    virtual void removeItem(const std::filesystem::path& path) const;

    // Moves an item to the desktop's home Trash ($XDG_DATA_HOME/Trash): the item under files/
    // (renamed " 2", " 3", ... beside one of the same name) and its .trashinfo (the original path,
    // percent-encoded, and the local deletion time) under info/, both folders 0700. Returns where
    // the item went. Throws when that cannot be done: an item on another file system than the
    // Trash (errc::cross_device_link), no data folder, nothing at `path`; nothing is left behind.
    virtual std::filesystem::path trashItem(const std::filesystem::path& path) const;

    // Writes `data` to a temporary file beside `path`, flushes it to disk, gives it `mode`, and
    // renames it over `path` (replacing a symlink at `path`, never writing through it). The
    // folder must exist. Readers see the old or the new contents, never a mix.
    // The temporary file (".NAME.tmp-XXXXXX") is locked (flock) until it has been renamed.
    virtual void atomicWrite(const std::filesystem::path& path, const Data& data, mode_t mode = 0600) const;

    // Removes the temporary files that atomicWrite left beside `path` when its writer died
    // (killed, or the power went): regular files named exactly ".NAME.tmp-XXXXXX" for this
    // `path`'s NAME that no live writer holds. Anything else stays. Never throws; the number
    // removed. A store calls it when it opens its file.
    virtual std::size_t removeStaleTemporaryFiles(const std::filesystem::path& path) const;

    // The whole file. Throws FileError (errc::file_too_large) beyond `maxBytes`.
    virtual Data readFile(const std::filesystem::path& path, std::uint64_t maxBytes = 1ull << 30) const;

    // Sets the permission bits of an existing item (not following a final symlink is not possible
    // on Linux for modes; a symlink's target is changed).
    virtual void setPermissions(const std::filesystem::path& path, mode_t mode) const;
};

// Narrows `top` and each folder below it down to `folder` (which is `top` or lies inside it) to
// 0700 where found wider. Each is opened from the one above without following a symlink; the
// first that is no folder of its own (a symlink, gone, unreadable) ends the walk, unchanged.
// Never throws.
void narrowFolders(const std::filesystem::path& top, const std::filesystem::path& folder);

// Renames a file that could not be read as what it claims to be to "<name>.corrupt-<UTC time>"
// ("20240506T210809Z"; "-2", "-3", ... when that name is taken), so that a store may start over
// without losing it. Never replaces anything. Where it went, or none when it could not be moved.
std::optional<std::filesystem::path> setAside(const std::filesystem::path& path);

}  // namespace platform
