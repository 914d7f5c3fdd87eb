/*
 * Gives small pop-up windows their colours, margins and outline. `popupMargins` turns a look's
 * shadow and the arrow into space around the body, `popupChrome` draws body and border and pads by
 * that space, and `popupBodyFrame` takes it off a window frame again. Both steps need margins from
 * the same look and arrow edge, or the computed body misses the drawn one.
 */
#include "platform/windows/PopupChrome.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/ui/Shape.h"

namespace platform {

PopupLook PopupLook::menu() {
    PopupLook l;
    l.fill = Color::white(0.97);
    l.border = Color::white(0, 0.2);
    l.ink = Color::white(0.1);
    l.cornerRadius = 6;
    return l;
}

PopupLook PopupLook::popover(ui::ColorScheme scheme) {
    PopupLook l;
    bool dark = scheme == ui::ColorScheme::dark;
    l.fill = dark ? Color(0.16, 0.16, 0.17) : Color::white(0.98);
    l.border = dark ? Color::white(1, 0.16) : Color::white(0, 0.18);
    l.ink = dark ? Color::white(0.95) : Color::white(0.1);
    l.cornerRadius = 9;
    l.shadowRadius = 6;
    l.shadowY = 3;
    return l;
}

PopupLook PopupLook::tooltip(ui::ColorScheme scheme) {
    PopupLook l;
    bool dark = scheme == ui::ColorScheme::dark;
    l.fill = dark ? Color(0.08, 0.08, 0.09, 0.96) : Color(1.0, 0.98, 0.88);
    l.border = dark ? Color::white(1, 0.2) : Color::white(0, 0.22);
    l.ink = dark ? Color::white(0.93) : Color::white(0.1);
    l.cornerRadius = 5;
    l.shadow = Color(0, 0, 0, 0.25);
    l.shadowRadius = 3;
    l.shadowY = 1;
    return l;
}

EdgeInsets popupMargins(const PopupLook& look, std::optional<PopupArrow::Edge> arrow) {
    // A blur reaches about two and a half of its radii.
    const double reach = std::ceil(2.5 * std::max(0.0, look.shadowRadius));
    // The shadow's downward shift takes space from the top and adds it below. For the menu look,
    // reach is ceil(12.5) = 13, so the margins are 11 at the top, 15 at the bottom and 13 at the
    // sides.
    EdgeInsets m{std::max(0.0, reach - look.shadowY), reach, reach + std::max(0.0, look.shadowY), reach};
    if (arrow == PopupArrow::Edge::top) m.top += PopupArrow::kHeight;
    if (arrow == PopupArrow::Edge::bottom) m.bottom += PopupArrow::kHeight;
    return m;
}

Path popupOutline(const Rect& r, double cornerRadius, std::optional<PopupArrow> arrow) {
    constexpr double pi = std::numbers::pi;
    // Half the shorter side is the limit, so a body 10 points high gets at most radius 5 and its
    // corner arcs can't overlap.
    const double rad = std::clamp(cornerRadius, 0.0, std::min(r.width(), r.height()) / 2);
    const double half = PopupArrow::kWidth / 2, h = PopupArrow::kHeight;
    // The tip stays clear of the rounded corners.
    double ax = 0;
    if (arrow) {
        double lo = r.minX() + rad + half, hi = r.maxX() - rad - half;
        // On a body from 0 to 100 with radius 9, the tip is held between 18 and 82; a body too
        // narrow for such a range gets it in the middle.
        ax = lo <= hi ? std::clamp(r.minX() + arrow->x, lo, hi) : r.midX();
    }
    Path p;
    p.moveTo({r.minX() + rad, r.minY()});
    if (arrow && arrow->edge == PopupArrow::Edge::top) {
        p.lineTo({ax - half, r.minY()});
        p.lineTo({ax, r.minY() - h});
        p.lineTo({ax + half, r.minY()});
    }
    p.lineTo({r.maxX() - rad, r.minY()});
    p.addArc({r.maxX() - rad, r.minY() + rad}, rad, -pi / 2, 0);
    p.lineTo({r.maxX(), r.maxY() - rad});
    p.addArc({r.maxX() - rad, r.maxY() - rad}, rad, 0, pi / 2);
    // The outline runs clockwise with y downwards, so this edge goes from right to left and the
    // arrow's right foot comes first.
    if (arrow && arrow->edge == PopupArrow::Edge::bottom) {
        p.lineTo({ax + half, r.maxY()});
        p.lineTo({ax, r.maxY() + h});
        p.lineTo({ax - half, r.maxY()});
    }
    p.lineTo({r.minX() + rad, r.maxY()});
    p.addArc({r.minX() + rad, r.maxY() - rad}, rad, pi / 2, pi);
    p.lineTo({r.minX(), r.minY() + rad});
    p.addArc({r.minX() + rad, r.minY() + rad}, rad, pi, 3 * pi / 2);
    p.closeSubpath();
    return p;
}

ui::View popupChrome(ui::View content, const PopupLook& look, std::optional<PopupArrow> arrow) {
    using namespace ui;
    const double radius = look.cornerRadius;
    Shape body = PathShape([radius, arrow](const Rect& r) { return popupOutline(r, radius, arrow); });
    // The hairline sits half a point inside the outline, on whole pixels.
    Shape edge = PathShape([radius, arrow](const Rect& r) {
        std::optional<PopupArrow> a = arrow;
        // `x` counts from the body's left edge, which the inset moves by 0.5: for a tip at 40, 0.5
        // + 39.5 keeps the border's tip in line with the fill's.
        if (a) a->x -= 0.5;
        return popupOutline(r.insetBy(0.5, 0.5), radius - 0.5, a);
    });
    View back = ZStack({body.fill(look.fill).shadow(look.shadow, look.shadowRadius, 0, look.shadowY),
                        edge.stroke(look.border, 1)});
    return content.background(back).padding(popupMargins(look, arrow ? std::optional(arrow->edge) : std::nullopt));
}

Rect popupBodyFrame(const Rect& f, const EdgeInsets& m) {
    // Here y points up, so the frame's minimum is its lower edge and the bottom margin is the one
    // added.
    return Rect{f.minX() + m.leading, f.minY() + m.bottom, std::max(0.0, f.width() - m.horizontal()),
                std::max(0.0, f.height() - m.vertical())};
}

}  // namespace platform
