/*
 * Finds the theme icon for a file from its name and decodes it. The name is matched against the
 * glob list to get a MIME type, the type becomes a list of candidate icon names, the names are
 * looked up as files under the themes' folders, and the first hit is loaded as an image. The glob
 * and icon tables are mutable members filled once, by the first lookup that needs them, and only
 * read afterwards, which is what lets const lookups share them between threads.
 */
#include "platform/workspace/FileIcons.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/foundation/Paths.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Folds ASCII letters only, whatever the locale, so the other bytes of a UTF-8 name pass through
// unchanged.
std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Empty fields are kept so that positions hold: "a::b" gives "a", "" and "b". Even an empty line
// gives one field.
std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto end = line.find(sep, start);
        out.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// "type:icon" lines (shared-mime-info's icons and generic-icons).
void readIconTable(const fs::path& file, std::map<std::string, std::string>& into) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
        // emplace leaves an existing key alone, so the first line for a type wins within one file.
        into.emplace(line.substr(0, colon), line.substr(colon + 1));
    }
}

// A type name fit to be part of a file name: no folders, nothing odd from a broken table.
bool plainName(const std::string& s) {
    // Icon names end up inside a path, so a slash is refused: "a/b" would otherwise reach into
    // another folder.
    if (s.empty() || s.size() > 255 || s[0] == '.') return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == '+';
    });
}

}  // namespace

std::vector<fs::path> FileIcons::systemDataDirs() { return platform::paths::dataDirectories(); }

FileIcons::FileIcons(std::vector<fs::path> dataDirs, std::vector<std::string> themes)
    : dataDirs_(std::move(dataDirs)), themes_(std::move(themes)) {}

FileIcons& FileIcons::shared() {
    // Allocated and not deleted, so the tables stay usable by code that runs while the process
    // exits.
    static FileIcons* icons = new FileIcons();
    return *icons;
}

void FileIcons::load() const {
    // A thread that arrives during the first load waits here until the tables are complete.
    // Changes on disk after that are not seen by this object.
    std::call_once(loaded_, [this] {
        // Earlier folders win: read them last so their entries replace the others'.
        for (auto it = dataDirs_.rbegin(); it != dataDirs_.rend(); ++it) {
            std::map<std::string, std::string> generic, named;
            readIconTable(*it / "mime/generic-icons", generic);
            readIconTable(*it / "mime/icons", named);
            for (auto& [k, v] : generic) genericIcons_[k] = v;
            for (auto& [k, v] : named) icons_[k] = v;
            std::ifstream in(*it / "mime/globs2");
            std::string line;
            while (std::getline(in, line)) {
                if (line.empty() || line[0] == '#') continue;
                // A line is weight:type:pattern with optional flags: "50:text/x-c++src:*.C:cs"
                // keeps its capital C. Without "cs" the pattern is lowered once here, because
                // mimeType matches it against the lowered name.
                auto parts = split(line, ':');
                if (parts.size() < 3) continue;
                Glob g;
                char* end = nullptr;
                const long w = std::strtol(parts[0].c_str(), &end, 10);
                // strtol leaves end at the start when there is no number, which tells a malformed
                // line from a real weight of 0.
                if (end == parts[0].c_str() || w < 0 || w > 100) continue;
                g.weight = int(w);
                g.type = parts[1];
                g.pattern = parts[2];
                g.caseSensitive = parts.size() > 3 && parts[3].find("cs") != std::string::npos;
                if (!g.caseSensitive) g.pattern = lower(g.pattern);
                if (!g.type.empty() && !g.pattern.empty()) globs_.push_back(std::move(g));
            }
        }
    });
}

