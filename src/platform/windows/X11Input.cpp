#include "platform/windows/X11WindowServerImpl.h"

#include <algorithm>

#include "platform/windows/KeyCodes.h"

namespace platform {

namespace {
int gGrabFailed = 0;
int grabErrorHandler(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) gGrabFailed = 1;
    return 0;
}
}  // namespace

unsigned int xModifiers(std::uint32_t m) {
    unsigned int x = 0;
    if (m & ModifierFlags::shift) x |= ShiftMask;
    if (m & ModifierFlags::control) x |= ControlMask;
    if (m & ModifierFlags::option) x |= Mod1Mask;
    if (m & ModifierFlags::command) x |= Mod4Mask;
    return x;
}

std::uint32_t fromXModifiers(unsigned int x) {
    std::uint32_t m = 0;
    if (x & ShiftMask) m |= ModifierFlags::shift;
    if (x & ControlMask) m |= ModifierFlags::control;
    if (x & Mod1Mask) m |= ModifierFlags::option;
    if (x & Mod4Mask) m |= ModifierFlags::command;
    if (x & LockMask) m |= ModifierFlags::capsLock;
    return m;
}

bool X11WindowServer::backendHasKey(std::uint16_t keyCode) const {
    auto sym = KeyCode::toX11Keysym(keyCode);
    return sym && XKeysymToKeycode(impl_->dpy, *sym) != 0;
}

bool X11WindowServer::backendGrabHotKey(std::uint16_t keyCode, std::uint32_t modifiers) {
    auto sym = KeyCode::toX11Keysym(keyCode);
    if (!sym) return false;
    ::KeyCode code = XKeysymToKeycode(impl_->dpy, *sym);
    if (!code) return false;
    unsigned int mods = xModifiers(modifiers);
    const unsigned int variants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
    XSync(impl_->dpy, False);
    gGrabFailed = 0;
    auto old = XSetErrorHandler(grabErrorHandler);
    for (unsigned v : variants) XGrabKey(impl_->dpy, code, mods | v, impl_->root, True, GrabModeAsync, GrabModeAsync);
    XSync(impl_->dpy, False);
    XSetErrorHandler(old);
    if (gGrabFailed) {
        for (unsigned v : variants) XUngrabKey(impl_->dpy, code, mods | v, impl_->root);
        XSync(impl_->dpy, False);
        return false;
    }
    return true;
}

