/*
 * Carries out the file operations mostly through direct POSIX calls, which give control over
 * symlinks, exact modes and locks that std::filesystem does not offer. Errors go through fail,
 * which turns an errno value into a FileError. New files and folders start out private and get
 * their final mode by a separate chmod, because the umask would alter a mode given at creation.
 * atomicWrite and removeStaleTemporaryFiles work as a pair: the file lock held by the first tells
 * the second which temporary files are still in use. moveItem falls back on copyItem and
 * removeItem when a rename cannot cross file systems.
 */
#include "platform/foundation/FileManager.h"

#include "platform/foundation/Date.h"
#include "platform/foundation/Paths.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

// The base class is initialised before the members, so the message is built while operation and
// path still hold their values; the moves come after.
FileError::FileError(std::string operation, fs::path path, std::error_code code)
    : std::runtime_error(operation + " " + path.string() + ": " + code.message()),
      operation_(std::move(operation)),
      path_(std::move(path)),
      code_(code) {}

namespace {

// The error number is passed in rather than read here, so a caller can save errno before its
// cleanup calls overwrite it. The generic category lets the code compare equal to std::errc
// values, as isNotFound does.
[[noreturn]] void fail(const char* op, const fs::path& path, int err) {
    throw FileError(op, path, std::error_code(err, std::generic_category()));
}

// Closes a descriptor on every path out of a scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Gives up ownership, so the destructor will not close the descriptor a second time. Needed
    // where the caller closes it itself.
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

void writeAll(int fd, const std::uint8_t* p, std::size_t n, const char* op, const fs::path& path) {
    // One write may take fewer bytes than asked, so the loop goes on from where it stopped. EINTR
    // means nothing was written and the same call is repeated.
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            fail(op, path, errno);
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Flushes the folder's entries, so that a rename inside it survives a power cut; fsync on the file
// itself covers only that file.
void fsyncDirectory(const fs::path& dir) {
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd >= 0) ::fsync(d.fd);  // best effort: some file systems refuse fsync on folders
}

void copyRegular(const fs::path& from, const fs::path& to, mode_t mode) {
    // copyRecursive has already seen a regular file here. If a symlink took its place since,
    // O_NOFOLLOW makes the open fail instead of reading the link's target.
    Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0) fail("copyItem", from, errno);
    // O_EXCL refuses a file that appeared in the meantime. Mode 0600 keeps the half-written copy
    // private until fchmod gives it the source's mode.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) fail("copyItem", to, errno);
    std::uint8_t buf[64 * 1024];
    for (;;) {
        ssize_t r = ::read(in.fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            fail("copyItem", from, errno);
        }
        if (r == 0) break;
        writeAll(out.fd, buf, static_cast<std::size_t>(r), "copyItem", to);
    }
    if (::fchmod(out.fd, mode) != 0) fail("copyItem", to, errno);
    // Some file systems report a failed write only on close, so the result is checked here and not
    // left to the destructor.
    if (::close(out.release()) != 0) fail("copyItem", to, errno);
}

void copyRecursive(const FileManager& fm, const fs::path& from, const fs::path& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) fail("copyItem", from, errno);
    if (S_ISLNK(st.st_mode)) {
        // readlink cuts a long target short without an error, so only a result smaller than the
        // buffer proves it is whole. A 10-byte target gets 11 bytes and returns 10; had the link
        // grown, 11 would come back and the buffer would double. Some file systems report size 0
        // for links, hence the 256.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        for (;;) {
            ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
            if (n < 0) fail("copyItem", from, errno);
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (::symlink(target.c_str(), to.c_str()) != 0) fail("copyItem", to, errno);
    } else if (S_ISREG(st.st_mode)) {
        copyRegular(from, to, st.st_mode & 07777);
    } else if (S_ISDIR(st.st_mode)) {
        // Owner access is needed to fill the folder even when the source is read-only, so the real
        // mode is set only after the children are copied.
        if (::mkdir(to.c_str(), 0700) != 0) fail("copyItem", to, errno);
        for (const auto& entry : fm.contents(from)) copyRecursive(fm, entry, to / entry.filename());
        if (::chmod(to.c_str(), st.st_mode & 07777) != 0) fail("copyItem", to, errno);
    } else {
        // Refused before any open, since opening a FIFO for reading could block.
        fail("copyItem", from, ENOTSUP);
    }
}

}  // namespace


