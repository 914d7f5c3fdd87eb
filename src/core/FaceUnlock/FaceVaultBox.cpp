/*
 * Seals enrolled faces and the login password into encrypted boxes and opens them again, and
 * converts face list entries to and from JSON. Both payloads pass through seal() and open(), which
 * use AES-GCM with the kind as associated data. Faces travel as a JSON object, the password as its
 * bare UTF-8 bytes. Inside the box functions, a bad key or unusable content surfaces as a Failure,
 * while FaceListEntry reports bad JSON as FaceDecodingError.
 */
#include "core/FaceUnlock/FaceVaultBox.h"
#include "core/FaceUnlock/RawValues.h"

#include <cstring>

namespace tolvin {

namespace FaceVaultBox {

using platform::Data;
using platform::json::OrderedJson;
using platform::security::SecretBytes;

std::string_view rawValue(Kind kind) { return kind == Kind::faces ? "faces" : "password"; }

std::optional<Kind> kindFromRawValue(std::string_view raw) {
    return faceunlock::caseWithRawValue(allKinds, raw);
}

std::string fileName(Kind kind) { return std::string(rawValue(kind)) + ".sealed"; }
// Authenticated but not encrypted. It binds a box to its kind, so a faces box presented as a
// password box fails to open. Changing the prefix or a raw value makes boxes sealed earlier
// unreadable.
std::string associatedData(Kind kind) { return std::string(associatedDataPrefix) + std::string(rawValue(kind)); }

Key makeKey() { return Key::random(); }

Key key(const Data& bytes) {
    auto k = Key::fromBytes(bytes.data(), bytes.size());
    if (!k) throw Failure(Failure::Case::badKey);
    return *k;
}

Data seal(std::span<const std::uint8_t> plaintext, Kind kind, const Key& key) {
    return platform::security::aesGcmSeal(key, plaintext.data(), plaintext.size(), associatedData(kind));
}

SecretBytes open(std::span<const std::uint8_t> sealed, Kind kind, const Key& key) {
    auto plain = platform::security::aesGcmOpen(key, sealed.data(), sealed.size(), associatedData(kind));
    // A wrong key, an altered byte and the wrong kind all fail the same authentication check, so
    // they cannot be told apart here.
    if (!plain) throw Failure(Failure::Case::unreadable);
    // The move is spelled out because *plain is an object inside the optional, which return would
    // not move by itself.
    return std::move(*plain);
}

Data sealFaces(std::span<const EnrolledFace> faces, const Key& key) {
    OrderedJson file = OrderedJson::object();
    file["version"] = 1;
    OrderedJson list = OrderedJson::array();
    for (const auto& f : faces) list.push_back(f.toJSON());
    file["faces"] = std::move(list);
    // The embeddings are secret too: the plain JSON is wiped once sealed.
    SecretBytes plain;
    {
        Data bytes = platform::json::writeData(file);
        // The copy must come before the zeroing, or zeros would be sealed. From here on plain is
        // what gets encrypted.
        plain = SecretBytes(bytes.data(), bytes.size());
        if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    }
    return seal({plain.data(), plain.size()}, Kind::faces, key);
}

std::vector<EnrolledFace> openFaces(std::span<const std::uint8_t> sealed, const Key& key) {
    const SecretBytes plain = open(sealed, Kind::faces, key);
    const auto file = platform::json::parse(plain.view());
    if (!file || !file->is_object()) throw Failure(Failure::Case::unreadable);
    const auto* list = platform::json::member(*file, "faces");
    if (!list || !list->is_array()) throw Failure(Failure::Case::unreadable);
    std::vector<EnrolledFace> faces;
    try {
        // One bad entry rejects the whole box rather than yielding a shorter list. An empty array
        // is valid and gives no faces.
        for (const auto& f : *list) faces.push_back(EnrolledFace::fromJSON(f));
    } catch (const FaceDecodingError&) {
        throw Failure(Failure::Case::unreadable);
    }
    return faces;
}

Data sealPassword(const UnlockSecret& secret, const Key& key) {
    // The secret must not have been wiped yet: utf8Data() would then be empty, and openPassword()
    // turns empty text down.
    const SecretBytes plain = secret.utf8Data();
    return seal({plain.data(), plain.size()}, Kind::password, key);
}

std::shared_ptr<UnlockSecret> openPassword(std::span<const std::uint8_t> sealed, const Key& key) {
    const SecretBytes plain = open(sealed, Kind::password, key);  // wiped on every way out
    // make() copies the bytes into the secret's own buffer, so the result outlives plain. It gives
    // null for empty or invalid UTF-8, which becomes a Failure below; callers never receive null.
    auto secret = UnlockSecret::make(plain);
    if (!secret) throw Failure(Failure::Case::unreadable);
    return secret;
}

}  // namespace FaceVaultBox

platform::json::OrderedJson FaceListEntry::toJSON() const {
    platform::json::OrderedJson o = platform::json::OrderedJson::object();
    o["id"] = id.uuidString();
    o["name"] = name;
    // Written as a plain number counted from the reference date, the same base fromJSON() reads it
    // with.
    o["created"] = created.sinceReferenceDate();
    return o;
}

FaceListEntry FaceListEntry::fromJSON(const platform::json::OrderedJson& value) {
    const auto idText = platform::json::string(value, "id");
    // A missing id and one that does not parse both end as an empty optional, so the single check
    // below covers them before anything is dereferenced.
    const auto id = idText ? platform::UUID::parse(*idText) : std::nullopt;
    auto name = platform::json::string(value, "name");
    const auto created = platform::json::number(value, "created");
    if (!id || !name || !created) throw FaceDecodingError("A face list entry needs an id, a name and a date");
    return FaceListEntry(*id, std::move(*name), platform::Date::fromReferenceDate(*created));
}

}  // namespace tolvin
