#pragma once
// The face vault's place on this computer: the folder of the two sealed files, and the key that
// seals them, kept in the login keyring of the Secret Service. The key is handed out only after
// the user proved presence (our password dialog, checked by PAM).
//
// The folder is $XDG_DATA_HOME/Vantor/FaceUnlock, 0700. Every open checks it again: a folder or
// file that is a symbolic link, is not ours or is open to others is refused, never followed or
// repaired. Files are written atomically (a 0600 temporary file, then rename).
//
// There is no data-protection store here: adding to it answers missingEntitlement and the login
// keyring takes the item, as the vault's fallback intends. Main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/FaceUnlock/FaceVaultBox.h"
#include "platform/runtime/Task.h"
#include "platform/security/Keyring.h"

namespace tolvin {

// Asks the user to prove presence for `reason`: answers passed, cancelled, or failed (three
// wrong passwords, or no way to ask).
class UserPresence {
public:
    enum class Answer { passed, cancelled, failed };
    virtual ~UserPresence() = default;
    virtual platform::Task<Answer> ask(std::string reason) = 0;
};

class FaceVault {
public:
    static constexpr const char* account = "vault-key";
    static constexpr const char* label = "Vantor Face Unlock";
    // The storage identifier, then ".faceunlock".
    static const std::string& service();
    // The same under the product's previous storage identifier, which a migration may leave.
    static const std::string& legacyService();

    struct Failure : std::runtime_error {
        enum class Case { keychain, cancelled, noKey, unreadable };
        Failure(Case c, std::int32_t status = 0);
        Case which;
        std::int32_t status;
        friend bool operator==(const Failure& a, const Failure& b) { return a.which == b.which && a.status == b.status; }
    };
    // The folder or a file is a link, not ours, or open to others.
    struct UnsafeFile : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Whether the key item is there, asked without any prompt.
    struct Presence {
        enum class Kind { found, notFound, error };
        Kind kind;
        std::int32_t status;  // the keyring's answer
        friend bool operator==(const Presence&, const Presence&) = default;
    };

    // The default folder when none is given.
    static std::filesystem::path defaultDirectory();

    FaceVault(std::optional<std::filesystem::path> directory, std::shared_ptr<platform::Keyring> keyring,
              std::shared_ptr<UserPresence> presence);

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path fileURL(FaceVaultBox::Kind kind) const { return directory_ / FaceVaultBox::fileName(kind); }

    // found (also when locked), notFound, or error with the keyring's status. The data-protection
    // store does not exist here: always notFound.
    Presence itemExists(bool dataProtection) const;
    // Copies an item left under the previous storage identifier to ours, when ours has none. True
    // when ours exists afterwards. Never prompts except for the keyring's own unlock.
    bool adoptLegacyItem();

    // After the user's presence, the key. Throws Failure: noKey, cancelled, keychain(status),
    // unreadable.
    platform::Task<FaceVaultBox::Key> unlockKey(std::string reason);
    // A new empty vault: both items and both files go first. Throws Failure(keychain).
    FaceVaultBox::Key makeKey();

    // Throws std::filesystem::filesystem_error, or UnsafeFile.
    void write(const platform::Data& bytes, FaceVaultBox::Kind kind);
    // The whole file, or absent when there is none. Throws UnsafeFile, filesystem_error.
    std::optional<platform::Data> read(FaceVaultBox::Kind kind) const;
    // Whether the file is there (a link or an unsafe folder counts as absent).
    bool exists(FaceVaultBox::Kind kind) const;
    void forgetPassword();
    void eraseAll();

    // What add(dataProtection: true) answers on this computer.
    static constexpr std::int32_t dataProtectionStatus = platform::KeyringStatus::missingEntitlement;

private:
    std::int32_t add(bool dataProtection, const FaceVaultBox::Key& key);
    void deleteKey();
    // Checks the folder (when `create`, makes it 0700 first). Throws UnsafeFile.
    void checkDirectory(bool create) const;

    std::filesystem::path directory_;
    std::shared_ptr<platform::Keyring> keyring_;
    std::shared_ptr<UserPresence> presence_;
};

}  // namespace tolvin