std::shared_ptr<FileManager> FileManager::defaultManager() {
    static auto manager = std::make_shared<FileManager>();
    return manager;
}

std::optional<fs::path> FileManager::applicationSupportDirectory() const { return paths::dataHome(); }
std::optional<fs::path> FileManager::cachesDirectory() const { return paths::cacheHome(); }
fs::path FileManager::temporaryDirectory() const { return paths::temporaryDirectory(); }
fs::path FileManager::homeDirectory() const { return paths::home(); }

void FileManager::createDirectory(const fs::path& path, bool intermediates, mode_t mode) const {
    if (path.empty()) fail("createDirectory", path, ENOENT);
    if (!intermediates) {
        if (::mkdir(path.c_str(), 0700) != 0) fail("createDirectory", path, errno);
        if (::chmod(path.c_str(), mode) != 0) fail("createDirectory", path, errno);
        return;
    }
    fs::path current;
    // Builds the path one part at a time: "/a/b" visits "/", "/a" and "/a/b". A trailing slash
    // yields an empty last part, which is skipped.
    for (const auto& part : path) {
        current /= part;
        if (part.empty() || part == "/") continue;
        struct stat st;
        // stat follows symlinks, so a link to a folder counts as an existing folder.
        if (::stat(current.c_str(), &st) == 0) {
            // A file in the middle of the path gives ENOTDIR; a file at the path itself gives
            // EEXIST, which callers see through isAlreadyExists.
            if (!S_ISDIR(st.st_mode)) fail("createDirectory", current, current == path ? EEXIST : ENOTDIR);
            continue;
        }
        if (errno != ENOENT) fail("createDirectory", current, errno);
        if (::mkdir(current.c_str(), 0700) != 0) {
            if (errno == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;  // raced
            fail("createDirectory", current, errno);
        }
        if (::chmod(current.c_str(), mode) != 0) fail("createDirectory", current, errno);
    }
}

ItemKind FileManager::itemKind(const fs::path& path) const {
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return ItemKind::absent;
    if (S_ISREG(st.st_mode)) return ItemKind::regular;
    if (S_ISDIR(st.st_mode)) return ItemKind::directory;
    if (S_ISLNK(st.st_mode)) return ItemKind::symlink;
    return ItemKind::other;
}

std::vector<fs::path> FileManager::contents(const fs::path& path) const {
    std::error_code ec;
    std::vector<fs::path> out;
    fs::directory_iterator it(path, ec);
    if (ec) throw FileError("contents", path, ec);
    // A failed increment turns the iterator into the end iterator and leaves the loop, so the
    // check after the loop is the one that catches it.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw FileError("contents", path, ec);
        out.push_back(it->path());
    }
    if (ec) throw FileError("contents", path, ec);
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    return out;
}

void FileManager::copyItem(const fs::path& from, const fs::path& to) const {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) fail("copyItem", from, errno);
    // Checked outside the try block: the cleanup below removes whatever is at the target, so an
    // item already there must be refused before it.
    if (::lstat(to.c_str(), &st) == 0) fail("copyItem", to, EEXIST);
    try {
        copyRecursive(*this, from, to);
    } catch (...) {
        // A failed cleanup is ignored so that the caller gets the error that stopped the copy.
        std::error_code ec;
        if (itemKind(to) != ItemKind::absent) fs::remove_all(to, ec);
        throw;
    }
}

void FileManager::moveItem(const fs::path& from, const fs::path& to) const {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) fail("moveItem", from, errno);
    // The kernel checks the target and renames in one step, so an item created at the last moment
    // is not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // The file system cannot refuse to replace: check, then rename.
        if (::lstat(to.c_str(), &st) == 0) fail("moveItem", to, EEXIST);
        if (::rename(from.c_str(), to.c_str()) == 0) return;
        err = errno;
    }
    if (err != EXDEV) fail("moveItem", err == EEXIST ? to : from, err);
    // The source is removed only after the whole copy succeeded. If the removal fails, the error
    // is thrown and the copy stays.
    copyItem(from, to);
    removeItem(from);
}

