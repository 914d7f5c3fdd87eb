/*
 * Builds the texts by which the browser bridge is identified and found: code requirements, the
 * socket path and the native-messaging manifest. Text from outside is tested character by
 * character before it is spliced into a requirement or an origin, and a requirement is withheld
 * altogether when one of its parts fails. The functions hold no state and can be called in any
 * order.
 */
#include "core/Browser/BrowserBridgeTrust.h"

#include "platform/foundation/JSON.h"
#include "platform/foundation/Paths.h"

namespace tolvin {

bool BrowserBridgeTrust::isSafeToken(std::string_view text, std::string_view allowing) {
    if (text.empty()) return false;
    for (char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && allowing.find(c) == std::string_view::npos) return false;
    }
    return true;
}

std::optional<std::string> BrowserBridgeTrust::requirement(std::string_view identifier,
                                                           const std::optional<std::string>& teamID,
                                                           const std::optional<std::string>& cdhash) {
    // The identifier lands between double quotes, so a quote or a space in it could change the
    // meaning of the requirement.
    if (!isSafeToken(identifier, ".-")) return std::nullopt;
    const std::string id(identifier);
    // An empty team counts as no team and falls through to the hash. A malformed one gives no
    // requirement at all, rather than the hash form.
    if (teamID && !teamID->empty()) {
        if (!isSafeToken(*teamID, "")) return std::nullopt;
        return "identifier \"" + id + "\" and anchor apple generic and certificate leaf[subject.OU] = \"" + *teamID + "\"";
    }
    if (!cdhash || cdhash->size() != 40) return std::nullopt;
    std::string lower;
    for (char c : *cdhash) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
        lower.push_back(c);
    }
    return "identifier \"" + id + "\" and cdhash H\"" + lower + "\"";
}

std::string BrowserBridgeTrust::socketPath(std::string_view folder) {
    std::string out(folder);
    // Both "/run/x" and "/run/x/" end up with a single slash before the socket name.
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += socketName;
    return out;
}

std::optional<std::string> BrowserBridgeTrust::defaultSocketPath() {
    const auto dir = platform::paths::appRuntimeDirectory();
    if (!dir || !platform::paths::privateDirectory(*dir)) return std::nullopt;
    return socketPath(dir->lexically_normal().string());
}

bool BrowserBridgeTrust::isExtensionID(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (c < 'a' || c > 'p') return false;
    return true;
}

platform::Data BrowserBridgeTrust::chromeHostManifest(std::string_view hostPath, const std::vector<std::string>& extensionIDs) {
    try {
        // Starts as an explicit array, so that with no valid id the manifest holds an empty list
        // and not null.
        platform::json::Json origins = platform::json::Json::array();
        for (const auto& id : extensionIDs)
            if (isExtensionID(id)) origins.push_back("chrome-extension://" + id + "/");
        platform::json::Json j = {
            {"name", std::string(nativeHostName)},
            {"description", "Vantor browser media bridge"},
            {"path", std::string(hostPath)},
            {"type", "stdio"},
            {"allowed_origins", origins},
        };
        platform::json::WriteOptions options;
        options.prettyPrinted = true;
        options.sortedKeys = true;
        options.escapeSlashes = false;
        return platform::json::writeData(j, options);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace tolvin
