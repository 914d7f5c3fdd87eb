/*
 * Divides a screen into a clock area at the top, a password area at the bottom and the content
 * between them, then places the card, with or without a record, in that content. The constructor
 * works in this order because each part is measured from the ones before it. isClear() checks the
 * finished rectangles against the same two areas.
 */
#include "core/Lock/LockLayout.h"

#include <algorithm>

namespace tolvin {

using platform::Rect;

std::string_view rawValue(LockCardStyle style) { return style == LockCardStyle::vinyl ? "vinyl" : "card"; }

std::optional<LockCardStyle> lockCardStyleFromRawValue(std::string_view raw) {
    for (auto s : LockCardStyles::allCases)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

std::string_view rawValue(LockLayout::Role role) { return role == LockLayout::Role::secondary ? "secondary" : "primary"; }

std::optional<LockLayout::Role> lockLayoutRoleFromRawValue(std::string_view raw) {
    for (auto r : {LockLayout::Role::primary, LockLayout::Role::secondary})
        if (rawValue(r) == raw) return r;
    return std::nullopt;
}

LockLayout::LockLayout(platform::Size screen_, double topInset, Role role_, LockCardStyle style_)
    : screen(screen_), role(role_), style(style_) {
    const double w = screen.width, h = screen.height;
    // NaN insets fall to the minimum too.
    const double top = topInset > clearance ? topInset : clearance;

    // The outer min wins on narrow screens: at w 440 the width is 392, not 420.
    const double cw = std::min(std::max(0.36 * w, 420.0), w - 48);
    const double clockBottom = std::max(top + 150, 0.25 * h);
    systemClock = Rect((w - cw) / 2, top, cw, clockBottom - top);

    const double pw = std::min(std::max(0.3 * w, 400.0), w - 48);
    const double ph = std::max(0.28 * h, 260.0);
    passwordZone = Rect((w - pw) / 2, h - ph, pw, ph);

    clock = Rect(systemClock.minX(), systemClock.minY() + 8, systemClock.width(), systemClock.height() - 16);

    const double ct = systemClock.maxY() + clearance;
    double ch = passwordZone.minY() - clearance - ct;
    // Written as a negated test so that NaN becomes 0 as well as a negative height.
    if (!(ch > 0)) ch = 0;
    const double m = std::max(0.06 * w, 48.0);
    content = Rect(m, ct, w - 2 * m, ch);

    // Leaves card and vinyl empty; isClear() is then true, as there is nothing to collide.
    if (role == Role::secondary || ch <= 0) return;

    const double cardW = std::min(std::max(std::min(0.4 * w, 620.0), 380.0), content.width());
    if (style == LockCardStyle::vinyl) {
        const double vh = std::min(std::max(0.13 * h, 112.0), ch);
        // The record gets the height left by its card and the 18 gap. On 1440 x 900 with inset 30,
        // ch is 367 and vh 117, so d is 232; at height 700 with inset 24 it is 87, too small.
        const double d = std::min(0.2 * w, ch - vh - 18);
        if (d >= minimumVinyl) {
            const double v = std::min(d, 320.0);
            const double n = ct + (ch - (vh + v + 18)) / 2;
            vinyl = Rect((w - v) / 2, n, v, v);
            card = Rect((w - cardW) / 2, n + v + 18, cardW, vh);
            return;
        }
        // Records the fallback, so style tells what was laid out rather than what was asked for.
        style = LockCardStyle::card;
    }
    const double chh = std::min(std::max(0.155 * h, 132.0), ch);
    card = Rect((w - cardW) / 2, content.midY() - chh / 2, cardW, chh);
}

std::vector<Rect> LockLayout::musicRects() const {
    std::vector<Rect> out;
    if (card) out.push_back(*card);
    if (vinyl) out.push_back(*vinyl);
    return out;
}

bool LockLayout::isClear() const {
    const Rect bounds(0, 0, screen.width, screen.height);
    // One point less than the clearance, since music may sit exactly 24 from an area and rounding
    // must not count as a collision.
    const double grow = clearance - 1;
    const Rect clockBand = systemClock.insetBy(-grow, -grow);
    const Rect password = passwordZone.insetBy(-grow, -grow);
    for (const Rect& r : musicRects()) {
        const bool inside = r.minX() >= 0 && r.minY() >= 0 && r.maxX() <= bounds.maxX() && r.maxY() <= bounds.maxY();
        if (!inside || r.intersects(clockBand) || r.intersects(password)) return false;
    }
    return true;
}

}  // namespace tolvin
