/*
 * Stores each note as a text file whose name is its id and whose modification time is its date.
 * Reads go through readNote(), which works on an open descriptor relative to the folder; list()
 * applies it to each suitable entry and note() to a single id. Writes meet in write(), which
 * create() calls once it has found a free name. Ids become paths through url(), which throws on a
 * bad one before any note file is touched.
 */
#include "app/Tools/NoteFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/text/Unicode.h"
#include "core/App/ProductIdentity.h"

namespace tolvin {

namespace uc = platform::unicode;

namespace {

platform::Date dateOf(const struct stat& st) {
    return platform::Date::fromSeconds1970(double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
}

// The text of a regular file opened relative to a folder; absent when it cannot be read, is not
// a regular file, is too large or is not UTF-8. Non-blocking open: a FIFO named like a note must
// not hang the listing.
std::optional<Note> readNote(int dirFD, const std::string& name) {
    const int fd = ::openat(dirFD, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    // The checks look at the opened descriptor, not the name, so they hold for the very file that
    // is read even if the name is replaced meanwhile.
    struct stat st {};
    std::optional<Note> result;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= NoteFiles::maxNoteBytes) {
        std::string bytes;
        bytes.resize(std::size_t(st.st_size));
        std::size_t got = 0;
        bool ok = true;
        for (;;) {
            // A full buffer must grow before the next read, since a read of zero bytes returns 0
            // and would pass for end of file. For a 10-byte note the first read fills the buffer,
            // it grows to 4096, the next read returns 0 and the text is cut back to 10.
            if (got == bytes.size()) bytes.resize(std::max<std::size_t>(bytes.size() * 2, 4096));
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            got += std::size_t(n);
            // The size is tested again here because the file may have grown since fstat().
            if (got > NoteFiles::maxNoteBytes) {
                ok = false;
                break;
            }
        }
        bytes.resize(got);
        if (ok && uc::isValidUTF8(bytes)) result = Note{name, std::move(bytes), dateOf(st)};
    }
    ::close(fd);
    return result;
}

}  // namespace

// --- Files -----------------------------------------------------------------------------------

NoteFiles::NoteFiles(std::filesystem::path directory, std::shared_ptr<platform::FileManager> fileManager)
    : directory_(std::move(directory)), fileManager_(std::move(fileManager)) {
    // An explicit null manager falls back to the default, so the other methods use fileManager_
    // without a check.
    if (!fileManager_) fileManager_ = platform::FileManager::defaultManager();
}

std::optional<std::filesystem::path> NoteFiles::defaultDirectory(const platform::FileManager& fileManager) {
    const auto support = fileManager.applicationSupportDirectory();
    if (!support) return std::nullopt;
    return *support / ProductInfo::supportFolderName / "Notes";
}


std::filesystem::path NoteFiles::url(const std::string& id) const {
    if (!NoteName::isValidID(id)) throw NoteFilesError(id);
    return directory_ / id;
}

void NoteFiles::ensureDirectory() const { fileManager_->createDirectory(directory_, true, 0700); }

std::vector<Note> NoteFiles::list() const {
    if (fileManager_->itemKind(directory_) == platform::ItemKind::absent) return {};
    DIR* dir = ::opendir(directory_.c_str());
    if (!dir) throw platform::FileError("list", directory_, std::error_code(errno, std::generic_category()));
    std::vector<Note> notes;
    // This descriptor belongs to dir and is closed by closedir(), so it must not be closed
    // separately.
    const int dirFD = ::dirfd(dir);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name(entry->d_name);
        if (name.empty() || name.front() == '.' || !NoteName::hasTxtExtension(name) || !uc::isValidUTF8(name)) continue;
        // Only a shortcut: file systems may report an unknown type, and such entries are sorted
        // out by the regular-file check in readNote().
        if (entry->d_type == DT_DIR) continue;
        if (auto note = readNote(dirFD, name)) notes.push_back(std::move(*note));
    }
    ::closedir(dir);
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        if (a.modified.secondsSince1970 != b.modified.secondsSince1970)
            return a.modified.secondsSince1970 > b.modified.secondsSince1970;
        return a.id > b.id;
    });
    return notes;
}

// Throws for a rejected id, but a missing folder or an unreadable file gives an absent note.
std::optional<Note> NoteFiles::note(const std::string& id) const {
    const auto path = url(id);
    const int dirFD = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFD < 0) return std::nullopt;
    auto result = readNote(dirFD, path.filename().string());
    ::close(dirFD);
    return result;
}


Note NoteFiles::create(const std::string& text, platform::Date at) const {
    ensureDirectory();
    const std::string base = NoteName::stamp(at);
    std::string name = base + ".txt";
    // The first name carries no number and the count starts at 2: with "X.txt" and "X 2.txt"
    // taken, the new note becomes "X 3.txt".
    for (unsigned long n = 2; fileManager_->fileExists(directory_ / name); ++n) name = base + " " + std::to_string(n) + ".txt";
    return write(name, text, at);
}

Note NoteFiles::write(const std::string& id, const std::string& text, platform::Date at) const {
    ensureDirectory();
    const auto path = url(id);
    fileManager_->atomicWrite(path, platform::Data(text.begin(), text.end()), 0600);
    // A non-finite date becomes 1970, and the clamp keeps the value within a 64-bit time_t,
    // because converting an out-of-range double to an integer is undefined.
    double seconds = at.secondsSince1970;
    if (!std::isfinite(seconds)) seconds = 0;
    seconds = std::clamp(seconds, -9.2e18, 9.2e18);
    // Rounding down rather than towards zero keeps the nanoseconds non-negative for dates before
    // 1970: -1.25 becomes -2 seconds plus 750000000 ns.
    double whole = std::floor(seconds);
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(whole);
    times[1].tv_nsec = std::clamp(static_cast<long>((seconds - whole) * 1e9), 0L, 999999999L);
    // Has to follow the atomic write, which would otherwise leave the file with the time of
    // writing. A failure throws although the new text is already in place.
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw platform::FileError("set the date of", path, std::error_code(errno, std::generic_category()));
    return Note{id, text, at};
}

void NoteFiles::remove(const std::string& id) const {
    const auto path = url(id);
    if (!fileManager_->fileExists(path)) return;
    try {
        fileManager_->trashItem(path);
    } catch (const std::exception&) {
        // An error from this second attempt does reach the caller.
        fileManager_->removeItem(path);
    }
}

void NoteFiles::removePermanently(const std::string& id) const {
    const auto path = url(id);
    if (!fileManager_->fileExists(path)) return;
    fileManager_->removeItem(path);
}

}  // namespace tolvin
