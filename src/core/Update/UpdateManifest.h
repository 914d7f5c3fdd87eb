#pragma once
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

namespace platform::security {
class SigningKey;
}

namespace tolvin {

// One release as the signed manifest describes it. Every key is required in its JSON form.
struct UpdateRelease {
    std::string bundleID;
    std::string version;
    std::string build;
    std::string minimumSystem;  // the lowest glibc version that runs it, dotted
    platform::URL url;          // the archive
    std::string sha256;         // 64 hex digits, either case
    std::int64_t size = 0;      // the archive's exact size in bytes
    std::string notes;
    std::string published;

    // Throws nlohmann::json exceptions or std::invalid_argument on a missing key, a null, a
    // value of another type or an address that does not parse. Other keys are ignored.
    static UpdateRelease fromJSON(const nlohmann::json& json);
    nlohmann::json toJSON() const;

    // Whether a version text may name folders and files: a letter or digit, then up to 63
    // letters, digits, '.', '+' or '-', and never "..". Versions reach paths and removals.
    static bool isSafeVersion(std::string_view version);

    friend bool operator==(const UpdateRelease&, const UpdateRelease&) = default;
};

// The error of the whole updater, with the sentence the user sees for each case.
class UpdateError : public std::runtime_error {
public:
    enum class Kind {
        signature,          // the downloaded application's signature; detail says why
        install,            // moving, placing or relaunching; detail says which step
        malformedManifest,  // envelope, base64 or release JSON does not decode
        badKey,             // the configured public key is not a key
        badSignature,       // the manifest's signature does not match
        archiveOffHost,     // the archive is not on the manifest's scheme and host
        download,           // the archive could not be fetched
        sizeMismatch,
        hashMismatch,
        extraction,         // the archive could not be unpacked safely
        noApp,              // no application in the archive
        wrongBundle,        // another product or version
        notNewer,
        notInApplications,
    };

    explicit UpdateError(Kind kind, std::string detail = {});
    static UpdateError signature(std::string why) { return UpdateError(Kind::signature, std::move(why)); }
    static UpdateError install(std::string step) { return UpdateError(Kind::install, std::move(step)); }

    Kind kind() const { return kind_; }
    // The payload of signature and install; empty for the others.
    const std::string& detail() const { return detail_; }
    // What the user reads.
    std::string sentence() const;
    // The sentence of any error: an UpdateError's own, else the install failure's.
    static std::string describe(std::exception_ptr error);

    friend bool operator==(const UpdateError& a, const UpdateError& b) {
        return a.kind_ == b.kind_ && a.detail_ == b.detail_;
    }

private:
    Kind kind_;
    std::string detail_;
};

std::string_view caseName(UpdateError::Kind kind);

// The manifest file: {"payload": base64 of the release's JSON bytes, "signature": base64 of the
// Ed25519 signature of exactly those bytes}. The verifier never re-encodes the release.
namespace UpdateManifest {

// Checks the key, then the envelope, then the signature, then reads the release. Throws
// UpdateError badKey, malformedManifest or badSignature; checks no field's value.
UpdateRelease verify(const platform::Data& data, std::string_view publicKey);
// The manifest for a release: sorted keys, slashes unescaped, one compact line.
platform::Data sign(const UpdateRelease& release, const platform::security::SigningKey& key);

}  // namespace UpdateManifest

}  // namespace tolvin
