#pragma once
// The settings window's own chrome. The window is managed but undecorated, so this gives back
// what a title bar and a frame would: a drag strip along the top and a drag area above the
// sidebar (a double click there does what the desktop's title-bar setting says), and thin bands
// along the edges that resize the window, with resize cursors. The chrome is an overlay of
// small zones; everything outside them reaches the sidebar and the pages below.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Settings/SettingsWindowPlacement.h"
#include "platform/ui/Environment.h"
#include "platform/ui/Input.h"
#include "platform/ui/View.h"

namespace platform {
class Window;
}

namespace tolvin {

// What a double click on the drag zones does.
enum class TitlebarDoubleClick { fill, minimize, none };
// The desktop's `action-double-click-titlebar` as gsettings prints it ("'toggle-maximize'"):
// "none" does nothing, "minimize" iconifies, everything else (and no answer) fills the screen.
TitlebarDoubleClick titlebarDoubleClickFrom(std::optional<std::string_view> setting);
// Asks gsettings (GNOME's org.gnome.desktop.wm.preferences); blocks up to 2 s, so call it off
// the main thread. None where the desktop has no such setting.
std::optional<std::string> readTitlebarDoubleClickSetting();

struct SettingsChromeZone {
    enum class Kind { resize, move };
    Kind kind = Kind::move;
    SettingsWindowPlacement::Edges edges{};
    friend bool operator==(const SettingsChromeZone&, const SettingsChromeZone&) = default;
};

class SettingsWindowChrome : public std::enable_shared_from_this<SettingsWindowChrome> {
public:
    static constexpr double edgeBand = 5;
    static constexpr double cornerLength = 18;
    static constexpr double topStrip = 12;

    static std::shared_ptr<SettingsWindowChrome> make(std::weak_ptr<platform::Window> window);

    // The drag area at the top left (the sidebar's head); 0 x 0 during setup.
    Size moveArea{0, 0};
    // Read at each double click.
    std::function<TitlebarDoubleClick()> doubleClickAction;

    // The zone of a point of the window's content (view coordinates: origin top left, y down).
    std::optional<SettingsChromeZone> zone(Point p, Size bounds) const;
    static platform::ui::Cursor cursor(SettingsWindowPlacement::Edges edges);

    // A press in a zone dragged on (the pointer read from the window server at each step).
    // `pressedAt` is the press in screen points (y up), read when the drag starts.
    void dragChanged(const SettingsChromeZone& zone, Point pressedAt);
    void dragEnded();
    void doubleClicked();
    // Fills the screen's visible frame, or goes back to the frame before.
    void toggleFill();
    const std::optional<Rect>& unzoomedFrame() const { return unzoomed_; }

    // The overlay of zones, over the whole window.
    platform::ui::View view();

    struct Private {};
    SettingsWindowChrome(Private, std::weak_ptr<platform::Window> window) : window_(std::move(window)) {}

private:
    struct Drag {
        SettingsChromeZone zone;
        Rect startFrame;
        Point startMouse;
        std::optional<double> topLimit;
    };
    std::weak_ptr<platform::Window> window_;
    std::optional<Rect> unzoomed_;
    std::optional<Drag> drag_;
};

// The chrome of the window a view is in (absent outside the settings window).
extern const platform::ui::EnvironmentKey<std::shared_ptr<SettingsWindowChrome>> settingsChromeKey;

// Placed behind a page's content: a press on an empty part of the page drags the window.
platform::ui::View SettingsWindowDragArea();

}  // namespace tolvin
