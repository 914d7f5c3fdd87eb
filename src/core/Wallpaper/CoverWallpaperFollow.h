#pragma once
// Following the song with the wallpaper: which kind is followed, which cover the pictures show,
// which picture file shows which cover, and a cover change that must hold for a settle time before
// the wallpaper follows it. Stored in the user defaults, without the pending change.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Wallpaper/CoverWallpaperKind.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"

namespace tolvin {

struct CoverWallpaperFollow {
    struct Pending {
        std::string key;
        double since = 0;  // seconds on the caller's monotonic clock; never stored
        bool operator==(const Pending&) const = default;
    };

    std::optional<CoverWallpaperKind> kind;
    std::optional<std::string> shownKey;
    std::map<std::string, std::string> covers;  // a picture file's standardised path -> its cover key
    std::optional<Pending> pending;

    static constexpr std::string_view defaultsKey = "wallpaper.followCover";
    static constexpr double settle = 2.5;
    // A check that runs a little early still finds the follow due.
    static constexpr double dueAfter = 2.45;

    CoverWallpaperFollow() = default;
    CoverWallpaperFollow(std::optional<CoverWallpaperKind> kind, std::optional<std::string> shownKey)
        : kind(kind), shownKey(std::move(shownKey)) {}

    bool isFollowing() const { return kind.has_value(); }
    // After the user set a wallpaper: `cover` when it was a cover wallpaper.
    void didSet(std::optional<CoverWallpaperKind> cover, const std::optional<std::string>& key,
                const std::vector<platform::URL>& files);
    void stop();
    // The time at which a follow becomes due, if one is now on its way.
    std::optional<double> coverChanged(const std::optional<std::string>& key, double now);
    // The kind to render when a follow is due now.
    std::optional<CoverWallpaperKind> due(const std::optional<std::string>& currentKey, double now) const;
    void didFollow(const std::string& key, const std::vector<platform::URL>& files);
    // The file shows a cover other than the shown one.
    bool isBehind(const platform::URL& file) const;
    // Forgets the files not among these.
    void keepCovers(const std::vector<platform::URL>& files);

    // The stored state, or the empty one when nothing readable is stored.
    static CoverWallpaperFollow load(const platform::UserDefaults& defaults, const std::string& key);
    // Writes the state, or removes the key when not following.
    void save(platform::UserDefaults& defaults, const std::string& key) const;

    // The stored form: {"kind"?, "shownKey"?, "covers"}.
    std::string encoded() const;
    static std::optional<CoverWallpaperFollow> decoded(std::string_view json);

    bool operator==(const CoverWallpaperFollow&) const = default;
};

}  // namespace tolvin
