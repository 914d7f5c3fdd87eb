/*
 * Carries drags between this program's windows and other X11 programs over the XDND protocol, in
 * both directions. An incoming drag lives in `impl_->dnd` from the enter message to the leave or
 * drop, and its data is fetched only at the drop. An outgoing one lives in `impl_->dragOut`:
 * pointer moves find the target and send positions, its status replies release the next position,
 * and the button's release ends the drag. The data offered stays in `impl_->xdnd`, where the
 * target can ask for it after the drop. Over this program's own windows no messages are sent; the
 * view host is called directly.
 */
#include "platform/windows/X11WindowServerImpl.h"

#include "platform/foundation/TestEvents.h"

namespace platform {

// --- Drops from other programs (XDND) -------------------------------------------------------------

namespace {
// `about`: the window the message is about when it goes to a proxy (0: `to` itself).
void dndReply(Display* dpy, ::Window to, ::Window from, Atom type, long l1, long l2 = 0, long l3 = 0, long l4 = 0,
              ::Window about = 0) {
    XClientMessageEvent m{};
    m.type = ClientMessage;
    m.display = dpy;
    // With a proxy the event is delivered to `to` while this field still names the real target,
    // which is how the proxy knows whom it concerns.
    m.window = about ? about : to;
    m.message_type = type;
    m.format = 32;
    m.data.l[0] = long(from);
    m.data.l[1] = l1;
    m.data.l[2] = l2;
    m.data.l[3] = l3;
    m.data.l[4] = l4;
    // With an empty event mask the X server delivers the event to the client that created the
    // window.
    XSendEvent(dpy, to, False, NoEventMask, reinterpret_cast<XEvent*>(&m));
    XFlush(dpy);
}
}  // namespace

// Enter (offered types), position (reply whether a view there takes it), leave, drop (fetch the
// data from the source's XdndSelection, check it, hand it to the view, say how it went). The
// source is whoever sent the enter; messages from another source are ignored.
bool X11WindowServer::handleDnd(XEvent& ev, std::int64_t number) {
    Display* dpy = impl_->dpy;
    const auto& m = ev.xclient;
    const Atom type = m.message_type;
    const ::Window source = ::Window(m.data.l[0]);
    auto ourXid = xWindow(number);
    // The window is looked up anew for each message, as it may have closed since the last one.
    auto host = [&]() -> std::shared_ptr<ui::ViewHost> {
        auto w = window(number);
        return w ? w->contentHost() : nullptr;
    };
    // Until the drop only the offered kinds are known, so this item tells the view which kinds are
    // coming and nothing of their contents. It reads `impl_->dnd`, which must be set.
    auto provisional = [&] {
        ui::DragItem item;
        if (impl_->dnd->files) item.filePaths = {""};  // data arrives with the drop
        if (impl_->dnd->text) item.text = " ";
        if (impl_->dnd->image) item.image = Image::filled(1, 1, Color::clear());
        return item;
    };
    if (type == impl_->atoms.xdndEnter) {
        Impl::Dnd d;
        d.source = source;
        d.window = number;
        std::vector<Atom> types;
        // Bit 0 says that more than three types are offered and the full list is in a property on
        // the source window. Otherwise up to three types travel in the message itself, with zero
        // for an unused place.
        if (m.data.l[1] & 1) {
            Atom t = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // At most 64 types are read. Xlib hands out format 32 data as an array of longs, also
            // where a long has 64 bits, so the cast to Atom fits.
            if (XGetWindowProperty(dpy, source, impl_->atoms.xdndTypeList, 0, 64, False, XA_ATOM, &t, &format, &count, &after,
                                   &data) == Success &&
                data && format == 32)
                for (unsigned long i = 0; i < count; ++i) types.push_back(reinterpret_cast<Atom*>(data)[i]);
            if (data) XFree(data);
        } else {
            for (int i = 2; i < 5; ++i)
                if (m.data.l[i]) types.push_back(Atom(m.data.l[i]));
        }
        for (Atom a : types) {
            d.files = d.files || a == impl_->atoms.textUriList;
            d.text = d.text || a == impl_->atoms.utf8String || a == impl_->atoms.textPlainUtf8;
            d.image = d.image || a == impl_->atoms.imagePng;
        }
        impl_->dnd = d;
        // A drag began: the drag pasteboard changes (what it carries is known at the drop).
        WindowServer::pasteboard(PasteboardName::drag)->clearContents();
        return true;
    }
    // Without a matching enter, the other drag messages are swallowed as handled; any other
    // message type is left to the caller.
    if (!impl_->dnd || impl_->dnd->source != source) return type == impl_->atoms.xdndPosition || type == impl_->atoms.xdndDrop ||
                                                             type == impl_->atoms.xdndLeave;
    if (type == impl_->atoms.xdndPosition) {
        // Root coordinates come packed, x in the upper 16 bits and y in the lower: 0x01900078 is x
        // 400, y 120.
        int rx = int((m.data.l[2] >> 16) & 0xffff), ry = int(m.data.l[2] & 0xffff);
        Point global = impl_->space.toGlobal(rx, ry);
        auto w = window(number);
        bool accepted = false;
        if (w && w->contentHost()) {
            Point local = DesktopSpace::toWindow(w->frame(), global);
            // The drop message carries no position, so the last one is kept for it.
            impl_->dnd->at = local;
            accepted = w->contentHost()->dragMoved(local, provisional());
        }
        impl_->dnd->accepted = accepted;
        // Bit 0 accepts; bit 1 asks for positions to keep coming, along with an empty rectangle.
        // So 3 accepts and 2 refuses for now, and the answer can still change as the pointer
        // crosses other views.
        dndReply(dpy, source, ourXid, impl_->atoms.xdndStatus, accepted ? 3 : 2, 0, 0,
                 accepted ? long(impl_->atoms.xdndActionCopy) : 0);
        // The answer is on its way: a release the source hears after it drops by it.
        testEvents::emit("drop.answered", {{"x", rx}, {"y", ry}, {"accepted", accepted}});
        return true;
    }
    if (type == impl_->atoms.xdndLeave) {
        if (auto h = host()) h->dragExited();
        impl_->dnd.reset();
        return true;
    }
    if (type == impl_->atoms.xdndDrop) {
        // The state is copied and cleared first, so whatever runs during the fetch and the drop
        // finds no drag in progress.
        Impl::Dnd d = *impl_->dnd;
        impl_->dnd.reset();
        bool taken = false;
        if (d.accepted) {
            ui::DragItem item;
            const Atom selection = impl_->atoms.xdndSelection;
            // Files win over an image and an image over text; a later kind is fetched only if the
            // earlier ones gave nothing. A source offering both a file list and text thus yields
            // just the paths when any pass the check. The drop's own timestamp goes with each
            // request.
            if (d.files)
                item.filePaths =
                    checkedDroppedPaths(convertSelection(selection, impl_->atoms.textUriList, m.data.l[2]), &item.otherAddresses);
            if (d.image && item.filePaths.empty())
                item.image = decodePastedImage(convertSelection(selection, impl_->atoms.imagePng, m.data.l[2], true));
            if (d.text && item.filePaths.empty() && !item.image) item.text = convertSelection(selection, impl_->atoms.utf8String, m.data.l[2]);
            auto drag = WindowServer::pasteboard(PasteboardName::drag);
            if (!item.filePaths.empty()) drag->writeFilePaths(item.filePaths);
            else if (item.image) drag->writeImage(item.image);
            else if (!item.text.empty()) drag->writeString(item.text);
            // If nothing usable arrived, the view's drop is not called and the source is told that
            // the drop failed.
            if (auto h = host()) taken = !item.isEmpty() && h->drop(d.at, item);
        } else if (auto h = host()) {
            h->dragExited();
        }
        // Sent after a refusal or a failed fetch too, since the source waits for it before it lets
        // go of the data.
        dndReply(dpy, source, ourXid, impl_->atoms.xdndFinished, taken ? 1 : 0, taken ? long(impl_->atoms.xdndActionCopy) : 0);
        return true;
    }
    return false;
}

// --- Drags of ours to other programs (XDND source) ----------------------------------------------

bool X11WindowServer::isDragging() const { return impl_->dragOut.has_value(); }

namespace {
// The XDND version a window speaks (its XdndAware), 0 when it takes no drops.
int xdndVersion(Display* dpy, ::Window w, Atom aware) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int version = 0;
    // A property of another type comes back with a count of zero, so the count check rejects it as
    // well as a missing one.
    if (XGetWindowProperty(dpy, w, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) == Success && data &&
        format == 32 && count == 1)
        version = int(std::min<unsigned long>(*reinterpret_cast<unsigned long*>(data), 255));
    if (data) XFree(data);
    return version;
}

::Window windowProperty(Display* dpy, ::Window w, Atom prop) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window out = 0;
    // The result is 0 when the property is missing, is not a window or cannot be read.
    if (XGetWindowProperty(dpy, w, prop, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success && data &&
        format == 32 && count == 1)
        out = ::Window(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return out;
}
}  // namespace

void X11WindowServer::backendBeginDrag(const ui::DragItem& item, Point at) {
    // The drag ends when the button is released, so one begun without the button down would have
    // nothing to end it.
    if (impl_->lost || impl_->dragOut || !(pressedMouseButtons() & MouseButtons::left)) return;
    Display* dpy = impl_->dpy;
    Impl::DragOut d;
    d.item = item;
    auto& sel = impl_->xdnd;
    sel.paths = item.filePaths;
    // The cut is made in bytes and may split a character, so the text is sanitised after it.
    sel.text = sanitizeUTF8(item.text.substr(0, kPasteboardMaxBytes));
    sel.png.clear();
    if (item.image) {
        auto png = encodePNG(*item.image);
        // An image too large to hand over leaves `png` empty and is then not offered at all.
        if (png.size() <= kPasteboardMaxBytes) sel.png.assign(png.begin(), png.end());
    }
    if (!sel.paths.empty()) d.types.push_back(impl_->atoms.textUriList);
    if (!sel.png.empty()) d.types.push_back(impl_->atoms.imagePng);
    // The same text is offered under three names, for targets that know only one of them. A file
    // with text therefore makes four types, one more than an enter message can hold.
    if (!sel.text.empty())
        for (Atom t : {impl_->atoms.utf8String, impl_->atoms.textPlainUtf8, impl_->atoms.string}) d.types.push_back(t);
    if (d.types.empty()) return;
    // Targets read the full list from here when the enter message says that there are more than
    // three types.
    XChangeProperty(dpy, impl_->utility, impl_->atoms.xdndTypeList, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(d.types.data()), int(d.types.size()));
    XSetSelectionOwner(dpy, sel.atom, impl_->utility, impl_->lastTime ? impl_->lastTime : CurrentTime);
    // XSetSelectionOwner reports no failure, so the owner is asked for afterwards. Without the
    // selection no target could fetch the data, and the drag does not start.
    sel.owned = XGetSelectionOwner(dpy, sel.atom) == impl_->utility;
    if (!sel.owned) return;
    if (item.preview) {
        // What follows the pointer, beside it so the window under the pointer stays the target.
        Size s = item.preview->size();
        // The longer side is brought down to 96 and small images keep their size: 400 by 200 gives
        // a factor of 0.24 and a preview of 96 by 48. The 1.0 in the inner maximum keeps an empty
        // image from dividing by zero.
        double k = std::min(1.0, 96.0 / std::max({s.width, s.height, 1.0}));
        Size shown{std::max(1.0, std::round(s.width * k)), std::max(1.0, std::round(s.height * k))};
        d.preview = makeWindow(Rect{at.x + 12, at.y - 12 - shown.height, shown.width, shown.height},
                               {StyleMask::nonactivatingPanel, true, "Drag"});
        d.preview->setLevel(WindowLevel::popUpMenu);
        d.preview->setIgnoresMouseEvents(true);
        d.preview->setOpaque(false);
        d.preview->setBackgroundColor(Color::clear());
        d.preview->setAlphaValue(0.8);
        d.preview->setContentHost(std::make_shared<ui::ViewHost>(ui::Image(item.preview).resizable().scaledToFit(), shown));
        d.preview->orderFront();
    }
    // Set only here, so each early return above leaves no drag in progress.
    impl_->dragOut = std::move(d);
    testEvents::emit("drag.began");
}

// The pointer moved during our drag: find the window under it that takes XDND drops (or ours),
// tell the one left and the one entered, and send the position.
void X11WindowServer::dragSourceMoved(double rootX, double rootY) {
    // The drag must be in progress: `dragOut` is read without a check, here and in the other
    // dragSource methods.
    auto& d = *impl_->dragOut;
    Display* dpy = impl_->dpy;
    d.rootX = int(std::lround(rootX)), d.rootY = int(std::lround(rootY));
    Point global = impl_->space.toGlobal(d.rootX, d.rootY);
    if (d.preview) {
        Rect f = d.preview->frame();
        d.preview->setFrame(Rect{global.x + 12, global.y - 12 - f.height(), f.width(), f.height()});
    }
    ::Window target = 0;
    int version = 0;
    std::int64_t ours = 0;
    const Atom aware = impl_->atoms.xdndAware;
    ::Window at = impl_->root, child = 0;
    int x = 0, y = 0;
    // Starts at the root and steps into the child under the pointer each time, because a window
    // manager's frame may enclose the window that takes drops. Sixteen levels bound the walk.
    for (int depth = 0; depth < 16 && XTranslateCoordinates(dpy, impl_->root, at, d.rootX, d.rootY, &x, &y, &child) && child; ++depth) {
        at = child;
        // One of our own windows ends the search with `target` still 0, so `ours` and `target` are
        // never both set.
        if (impl_->byXid.count(at)) {
            auto w = windowAt(global);
            ours = w ? w->windowNumber() : 0;
            break;
        }
        // A window that speaks a version below 3 is passed over and the search goes on inside it.
        if ((version = xdndVersion(dpy, at, aware)) >= 3) {
            target = at;
            break;
        }
    }
    // The old target hears its leave before the new one hears its enter. The answer and the wait
    // belonged to the old target, so both are reset.
    if (target != d.target || ours != d.ours) {
        if (d.target) dndReply(dpy, d.sendTo, impl_->utility, impl_->atoms.xdndLeave, 0, 0, 0, 0, d.target);
        if (d.ours)
            if (auto w = window(d.ours); w && w->contentHost()) w->contentHost()->dragExited();
        d.target = target, d.ours = ours, d.accepted = false, d.waitingStatus = false, d.moved = false;
        d.version = std::min(version, 5);
        d.sendTo = target;
        if (target) {
            // A proxy names itself as its own proxy; anything else is not trusted.
            ::Window proxy = windowProperty(dpy, target, impl_->atoms.xdndProxy);
            if (proxy && windowProperty(dpy, proxy, impl_->atoms.xdndProxy) == proxy) d.sendTo = proxy;
            // The version goes in the top byte and bit 0 flags more than three types: version 5
            // with four types gives 0x05000001. Only the first three are put in the message.
            long l1 = long(d.version) << 24 | (d.types.size() > 3 ? 1 : 0);
            long t[3] = {0, 0, 0};
            for (std::size_t i = 0; i < d.types.size() && i < 3; ++i) t[i] = long(d.types[i]);
            dndReply(dpy, d.sendTo, impl_->utility, impl_->atoms.xdndEnter, l1, t[0], t[1], t[2], target);
        }
    }
    if (d.ours) {
        if (auto w = window(d.ours); w && w->contentHost())
            d.accepted = w->contentHost()->dragMoved(DesktopSpace::toWindow(w->frame(), global), d.item);
        return;
    }
    if (!d.target) return;
    // One position at a time: the next goes once the target answered this one.
    d.moved = true;
    // While an answer is pending, `moved` stays set and handleDragSourceReply sends the newest
    // position once the answer comes. A slow target thus skips intermediate points instead of
    // collecting a queue.
    if (!d.waitingStatus) dragSourcePosition();
}

void X11WindowServer::dragSourcePosition() {
    auto& d = *impl_->dragOut;
    d.moved = false;
    d.waitingStatus = true;
    // The position is packed just as handleDnd unpacks it, x above y.
    dndReply(impl_->dpy, d.sendTo, impl_->utility, impl_->atoms.xdndPosition, 0, long(d.rootX) << 16 | (d.rootY & 0xffff),
             long(impl_->lastTime), long(impl_->atoms.xdndActionCopy), d.target);
}

void X11WindowServer::dragSourceReleased() {
    auto& d = *impl_->dragOut;
    d.released = true;
    if (d.ours) {
        auto w = window(d.ours);
        if (w && w->contentHost()) {
            Point global = impl_->space.toGlobal(d.rootX, d.rootY);
            w->contentHost()->drop(DesktopSpace::toWindow(w->frame(), global), d.item);
        }
        // With no foreign target, this only clears the state and closes the preview; no message
        // goes out.
        return dragSourceEnd(false);
    }
    if (!d.target) return dragSourceEnd(false);
    // The target has answered the latest position, so that answer decides between drop and leave.
    if (!d.waitingStatus) return dragSourceEnd(d.accepted);
    // The target has not answered the last position yet: its answer decides, within a second.
    std::weak_ptr<bool> alive = aliveToken();
    // The timer may fire after this server is gone, so the token is checked before `this` is used.
    d.giveUp = RunLoop::main().addTimer(1.0, false, [this, alive] {
        if (!alive.expired() && impl_->dragOut && impl_->dragOut->released) dragSourceEnd(false);
    });
}

// Ends our drag: a drop to an accepting target (it then fetches XdndSelection from us), or a
// leave.
void X11WindowServer::dragSourceEnd(bool drop) {
    // The drag is taken out of `impl_` first, so isDragging is already false while the preview
    // closes. The selection data stays, because the target fetches it after the drop message.
    Impl::DragOut d = std::move(*impl_->dragOut);
    impl_->dragOut.reset();
    if (d.giveUp) d.giveUp->invalidate();
    if (d.preview) d.preview->close();
    if (d.target && drop) {
        impl_->dropTarget = d.target;
        dndReply(impl_->dpy, d.sendTo, impl_->utility, impl_->atoms.xdndDrop, 0, long(impl_->lastTime), 0, 0, d.target);
    } else if (d.target) {
        dndReply(impl_->dpy, d.sendTo, impl_->utility, impl_->atoms.xdndLeave, 0, 0, 0, 0, d.target);
    }
}

// XdndStatus and XdndFinished sent to our drag's window, taken only from the target we speak to.
bool X11WindowServer::handleDragSourceReply(XEvent& ev) {
    const auto& m = ev.xclient;
    const ::Window from = ::Window(m.data.l[0]);
    if (m.message_type == impl_->atoms.xdndStatus) {
        // A late answer from a target the pointer has left is swallowed, so it cannot pass for the
        // current target's.
        if (!impl_->dragOut || !impl_->dragOut->target || from != impl_->dragOut->target) return true;
        auto& d = *impl_->dragOut;
        d.waitingStatus = false;
        d.accepted = (m.data.l[1] & 1) != 0;
        testEvents::emit("drag.answered", {{"accepted", d.accepted}});
        // After a release this answer settles the drag; before it, a move made during the wait is
        // sent now.
        if (d.released) dragSourceEnd(d.accepted);
        else if (d.moved) dragSourcePosition();
        return true;
    }
    if (m.message_type == impl_->atoms.xdndFinished) {
        if (from == impl_->dropTarget && impl_->dropTarget) impl_->dropTarget = 0;
        return true;
    }
    return false;
}

}  // namespace platform
