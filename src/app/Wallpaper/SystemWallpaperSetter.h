#pragma once
// Desktop pictures on this computer, per screen, behind the history's setter interface. The back
// end is chosen at first use: GNOME's background settings (through the gsettings program), the
// root picture of other X11 desktops, the screens of the headless server kept in memory, or a refusal where the desktop paints its own
// picture (KDE Plasma, Xfce) or nothing here takes one. Screens are named by the display's stable
// id (DisplayInfo::stableID). Runs programs: call it off the main thread or accept short waits.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Wallpaper/DesktopPictureRecords.h"
#include "core/Wallpaper/WallpaperHistory.h"
#include "platform/workspace/DesktopPicture.h"
#include "platform/workspace/RootPicture.h"

namespace tolvin {

struct WallpaperScreen {
    std::string id;                     // the screen id
    int pixelWidth = 0, pixelHeight = 0;
    int pixelX = 0, pixelY = 0;         // its place on the X screen
    std::string name;                   // as the desktop names it ("DP-1")
    bool operator==(const WallpaperScreen&) const = default;
};

class SystemWallpaperSetter final : public WallpaperSetting {
public:
    enum class Backend { gnome, rootPicture, memory, desktopDrawsOwnPicture, unavailable };

    struct Options {
        // The attached screens; empty: the window server's.
        std::function<std::vector<WallpaperScreen>()> screens;
        platform::GSettingsAccess gsettings;
        // XDG_CURRENT_DESKTOP; none: this process's.
        std::optional<std::string> currentDesktop;
        // The window server's name ("headless", "x11"); none: the shared server's.
        std::optional<std::string> server;
        // Whether another program's desktop-type window lies over the screens (X11, outside
        // GNOME); empty: asked of the X display.
        std::function<bool()> otherDesktopWindow;
        // Where a picture of what a screen shows goes when it is no file (a plain colour);
        // empty: $XDG_DATA_HOME/Vantor/Wallpapers/Previous.
        std::filesystem::path previousFolder;
        // The X display the root picture is set on; empty: $DISPLAY.
        std::string display;
    };

    explicit SystemWallpaperSetter(Options options = {}) : options_(std::move(options)) {}

    // GNOME where the desktop says so (a "GNOME" part of XDG_CURRENT_DESKTOP); the desktop's own
    // picture for KDE and XFCE, and on another X11 desktop where another program's desktop
    // window covers the screens; the root picture on any other X11 desktop; memory on the
    // headless server; otherwise unavailable.
    static Backend chooseBackend(std::string_view currentDesktop, std::string_view server,
                                 bool otherDesktopWindow = false);
    Backend backend();

    // The window server's screens, in its order (the primary first), measured in pixels.
    static std::vector<WallpaperScreen> attachedScreens();

    std::vector<std::string> screenIDs() override;
    std::optional<WallpaperState> state(const std::string& screenID) override;
    void set(const WallpaperState& state, const std::string& screenID) override;

    // GNOME's picture-options for a state's fitting, and back.
    static std::string pictureOptions(WallpaperScaling scaling, bool allowClipping);
    static std::pair<WallpaperScaling, bool> fitting(std::string_view pictureOptions);

    // The files the desktop's own settings name (GNOME's background and screen saver pictures);
    // none when they cannot be read.
    static std::optional<std::set<platform::URL>> referencedFileURLs(const platform::GSettingsAccess& access = {});

    // The root property holding our record (DesktopPictureRecords::rootRecord).
    static constexpr const char* rootRecordProperty = DesktopPictureRecords::rootProperty;
    // The files our root picture shows, while the root shows it (empty when it shows another's);
    // none without a display.
    static std::optional<std::set<platform::URL>> rootReferencedFileURLs(const std::string& display = {});


private:
    std::optional<WallpaperState> rootState(const WallpaperScreen& screen);
    void setMemory(const WallpaperState& state, const std::string& screenID);
    // GNOME shows one picture across several screens ('spanned'): ours is composed of each
    // screen's picture at its pixel rectangle, "spanned-<ms>.png" in Wallpapers/Spanned, with the
    // record of each screen's state beside it in "spanned-<ms>.json".
    void setSpanned(const WallpaperState& state, const std::string& screenID, const std::vector<WallpaperScreen>& all);
    std::filesystem::path spannedFolder() const;
    void setRoot(const WallpaperState& state, const std::string& screenID, const std::vector<WallpaperScreen>& all);
    std::vector<WallpaperScreen> screens();
    std::filesystem::path previousFolder() const;
    // A PNG of a plain colour, for a screen that shows no picture file.
    std::optional<platform::URL> colourPicture(const WallpaperFill& fill);

    Options options_;
    std::optional<Backend> backend_;
    std::map<std::string, WallpaperState> memory_;
};

}  // namespace tolvin
