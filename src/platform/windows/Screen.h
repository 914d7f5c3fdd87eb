#pragma once
// Screens as the window layer reports them.
//
// Frames are global points, origin at the bottom-left corner of the first screen, y up; the top
// edge of a screen is its frame's maxY. The first screen of the list holds the menu bar.
//
// A notch is described as on notched hardware: a positive `safeAreaTopInset` and two auxiliary
// areas left and right of the camera housing along the top edge. Linux displays have none, so a
// notch can be configured per screen (`VirtualNotch`): the server then reports the safe-area inset
// and the two areas as such a display would, and both the notched and the notch-less paths run.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"

namespace platform {

struct VirtualNotch {
    double width = 200;
    double height = 32;
    friend bool operator==(const VirtualNotch&, const VirtualNotch&) = default;
};

struct Screen {
    Rect frame{};
    Rect visibleFrame{};   // the frame less the menu bar (and docks/panels the desktop reserves)
    double backingScaleFactor = 1;
    double safeAreaTopInset = 0;
    std::optional<Rect> auxiliaryTopLeftArea{};
    std::optional<Rect> auxiliaryTopRightArea{};
    // The display number (never 0 for a real screen) and a stable UUID string; both absent when
    // the server cannot tell.
    std::optional<std::uint32_t> displayNumber{};
    std::optional<std::string> displayUUID{};
    std::string localizedName;
    int maximumFramesPerSecond = 60;
    bool asleep = false;
    // A laptop's own panel: RandR's connector type "Panel", or an eDP, LVDS or DSI output.
    bool isBuiltIn = false;

    // Menu-bar height: frame top less visible-frame top.
    double menuBarHeight() const { return frame.maxY() - visibleFrame.maxY(); }
    // Fills the safe-area inset and the auxiliary areas for a notch centred on the top edge
    // (nothing when the notch is wider than the screen); clears them when `notch` is absent.
    void applyNotch(const std::optional<VirtualNotch>& notch);

    friend bool operator==(const Screen&, const Screen&) = default;
};

// `frame` moved onto the visible frame of the screen holding `probe` (else the first screen), at
// whole points; unchanged when there is no screen.
Rect keptOnScreen(const Rect& frame, Point probe, const std::vector<Screen>& screens);

// Posted on NotificationCenter::defaultCenter() (on the main thread) whenever the list of screens
// or any screen's frame, scale, notch or sleep state changes.
inline constexpr const char* screenParametersDidChangeNotification = "ApplicationDidChangeScreenParameters";
// Posted on NotificationCenter::defaultCenter() (on the main thread) when a compositing manager
// starts or stops (WindowServer::hasCompositor).
inline constexpr const char* compositorDidChangeNotification = "WindowServerCompositorDidChange";
// Posted on NotificationCenter::defaultCenter() (on the main thread) when the X screen saver
// comes on (the screens sleep) and when it goes off again (they wake).
inline constexpr const char* screensDidSleepNotification = "WorkspaceScreensDidSleep";
inline constexpr const char* screensDidWakeNotification = "WorkspaceScreensDidWake";

}  // namespace platform
