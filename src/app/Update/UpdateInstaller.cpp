/*
 * Carries a release from download to a confirmed launch, with the file system as its state.
 * Preparing creates a staging folder for the version, downloads the archive into it, and checks
 * and unpacks it there; the caller then passes the resulting app to the install step, which swaps
 * it with the installed copy and returns a record of the paths involved. A later launch confirms
 * that record, or the backup is restored. Folder and marker names are built from the version, so a
 * version is tested before it becomes part of a path.
 */
#include "app/Update/UpdateInstaller.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "app/Network/PolicedTransport.h"
#include "core/Update/VersionOrder.h"
#include "platform/archive/ZipArchive.h"
#include "platform/foundation/InfoPlist.h"
#include "platform/security/Crypto.h"
#include "core/App/ProductIdentity.h"

namespace tolvin {

namespace fs = std::filesystem;

namespace {

// A missing path is no error and a failed removal goes unreported, so a leftover shows only when a
// later step trips over it. A symbolic link is removed itself, not its target.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// lstat looks at the link itself, so a dangling link still counts as present, matching what a
// rename would act on.
bool lexists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Reads at most the first 1 MiB. A file that cannot be opened gives an empty dictionary, which the
// identity test in `check` then refuses because the keys are missing.
platform::PlistDictionary readInfo(const fs::path& app) {
    std::ifstream in(app / "Contents/Info.plist", std::ios::binary);
    if (!in) return {};
    std::string text(1 << 20, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Drops the unread zero bytes so the parser sees only what came from the file.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return platform::parseInfo(text);
}

// Changes ASCII letters only, whatever the locale, which is enough for file extensions and hex
// digits.
std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A copy of a bundle that keeps links as links and modes as they are.
void copyBundle(const fs::path& from, const fs::path& to) {
    // Throws on failure and may leave a partial copy at `to`; the caller has to remove it.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// For /Applications/Foo.app and "-incoming" this gives /Applications/.Foo-incoming.app: hidden by
// the dot, and in the same folder so that the swap can work by renames.
fs::path sibling(const fs::path& installed, std::string_view suffix) {
    return installed.parent_path() / ("." + installed.stem().string() + std::string(suffix) + ".app");
}

// Atomic, and both paths must exist. False means nothing was swapped, for instance because the
// file system does not support it.
bool exchange(const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Compares text without touching the disk: /a/b/../c equals /a/c, links are not resolved, and the
// paths need not exist.
bool sameLexically(const fs::path& a, const fs::path& b) {
    return a.lexically_normal() == b.lexically_normal();
}

}  // namespace

// The queue is held by shared pointer, so copies of an installer still run their file work one
// piece at a time on the same queue.
UpdateInstaller::UpdateInstaller(std::shared_ptr<HTTPTransport> transport, std::shared_ptr<const BundleVerifier> verifier,
                                 fs::path workDir)
    : transport_(std::move(transport)), verifier_(std::move(verifier)), workDir_(std::move(workDir)),
      queue_(std::make_shared<platform::SerialQueue>(ProductInfo::bundleID + ".update-install")) {}

fs::path UpdateInstaller::stage(const UpdateRelease& release) const {
    // The version becomes a folder name: a path or ".." in it would reach elsewhere.
    if (!UpdateRelease::isSafeVersion(release.version)) throw UpdateError(UpdateError::Kind::wrongBundle);
    fs::create_directories(workDir_);
    // Set on every call, so a work folder that already existed with wider permissions is narrowed
    // too.
    fs::permissions(workDir_, fs::perms::owner_all);
    const fs::path staging = workDir_ / ("update-" + release.version);
    // Clears what an earlier attempt at this version left, so an old archive or unpacked app
    // cannot mix with the new one.
    removeQuietly(staging);
    fs::create_directories(staging);
    return staging;
}

// The extension chosen here decides what `check` does later: only .zip is unpacked. A URL ending
// in .DMG counts as an image, and an unknown or absent extension as a zip.
fs::path UpdateInstaller::archivePath(const fs::path& staging, const UpdateRelease& release) {
    const bool image = lowered(release.url.pathExtension()) == "dmg";
    return staging / (image ? "archive.dmg" : "archive.zip");
}

std::string UpdateInstaller::sha256(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + file.string());
    platform::security::Sha256 hash;
    // Hashing in 1 MiB pieces keeps memory use the same for an archive of any size.
    std::vector<std::uint8_t> chunk(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            // A signal interrupted the read before it delivered data; simply try again.
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            throw std::system_error(err, std::generic_category(), "read " + file.string());
        }
        if (n == 0) break;
        hash.update(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return platform::security::hex(hash.finish());
}

// The order matters: size is the cheapest test, and the digest must match before the unpacker
// reads the archive. Identity, version and signature follow on the unpacked app.
fs::path UpdateInstaller::check(const UpdateRelease& release, const fs::path& archive, const fs::path& current,
                                std::string_view currentVersion) const {
    if (!UpdateRelease::isSafeVersion(release.version)) throw UpdateError(UpdateError::Kind::wrongBundle);
    std::error_code ec;
    const auto size = fs::file_size(archive, ec);
    // An unreadable file becomes -1, a length no file has.
    const std::int64_t got = ec ? -1 : static_cast<std::int64_t>(size);
    if (got != release.size) throw UpdateError(UpdateError::Kind::sizeMismatch);
    if (sha256(archive) != lowered(release.sha256)) throw UpdateError(UpdateError::Kind::hashMismatch);

    const fs::path staging = archive.parent_path();
    const fs::path unpacked = staging / "unpacked";
    fs::create_directories(unpacked);
    // Disk images have no reader here: such a release cannot be unpacked.
    if (archive.extension() != ".zip") throw UpdateError(UpdateError::Kind::extraction);
    try {
        // Only a ZipError becomes an extraction error; other exceptions pass through unchanged.
        platform::archive::extractZip(archive, unpacked);
    } catch (const platform::archive::ZipError&) {
        throw UpdateError(UpdateError::Kind::extraction);
    }

    std::vector<fs::path> apps;
    for (const auto& entry : fs::directory_iterator(unpacked))
        if (entry.path().extension() == ".app") apps.push_back(entry.path());
    if (apps.empty()) throw UpdateError(UpdateError::Kind::noApp);
    // Directory order is unspecified, so sorting makes the choice repeatable: with A.app and B.app
    // at the top level, A.app is taken.
    std::sort(apps.begin(), apps.end());
    const fs::path app = apps.front();

    const auto fresh = readInfo(app), running = readInfo(current);
    const auto freshID = platform::plistString(fresh, "CFBundleIdentifier");
    const auto runningID = platform::plistString(running, "CFBundleIdentifier");
    const auto freshVersion = platform::plistString(fresh, "CFBundleShortVersionString");
    // Three sources must agree: the release, the unpacked app and the running app share one bundle
    // identifier, and the unpacked version equals the announced one. A missing key counts as a
    // mismatch.
    if (!freshID || *freshID != release.bundleID || !runningID || *runningID != *freshID || !freshVersion ||
        *freshVersion != release.version)
        throw UpdateError(UpdateError::Kind::wrongBundle);
    if (!VersionOrder::isNewer(release.version, currentVersion)) throw UpdateError(UpdateError::Kind::notNewer);
    // A refusal has to arrive as an exception, since no result is examined.
    verifier_->verify(app, current);
    return app;
}

platform::Task<fs::path> UpdateInstaller::prepare(UpdateRelease release, fs::path current, std::string currentVersion) const {
    // Every argument of an await is named first: g++ 12 frees temporaries inside a co_await twice.
    const UpdateInstaller self = *this;
    auto staging = [self, release] { return self.stage(release); };
    const fs::path folder = co_await platform::onQueue(*queue_, std::move(staging));
    const fs::path archive = archivePath(folder, release);
    // Stays false when the catch-all below swallows an error, which is then reported as a download
    // failure.
    bool fetched = false;
    try {
        platform::Task<void> fetch = download(transport_, release.url, DownloadKind::archive, release.size, archive);
        co_await std::move(fetch);
        fetched = true;
    } catch (const platform::CancellationError&) {
        // Passed on unchanged so a caller can tell a cancelled download from a failed one.
        throw;
    } catch (...) {
    }
    if (!fetched) throw UpdateError(UpdateError::Kind::download);
    auto checking = [self, release, archive, current, currentVersion] {
        return self.check(release, archive, current, currentVersion);
    };
    fs::path app = co_await platform::onQueue(*queue_, std::move(checking));
    co_return app;
}

PendingInstall UpdateInstaller::install(const fs::path& staged, const fs::path& over, std::string_view version) const {
    if (!UpdateRelease::isSafeVersion(version)) throw UpdateError(UpdateError::Kind::wrongBundle);
    const fs::path backup = backupPath(over);
    const fs::path incoming = sibling(over, "-incoming");
    // Leftovers of an earlier install must go first, as a directory cannot be renamed onto one
    // that is not empty.
    removeQuietly(backup);
    removeQuietly(incoming);

    // The new copy beside the old one first (the cache may be another file system).
    std::error_code ec;
    // Fails across file systems, among other cases; any error leads to the copy below.
    fs::rename(staged, incoming, ec);
    if (ec) {
        try {
            copyBundle(staged, incoming);
        } catch (const std::exception&) {
            removeQuietly(incoming);
            throw UpdateError::install("could not place the new app");
        }
    }

    // Never returns normally: it restores the backup, then rethrows an UpdateError as it is and
    // turns anything else into an install error.
    auto rollBack = [&](std::exception_ptr error) {
        restore(backup, over);
        try {
            std::rethrow_exception(error);
        } catch (const UpdateError&) {
            throw;
        } catch (...) {
            throw UpdateError::install("could not place the new app");
        }
    };

    if (exchange(incoming, over)) {
        // The new copy is in place; the old one waits at `incoming` until it becomes the backup.
        fs::rename(incoming, backup, ec);
        if (ec) {
            exchange(incoming, over);
            removeQuietly(incoming);
            throw UpdateError::install("could not move the old app aside");
        }
    } else {
        // Without an exchange there is a short moment with nothing at `over`. If this first rename
        // fails, the old app has not moved and only the incoming copy needs removing.
        fs::rename(over, backup, ec);
        if (ec) {
            removeQuietly(incoming);
            throw UpdateError::install("could not move the old app aside");
        }
        fs::rename(incoming, over, ec);
        if (ec) {
            removeQuietly(incoming);
            // `over` is empty at this point, so the restore inside only has to rename the backup
            // into place.
            rollBack(std::make_exception_ptr(std::system_error(ec)));
        }
    }

    try {
        // Checks the copy at its final path, after the move or copy that followed the first check.
        // The old app now lives at `backup`, so that is the reference.
        verifier_->verify(over, backup);
    } catch (...) {
        rollBack(std::current_exception());
    }
    // A marker left by an earlier install of this version would look like a successful launch, so
    // it is removed. The name must match the one `confirmLaunch` rebuilds.
    const fs::path marker = workDir_ / ("launched-" + std::string(version));
    removeQuietly(marker);
    return PendingInstall{std::string(version), over, backup, marker};
}

void UpdateInstaller::restore(const fs::path& backup, const fs::path& to) {
    if (!lexists(backup)) return;
    // In one step where the file system can: `to` never goes missing.
    if (lexists(to) && exchange(backup, to)) {
        // After the exchange this path holds the replaced copy, not the backup.
        removeQuietly(backup);
        return;
    }
    const fs::path aside = sibling(to, "-failed");
    removeQuietly(aside);
    std::error_code ec;
    // The rename runs only if something is at `to`, and the flag is true only if it succeeded.
    // With `to` missing it is false and the backup can still move in.
    const bool movedAside = lexists(to) && (fs::rename(to, aside, ec), !ec);
    if (lexists(to)) return;  // the failed copy would not move: leave both as they are
    fs::rename(backup, to, ec);
    if (!ec) {
        // The displaced copy is deleted only once the backup is in place; until then it is what
        // the branch below puts back.
        removeQuietly(aside);
    } else if (movedAside) {
        fs::rename(aside, to, ec);
    }
}

void UpdateInstaller::confirmLaunch(const PendingInstall& pending, std::string_view runningVersion, const fs::path& workDir) {
    // The record comes from the defaults: remove only what an install of ours made.
    if (!UpdateRelease::isSafeVersion(pending.version)) return;
    // The backup path is rebuilt from the installed path and compared, so a record naming some
    // other folder leaves that folder alone.
    const bool backupIsOurs = pending.installed.is_absolute() && sameLexically(pending.backup, backupPath(pending.installed)) &&
                              pending.installed.extension() == ".app";
    const bool markerIsOurs = sameLexically(pending.marker, workDir / ("launched-" + pending.version));
    // If another version is running, for example the old one after a rollback, no marker is
    // written and the backup stays.
    if (runningVersion == pending.version) {
        if (markerIsOurs) {
            // O_NOFOLLOW refuses a link at the marker's own name, and O_TRUNC lets a repeated
            // launch write it again. A failed open is ignored.
            const int fd = ::open(pending.marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                [[maybe_unused]] auto n = ::write(fd, "ok", 2);
                ::close(fd);
            }
        }
        if (backupIsOurs) removeQuietly(pending.backup);
    }
    // Runs whichever version is active. The record holds no staging path, so the folder is derived
    // from the version, and the marker test ties the record to this work folder.
    if (markerIsOurs) removeQuietly(workDir / ("update-" + pending.version));
}

}  // namespace tolvin
