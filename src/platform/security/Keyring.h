#pragma once
// Secrets kept for us by the desktop's Secret Service (gnome-keyring, KeePassXC...), through
// libsecret, in its default collection (the login keyring). An item is named by a service and an
// account; its value is bytes.
//
// Answers are Security-style statuses so the callers' failure paths stay as they are: 0 success,
// itemNotFound, interactionNotAllowed (the item is there but its collection is locked),
// userCanceled (a prompt was dismissed), notAvailable (no Secret Service on the bus). Nothing here
// ever shows a prompt except store() and read(), which may ask the service to unlock its
// collection. Calls block (D-Bus round trips); main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/security/Crypto.h"

namespace platform {

namespace KeyringStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t param = -50;
inline constexpr std::int32_t userCanceled = -128;
inline constexpr std::int32_t notAvailable = -25291;
inline constexpr std::int32_t authFailed = -25293;
inline constexpr std::int32_t duplicateItem = -25299;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t interactionNotAllowed = -25308;
inline constexpr std::int32_t missingEntitlement = -34018;
}  // namespace KeyringStatus

class Keyring {
public:
    virtual ~Keyring() = default;

    struct Item {
        std::int32_t status = KeyringStatus::itemNotFound;
        security::SecretBytes value;  // only with success
    };
    // Whether the item exists, without any prompt: success, interactionNotAllowed (locked),
    // itemNotFound, or the failure's status.
    virtual std::int32_t find(const std::string& service, const std::string& account) = 0;
    // The item's bytes (the service may prompt to unlock its collection).
    virtual Item read(const std::string& service, const std::string& account) = 0;
    // Adds the item; duplicateItem when one is there already.
    virtual std::int32_t add(const std::string& service, const std::string& account, const std::string& label,
                             const std::uint8_t* bytes, std::size_t size) = 0;
    virtual std::int32_t remove(const std::string& service, const std::string& account) = 0;

    // The Secret Service on the session bus the environment names.
    static std::shared_ptr<Keyring> secretService();
};

}  // namespace platform
