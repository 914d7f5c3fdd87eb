#include "app/Shell/MainBundle.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace tolvin::MainBundle {

namespace {

std::string unescape(std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
        std::string out;
        std::size_t pos = 0, hit;
        const std::string f(from);
        while ((hit = s.find(f, pos)) != std::string::npos) {
            out.append(s, pos, hit - pos);
            out += to;
            pos = hit + f.size();
        }
        out.append(s, pos);
        s = std::move(out);
    }
    return s;
}

// The text between <tag> and </tag> starting at `pos`, moving pos past it.
std::optional<std::string> element(const std::string& xml, std::size_t& pos, const std::string& tag) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    auto start = xml.find(open, pos);
    if (start == std::string::npos) return std::nullopt;
    start += open.size();
    auto end = xml.find(close, start);
    if (end == std::string::npos) return std::nullopt;
    pos = end + close.size();
    return xml.substr(start, end - start);
}

}  // namespace

platform::PlistDictionary parseInfo(const std::string& xml) {
    platform::PlistDictionary out;
    std::size_t pos = 0;
    for (;;) {
        auto key = element(xml, pos, "key");
        if (!key) break;
        const auto next = xml.find_first_not_of(" \t\r\n", pos);
        if (next == std::string::npos) break;
        if (xml.compare(next, 8, "<string>") == 0) {
            if (auto value = element(xml, pos, "string")) out[unescape(*key)] = platform::PlistValue(unescape(*value));
        } else if (xml.compare(next, 9, "<integer>") == 0) {
            if (auto value = element(xml, pos, "integer")) {
                try {
                    out[unescape(*key)] = platform::PlistValue(static_cast<std::int64_t>(std::stoll(*value)));
                } catch (...) {
                }
            }
        } else if (xml.compare(next, 7, "<true/>") == 0) {
            out[unescape(*key)] = platform::PlistValue(true);
        } else if (xml.compare(next, 8, "<false/>") == 0) {
            out[unescape(*key)] = platform::PlistValue(false);
        }
    }
    return out;
}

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
