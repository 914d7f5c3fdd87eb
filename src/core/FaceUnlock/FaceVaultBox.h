#pragma once
// The sealed files of face unlock (the enrolled faces, the login password) and their formats,
// the face list the settings keep, the feature's settings keys and its explanatory texts.
//
// A sealed file is AES-256-GCM's combined form: a 12-byte random nonce, the ciphertext and the
// 16-byte tag, with nothing else in the file. The associated data, authenticated and never
// stored, is associatedDataPrefix followed by the kind's raw value: a file opens only as the kind
// it was written as, and only in this format. The prefix never changes, or files already written
// would no longer open.
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/FaceUnlock/FaceEmbedding.h"
#include "core/FaceUnlock/FaceUnlockTyping.h"
#include "platform/foundation/Data.h"
#include "platform/security/Crypto.h"

namespace tolvin {

namespace FaceVaultBox {

inline constexpr std::string_view associatedDataPrefix = "app.vantor.faceunlock.v1/";
static_assert(associatedDataPrefix.size() == 25);

enum class Kind { faces, password };
inline constexpr std::array<Kind, 2> allKinds{Kind::faces, Kind::password};
std::string_view rawValue(Kind kind);
std::optional<Kind> kindFromRawValue(std::string_view raw);
std::string fileName(Kind kind);        // "faces.sealed", "password.sealed"
std::string associatedData(Kind kind);  // the prefix, then the raw value

using Key = platform::security::SymmetricKey;

struct Failure : std::runtime_error {
    enum class Case { badKey, unreadable };
    explicit Failure(Case c) : std::runtime_error(c == Case::badKey ? "badKey" : "unreadable"), which(c) {}
    Case which;
};

Key makeKey();
// Throws Failure(badKey) unless exactly 32 bytes.
Key key(const platform::Data& bytes);

platform::Data seal(std::span<const std::uint8_t> plaintext, Kind kind, const Key& key);
// The plaintext, in a buffer that wipes itself; throws Failure(unreadable) on any failure.
platform::security::SecretBytes open(std::span<const std::uint8_t> sealed, Kind kind, const Key& key);

// The faces as compact JSON {"version":1,"faces":[...]}, dates as seconds since 1970.
platform::Data sealFaces(std::span<const EnrolledFace> faces, const Key& key);
// The version is not examined. Throws Failure(unreadable).
std::vector<EnrolledFace> openFaces(std::span<const std::uint8_t> sealed, const Key& key);

// The password's UTF-8 bytes exactly.
platform::Data sealPassword(const UnlockSecret& secret, const Key& key);
// Throws Failure(unreadable), also for an empty or non-UTF-8 password. The decryption buffer is
// wiped whether or not it opens.
std::shared_ptr<UnlockSecret> openPassword(std::span<const std::uint8_t> sealed, const Key& key);

}  // namespace FaceVaultBox

// A face's name and date without its embeddings: what the settings keep in the user defaults.
struct FaceListEntry {
    platform::UUID id;
    std::string name;
    platform::Date created;

    FaceListEntry(platform::UUID id, std::string name, platform::Date created) : id(id), name(std::move(name)), created(created) {}
    explicit FaceListEntry(const EnrolledFace& face) : id(face.id), name(face.name), created(face.created) {}

    // Keys "id", "name", "created" in that order; the date as seconds since 2001-01-01 UTC, the
    // stored face list's form (the sealed faces file counts from 1970).
    platform::json::OrderedJson toJSON() const;
    static FaceListEntry fromJSON(const platform::json::OrderedJson& value);  // throws FaceDecodingError

    friend bool operator==(const FaceListEntry&, const FaceListEntry&) = default;
};

namespace FaceUnlockKeys {
inline constexpr std::string_view matchStrictness = "faceUnlock.matchStrictness";
inline constexpr std::string_view livenessStrictness = "faceUnlock.livenessStrictness";
inline constexpr std::string_view sessionHours = "faceUnlock.sessionHours";
inline constexpr std::string_view riskAccepted = "faceUnlock.riskAccepted";
inline constexpr std::string_view faceList = "faceUnlock.faceList";
inline constexpr std::string_view passwordSaved = "faceUnlock.passwordSaved";
inline constexpr std::string_view showBadge = "faceUnlock.showBadge";
inline constexpr std::string_view scanOnLock = "faceUnlock.scanOnLock";
inline constexpr std::array<std::string_view, 8> all{matchStrictness, livenessStrictness, sessionHours, riskAccepted,
                                                     faceList,        passwordSaved,      showBadge,    scanOnLock};
}  // namespace FaceUnlockKeys

namespace FaceUnlockCopy {
inline constexpr std::string_view riskTitle = "Face Unlock is a convenience, not security";
inline constexpr std::string_view riskBody =
    "A photo or video of you may fool a webcam. Vantor checks for a blink (Strict also wants a head turn), but that "
    "is not proof of a real person. Anyone who can hold up your picture to this computer could get in while Face "
    "Unlock is armed. Use it only where that is acceptable.";
inline constexpr std::string_view passwordBody =
    "Vantor types your login password into the lock screen when it recognises you. It is stored encrypted under a "
    "key kept in your login keyring, which Vantor uses only after you type your password. It is never stored in "
    "plain text and never sent anywhere.";
inline constexpr std::string_view cameraBody =
    "The camera turns on only while Face Unlock is scanning at the lock screen or while you set up a face. Pictures "
    "are never saved: only 128 numbers that describe each face are kept, encrypted.";
inline constexpr std::string_view accessibilityBody =
    "To type your password into the lock screen, Vantor sends keystrokes through the X server's test extension. "
    "Vantor types only there, only after recognising you.";
}  // namespace FaceUnlockCopy

}  // namespace tolvin
