/*
 * Keeps one small window per status item that is not hosted elsewhere and says where that item's
 * menu opens. Each pass of backendStatusItemsChanged builds a fresh list, reusing windows still
 * wanted, closes the leftovers and then replaces impl_->statusWindows, which the lookups search. A
 * tray owner found at the start of the pass decides whether new windows are docked or stand at the
 * screen's corner.
 */
#include "platform/windows/X11WindowServerImpl.h"
#include "platform/foundation/ProcessIdentity.h"

namespace platform {

// Gives 0 when no client owns the selection, which the callers read as having no tray.
unsigned long X11WindowServer::trayOwner() const {
    return XGetSelectionOwner(impl_->dpy, impl_->atoms.systemTraySelection);
}

bool X11WindowServer::isInTray(const StatusItem& item) const {
    // An expired entry locks to null, so it can't match the address of a live item.
    for (auto& [weak, w] : impl_->statusWindows)
        if (weak.lock().get() == &item) {
            auto it = impl_->wins.find(w->windowNumber());
            return it != impl_->wins.end() && it->second.trayIcon;
        }
    return false;
}

void X11WindowServer::backendStatusItemsChanged() {
    // In the desktop's system tray when it has one (XEmbed), else one small window per status
    // item, right to left from the top-right corner of the first screen.
    ::Window tray = trayOwner();
    std::vector<std::pair<std::weak_ptr<StatusItem>, std::shared_ptr<Window>>> next;
    double x = screens().empty() ? 0 : screens().front().frame.maxX();
    double top = screens().empty() ? 0 : screens().front().frame.maxY();
    for (const auto& item : statusItems()) {
        if (item->isHostedOutside()) continue;  // its window, if any, closes below
        std::shared_ptr<Window> win;
        for (auto& [weak, w] : impl_->statusWindows)
            if (weak.lock() == item) win = w;
        const double side = 24;
        // The step is taken for docked icons too. With a right edge of 1920 the first item gets x
        // = 1892 and the next 1864.
        x -= side + 4;
        if (!win) {
            // Raised only while makeWindow runs, so windows made later don't carry it.
            impl_->creatingTrayIcon = tray != 0;
            win = makeWindow(Rect{x, top - side, side, side}, {StyleMask::nonactivatingPanel, true, ProcessIdentity::current().name});
            impl_->creatingTrayIcon = false;
            if (tray) {
                XClientMessageEvent m{};
                m.type = ClientMessage;
                m.window = tray;
                m.message_type = impl_->atoms.netSystemTrayOpcode;
                m.format = 32;
                m.data.l[0] = CurrentTime;
                m.data.l[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
                m.data.l[2] = long(xWindow(win->windowNumber()));
                XSendEvent(impl_->dpy, tray, False, NoEventMask, reinterpret_cast<XEvent*>(&m));
                // XSendEvent only queues the request; the flush sends it now.
                XFlush(impl_->dpy);
            }
            if (!tray) {
                // Clear round its rounded tile, as the island's panel is: a full ARGB window under a
                // compositor, shaped to the tile without one.
                win->setOpaque(false);
                win->setBackgroundColor(Color::clear());
            }
            win->setLevel(WindowLevel::statusBar);
            win->setTogglesMenu(true);
            // The window keeps this handler, so a strong pointer here would hold the item alive as
            // long as its window.
            std::weak_ptr<StatusItem> weakItem = item;
            win->setEventHandler([weakItem](const Event& e) {
                if (e.type != EventType::leftMouseDown) return;
                if (auto it = weakItem.lock()) it->isMenuOpen() ? it->closeMenu() : it->performClick();
            });
        } else {
            win->setFrame(Rect{x, top - side, side, side});
        }
        // Made anew on each pass, so a reused window also shows the item's current icon.
        win->setContentHost(std::make_shared<ui::ViewHost>(statusItemIcon(*item, side), Size{side, side}));
        win->orderFront();
        next.emplace_back(item, win);
    }
    // Closes windows whose item is gone or now hosted outside.
    for (auto& [weak, w] : impl_->statusWindows) {
        bool kept = false;
        for (auto& [nw, nwin] : next) kept = kept || nwin == w;
        if (!kept) w->close();
    }
    impl_->statusWindows = std::move(next);
}



Point X11WindowServer::menuAnchor(const StatusItem& item) const {
    for (auto& [weak, w] : impl_->statusWindows) {
        if (weak.lock().get() != &item) continue;
        auto it = impl_->wins.find(w->windowNumber());
        if (it != impl_->wins.end() && it->second.trayIcon) {
            // Where the tray put the icon.
            int rx = 0, ry = 0;
            ::Window child = 0;
            XWindowAttributes a;
            if (XTranslateCoordinates(impl_->dpy, it->second.xid, impl_->root, 0, 0, &rx, &ry, &child) &&
                XGetWindowAttributes(impl_->dpy, it->second.xid, &a)) {
                // X counts y downwards, so adding the height gives the icon's lower edge; the menu
                // starts 2 below it.
                Point bottomLeft = impl_->space.toGlobal(rx, ry + a.height);
                return {std::max(0.0, bottomLeft.x), bottomLeft.y - 2};
            }
        }
        // A right edge of 1916 gives x = 1696; the result never goes below 0.
        return {std::max(0.0, w->frame().maxX() - 220), w->frame().minY() - 2};
    }
    return WindowServer::menuAnchor(item);
}


}  // namespace platform
