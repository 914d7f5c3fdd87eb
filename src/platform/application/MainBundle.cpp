/*
 * Finds the bundle's Contents folder and reads its Info.plist once, so that lookups such as the
 * identifier share one parsed dictionary.
 */
#include "platform/application/MainBundle.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/foundation/Paths.h"

namespace platform::MainBundle {

std::optional<std::filesystem::path> contentsDirectory() { return paths::bundleContents(); }

const PlistDictionary& info() {
    // Built on the first call and kept, even when empty: a file that appears or changes later is
    // not seen.
    static const PlistDictionary dictionary = [] {
        auto contents = contentsDirectory();
        if (!contents) return PlistDictionary{};
        std::ifstream in(*contents / "Info.plist", std::ios::binary);
        if (!in) return PlistDictionary{};
        std::ostringstream text;
        text << in.rdbuf();
        return parseInfo(text.str());
    }();
    return dictionary;
}

std::optional<std::string> bundleIdentifier() { return plistString(info(), "CFBundleIdentifier"); }

}  // namespace platform::MainBundle