void FileManager::removeItem(const fs::path& path) const {
    struct stat st;
    // remove_all treats a missing path as success, so this check is what produces the not-found
    // error.
    if (::lstat(path.c_str(), &st) != 0) fail("removeItem", path, errno);
    std::error_code ec;
    fs::remove_all(path, ec);  // does not follow symlinks
    if (ec) throw FileError("removeItem", path, ec);
}

namespace {

// atomicWrite's temporary name for `name`: ".NAME.tmp-" and mkstemp's six letters or digits.
bool isTemporaryNameFor(std::string_view entry, const std::string& name) {
    const std::string prefix = "." + name + ".tmp-";
    // For "data.json" the prefix has 15 characters, so only names of exactly 21 go on. The sweep
    // deletes what matches here, so a near match must fail.
    if (entry.size() != prefix.size() + 6 || entry.substr(0, prefix.size()) != prefix) return false;
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Six letters or digits, as mkstemp makes them.
std::string randomSuffix() {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t bytes[6];
    // Without random bytes, the process id, a counter and the clock make the suffix. It only has
    // to differ from other names, since linkat refuses one that is taken.
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<std::uint64_t> counter{0};
        const std::uint64_t seed = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter ^
                                   static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(seed >> (8 * i));
    }
    std::string out;
    for (auto b : bytes) out += letters[b % (sizeof letters - 1)];
    return out;
}

}  // namespace

// The temporary file is locked (flock) for as long as it has its name, so a store that sweeps its
// folder (removeStaleTemporaryFiles) only ever takes files whose writer died. Where the file
// system can, the file is made without a name (O_TMPFILE), locked, filled, and only then linked
// under ".NAME.tmp-XXXXXX"; a writer killed before that leaves nothing at all.
void FileManager::atomicWrite(const fs::path& path, const Data& data, mode_t mode) const {
    // The temporary file must be in the target's own folder, because a rename is atomic only
    // within one file system.
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string prefix = (dir / ("." + path.filename().string() + ".tmp-")).string();
    // Mode, contents and flush are all finished before the file can be renamed over the target.
    // The descriptor stays writable even if the mode takes write permission away.
    const auto fill = [&](int fd) {
        if (::fchmod(fd, mode) != 0) fail("atomicWrite", path, errno);
        writeAll(fd, data.data(), data.size(), "atomicWrite", path);
        if (::fsync(fd) != 0) fail("atomicWrite", path, errno);
    };
    std::string tmp;
    Fd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.fd >= 0) {
        // Locked before it has a name, so a sweeper never finds it unlocked. A failure up to the
        // linkat needs no unlink: closing the descriptor discards the file.
        if (::flock(fd.fd, LOCK_EX) != 0) fail("atomicWrite", path, errno);
        fill(fd.fd);
        const std::string self = "/proc/self/fd/" + std::to_string(fd.fd);
        for (int tries = 0; tries < 16; ++tries) {
            std::string name = prefix + randomSuffix();
            // Following the /proc link gives the open, nameless file a name. linkat never replaces
            // an entry, so EEXIST means trying another suffix; other errors lead to the named way.
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                tmp = std::move(name);
                break;
            }
            if (errno != EEXIST) break;
        }
        if (tmp.empty()) ::close(fd.release());  // cannot be named (no /proc): the named way below
    }
    if (tmp.empty()) {
        // A named temporary file, locked right after it is made. A sweeper may take it in that
        // moment: then it has no name any more, and another one is made.
        for (int tries = 0;; ++tries) {
            // mkostemp writes the chosen letters over the X's, so each try needs a fresh template.
            std::string name = prefix + "XXXXXX";
            const int raw = ::mkostemp(name.data(), O_CLOEXEC);
            if (raw < 0) fail("atomicWrite", path, errno);
            if (::flock(raw, LOCK_EX) != 0) {
                const int err = errno;
                ::unlink(name.c_str());
                ::close(raw);
                fail("atomicWrite", path, err);
            }
            struct stat st;
            // A sweeper that got the lock first has unlinked the file by the time flock returns
            // here, which leaves a link count of 0. Writing into that file would lose the data.
            if (::fstat(raw, &st) == 0 && st.st_nlink > 0) {
                fd.fd = raw;
                tmp = std::move(name);
                break;
            }
            ::close(raw);
            if (tries == 8) fail("atomicWrite", path, ENOENT);
        }
        try {
            fill(fd.fd);
        } catch (...) {
            ::unlink(tmp.c_str());
            throw;
        }
    }
    // Renamed while still open and locked: there is no moment when the name is unlocked.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail("atomicWrite", path, err);
    }
    // The contents reached the disk (fsync) before the rename, so closing cannot lose them.
    ::close(fd.release());
    // Comes after the rename, since it is the new folder entry that has to reach the disk.
    fsyncDirectory(dir);
}

