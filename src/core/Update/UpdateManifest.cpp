/*
 * Reads, checks and writes the signed update manifest, and defines the errors of the update
 * process with their sentences for the user. The manifest is an outer JSON object with two base64
 * strings, payload and signature; the payload is itself the JSON of a release. verify unwraps it
 * in that order and sign builds the same shape. The JSON helpers throw std::invalid_argument,
 * which verify turns into malformedManifest.
 */
#include "core/Update/UpdateManifest.h"

#include <stdexcept>

#include "platform/security/Crypto.h"

namespace tolvin {

namespace {

// The result refers into the object passed in, so it must not outlive that object.
const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw std::invalid_argument(std::string("missing ") + key);
    return *it;
}

std::string requiredString(const nlohmann::json& object, const char* key) {
    const auto& value = required(object, key);
    if (!value.is_string()) throw std::invalid_argument(std::string("not a string: ") + key);
    return value.get<std::string>();
}

const std::string kInstallSentence = "The update could not be installed. This version stays as it is.";
const std::string kChecksSentence = "The download did not pass its checks, so it was not installed. This version stays as it is.";
const std::string kDownloadSentence = "The download did not finish. Check the connection and try again.";

}  // namespace

// Every field is required, and a wrong type is an error rather than a default. Keys that are not
// asked for are ignored.
UpdateRelease UpdateRelease::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) throw std::invalid_argument("not an object");
    UpdateRelease r;
    r.bundleID = requiredString(json, "bundleID");
    r.version = requiredString(json, "version");
    r.build = requiredString(json, "build");
    r.minimumSystem = requiredString(json, "minimumSystem");
    auto url = platform::URL::parse(requiredString(json, "url"));
    if (!url) throw std::invalid_argument("url does not parse");
    r.url = *url;
    r.sha256 = requiredString(json, "sha256");
    const auto& size = required(json, "size");
    // The JSON parser stores non-negative whole numbers as unsigned, so a parsed size normally
    // takes the second branch; one set from a signed integer, as toJSON does, takes the first. The
    // bound keeps the cast from wrapping: 9223372036854775808 is refused, and so is 1.5.
    if (size.is_number_integer() && !size.is_number_unsigned()) {
        r.size = size.get<std::int64_t>();
    } else if (size.is_number_unsigned() && size.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
        r.size = static_cast<std::int64_t>(size.get<std::uint64_t>());
    } else {
        throw std::invalid_argument("size is not an integer");
    }
    r.notes = requiredString(json, "notes");
    r.published = requiredString(json, "published");
    return r;
}

nlohmann::json UpdateRelease::toJSON() const {
    return {{"bundleID", bundleID}, {"version", version},   {"build", build}, {"minimumSystem", minimumSystem},
            {"url", url.absoluteString()}, {"sha256", sha256}, {"size", size},  {"notes", notes},
            {"published", published}};
}

// Accepts 1 to 64 characters that can stand as part of a file name: "1.2.0-beta+3" passes. A slash
// is not in the set, the first character cannot be a dot or a dash, and ".." is refused anywhere,
// so "1..2" fails. The ranges are written out so that the locale has no say.
bool UpdateRelease::isSafeVersion(std::string_view v) {
    if (v.empty() || v.size() > 64) return false;
    auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!alnum(v[0])) return false;
    for (char c : v)
        if (!alnum(c) && c != '.' && c != '+' && c != '-') return false;
    return v.find("..") == std::string_view::npos;
}

std::string_view caseName(UpdateError::Kind kind) {
    switch (kind) {
    case UpdateError::Kind::signature: return "signature";
    case UpdateError::Kind::install: return "install";
    case UpdateError::Kind::malformedManifest: return "malformedManifest";
    case UpdateError::Kind::badKey: return "badKey";
    case UpdateError::Kind::badSignature: return "badSignature";
    case UpdateError::Kind::archiveOffHost: return "archiveOffHost";
    case UpdateError::Kind::download: return "download";
    case UpdateError::Kind::sizeMismatch: return "sizeMismatch";
    case UpdateError::Kind::hashMismatch: return "hashMismatch";
    case UpdateError::Kind::extraction: return "extraction";
    case UpdateError::Kind::noApp: return "noApp";
    case UpdateError::Kind::wrongBundle: return "wrongBundle";
    case UpdateError::Kind::notNewer: return "notNewer";
    case UpdateError::Kind::notInApplications: return "notInApplications";
    }
    return "unknown";
}

