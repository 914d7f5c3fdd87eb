#pragma once
#include <string>

#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"

namespace tolvin {

// Where the updater looks for releases. The manifest and the update archive are both served
// from the manifest's host, which is why the network allow-list includes that host.
struct UpdateConfig {
    platform::URL manifestURL;

    // The shipped address, overridable by the setting below.
    static const platform::URL& shippedManifestURL();
    static inline const std::string manifestURLKey = "update.manifestURL";

    // The configuration from these defaults: the setting when it holds an absolute https
    // address with a host, else the shipped address.
    static UpdateConfig load(const platform::UserDefaults& defaults);
    // load() of the standard defaults, read once on first use.
    static const UpdateConfig& standard();

    friend bool operator==(const UpdateConfig&, const UpdateConfig&) = default;
};

}  // namespace tolvin
