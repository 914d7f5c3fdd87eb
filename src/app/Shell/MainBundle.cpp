#include "app/Shell/MainBundle.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace tolvin::MainBundle {

std::optional<std::filesystem::path> contentsDirectory() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    auto macos = exe.parent_path();
    if (macos.filename() != "MacOS") return std::nullopt;
    auto contents = macos.parent_path();
    if (contents.filename() != "Contents") return std::nullopt;
    return contents;
}

const platform::PlistDictionary& info() {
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
