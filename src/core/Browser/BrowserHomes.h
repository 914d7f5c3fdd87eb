#pragma once
// The Chromium browsers the bridge supports, where each keeps its native-messaging manifests, and
// the verdict on a manifest found there. Pure: the caller reads the files and passes the bytes in.
//
// On this system a browser's user data lies in $XDG_CONFIG_HOME (the caller's `applicationSupport`)
// under `userDataPath`; it counts as installed when its desktop file is in an `applications/`
// folder of the data folders, and a running browser is known by the program `/proc/<pid>/exe`
// names. Rows without those values (browsers with no build here) are never installed.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/Data.h"

namespace tolvin {

struct BrowserHome {
    std::string id;
    std::string name;
    std::string bundleID;
    std::string userDataPath;
    std::string extensionsPage;
    std::optional<std::string> desktopFile;  // e.g. "google-chrome.desktop"
    std::optional<std::string> executable;   // the absolute program a running browser is

    std::filesystem::path userDataFolder(const std::filesystem::path& applicationSupport) const;
    std::filesystem::path manifestURL(const std::filesystem::path& applicationSupport) const;
    bool hasDesktopValues() const { return desktopFile && executable; }
    friend bool operator==(const BrowserHome&, const BrowserHome&) = default;
};

namespace BrowserHomes {
const std::vector<BrowserHome>& all();
const BrowserHome* home(std::string_view bundleID);
const BrowserHome* homeWithID(std::string_view id);
// The row whose program is `executable` (as /proc/<pid>/exe reads), exactly.
const BrowserHome* homeWithExecutable(std::string_view executable);
}  // namespace BrowserHomes

struct HostManifestHealth {
    struct Stale {
        std::string reason;
        friend bool operator==(const Stale&, const Stale&) = default;
    };
    struct Elsewhere {
        std::string path;
        friend bool operator==(const Elsewhere&, const Elsewhere&) = default;
    };
    struct Missing {
        friend bool operator==(const Missing&, const Missing&) = default;
    };
    struct Current {
        friend bool operator==(const Current&, const Current&) = default;
    };
    std::variant<Stale, Elsewhere, Missing, Current> value = Missing{};

    static HostManifestHealth stale(std::string reason) { return {Stale{std::move(reason)}}; }
    static HostManifestHealth elsewhere(std::string path) { return {Elsewhere{std::move(path)}}; }
    static HostManifestHealth missing() { return {Missing{}}; }
    static HostManifestHealth current() { return {Current{}}; }

    bool isCurrent() const { return std::holds_alternative<Current>(value); }
    bool needsRepair() const;
    // "stale (reason)", "elsewhere (path)", "missing" or "current".
    std::string summary() const;
    friend bool operator==(const HostManifestHealth&, const HostManifestHealth&) = default;
};

namespace HostManifestCheck {
using IsExecutable = std::function<bool(const std::string& path)>;
HostManifestHealth health(const std::optional<platform::Data>& bytes, std::string_view expectedHostPath,
                          const IsExecutable& isExecutable);
bool shouldWrite(const HostManifestHealth& health, bool browserInstalled, bool declined);
}  // namespace HostManifestCheck

}  // namespace tolvin
