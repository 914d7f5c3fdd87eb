#pragma once
// Whether another program draws the desktop itself: a viewable window of another process whose
// _NET_WM_WINDOW_TYPE is _NET_WM_WINDOW_TYPE_DESKTOP (a file manager's or desktop program's) lies
// over the given rectangle of the X screen. A desktop picture set under it would never be seen.
#include <string>
#include <vector>

namespace platform {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool intersects(const PixelRect& o) const {
        return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
};

// The root-relative rectangles of such windows, from the window manager's client list and the
// root's own children; empty without a display. Opens and closes a connection of its own
// (`display` empty: $DISPLAY).
std::vector<PixelRect> otherProgramsDesktopWindows(const std::string& display = {});

}  // namespace platform
