#pragma once
#include <string>

#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"

namespace tolvin {

// The updater's fixed facts: where the signed manifest lives, the key that signs it, the team
// whose signature a downloaded application must carry, and how often to look. A plain value.
// The manifest and the update archive are both served from the manifest's host, which is why
// the network allow-list includes that host.
struct UpdateConfig {
    platform::URL manifestURL;
    std::string publicKey;  // base64 of the raw 32-byte Ed25519 key (44 characters)
    std::string teamID;     // the signing key's team id (base32, 26 characters)
    double checkInterval = 0;  // seconds between automatic fetches
    double snooze = 0;         // seconds for which "Later" hides a version

    // The text a build carries while it has no key or team of its own.
    static inline const std::string placeholder = "TODO";

    // False while the key or the team id is exactly the placeholder: such a build never asks.
    bool isConfigured() const { return publicKey != placeholder && teamID != placeholder; }

    static const platform::URL& shippedManifestURL();
    // Settings that override the shipped values (for a mirror, or a maker's test keys).
    static inline const std::string manifestURLKey = "update.manifestURL";
    static inline const std::string publicKeyKey = "update.publicKey";
    static inline const std::string teamIDKey = "update.teamID";

    // The configuration from these defaults: the manifest setting when it holds an absolute
    // https address with a host, else the shipped address; the key and team id from their
    // settings when they hold text, else the values this build was given, else the placeholder.
    static UpdateConfig load(const platform::UserDefaults& defaults);
    // load() of the standard defaults, read once on first use.
    static const UpdateConfig& standard();
};

}  // namespace tolvin