void X11WindowServer::backendUngrabHotKey(std::uint16_t keyCode, std::uint32_t modifiers) {
    auto sym = KeyCode::toX11Keysym(keyCode);
    if (!sym) return;
    ::KeyCode code = XKeysymToKeycode(impl_->dpy, *sym);
    unsigned int mods = xModifiers(modifiers);
    for (unsigned v : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XUngrabKey(impl_->dpy, code, mods | v, impl_->root);
    XFlush(impl_->dpy);
}


void X11WindowServer::backendKeyWindowChanged(Window* key) {
    Display* dpy = impl_->dpy;
    auto it = key ? impl_->wins.find(key->windowNumber()) : impl_->wins.end();
    if (it != impl_->wins.end() && it->second.managed) {
        // The window manager gives the focus. It may not have mapped the window yet: the request
        // goes now (dated, so it is not taken for a stale one) and again once the frame shows.
        it->second.wantsFocus = true;
        it->second.userTime = activationTime();
        activateManaged(key->windowNumber());
        return;
    }
    if (!key)
        for (auto& [n, win] : impl_->wins) win.wantsFocus = false;
    if (it != impl_->wins.end()) {
        ::Window current = 0;
        int revert = RevertToPointerRoot;
        XGetInputFocus(dpy, &current, &revert);
        if (!impl_->byXid.count(current)) {
            impl_->focusBefore = current;
            impl_->focusRevertBefore = revert;
        }
        if (!it->second.mapped) {
            XMapWindow(dpy, it->second.xid);
            it->second.mapped = true;
        }
        XSetInputFocus(dpy, it->second.xid, RevertToParent, CurrentTime);
    } else {
        ::Window back = impl_->focusBefore;
        bool exists = false;
        if (back > PointerRoot) {
            XWindowAttributes a;
            exists = XGetWindowAttributes(dpy, back, &a) && a.map_state == IsViewable;
        }
        if (exists)
            XSetInputFocus(dpy, back, impl_->focusRevertBefore, CurrentTime);
        else
            XSetInputFocus(dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
        impl_->focusBefore = 0;
    }
    XFlush(dpy);
}

// A menu takes the keyboard while it shows, as desktop menus do: it opens from a panel or the
// tray, which never hold the focus, and its keys must reach it all the same.
void X11WindowServer::backendMenuKeyboard(Window* menu) {
    Display* dpy = impl_->dpy;
    if (impl_->lost) return;
    auto it = menu ? impl_->wins.find(menu->windowNumber()) : impl_->wins.end();
    if (it != impl_->wins.end()) {
        int r = XGrabKeyboard(dpy, it->second.xid, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (r != GrabSuccess) x11Log().notice("the menu could not take the keyboard (" + std::to_string(r) + ")");
    } else {
        XUngrabKeyboard(dpy, CurrentTime);
    }
    XFlush(dpy);
}

void X11WindowServer::backendGlobalMonitorsChanged() {
    const bool wanted = hasGlobalMonitors() && !impl_->lost;
    if (impl_->xiOpcode) {
        if (wanted == impl_->rawSelected) return;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        if (wanted) {
            XISetMask(bits, XI_RawMotion);
            XISetMask(bits, XI_RawButtonPress);
            XISetMask(bits, XI_RawButtonRelease);
        }
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(impl_->dpy, impl_->root, &mask, 1);
        XFlush(impl_->dpy);
        impl_->rawSelected = wanted;
        if (!wanted && impl_->sampler) {
            impl_->sampler->invalidate();
            impl_->sampler.reset();
        }
        // Where the pointer rests now (read on the loop, not inside the caller adding a
        // monitor): raw events tell only of what changes from here on.
        if (wanted) scheduleSample(0);
        return;
    }
    // Without raw events (a server older than XInput2.1) the pointer can only be sampled.
    if (wanted) {
        if (impl_->sampler && impl_->sampler->isValid()) return;
        // The destructor invalidates the timer, so `this` outlives every firing.
        impl_->sampler = RunLoop::main().addTimer(1.0 / 60, true, [this] { samplePointer(); },
                                                  TimerOptions{0.005, RunLoopMode::common});
    } else if (impl_->sampler) {
        impl_->sampler->invalidate();
        impl_->sampler.reset();
    }
}

void X11WindowServer::scheduleSample(double delay) {
    if (impl_->sampler && impl_->sampler->isValid()) return;
    // The destructor invalidates the timer, so `this` outlives its firing.
    impl_->sampler = RunLoop::main().addTimer(
        delay, false,
        [this] {
            impl_->sampler.reset();
            samplePointer();
        },
        TimerOptions{0.004, RunLoopMode::common});
}

void X11WindowServer::rawPointerEvent(int evtype, void* data) {
    if (!impl_->rawSelected || !hasGlobalMonitors()) return;
    const auto* raw = static_cast<const XIRawEvent*>(data);
    if (evtype == XI_RawMotion) {
        // Motion comes as often as the device reports (up to 1000 Hz); the position is read at
        // most once a frame while it moves, and never while it rests.
        scheduleSample(1.0 / 60);
        return;
    }
    if (evtype != XI_RawButtonPress && evtype != XI_RawButtonRelease) return;
    if (raw->flags & XIPointerEmulated) return;
    // The raw button is the device's own; the pointer mapping says which one it stands for.
    unsigned char map[32] = {};
    const int count = XGetPointerMapping(impl_->dpy, map, int(sizeof map));
    const int physical = raw->detail;
    const int logical = physical >= 1 && physical <= count ? map[physical - 1] : physical;
    const std::uint32_t button = logical == 1   ? MouseButtons::left
                                 : logical == 3 ? MouseButtons::right
                                 : logical == 2 ? MouseButtons::middle
                                                : 0;
    if (!button) return;  // wheel notches and extra buttons
    if (impl_->sampler) {
        impl_->sampler->invalidate();
        impl_->sampler.reset();
    }
    // By the time the position is read the button may have changed again (a program's click
    // comes as press and release at once): the event says what it was right after it.
    if (evtype == XI_RawButtonPress)
        samplePointer(button, 0);
    else
        samplePointer(0, button);
}

void X11WindowServer::samplePointer(std::uint32_t held, std::uint32_t released) {
    if (!hasGlobalMonitors() || impl_->lost) return;
    ::Window rootRet = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    ++impl_->pointerReads;
    if (!XQueryPointer(impl_->dpy, impl_->root, &rootRet, &child, &rx, &ry, &wx, &wy, &mask)) return;
    bool ours = child != 0 && impl_->byXid.count(child) != 0;
    if (ours) {
        auto n = impl_->byXid[child];
        if (auto w = window(n); w && w->ignoresMouseEvents()) ours = false;
    }
    std::uint32_t buttons = ((mask & Button1Mask) ? MouseButtons::left : 0) | ((mask & Button3Mask) ? MouseButtons::right : 0) |
                            ((mask & Button2Mask) ? MouseButtons::middle : 0);
    buttons = (buttons | held) & ~released;
    if (!buttons) impl_->pressedElsewhere = false;
    else if (!ours && !impl_->lastButtons) impl_->pressedElsewhere = true;
    // The press's grab decides who hears the motion, not the window under the pointer.
    if (impl_->pressedElsewhere) ours = false;
    Point p = impl_->space.toGlobal(rx, ry);
    if (ours) {  // X reports these to our window directly
        impl_->lastButtons = buttons;
        impl_->lastPointer = p;
        return;
    }
    std::uint32_t before = impl_->lastButtons;
    bool moved = !(p == impl_->lastPointer);
    impl_->lastButtons = buttons;
    impl_->lastPointer = p;
    setPointerState(p, buttons);
    auto send = [&](EventType t) {
        Event e;
        e.type = t;
        e.timestamp = eventTime();
        e.screenLocation = p;
        e.modifierFlags = fromXModifiers(mask);
        dispatch(e, 0);
    };
    if ((buttons & MouseButtons::left) && !(before & MouseButtons::left)) send(EventType::leftMouseDown);
    if ((buttons & MouseButtons::right) && !(before & MouseButtons::right)) send(EventType::rightMouseDown);
    if (moved) send((buttons & MouseButtons::left) ? EventType::leftMouseDragged : EventType::mouseMoved);
    if (!(buttons & MouseButtons::left) && (before & MouseButtons::left)) send(EventType::leftMouseUp);
    if (!(buttons & MouseButtons::right) && (before & MouseButtons::right)) send(EventType::rightMouseUp);
}

// --- Pointer: core and XInput2 events, smooth scrolling -------------------------------------------

bool X11WindowServer::usesXInput2() const { return impl_->xiOpcode != 0; }
std::uint64_t X11WindowServer::pointerReads() const { return impl_->pointerReads; }
bool X11WindowServer::pointerReadScheduled() const { return impl_->sampler && impl_->sampler->isValid(); }

void X11WindowServer::deviceEventFromXI2(int evtype, void* data) {
    if (evtype == XI_DeviceChanged) {
        const auto* c = static_cast<const XIDeviceChangedEvent*>(data);
        impl_->scrollDevices.erase(c->sourceid);
        return;
    }
    if (evtype != XI_Motion && evtype != XI_ButtonPress && evtype != XI_ButtonRelease) return;
    const auto* x = static_cast<const XIDeviceEvent*>(data);
    DeviceEvent d;
    d.kind = evtype == XI_Motion ? DeviceEvent::motion : evtype == XI_ButtonPress ? DeviceEvent::buttonPress : DeviceEvent::buttonRelease;
    d.sourceDevice = x->sourceid;
    d.window = x->event;
    d.rootX = x->root_x, d.rootY = x->root_y;
    d.button = unsigned(x->detail);
    d.emulated = (x->flags & XIPointerEmulated) != 0;
    d.state = unsigned(x->mods.effective) & 0xff;
    for (int b = 1; b <= 5; ++b)
        if (b < x->buttons.mask_len * 8 && XIMaskIsSet(x->buttons.mask, b)) d.state |= Button1Mask << (b - 1);
    d.time = x->time;
    if (evtype == XI_Motion) {
        const double* value = x->valuators.values;
        for (int i = 0; i < x->valuators.mask_len * 8; ++i)
            if (XIMaskIsSet(x->valuators.mask, i)) d.valuators[i] = *value++;
    }
    handleDeviceEvent(d);
}

void X11WindowServer::setScrollValuators(int sourceDevice, std::vector<ScrollValuator> valuators) {
    auto& dev = impl_->scrollDevices[sourceDevice];
    dev.known = true;
    dev.decoder.setValuators(std::move(valuators));
}

void X11WindowServer::handleDeviceEvent(const DeviceEvent& d) {
    auto found = impl_->byXid.find(d.window);
    std::int64_t number = found == impl_->byXid.end() ? 0 : found->second;
    impl_->lastTime = d.time;
    Event e;
    e.timestamp = eventTime();
    e.screenLocation = impl_->space.toGlobal(int(std::lround(d.rootX)), int(std::lround(d.rootY)));
    e.modifierFlags = fromXModifiers(d.state);
    if (d.kind == DeviceEvent::motion) {
        bool moved = !(e.screenLocation == impl_->lastPointer);
        if (!d.valuators.empty()) scrollMotion(d, number);
        // A motion of scroll valuators alone is no pointer movement.
        if (!moved && d.sourceDevice && !d.valuators.empty() && !(d.valuators.count(0) || d.valuators.count(1))) return;
        e.type = (d.state & Button1Mask) ? EventType::leftMouseDragged
                 : (d.state & Button3Mask) ? EventType::rightMouseDragged
                                           : EventType::mouseMoved;
        setPointerState(e.screenLocation, pressedMouseButtons());
        impl_->lastPointer = e.screenLocation;
        dispatch(e, number);
        if (impl_->dragOut) dragSourceMoved(d.rootX, d.rootY);
        return;
    }
    e.clickCount = 1;
    unsigned b = d.button;
    bool press = d.kind == DeviceEvent::buttonPress;
    std::uint32_t buttons = pressedMouseButtons();
    if (b >= 4 && b <= 7) {
        // Made up by the server from scroll valuators we decode ourselves: counted once.
        if (!press || d.emulated) return;
        e.type = EventType::scrollWheel;
        e.scrollingDeltaY = b == 4 ? 1 : b == 5 ? -1 : 0;
        e.scrollingDeltaX = b == 6 ? 1 : b == 7 ? -1 : 0;
    } else if (b == 1) {
        e.type = press ? EventType::leftMouseDown : EventType::leftMouseUp;
        buttons = press ? (buttons | MouseButtons::left) : (buttons & ~MouseButtons::left);
        if (press) impl_->pressWindow = number;
        // A drag whose release never came (its window went away with the grab) ends here.
        if (press && impl_->dragOut) dragSourceEnd(false);
    } else if (b == 3) {
        e.type = press ? EventType::rightMouseDown : EventType::rightMouseUp;
        buttons = press ? (buttons | MouseButtons::right) : (buttons & ~MouseButtons::right);
    } else {
        return;
    }
    // Timed by the X server's stamps: a busy loop that reads two presses late still pairs them.
    if (e.type != EventType::scrollWheel) e.clickCount = impl_->clicks.count(e.type, double(d.time) / 1000, e.screenLocation);
    setPointerState(e.screenLocation, buttons);
    impl_->lastButtons = buttons;
    if (b == 1 && !press && impl_->dragOut) {
        impl_->dragOut->rootX = int(std::lround(d.rootX)), impl_->dragOut->rootY = int(std::lround(d.rootY));
        dragSourceReleased();
    }
    dispatch(e, number);
}

// Scroll valuators of a precise device become precise scroll events; 80 ms without movement
// ends the gesture (ScrollDecoder.h), timed on the main loop.
void X11WindowServer::scrollMotion(const DeviceEvent& d, std::int64_t number) {
    auto& dev = impl_->scrollDevices[d.sourceDevice];
    if (!dev.known) {
        dev.known = true;
        std::vector<ScrollValuator> valuators;
        int n = 0;
        if (XIDeviceInfo* info = d.sourceDevice ? XIQueryDevice(impl_->dpy, d.sourceDevice, &n) : nullptr) {
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < info[i].num_classes; ++c)
                    if (info[i].classes[c]->type == XIScrollClass) {
                        const auto* sc = reinterpret_cast<const XIScrollClassInfo*>(info[i].classes[c]);
                        valuators.push_back({sc->number, sc->increment, sc->scroll_type == XIScrollTypeHorizontal});
                    }
            XIFreeDeviceInfo(info);
        }
        dev.decoder.setValuators(std::move(valuators));
    }
    auto scroll = dev.decoder.motion(d.valuators, double(d.time) / 1000.0);
    if (!scroll) return;
    Event e = *scroll;
    e.timestamp = eventTime();
    e.screenLocation = impl_->space.toGlobal(int(std::lround(d.rootX)), int(std::lround(d.rootY)));
    e.modifierFlags = fromXModifiers(d.state);
    impl_->scrollWindow = number;
    impl_->scrollAt = e.screenLocation;
    // The gesture ends once no movement came for the gap: the timer starts again on each one.
    if (impl_->scrollEnd) impl_->scrollEnd->invalidate();
    int device = d.sourceDevice;
    impl_->scrollEnd = RunLoop::main().addTimer(ScrollDecoder::kGestureGap, false, [this, device] {
        auto it = impl_->scrollDevices.find(device);
        if (it == impl_->scrollDevices.end()) return;
        auto due = it->second.decoder.due();
        if (!due) return;
        // The gap has passed on our clock; a millisecond more keeps rounding from hiding it.
        if (auto ended = it->second.decoder.tick(*due + 0.001)) {
            ended->timestamp = eventTime();
            ended->screenLocation = impl_->scrollAt;
            dispatch(*ended, impl_->scrollWindow);
        }
    });
    dispatch(e, number);
}

// --- Keys ------------------------------------------------------------------------------------

void appendUTF8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp <= 0x10FFFF) {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// The text a key press types: through the window's input context when an input method runs,
// else from the keysym the layout gives (Latin-1 keysyms and the Unicode keysym range).
std::string X11WindowServer::typedText(XEvent& event, std::int64_t number) {
    XKeyEvent& key = event.xkey;
    auto it = impl_->wins.find(number);
    if (it != impl_->wins.end() && it->second.ic) {
        char buf[64];
        KeySym sym = 0;
        Status status = 0;
        int len = Xutf8LookupString(it->second.ic, &key, buf, sizeof buf, &sym, &status);
        if (status == XBufferOverflow) {
            std::string big(std::size_t(len), '\0');
            len = Xutf8LookupString(it->second.ic, &key, big.data(), len, &sym, &status);
            return (status == XLookupChars || status == XLookupBoth) && len > 0 ? sanitizeUTF8(big.substr(0, std::size_t(len))) : "";
        }
        if ((status == XLookupChars || status == XLookupBoth) && len > 0) return sanitizeUTF8(std::string_view(buf, std::size_t(len)));
        return "";
    }
    char latin[16];
    KeySym sym = 0;
    int len = XLookupString(&key, latin, sizeof latin, &sym, nullptr);
    std::string out;
    if (sym >= 0x20 && sym <= 0xff)
        appendUTF8(out, std::uint32_t(sym));
    else if (sym >= 0x01000100 && sym <= 0x0110FFFF)
        appendUTF8(out, std::uint32_t(sym - 0x01000000));
    else if (len == 1 && static_cast<unsigned char>(latin[0]) < 0x20)
        out.assign(latin, 1);  // control characters (Return, Tab, Ctrl+letter)
    return out;
}

}  // namespace platform
