// WindowServer: pasteboards, pop-up menus, popovers, tooltips and drags, shared by both back ends.
#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/View.h"
#include "platform/windows/WindowNotifications.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/PopupChrome.h"
#include "platform/windows/WindowServer.h"

namespace platform {

// The board is made on the first request for its name and kept, so later calls with the same name
// share it. `slot` refers into the map, which is what makes the new board stay there.
std::shared_ptr<Pasteboard> WindowServer::pasteboard(PasteboardName name) {
    auto& slot = pasteboards_[name];
    if (!slot) slot = std::make_shared<MemoryPasteboard>();
    return slot;
}

// A null menu is a way to close the open one: closeMenu runs before the check.
void WindowServer::popUpMenu(std::shared_ptr<Menu> menu, Point at) {
    closeMenu();
    if (!menu) return;
    // The callback may change the menu, so it runs before the menu's window is built.
    if (menu->menuNeedsUpdate) menu->menuNeedsUpdate(*menu);
    openMenu_ = menu;
    showMenuWindow(menu, {}, at);
}

void WindowServer::popUpMenu(std::shared_ptr<Menu> menu, const Window& window, const Rect& viewFrame) {
    Rect f = window.frame();
    // View coordinates run down from the window's top, screen coordinates run up. With a window
    // whose left is 200 and top is 500, and a view whose minX is 20 and maxY is 60, the menu opens
    // at (220, 440), the view's lower left corner.
    popUpMenu(std::move(menu), Point{f.minX() + viewFrame.minX(), f.maxY() - viewFrame.maxY()});
}

namespace {
// A popup is kept on the screen its top edge starts on.
Rect keptOnScreen(const Rect& frame, const std::vector<Screen>& screens) {
    return platform::keptOnScreen(frame, Point{frame.midX(), frame.maxY()}, screens);
}
}  // namespace

std::shared_ptr<Window> WindowServer::presentPopover(Window& parent, std::uint64_t key, const ui::View& content,
                                                     const Rect& anchor, std::function<void()> onDismiss) {
    using namespace ui;
    // A popover already up under this key goes first, so a key names at most one entry.
    dismissPopover(key);
    // The body hangs under its anchor with its arrow pointing up at the anchor's middle; where
    // the screen ends below, it stands above with the arrow under it.
    const PopupLook look = PopupLook::popover(ColorScheme::light);
    View padded = content.padding(10);
    // A throwaway host measures the content with no size proposed; the 10 by 10 is only a starting
    // size. The result is rounded up so that a fraction of a point is not cut off.
    Size fit = ViewHost(padded, Size{10, 10}).sizeThatFits(ProposedSize::unspecified());
    double w = std::ceil(std::max(1.0, fit.width)), h = std::ceil(std::max(1.0, fit.height));
    constexpr double gap = 1;
    Rect body = keptOnScreen(Rect{anchor.midX() - w / 2, anchor.minY() - gap - PopupArrow::kHeight - h, w, h}, screens());
    auto edge = PopupArrow::Edge::top;
    // A body whose top is now higher than where it was put was pushed up by keptOnScreen, so there
    // is no room below. The half point absorbs rounding.
    if (body.maxY() > anchor.minY() - gap - PopupArrow::kHeight + 0.5) {
        Rect above = keptOnScreen(Rect{body.minX(), anchor.maxY() + gap + PopupArrow::kHeight, w, h}, screens());
        // The place above counts only if keptOnScreen did not push it down over the anchor. If
        // neither side has room, the first body stays, with its arrow on top.
        if (above.minY() >= anchor.maxY() + gap + PopupArrow::kHeight - 0.5) {
            body = above;
            edge = PopupArrow::Edge::bottom;
        }
    }
    // The offset is taken from the body's final left edge, so the arrow still points at the anchor
    // after a sideways shift. With the anchor's middle at 50 and a body 200 wide moved from -50 to
    // 0, the arrow sits at 50, not at the body's middle.
    PopupArrow arrow{edge, anchor.midX() - body.minX()};
    EdgeInsets m = popupMargins(look, edge);
    auto host = std::make_shared<ViewHost>(popupChrome(padded, look, arrow), Size{10, 10});
    // The window is larger than the body by the margins that hold the arrow and the shadow; the
    // same margins become its input insets below.
    Rect frame{body.minX() - m.leading, body.minY() - m.bottom, w + m.horizontal(), h + m.vertical()};
    auto window = makeWindow(frame, {StyleMask::nonactivatingPanel, true, "Popover"});
    window->setOpaque(false);  // the arrow and the shadow stand on what lies below
    window->setBackgroundColor(Color::clear());
    window->setInputInsets(m);
    window->setLevel(std::max(parent.level() + 1, int(WindowLevel::floating)));
    window->setContentHost(host);
    window->setAcceptsFirstMouse(true);
    window->orderFront();
    popovers_.push_back({parent.weak_from_this(), key, window, std::move(onDismiss)});
    return window;
}

void WindowServer::dismissPopover(std::uint64_t key, bool runDismiss) {
    for (auto it = popovers_.begin(); it != popovers_.end(); ++it) {
        if (it->key != key) continue;
        // The entry leaves the list before its window closes and its callback runs, so either may
        // present or dismiss popovers without disturbing this loop or finding this entry again.
        PopoverEntry entry = std::move(*it);
        popovers_.erase(it);
        entry.window->close();
        if (runDismiss && entry.onDismiss) entry.onDismiss();
        return;
    }
}

bool WindowServer::dismissPopovers(const Window* parent) {
    std::vector<PopoverEntry> closing;
    std::erase_if(popovers_, [&](PopoverEntry& e) {
        // A parent already gone (closing in its destructor) counts as the one asked for.
        auto p = e.parent.lock();
        // A null `parent` takes every popover; otherwise an entry stays only if its parent is
        // alive and is another window.
        if (parent && p.get() != parent && p) return false;
        closing.push_back(std::move(e));
        return true;
    });
    // Closing waits until the list has been filtered, since close and the callbacks may come back
    // to popovers_.
    for (auto& e : closing) {
        e.window->close();
        if (e.onDismiss) e.onDismiss();
    }
    return !closing.empty();
}

std::vector<std::shared_ptr<Window>> WindowServer::popoverWindows() const {
    std::vector<std::shared_ptr<Window>> out;
    for (const auto& e : popovers_) out.push_back(e.window);
    return out;
}

void WindowServer::showTooltip(const std::string& text, Point at, ui::ColorScheme scheme) {
    using namespace ui;
    // This also clears tooltipOwner_, which is not set again here: a caller that wants
    // closeAttached to find the tooltip sets the owner after this call.
    hideTooltip();
    if (text.empty()) return;
    // Wrapped at a readable width; the window is as wide as its longest line and as tall as its
    // lines (a very long text ends with an ellipsis rather than filling the screen).
    const PopupLook look = PopupLook::tooltip(scheme);
    View label = Text(text)
                     .font(Font::system(11))
                     .foregroundColor(look.ink)
                     .lineLimit(kTooltipMaxLines)
                     .padding(Padding{.horizontal = 7, .vertical = 4});
    // The width is capped and the height left open, so long text wraps and grows downwards.
    Size fit = ViewHost(label, Size{10, 10}).sizeThatFits(ProposedSize{kTooltipMaxWidth, std::nullopt});
    EdgeInsets m = popupMargins(look);
    double w = std::ceil(std::max(1.0, fit.width)), h = std::ceil(std::max(1.0, fit.height));
    auto host = std::make_shared<ViewHost>(popupChrome(label, look), Size{10, 10});
    // The body's top lies 22 below the point. For a point at (100, 500) and a height of 20 it
    // spans y 458 to 478, from x 104.
    Rect body = keptOnScreen(Rect{at.x + 4, at.y - 22 - h, w, h}, screens());
    Rect frame{body.minX() - m.leading, body.minY() - m.bottom, w + m.horizontal(), h + m.vertical()};
    tooltipWindow_ = makeWindow(frame, {StyleMask::nonactivatingPanel, true, "Tooltip"});
    tooltipWindow_->setLevel(WindowLevel::popUpMenu);
    tooltipWindow_->setOpaque(false);
    tooltipWindow_->setBackgroundColor(Color::clear());
    tooltipWindow_->setIgnoresMouseEvents(true);
    tooltipWindow_->setContentHost(host);
    tooltipWindow_->orderFront();
    tooltipText_ = text;
}

void WindowServer::hideTooltip() {
    if (tooltipWindow_) tooltipWindow_->close();
    tooltipWindow_.reset();
    tooltipText_.clear();
    tooltipOwner_ = nullptr;
}

// The last call covers `w` being a dialog itself: its entry goes and its onDismiss runs. Where
// dismissDialog has already removed the entry, nothing is found and the callback does not run
// twice.
void WindowServer::closeAttached(const Window& w) {
    if (tooltipWindow_ && tooltipOwner_ == &w) hideTooltip();
    dismissPopovers(&w);
    dismissDialogs(w);
    dialogWindowGone(w);
}

void WindowServer::beginDrag(const ui::DragItem& item, Point at) {
    auto pb = pasteboard(PasteboardName::drag);
    // One kind is written, in the order files, text, image. An empty item clears the board, so the
    // previous drag's data does not linger.
    if (!item.filePaths.empty())
        pb->writeFilePaths(item.filePaths);
    else if (!item.text.empty())
        pb->writeString(item.text);
    else if (item.image)
        pb->writeImage(item.image);
    else
        pb->clearContents();
    backendBeginDrag(item, at);
}

void WindowServer::backendMiniaturize(Window& w) {
    // No window manager to keep an icon: the window leaves the screen until it is shown again.
    w.visible_ = false;
    if (w.isKeyWindow()) setKeyWindow(nullptr);
    windowChangedStacking();
}

void WindowServer::frameChangedOnServer(Window& w, const Rect& frame) {
    // A report of the frame already held stops here, so it causes no redraw and no notification. A
    // plain move skips the layout and repaint that a new size needs.
    if (frame == w.frame_) return;
    bool resized = frame.size != w.frame_.size;
    w.frame_ = frame;
    if (w.host_ && resized) w.host_->setSize(frame.size);
    if (resized) w.setNeedsDisplay();
    recomputeOcclusion();
    if (w.onFrame_) w.onFrame_();
    NotificationCenter::defaultCenter().post(windowDidChangeFrameNotification, {}, &w);
}

void WindowServer::miniaturizedOnServer(Window& w, bool miniaturized) {
    if (w.miniaturized_ == miniaturized) return;
    w.miniaturized_ = miniaturized;
    // Popovers, dialogs and the tooltip would otherwise stay on screen without their window.
    // Restoring does not bring them back.
    if (miniaturized) closeAttached(w);
}

void WindowServer::focusChangedOnServer(Window* w) {
    if (w)
        key_ = w->weak_from_this();
    else
        key_.reset();
}

}  // namespace platform
