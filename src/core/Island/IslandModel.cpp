/*
 * Chooses what the island shows and computes the sizes and screen rectangles that go with it.
 * resolveKind holds the priority order, and resolve adds the payload for the chosen case.
 * IslandLayout::geometry gives the outline for a kind, and hotRect and canvasSize build on it.
 * Rectangles hang from the screen's maxY, because y grows upward.
 */
#include "core/Island/IslandModel.h"

#include <algorithm>

#include "core/Island/IslandHeader.h"

namespace tolvin {

// The negated test sends NaN to 0 as well, which std::min alone would not do.
HUDEvent::HUDEvent(HUDKind kind, double level, bool isMuted)
    : kind(kind), level(!(level > 0) ? 0.0 : std::min(level, 1.0)), isMuted(isMuted) {}

IslandMode::Kind IslandMode::resolveKind(bool isOpen, bool hasHUD, bool hasLiveActivity, bool isBig, bool hasPeek) {
    if (isOpen) return isBig ? Kind::big : Kind::open;
    if (hasHUD) return Kind::hud;
    if (hasPeek) return Kind::peek;
    if (hasLiveActivity) return Kind::live;
    return Kind::closed;
}

IslandMode IslandMode::resolve(bool isOpen, IslandPage page, const std::optional<HUDEvent>& hud, bool hasLiveActivity,
                               bool isBig, const std::optional<Peek>& peek) {
    // The hud and peek cases come back only when their optional holds a value, so the dereferences
    // below rely on resolveKind keeping that link.
    switch (resolveKind(isOpen, hud.has_value(), hasLiveActivity, isBig, peek.has_value())) {
        case Kind::big: return big(page);
        case Kind::open: return open(page);
        case Kind::hud: return IslandMode::hud(*hud);
        case Kind::peek: return IslandMode::peek(*peek);
        case Kind::live: return live();
        case Kind::closed: break;
    }
    return closed();
}

std::optional<IslandPage> IslandMode::page() const { return page_; }

IslandGeometry IslandLayout::geometry(IslandMode::Kind kind, const NotchSpec& notch, int pages) {
    const double w = notch.size.width;
    const double h = notch.size.height;
    auto make = [](double body, double height, double top, double bottom) {
        // The width passed in is the body alone; the flares are added outside it, so a body of 520
        // with top radius 14 is 548 wide in full.
        return IslandGeometry{{body + 2 * top, height}, top, bottom};
    };
    using K = IslandMode::Kind;
    switch (kind) {
        case K::closed:
            // A drawn notch has nothing to draw while closed.
            return notch.isPhysical ? make(w, h, 6, 10) : make(w, 0, 0, 0);
        case K::live: return make(w + 2 * liveEarWidth(notch), h, 6, 12);
        case K::hud: return make(w + 2 * hudEarWidth, h, 6, 12);
        case K::peek: return make(w + 2 * peekEarWidth, h + peekContentHeight, 6, 16);
        case K::open: {
            // For a notch 200 wide and six pages the candidates are 520, 500 and 200 + 2 * 198 =
            // 596, so the header row decides the width.
            const double body = std::max({openMinimumWidth, w + 300, w + 2 * IslandHeader::earWidth(pages)});
            return make(body, IslandHeader::height(notch) + openContentHeight, 14, 28);
        }
        case K::big: {
            const double body = std::max({bigMinimumWidth, w + 540, w + 2 * IslandHeader::earWidth(pages)});
            return make(body, IslandHeader::height(notch) + bigContentHeight, 14, 32);
        }
    }
    return {};
}

Rect IslandLayout::hotRect(IslandMode::Kind kind, const NotchSpec& notch, const Rect& screenFrame, int pages) {
    double w, h, m;
    // The closed case takes the notch size directly, since geometry gives a drawn notch height 0
    // and the pointer would have almost nothing to hit.
    if (kind == IslandMode::Kind::closed) {
        w = notch.size.width;
        h = notch.size.height;
        m = 6;
    } else {
        const Size size = geometry(kind, notch, pages).size;
        w = size.width;
        h = size.height;
        m = 2;
    }
    return {screenFrame.midX() - w / 2 - m, screenFrame.maxY() - h - m, w + 2 * m, h + m};
}

Rect IslandLayout::dragActivationRect(const NotchSpec& notch, const Rect& screenFrame) {
    // A notch 200 wide and 32 high gives a rectangle 400 wide and 72 high, centred on the screen
    // and ending at its top edge.
    const double W = notch.size.width + 120;
    return {screenFrame.midX() - W / 2 - 40, screenFrame.maxY() - notch.size.height - 40, W + 80,
            notch.size.height + 40};
}

Size IslandLayout::canvasSize(const NotchSpec& notch) {
    // Sized for the big layout with the most pages, so the panel need not change as modes switch.
    // Shadow padding is added on both sides but only once in height, as the top meets the screen
    // edge.
    const IslandGeometry big = geometry(IslandMode::Kind::big, notch, IslandHeader::maxPages);
    // The first term is the largest gap a detached look leaves below the notch.
    return {big.size.width + 2 * shadowPadding, (notch.size.height + 6) + big.size.height + shadowPadding};
}

}  // namespace tolvin
