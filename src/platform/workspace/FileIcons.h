#pragma once
// A file's icon as the desktop draws it: its MIME type from shared-mime-info's globs (by name),
// then the icon theme's MIME-type icon for it ("text-plain", the type's generic icon, then
// "<media>-x-generic"), from the themes' PNG sizes (the smallest at least as large as asked,
// else the largest) or their scalable SVG.
//
//   auto icon = platform::FileIcons::shared().icon("/home/u/notes.txt", 104);   // may be null
//
// Looked up in $XDG_DATA_HOME and $XDG_DATA_DIRS (default /usr/local/share:/usr/share), themes
// Adwaita then hicolor. The glob tables are read once, on first use. Any thread.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

namespace platform {

class FileIcons {
public:
    explicit FileIcons(std::vector<std::filesystem::path> dataDirs = systemDataDirs(),
                       std::vector<std::string> themes = {"Adwaita", "hicolor"});
    static FileIcons& shared();
    static std::vector<std::filesystem::path> systemDataDirs();

    // "inode/directory" for a folder; by the name's globs otherwise; "application/octet-stream"
    // when nothing matches. The file need not exist.
    std::string mimeType(const std::filesystem::path& file) const;
    // Theme icon names to try for a type, most specific first.
    std::vector<std::string> iconNames(const std::string& mimeType) const;
    // The icon file for `file` at `pixels`, if any theme has one.
    std::optional<std::filesystem::path> iconFile(const std::filesystem::path& file, int pixels) const;
    // Decoded at most `pixels` on its longer side; null when there is none.
    ImageRef icon(const std::filesystem::path& file, int pixels) const;

private:
    struct Glob {
        int weight = 50;
        std::string type, pattern;
        bool caseSensitive = false;
    };
    void load() const;
    std::vector<std::filesystem::path> dataDirs_;
    std::vector<std::string> themes_;
    mutable std::once_flag loaded_;
    mutable std::vector<Glob> globs_;
    mutable std::map<std::string, std::string> genericIcons_, icons_;
};

}  // namespace platform