std::size_t FileManager::removeStaleTemporaryFiles(const fs::path& path) const {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string name = path.filename().string();
    if (name.empty()) return 0;
    DIR* folder = ::opendir(dir.c_str());
    // A folder that cannot be opened counts as having nothing to remove, which keeps the promise
    // not to throw.
    if (!folder) return 0;
    const int dirFd = ::dirfd(folder);
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (!isTemporaryNameFor(entry->d_name, name)) continue;
        // O_NONBLOCK keeps a FIFO with a matching name from hanging the open, and O_NOFOLLOW skips
        // symlinks. Opening relative to dirFd stays in the folder being listed even if its path is
        // renamed.
        Fd fd(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.fd < 0) continue;
        struct stat held, named;
        if (::fstat(fd.fd, &held) != 0 || !S_ISREG(held.st_mode)) continue;
        // A live writer holds its lock until the file is renamed into place.
        if (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) continue;
        // Still the same file under that name (not renamed away while we waited for the lock).
        if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
            named.st_ino != held.st_ino)
            continue;
        // Unlinked while the lock is still held, so a writer waiting for it in atomicWrite sees
        // the lost name as soon as it gets the lock.
        if (::unlinkat(dirFd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(folder);
    return removed;
}

Data FileManager::readFile(const fs::path& path, std::uint64_t maxBytes) const {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) fail("readFile", path, errno);
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) fail("readFile", path, errno);
    // Opening a folder read-only succeeds on Linux, so it is refused here with a clear error
    // before the first read.
    if (S_ISDIR(st.st_mode)) fail("readFile", path, EISDIR);
    if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > maxBytes) fail("readFile", path, EFBIG);
    Data out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[64 * 1024];
    for (;;) {
        ssize_t r = ::read(fd.fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            fail("readFile", path, errno);
        }
        if (r == 0) break;
        // The limit is checked again while reading, because a file can grow after fstat, and files
        // such as those in /proc report size 0. Exactly maxBytes is still accepted.
        if (out.size() + static_cast<std::size_t>(r) > maxBytes) fail("readFile", path, EFBIG);
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

namespace {

// The path as the Trash's info file writes it: bytes outside the unreserved set and "/" escaped.
std::string trashInfoPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // unsigned char keeps bytes above 127 positive, so c >> 4 is a valid index. A space (0x20)
    // becomes "%20", and the two UTF-8 bytes of é become "%C3%A9".
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

fs::path FileManager::trashItem(const fs::path& path) const {
    // A relative path would be useless for restoring the item later. A path ending in a slash has
    // no filename and is refused too.
    if (!path.is_absolute() || !path.has_filename()) fail("trashItem", path, EINVAL);
    struct stat item {};
    if (::lstat(path.c_str(), &item) != 0) fail("trashItem", path, errno);
    const auto data = applicationSupportDirectory();
    if (!data) fail("trashItem", path, ENOENT);
    const fs::path trash = *data / "Trash";
    createDirectory(trash / "files", true, 0700);
    createDirectory(trash / "info", true, 0700);
    struct stat trashStat {};
    if (::stat((trash / "files").c_str(), &trashStat) != 0) fail("trashItem", trash, errno);
    // The item is moved by a plain rename, which cannot cross file systems, so this is settled
    // before an info file is written.
    if (trashStat.st_dev != item.st_dev) fail("trashItem", path, EXDEV);

    const std::string name = path.filename().string();
    const std::string stem = path.stem().string(), extension = path.extension().string();
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string info = "[Trash Info]\nPath=" + trashInfoPath(fs::absolute(path).lexically_normal().string()) +
                             "\nDeletionDate=" + when + "\n";
    // The info file is claimed first (O_EXCL), so two trashers never pick one name.
    for (unsigned n = 1; n < 100000; ++n) {
        // "report.txt" becomes "report 2.txt". For ".profile" the whole name is the stem and the
        // extension is empty, giving ".profile 2".
        const std::string candidate =
            n == 1 ? name : (stem.empty() ? name : stem) + " " + std::to_string(n) + (stem.empty() ? "" : extension);
        const fs::path infoPath = trash / "info" / (candidate + ".trashinfo");
        const fs::path target = trash / "files" / candidate;
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            fail("trashItem", infoPath, errno);
        }
        std::size_t written = 0;
        while (written < info.size()) {
            const ssize_t w = ::write(fd, info.data() + written, info.size() - written);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                const int err = errno ? errno : EIO;
                ::close(fd);
                ::unlink(infoPath.c_str());
                fail("trashItem", infoPath, err);
            }
            written += std::size_t(w);
        }
        ::close(fd);
        struct stat existing {};
        // An item can lie in files/ without an info file, and rename could overwrite it. The claim
        // is given back and the next number tried.
        if (::lstat(target.c_str(), &existing) == 0) {
            ::unlink(infoPath.c_str());
            continue;
        }
        // The item moves last; if that fails, its info file is removed so the Trash does not list
        // something that never arrived.
        if (::rename(path.c_str(), target.c_str()) != 0) {
            const int err = errno;
            ::unlink(infoPath.c_str());
            fail("trashItem", path, err);
        }
        return target;
    }
    fail("trashItem", path, EEXIST);
}

