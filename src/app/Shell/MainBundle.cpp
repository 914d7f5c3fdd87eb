/*
 * Locates the bundle's contents directory and answers questions from its Info.plist.
 */
#include "app/Shell/MainBundle.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/foundation/Paths.h"

namespace tolvin::MainBundle {

std::optional<std::filesystem::path> contentsDirectory() { return platform::paths::bundleContents(); }

const platform::PlistDictionary& info() {
    // Read and parsed on the first call, then kept for the life of the process. No bundle or no
    // readable file gives an empty dictionary, which is kept too.
    static const platform::PlistDictionary dictionary = [] {
        auto contents = contentsDirectory();
        if (!contents) return platform::PlistDictionary{};
        std::ifstream in(*contents / "Info.plist", std::ios::binary);
        if (!in) return platform::PlistDictionary{};
        std::ostringstream text;
        text << in.rdbuf();
        return parseInfo(text.str());
    }();
    return dictionary;
}

std::optional<std::string> bundleIdentifier() { return platform::plistString(info(), "CFBundleIdentifier"); }

}  // namespace tolvin::MainBundle
