/*
 * Holds the table of supported browsers and judges the native-messaging manifest found for one of
 * them. The lookups search one shared table by bundle id, row id or program path and return a
 * pointer into it, or null. For a manifest, the caller reads the bytes, health() turns them into a
 * verdict, and shouldWrite() combines that verdict with whether the browser is installed and
 * whether the user declined. The only outside question, whether a path is executable, goes through
 * the caller's predicate.
 */
#include "core/Browser/BrowserHomes.h"

#include "core/Browser/BrowserBridgeTrust.h"
#include "platform/foundation/JSON.h"

namespace tolvin {

std::filesystem::path BrowserHome::userDataFolder(const std::filesystem::path& applicationSupport) const {
    // userDataPath has to stay relative: with an absolute right-hand side, the path operator would
    // discard applicationSupport.
    return applicationSupport / userDataPath;
}

// For the "chromium" row this gives chromium/NativeMessagingHosts/app.vantor.browser.json under
// applicationSupport.
std::filesystem::path BrowserHome::manifestURL(const std::filesystem::path& applicationSupport) const {
    return userDataFolder(applicationSupport) / "NativeMessagingHosts" /
           (std::string(BrowserBridgeTrust::nativeHostName) + ".json");
}

namespace {

constexpr const char* chromePage = "chrome://extensions";

std::vector<BrowserHome> makeAll() {
    using O = std::optional<std::string>;
    // The rows are filled by position, so they must follow the field order of BrowserHome. Empty
    // braces in the last two places make hasDesktopValues() false.
    return {
        {"chrome", "Google Chrome", "com.google.Chrome", "google-chrome", chromePage, O("google-chrome.desktop"),
         O("/opt/google/chrome/chrome")},
        {"chrome-beta", "Chrome Beta", "com.google.Chrome.beta", "google-chrome-beta", chromePage,
         O("google-chrome-beta.desktop"), O("/opt/google/chrome-beta/chrome")},
        {"chrome-dev", "Chrome Dev", "com.google.Chrome.dev", "google-chrome-unstable", chromePage,
         O("google-chrome-unstable.desktop"), O("/opt/google/chrome-unstable/chrome")},
        // No build of these three could be confirmed here: they are never installed.
        {"chrome-canary", "Chrome Canary", "com.google.Chrome.canary", "Google/Chrome Canary", chromePage, {}, {}},
        {"dia", "Dia", "company.thebrowser.dia", "Dia/User Data", chromePage, {}, {}},
        {"arc", "Arc", "company.thebrowser.Browser", "Arc/User Data", chromePage, {}, {}},
        {"edge", "Microsoft Edge", "com.microsoft.edgemac", "microsoft-edge", "edge://extensions",
         O("microsoft-edge.desktop"), O("/opt/microsoft/msedge/msedge")},
        {"brave", "Brave", "com.brave.Browser", "BraveSoftware/Brave-Browser", "brave://extensions",
         O("brave-browser.desktop"), O("/opt/brave.com/brave/brave")},
        {"vivaldi", "Vivaldi", "com.vivaldi.Vivaldi", "vivaldi", "vivaldi://extensions", O("vivaldi-stable.desktop"),
         O("/opt/vivaldi/vivaldi-bin")},
        {"chromium", "Chromium", "org.chromium.Chromium", "chromium", chromePage, O("chromium.desktop"),
         O("/usr/lib/chromium/chromium")},
    };
}

}  // namespace

const std::vector<BrowserHome>& BrowserHomes::all() {
    // Built on first use and never changed afterwards, so the pointers the lookups return stay
    // valid until the program's static objects are destroyed.
    static const std::vector<BrowserHome> homes = makeAll();
    return homes;
}

const BrowserHome* BrowserHomes::home(std::string_view bundleID) {
    for (const auto& h : all())
        if (h.bundleID == bundleID) return &h;
    return nullptr;
}

const BrowserHome* BrowserHomes::homeWithID(std::string_view id) {
    for (const auto& h : all())
        if (h.id == id) return &h;
    return nullptr;
}

// Rows without a program are passed over, so even an empty `executable` cannot match one of them.
const BrowserHome* BrowserHomes::homeWithExecutable(std::string_view executable) {
    for (const auto& h : all())
        if (h.executable && *h.executable == executable) return &h;
    return nullptr;
}

// A missing manifest does not count as a repair, although shouldWrite() does ask for one to be
// written.
bool HostManifestHealth::needsRepair() const {
    return std::holds_alternative<Stale>(value) || std::holds_alternative<Elsewhere>(value);
}

std::string HostManifestHealth::summary() const {
    if (auto* s = std::get_if<Stale>(&value)) return "stale (" + s->reason + ")";
    if (auto* e = std::get_if<Elsewhere>(&value)) return "elsewhere (" + e->path + ")";
    if (std::holds_alternative<Missing>(value)) return "missing";
    return "current";
}

// The first failed test sets the reason, so a manifest with several faults reports only one. The
// order runs from the file as a whole, through its name, type and origins, to the helper it points
// to.
HostManifestHealth HostManifestCheck::health(const std::optional<platform::Data>& bytes,
                                             std::string_view expectedHostPath, const IsExecutable& isExecutable) {
    namespace json = platform::json;
    if (!bytes) return HostManifestHealth::missing();
    const auto parsed = json::parse(*bytes);
    if (!parsed || !parsed->is_object()) return HostManifestHealth::stale("unreadable");
    const auto& object = *parsed;

    // An empty optional is unequal to every string, so a name that json::string cannot supply is
    // also reported as wrong.
    if (json::string(object, "name") != std::string(BrowserBridgeTrust::nativeHostName))
        return HostManifestHealth::stale("wrong name");
    if (json::string(object, "type") != std::string("stdio")) return HostManifestHealth::stale("wrong type");

    const std::string origin = "chrome-extension://" + std::string(BrowserBridgeTrust::chromeExtensionID) + "/";
    const auto* origins = json::member(object, "allowed_origins");
    bool allowed = origins && origins->is_array();
    if (allowed) {
        bool found = false;
        // Other origins may stand beside ours, but a single entry that is not a string spoils the
        // list, even after ours was found.
        for (const auto& o : *origins) {
            if (!o.is_string()) {
                allowed = false;
                break;
            }
            if (o.get_ref<const std::string&>() == origin) found = true;
        }
        allowed = allowed && found;
    }
    if (!allowed) return HostManifestHealth::stale("extension not allowed");

    const auto path = json::string(object, "path");
    if (!path || path->empty() || path->front() != '/') return HostManifestHealth::stale("no helper path");
    // Tested before the comparison with the expected path, so "current" also means that the helper
    // there can be run. Without a predicate no path passes.
    if (!isExecutable || !isExecutable(*path)) return HostManifestHealth::stale("helper missing");
    if (*path == expectedHostPath) return HostManifestHealth::current();
    // The path starts with a slash, so rfind always finds one and the text after it is the file
    // name.
    const auto slash = path->rfind('/');
    if (path->substr(slash + 1) != BrowserBridgeTrust::hostExecutable)
        return HostManifestHealth::stale("not Vantor's helper");
    // The same helper name in another folder: with /opt/a/VantorBrowserHost expected,
    // /opt/b/VantorBrowserHost ends here.
    return HostManifestHealth::elsewhere(*path);
}

// Stale, elsewhere and missing all lead to a write, but a refusal by the user or an absent browser
// overrides each of them.
bool HostManifestCheck::shouldWrite(const HostManifestHealth& health, bool browserInstalled, bool declined) {
    return browserInstalled && !declined && !health.isCurrent();
}

}  // namespace tolvin
