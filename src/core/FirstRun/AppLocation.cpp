/*
 * Sorts an application's bundle path into translocated, installed, development or elsewhere.
 * classify() first normalises the path with standardizedPath(), then compares text only; the file
 * system is not consulted, so symbolic links are not resolved.
 */
#include <string>
#include <vector>

#include "core/FirstRun/FirstRun.h"

namespace tolvin::AppLocations {

std::string standardizedPath(std::string_view path, std::string_view home) {
    std::string full;
    // Only "~" alone or before a slash means home; "~bob/x" stays a relative path.
    if (!path.empty() && path[0] == '~' && (path.size() == 1 || path[1] == '/')) {
        full.assign(home);
        full.append(path.substr(1));
    } else {
        full.assign(path);
    }
    const bool absolute = !full.empty() && full[0] == '/';
    // These views point into full, which must stay unchanged until out is built.
    std::vector<std::string_view> parts;
    std::string_view rest = full;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        // "/a/b/../c/" becomes "/a/c", "/../x" becomes "/x", and "../../x" stays as it is.
        if (part == "..") {
            // Above the root stays at the root; a relative path keeps its leading "..".
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!absolute) parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out.append(parts[i]);
    }
    return out;
}

AppLocation classify(std::string_view bundlePath, std::string_view home) {
    const std::string path = standardizedPath(bundlePath, home);
    const auto contains = [&](std::string_view s) { return path.find(s) != std::string::npos; };
    // The slash check keeps "/ApplicationsOld/X.app" out, and the folder itself does not count as
    // inside.
    const auto inside = [&](const std::string& folder) {
        return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
               path[folder.size()] == '/';
    };
    if (contains("/AppTranslocation/")) return AppLocation::translocated;
    std::string homeApps = standardizedPath(home, home);
    // A home of "/" would otherwise give "//Applications", which no normalised path matches.
    if (homeApps != "/") homeApps += '/';
    homeApps += "Applications";
    // Tested before the development folders, so "/Applications/build/X.app" counts as installed.
    if (inside("/Applications") || inside(homeApps)) return AppLocation::installed;
    if (contains("/.build/") || contains("/build/") || contains("/DerivedData/")) return AppLocation::development;
    return AppLocation::elsewhere;
}

}  // namespace tolvin::AppLocations
