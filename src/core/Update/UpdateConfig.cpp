/*
 * Puts together the updater's configuration from stored settings, build values and built-in
 * defaults, in that order of preference. load does the merging on each call, while standard keeps
 * the first result for the life of the process, so settings changed later show up there after a
 * restart.
 */
#include "core/Update/UpdateConfig.h"

#include <cstdio>
#include <cstdlib>

// The maker's values are given to the build (VANTOR_UPDATE_PUBLIC_KEY, VANTOR_UPDATE_TEAM_ID);
// a build without them cannot update.
#ifndef VANTOR_UPDATE_PUBLIC_KEY
#define VANTOR_UPDATE_PUBLIC_KEY ""
#endif
#ifndef VANTOR_UPDATE_TEAM_ID
#define VANTOR_UPDATE_TEAM_ID ""
#endif

namespace tolvin {

namespace {

// A stored setting wins over the built value. The placeholder is the last resort, and it is what
// isConfigured looks for.
std::string setting(const platform::UserDefaults& defaults, const std::string& key, const char* built) {
    if (auto text = defaults.string(key)) return *text;
    if (*built) return built;
    return UpdateConfig::placeholder;
}

}  // namespace

const platform::URL& UpdateConfig::shippedManifestURL() {
    static const platform::URL url = [] {
        auto parsed = platform::URL::parse("https://vantor.app/updates/manifest.json");
        if (!parsed) {
            std::fprintf(stderr, "Fatal error: invalid built-in update address\n");
            std::abort();
        }
        return *parsed;
    }();
    return url;
}

UpdateConfig UpdateConfig::load(const platform::UserDefaults& defaults) {
    // Both periods are 86400 seconds, one day: the check interval and the snooze.
    UpdateConfig config{shippedManifestURL(), setting(defaults, publicKeyKey, VANTOR_UPDATE_PUBLIC_KEY),
                        setting(defaults, teamIDKey, VANTOR_UPDATE_TEAM_ID), 86400, 86400};
    if (auto text = defaults.string(manifestURLKey)) {
        auto url = platform::URL::parse(*text);
        // An override that fails one of these tests, such as a plain http address, is dropped
        // silently and the shipped address stays.
        if (url && url->scheme() == "https" && url->host() && !url->host()->empty()) config.manifestURL = *url;
    }
    return config;
}

const UpdateConfig& UpdateConfig::standard() {
    static const UpdateConfig config = load(*platform::UserDefaults::standard());
    return config;
}

}  // namespace tolvin