void FileManager::setPermissions(const fs::path& path, mode_t mode) const {
    if (::chmod(path.c_str(), mode) != 0) fail("setPermissions", path, errno);
}

void narrowFolders(const std::filesystem::path& top, const std::filesystem::path& folder) {
    const fs::path from = top.lexically_normal(), to = folder.lexically_normal();
    const fs::path below = to.lexically_relative(from);
    // For top "/a" and folder "/a/b/c" the rest is "b/c". A rest starting with ".." means the
    // folder lies outside top, and nothing is touched.
    if (below.empty() || *below.begin() == "..") return;
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(from.c_str(), flags);
    auto narrow = [](int dir) {
        struct stat st;
        // Works on the open descriptor, so the folder that was checked is the one changed. The
        // comparison includes the set-ID and sticky bits.
        if (::fstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) != 0700) (void)::fchmod(dir, 0700);
    };
    if (fd < 0) return;
    narrow(fd);
    for (const auto& part : below) {
        if (part == ".") continue;
        // The parent stays open until its child has been opened from it, so swapping a folder for
        // a symlink during the walk cannot lead it elsewhere.
        const int next = ::openat(fd, part.c_str(), flags);
        ::close(fd);
        if (next < 0) return;
        fd = next;
        narrow(fd);
    }
    ::close(fd);
}

std::optional<std::filesystem::path> setAside(const std::filesystem::path& path) {
    std::string stamp;
    for (char c : Date::now().iso8601String().value_or("unknown"))
        if (c != '-' && c != ':') stamp += c;
    const std::string base = path.string() + ".corrupt-" + stamp;
    std::filesystem::path aside = base;
    // fileExists also counts a dangling symlink as taken, so the rename below does not replace
    // one.
    for (int n = 2; FileManager().fileExists(aside) && n < 1000; ++n) aside = base + "-" + std::to_string(n);
    // The new name is in the same folder, so the rename stays on one file system and needs no
    // copy.
    if (std::rename(path.c_str(), aside.c_str()) != 0) return std::nullopt;
    return aside;
}

}  // namespace platform
