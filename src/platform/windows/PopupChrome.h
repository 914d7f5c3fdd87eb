#pragma once
// How the server's own small windows look: pop-up menus, popovers and tooltips. Each is a body
// with a fill, a hairline border and a soft shadow; the window is larger than the body by a
// margin the shadow (and a popover's arrow) is drawn into. Without a compositor only the body
// shows: the window's shape keeps the pixels at least half covered, which the faint shadow is not.
#include <optional>

#include "platform/foundation/Geometry.h"
#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

namespace platform {

struct PopupLook {
    Color fill;
    Color border;
    Color ink;       // text drawn on it
    double cornerRadius = 6;
    Color shadow = Color(0, 0, 0, 0.28);
    double shadowRadius = 5;  // blur, points
    double shadowY = 2;       // downwards

    // A menu: light, like the desktop's menus.
    static PopupLook menu();
    // A popover's panel in the scheme of the view it belongs to.
    static PopupLook popover(ui::ColorScheme scheme);
    // A tooltip: pale on light views, a dark glass on dark ones (the island).
    static PopupLook tooltip(ui::ColorScheme scheme);
};

// Where a popover's arrow sits: on the body's top edge (the popover hangs below its anchor) or
// its bottom edge (above it); `x` is the tip's position from the body's left edge.
struct PopupArrow {
    enum class Edge { top, bottom };
    Edge edge = Edge::top;
    double x = 0;
    static constexpr double kWidth = 18, kHeight = 8;
};

// The space around the body: the shadow's reach, and the arrow's height on its edge.
EdgeInsets popupMargins(const PopupLook& look, std::optional<PopupArrow::Edge> arrow = std::nullopt);

// The outline of a body `rect` with rounded corners and, when given, the arrow (one path, so
// the border runs around the arrow too).
Path popupOutline(const Rect& rect, double cornerRadius, std::optional<PopupArrow> arrow = std::nullopt);

// `content` on the body, inside a window the size of the body plus `popupMargins(look, arrow)`.
ui::View popupChrome(ui::View content, const PopupLook& look, std::optional<PopupArrow> arrow = std::nullopt);

// The body's frame inside a window frame (global points, y up) made with these margins.
Rect popupBodyFrame(const Rect& windowFrame, const EdgeInsets& margins);

}  // namespace platform
