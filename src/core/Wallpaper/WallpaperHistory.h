#pragma once
// What the wallpaper engine knows of each screen's desktop picture, how it sets pictures and puts
// the earlier ones back (one level of undo), which pictures are its own to replace, which of its
// files may be deleted, and which files the desktop's own wallpaper store still names.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"

namespace tolvin {

// The numbers are those the desktop's own settings use for fitting a picture.
enum class WallpaperScaling { proportionallyDown = 0, axesIndependently = 1, none = 2, proportionallyUpOrDown = 3 };
std::optional<WallpaperScaling> wallpaperScalingFromRawValue(long long raw);  // 0 to 3 only

struct WallpaperFill {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const WallpaperFill&) const = default;
};

struct WallpaperState {
    platform::URL url;
    WallpaperScaling scaling = WallpaperScaling::proportionallyUpOrDown;
    bool allowClipping = true;
    std::optional<WallpaperFill> fillColor;

    // What the engine writes for every picture it sets: filled up or down, clipped, the screen's fill.
    static WallpaperState filling(const platform::URL& url, const std::optional<WallpaperState>& keeping);
    bool operator==(const WallpaperState&) const = default;
};

struct WallpaperUndoRecord {
    std::map<std::string, WallpaperState> previous;  // screen id -> its state before the apply
    std::map<std::string, platform::URL> applied;    // screen id -> the file the engine set last
    platform::Date date;

    // The files an undo or a later follow may still need, as stored.
    std::set<platform::URL> referencedURLs() const;
    bool operator==(const WallpaperUndoRecord&) const = default;
};

struct WallpaperApplyResult {
    std::vector<std::string> applied;
    std::map<std::string, std::string> failed;
    bool operator==(const WallpaperApplyResult&) const = default;
};

struct WallpaperUndoResult {
    std::vector<std::string> restored, missing, changedSince;
    std::map<std::string, std::string> failed;
    bool operator==(const WallpaperUndoResult&) const = default;
};

// The desktop-picture setter the history works through.
class WallpaperSetting {
public:
    virtual ~WallpaperSetting() = default;
    virtual std::vector<std::string> screenIDs() = 0;
    virtual std::optional<WallpaperState> state(const std::string& screenID) = 0;
    // Throws with the failure's text as what().
    virtual void set(const WallpaperState& state, const std::string& screenID) = 0;
};

// The system setter's own failure.
struct WallpaperSetterError : std::runtime_error {
    enum class Kind {
        noScreen,                // "screen not attached"
        desktopDrawsOwnPicture,  // a desktop (KDE Plasma, Xfce) or another program's window paints it
        unavailable,             // nothing here takes a desktop picture, or it did not keep ours
    };
    explicit WallpaperSetterError(Kind kind) : std::runtime_error(text(kind)), kind(kind) {}
    static const char* text(Kind kind) {
        switch (kind) {
        case Kind::noScreen: return "screen not attached";
        case Kind::desktopDrawsOwnPicture: return "the desktop draws its own picture";
        case Kind::unavailable: return "desktop pictures cannot be set here";
        }
        return "screen not attached";
    }
    Kind kind;
};

struct WallpaperOwnership {
    std::set<std::string> folders;  // standardised paths of the folders the engine writes to
    std::function<bool(const platform::URL&)> fileExists;  // any thread; every file exists when empty

    WallpaperOwnership() = default;
    WallpaperOwnership(const std::vector<platform::URL>& folderURLs, std::function<bool(const platform::URL&)> fileExists = {});
    static WallpaperOwnership none() { return {}; }
    // The engine's folders under the support folder: "Vantor/Wallpapers", and under the earlier name.
    static std::vector<platform::URL> foldersIn(const std::filesystem::path& support);

    bool exists(const platform::URL& file) const { return !fileExists || fileExists(file); }
    // A file directly inside one of the folders.
    bool isOurs(const platform::URL& file) const;
    // The screen shows what the engine set, another of its files, or the picture from before.
    bool mayReplace(const platform::URL& current, const std::optional<platform::URL>& applied,
                    const std::optional<platform::URL>& previous) const;
    // The same on paths already standardised (standardPath), for callers that compare many.
    bool mayReplacePath(const std::string& current, const std::optional<std::string>& applied,
                        const std::optional<std::string>& previous) const;
    static std::string standardPath(const platform::URL& url) { return url.standardizedPath(); }
};

struct WallpaperHistory {
    std::optional<WallpaperUndoRecord> record;

    static constexpr std::string_view defaultsKey = "wallpaper.undo";
    static constexpr std::string_view changedSince = "changed since";
    static constexpr std::string_view notAttached = "screen not attached";

    bool canUndo() const { return record && !record->previous.empty(); }

    // A picture the user chose, on every screen asked for; it replaces whatever they show.
    WallpaperApplyResult apply(const std::map<std::string, platform::URL>& pictures, WallpaperSetting& setter,
                               platform::Date now);
    // The cover following the song: never over a picture the user chose meanwhile.
    WallpaperApplyResult follow(const std::map<std::string, platform::URL>& pictures, WallpaperSetting& setter,
                                const WallpaperOwnership& ownership, platform::Date now);
    // Puts back the pictures from before the apply, once.
    WallpaperUndoResult undo(WallpaperSetting& setter, const WallpaperOwnership& ownership);

    // A history without a record when nothing readable is stored; the stored data is left alone.
    static WallpaperHistory load(const platform::UserDefaults& defaults, const std::string& key);
    // Removes the key without a record.
    void save(platform::UserDefaults& defaults, const std::string& key) const;
    // The stored form: {"record": {"previous", "applied", "date"}} as UTF-8 JSON.
    std::optional<std::string> encoded() const;
    static std::optional<WallpaperHistory> decoded(std::string_view json);

    bool operator==(const WallpaperHistory&) const = default;
};

namespace WallpaperPruning {
// The files, in their order, that are not among those to keep (compared by standardised path).
std::vector<platform::URL> removable(const std::vector<platform::URL>& files, const std::set<platform::URL>& keeping);
}  // namespace WallpaperPruning

namespace WallpaperSystemStore {
// Every "file://" URL string anywhere in a property list (inside nested property lists held as
// data too, down to 31 levels), standardised; none when the bytes are no property list.
std::optional<std::set<platform::URL>> referencedFileURLs(const platform::Data& index);
}  // namespace WallpaperSystemStore

}  // namespace tolvin