std::string FileIcons::mimeType(const fs::path& file) const {
    std::error_code ec;
    // An error counts as "not a folder", so a path that does not exist still gets a type from its
    // name.
    if (fs::is_directory(file, ec)) return "inode/directory";
    load();
    const std::string name = file.filename().string();
    const std::string folded = lower(name);
    const Glob* best = nullptr;
    // The list is not sorted by weight, so it is scanned to the end. For "a.tar.gz" at equal
    // weights, "*.tar.gz" (8 characters) beats "*.gz" (4).
    for (const auto& g : globs_) {
        const std::string& subject = g.caseSensitive ? name : folded;
        if (fnmatch(g.pattern.c_str(), subject.c_str(), 0) != 0) continue;
        // Heavier first, then the longer (more specific) pattern.
        if (!best || g.weight > best->weight || (g.weight == best->weight && g.pattern.size() > best->pattern.size()))
            best = &g;
    }
    return best ? best->type : "application/octet-stream";
}

std::vector<std::string> FileIcons::iconNames(const std::string& mimeType) const {
    load();
    std::vector<std::string> names;
    auto add = [&](const std::string& n) {
        if (plainName(n) && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    };
    // The order of the add calls is the order of preference in iconFile. With no table entries,
    // text/plain gives text-plain, text-x-generic, application-x-generic.
    if (auto it = icons_.find(mimeType); it != icons_.end()) add(it->second);
    std::string dashed = mimeType;
    std::replace(dashed.begin(), dashed.end(), '/', '-');
    add(dashed);
    if (auto it = genericIcons_.find(mimeType); it != genericIcons_.end()) add(it->second);
    const auto slash = mimeType.find('/');
    if (slash != std::string::npos) add(mimeType.substr(0, slash) + "-x-generic");
    add("application-x-generic");
    return names;
}

std::optional<fs::path> FileIcons::iconFile(const fs::path& file, int pixels) const {
    const auto names = iconNames(mimeType(file));
    std::error_code ec;
    // Names form the outer loop, so a specific icon in a later theme is taken before a generic one
    // in the first theme.
    for (const auto& name : names) {
        for (const auto& theme : themes_) {
            for (const auto& data : dataDirs_) {
                const fs::path root = data / "icons" / theme;
                if (!fs::is_directory(root, ec)) continue;
                // Sized folders "NxN" (with a "mimetypes" context), smallest that is large enough.
                std::optional<std::pair<int, fs::path>> fit, largest;
                for (const auto& entry : fs::directory_iterator(root, ec)) {
                    const std::string dir = entry.path().filename().string();
                    const auto x = dir.find('x');
                    // The leading number must run right up to the first x: "48x48" gives 48, while
                    // "scalable" has no x and is passed over.
                    if (x == std::string::npos || x == 0) continue;
                    char* end = nullptr;
                    const long size = std::strtol(dir.c_str(), &end, 10);
                    if (end != dir.c_str() + x || size <= 0 || size > 4096) continue;
                    const fs::path candidate = entry.path() / "mimetypes" / (name + ".png");
                    if (!fs::is_regular_file(candidate, ec)) continue;
                    if (size >= pixels && (!fit || size < fit->first)) fit = {int(size), candidate};
                    if (!largest || size > largest->first) largest = {int(size), candidate};
                }
                // Asked for 104 with PNGs of 48, 128 and 256, this returns the 128 one. With only
                // 48 there, an SVG is preferred, and the 48 is the last resort.
                if (fit) return fit->second;
                const fs::path scalable = root / "scalable" / "mimetypes" / (name + ".svg");
                if (fs::is_regular_file(scalable, ec)) return scalable;
                if (largest) return largest->second;
            }
        }
    }
    return std::nullopt;
}

ImageRef FileIcons::icon(const fs::path& file, int pixels) const {
    const auto path = iconFile(file, pixels);
    if (!path) return nullptr;
    ImageDecodeOptions options;
    // The clamp bounds the decoding only; the search above used the size as asked.
    options.maxPixelSize = std::clamp(pixels, 1, 1024);
    return loadImage(path->string(), options).image;
}

}  // namespace platform