// what() reads "download" without a detail and "download(timeout)" with the detail "timeout". The
// base class is built before the members, so the text is made before detail is moved away.
UpdateError::UpdateError(Kind kind, std::string detail)
    : std::runtime_error(std::string(caseName(kind)) + (detail.empty() ? "" : "(" + detail + ")")),
      kind_(kind), detail_(std::move(detail)) {}

// Kinds that call for the same reaction share a sentence. A size mismatch reads as an unfinished
// download, worth another try, while a hash mismatch reads as a failed check.
std::string UpdateError::sentence() const {
    switch (kind_) {
    case Kind::install:
    case Kind::extraction:
    case Kind::noApp: return kInstallSentence;
    case Kind::download:
    case Kind::sizeMismatch: return kDownloadSentence;
    case Kind::notNewer: return "This version is already the newest.";
    case Kind::notInApplications: return "Move Vantor to ~/Applications first.";
    case Kind::signature:
    case Kind::malformedManifest:
    case Kind::badKey:
    case Kind::badSignature:
    case Kind::archiveOffHost:
    case Kind::hashMismatch:
    case Kind::wrongBundle: return kChecksSentence;
    }
    return kInstallSentence;
}

// Errors of other types, and a null pointer, get the general install sentence, so no technical
// text reaches the user.
std::string UpdateError::describe(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const UpdateError& e) {
        return e.sentence();
    } catch (...) {
    }
    return kInstallSentence;
}

namespace UpdateManifest {

// Works from the outside in: key, envelope, base64, signature, and the release last. The payload
// is not parsed until its signature has been verified.
UpdateRelease verify(const platform::Data& data, std::string_view publicKey) {
    const auto keyBytes = platform::base64DecodeStrict(publicKey);
    // The key is checked before the data, so a bad key in the configuration shows as badKey
    // whatever the server sent. Its 32 bytes take 44 base64 characters.
    if (!keyBytes || keyBytes->size() != 32) throw UpdateError(UpdateError::Kind::badKey);
    std::array<std::uint8_t, 32> key{};
    std::copy(keyBytes->begin(), keyBytes->end(), key.begin());

    std::string payloadText, signatureText;
    try {
        const auto envelope = nlohmann::json::parse(data.begin(), data.end());
        if (!envelope.is_object()) throw std::invalid_argument("not an object");
        payloadText = requiredString(envelope, "payload");
        signatureText = requiredString(envelope, "signature");
    } catch (const std::exception&) {
        // Parser errors and the helpers' exceptions both derive from std::exception, so broken
        // JSON and a missing or non-string field end as the same kind.
        throw UpdateError(UpdateError::Kind::malformedManifest);
    }
    const auto payload = platform::base64DecodeStrict(payloadText);
    if (!payload) throw UpdateError(UpdateError::Kind::malformedManifest);
    const auto signature = platform::base64DecodeStrict(signatureText);
    if (!signature) throw UpdateError(UpdateError::Kind::malformedManifest);
    // The signature covers the decoded payload bytes exactly as sent. Parsing and dumping them
    // first could change spacing or key order and make a good signature fail.
    if (!platform::security::verifyEd25519(key, payload->data(), payload->size(), signature->data(), signature->size()))
        throw UpdateError(UpdateError::Kind::badSignature);
    try {
        return UpdateRelease::fromJSON(nlohmann::json::parse(payload->begin(), payload->end()));
    } catch (const std::exception&) {
        throw UpdateError(UpdateError::Kind::malformedManifest);
    }
}

platform::Data sign(const UpdateRelease& release, const platform::security::SigningKey& key) {
    // nlohmann's objects keep their keys sorted and never escape '/'.
    const std::string payload = release.toJSON().dump();
    // The bytes signed here are the very ones encoded into the envelope below. A second dump of
    // the release is not needed, and a reader checks what was signed without having to rebuild it.
    const auto signature = key.sign(payload.data(), payload.size());
    const nlohmann::json envelope{
        {"payload", platform::base64Encode(platform::Data(payload.begin(), payload.end()))},
        {"signature", platform::base64Encode(platform::Data(signature.begin(), signature.end()))}};
    const std::string text = envelope.dump();
    return platform::Data(text.begin(), text.end());
}

}  // namespace UpdateManifest

}  // namespace tolvin
