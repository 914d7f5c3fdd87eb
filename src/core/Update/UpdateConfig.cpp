#include "core/Update/UpdateConfig.h"

#include <cstdio>
#include <cstdlib>

namespace tolvin {

const platform::URL& UpdateConfig::shippedManifestURL() {
    static const platform::URL url = [] {
        auto parsed = platform::URL::parse("https://updates.vantor.app/manifest.json");
        if (!parsed) {
            std::fprintf(stderr, "Fatal error: invalid built-in update address\n");
            std::abort();
        }
        return *parsed;
    }();
    return url;
}

UpdateConfig UpdateConfig::load(const platform::UserDefaults& defaults) {
    if (auto text = defaults.string(manifestURLKey)) {
        auto url = platform::URL::parse(*text);
        if (url && url->scheme() == "https" && url->host() && !url->host()->empty()) return {*url};
    }
    return {shippedManifestURL()};
}

const UpdateConfig& UpdateConfig::standard() {
    static const UpdateConfig config = load(*platform::UserDefaults::standard());
    return config;
}

}  // namespace tolvin
