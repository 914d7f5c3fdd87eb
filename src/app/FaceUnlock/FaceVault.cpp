/*
 * Keeps the vault's key in the keyring and its files, one for each kind, in a private folder.
 * unlockKey() looks for the item, asks for the user's presence and only then reads the key;
 * makeKey() drops the old key and its files before storing a new one, so files are written after
 * it. write() and read() pass bytes through as given, neither sealing nor opening them, and both
 * check the folder's type, owner and mode first. Failures of the key are thrown as Failure, those
 * of files as filesystem errors or UnsafeFile.
 */
#include "app/FaceUnlock/FaceVault.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/App/ProductIdentity.h"
#include "platform/foundation/FileManager.h"

namespace tolvin {

namespace fs = std::filesystem;
using platform::KeyringStatus::success;

namespace {

const char* caseName(FaceVault::Failure::Case c) {
    switch (c) {
        case FaceVault::Failure::Case::keychain: return "keychain";
        case FaceVault::Failure::Case::cancelled: return "cancelled";
        case FaceVault::Failure::Case::noKey: return "noKey";
        case FaceVault::Failure::Case::unreadable: return "unreadable";
    }
    return "keychain";
}

fs::filesystem_error fileError(const char* what, const fs::path& path, int error) {
    return fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Ours, a real folder or file (not a link), and closed to group and others.
void checkOwned(const struct stat& st, const fs::path& path, bool folder) {
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        throw FaceVault::UnsafeFile("not a " + std::string(folder ? "folder" : "plain file") + ": " + path.string());
    if (st.st_uid != geteuid()) throw FaceVault::UnsafeFile("not ours: " + path.string());
    // Any bit for group or others refuses the path: 0700 passes, while 0750 & 077 leaves 050 and
    // throws.
    if (st.st_mode & 077) throw FaceVault::UnsafeFile("open to others: " + path.string());
}

}  // namespace

// Only the keychain case puts its status in the message, so status 5 reads "keychain(5)"; the
// other cases give their name alone.
FaceVault::Failure::Failure(Case c, std::int32_t status)
    : std::runtime_error(std::string(caseName(c)) + (c == Case::keychain ? "(" + std::to_string(status) + ")" : "")),
      which(c),
      status(status) {}

const std::string& FaceVault::service() {
    static const std::string s = ProductInfo::storageID + ".faceunlock";
    return s;
}
const std::string& FaceVault::legacyService() {
    static const std::string s = LegacyProduct::storageID + ".faceunlock";
    return s;
}

// Only names the folder; write() creates it when first needed.
fs::path FaceVault::defaultDirectory() {
    auto support = platform::FileManager::defaultManager()->applicationSupportDirectory();
    fs::path base = support ? *support : fs::temp_directory_path();
    return base / ProductInfo::supportFolderName / "FaceUnlock";
}

FaceVault::FaceVault(std::optional<fs::path> directory, std::shared_ptr<platform::Keyring> keyring,
                     std::shared_ptr<UserPresence> presence)
    : directory_(directory ? std::move(*directory) : defaultDirectory()),
      keyring_(std::move(keyring)),
      presence_(std::move(presence)) {}

// The data protection question has a fixed answer, notFound, which sends callers on to the
// keyring. An item that may not be read without interaction still counts as found. A null keyring
// is an error rather than notFound, so unlockKey() does not mistake it for a vault without a key.
FaceVault::Presence FaceVault::itemExists(bool dataProtection) const {
    if (dataProtection) return {Presence::Kind::notFound, platform::KeyringStatus::itemNotFound};
    if (!keyring_) return {Presence::Kind::error, platform::KeyringStatus::notAvailable};
    const auto status = keyring_->find(service(), account);
    if (status == success || status == platform::KeyringStatus::interactionNotAllowed) return {Presence::Kind::found, status};
    if (status == platform::KeyringStatus::itemNotFound) return {Presence::Kind::notFound, status};
    return {Presence::Kind::error, status};
}

// An item already under the current name wins and is left as it is. Otherwise the old item's bytes
// are copied, and the old item stays. A locked one gives false, so a later call can try again.
bool FaceVault::adoptLegacyItem() {
    if (!keyring_) return false;
    if (itemExists(false).kind == Presence::Kind::found) return true;
    if (keyring_->find(legacyService(), account) != success) return false;  // absent, or locked
    auto item = keyring_->read(legacyService(), account);
    if (item.status != success) return false;
    const auto status = keyring_->add(service(), account, label, item.value.data(), item.value.size());
    return status == success;
}

// A missing key throws noKey before the user is asked anything, and the key's bytes are not read
// until the presence check has passed.
platform::Task<FaceVaultBox::Key> FaceVault::unlockKey(std::string reason) {
    auto presence = itemExists(true);
    if (presence.kind == Presence::Kind::notFound) presence = itemExists(false);
    if (presence.kind == Presence::Kind::error) throw Failure(Failure::Case::keychain, presence.status);
    if (presence.kind == Presence::Kind::notFound) throw Failure(Failure::Case::noKey);

    // With nobody to ask, the key is refused rather than handed out unasked.
    if (!presence_) throw Failure(Failure::Case::keychain, platform::KeyringStatus::authFailed);
    const auto answer = co_await presence_->ask(std::move(reason));
    if (answer == UserPresence::Answer::cancelled) throw Failure(Failure::Case::cancelled);
    if (answer != UserPresence::Answer::passed) throw Failure(Failure::Case::keychain, platform::KeyringStatus::authFailed);

    // keyring_ can be used here without a check: itemExists(false) has already turned a null one
    // into an error.
    auto item = keyring_->read(service(), account);
    // Dismissing the keyring's own prompt counts the same as dismissing the presence question.
    if (item.status == platform::KeyringStatus::userCanceled) throw Failure(Failure::Case::cancelled);
    if (item.status != success) throw Failure(Failure::Case::keychain, item.status);
    try {
        co_return FaceVaultBox::key(platform::Data(item.value.data(), item.value.data() + item.value.size()));
    } catch (const FaceVaultBox::Failure&) {
        throw Failure(Failure::Case::unreadable);
    }
}

std::int32_t FaceVault::add(bool dataProtection, const FaceVaultBox::Key& key) {
    if (dataProtection) return dataProtectionStatus;
    if (!keyring_) return platform::KeyringStatus::notAvailable;
    return keyring_->add(service(), account, label, key.bytes().data(), key.bytes().size());
}

void FaceVault::deleteKey() {
    if (keyring_) keyring_->remove(service(), account);
}

// Old key and files go first, so no file from before sits beside the new key. They are gone even
// if storing then fails, and the caller has to write each kind again.
FaceVaultBox::Key FaceVault::makeKey() {
    deleteKey();
    for (auto kind : FaceVaultBox::allKinds) {
        std::error_code ec;
        fs::remove(fileURL(kind), ec);
    }
    auto key = FaceVaultBox::makeKey();
    auto status = add(true, key);
    // Only missingEntitlement leads on to the keyring; any other failure is thrown as it came.
    if (status == platform::KeyringStatus::missingEntitlement) status = add(false, key);
    if (status != success) throw Failure(Failure::Case::keychain, status);
    return key;
}

void FaceVault::checkDirectory(bool create) const {
    if (create) {
        std::error_code ec;
        if (!directory_.parent_path().empty()) fs::create_directories(directory_.parent_path(), ec);
        if (ec) throw fs::filesystem_error("cannot make the vault's parent folder", directory_.parent_path(), ec);
        // Created with 0700 in one step, so the folder is at no moment open to others. One that
        // already exists is accepted here and judged by the check below.
        if (::mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST) throw fileError("cannot make the vault folder", directory_, errno);
    }
    struct stat st {};
    // lstat looks at the entry itself, so a link in the folder's place is refused even when it
    // leads to a good folder.
    if (::lstat(directory_.c_str(), &st) != 0) throw fileError("no vault folder", directory_, errno);
    checkOwned(st, directory_, true);
}

// Writes a temporary file beside the target and renames it over, so a reader finds either the old
// contents or the complete new ones.
void FaceVault::write(const platform::Data& bytes, FaceVaultBox::Kind kind) {
    checkDirectory(true);
    const fs::path target = fileURL(kind);
    fs::path temporary = target;
    temporary += ".XXXXXX";
    // mkstemp fills in the X's in place, so pattern then holds the real name that the rename and
    // the clean-up need.
    std::string pattern = temporary.string();
    int fd = ::mkstemp(pattern.data());  // 0600, O_EXCL: never an existing file or link
    if (fd < 0) throw fileError("cannot write the vault file", target, errno);
    std::size_t done = 0;
    // A write may take fewer bytes than offered: of 10 bytes, if 6 are taken, the next round
    // offers the remaining 4.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved before close and unlink, which can change errno; a write of zero bytes sets
            // none, hence EIO.
            int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(pattern.c_str());
            throw fileError("cannot write the vault file", target, error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int error = errno;
        ::unlink(pattern.c_str());
        throw fileError("cannot write the vault file", target, error);
    }
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(pattern.c_str());
        throw fileError("cannot write the vault file", target, error);
    }
    ::chmod(target.c_str(), 0600);  // mkstemp made it so; a failure here leaves the write done
}

// Absent means that the folder or the file does not exist; other trouble throws. An empty file
// gives empty bytes, not absent.
std::optional<platform::Data> FaceVault::read(FaceVaultBox::Kind kind) const {
    struct stat folder {};
    if (::lstat(directory_.c_str(), &folder) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw fileError("cannot read the vault folder", directory_, errno);
    }
    checkOwned(folder, directory_, true);
    const fs::path path = fileURL(kind);
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open from waiting on a
    // pipe, which checkOwned then rejects.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) throw UnsafeFile("a link: " + path.string());
        throw fileError("cannot read the vault file", path, errno);
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the very one read.
    if (::fstat(fd, &st) != 0) {
        int error = errno;
        ::close(fd);
        throw fileError("cannot read the vault file", path, error);
    }
    try {
        checkOwned(st, path, false);
    } catch (...) {
        ::close(fd);
        throw;
    }
    platform::Data bytes;
    std::uint8_t buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            throw fileError("cannot read the vault file", path, error);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

// Looks at type only, not at owner or mode, so read() can still refuse a file reported here.
bool FaceVault::exists(FaceVaultBox::Kind kind) const {
    struct stat folder {}, st {};
    if (::lstat(directory_.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return false;
    if (::lstat(fileURL(kind).c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode);
}

// The key and the other files stay; a file already gone is no error.
void FaceVault::forgetPassword() {
    std::error_code ec;
    fs::remove(fileURL(FaceVaultBox::Kind::password), ec);
}

// The key goes before the folder, so it is dealt with even if removing the files stops half way.
void FaceVault::eraseAll() {
    deleteKey();
    std::error_code ec;
    // A link in our place is removed as a link; what it points to stays.
    if (fs::is_symlink(fs::symlink_status(directory_, ec))) fs::remove(directory_, ec);
    else fs::remove_all(directory_, ec);
}

}  // namespace tolvin
