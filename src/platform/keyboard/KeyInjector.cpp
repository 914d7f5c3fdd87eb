/*
 * Types text into an X display by giving spare key codes the characters needed and faking presses
 * of them through XTest. A run goes in order: begin() saves and rewrites a block of the server's
 * keyboard map and lifts locked modifiers, typeCharacter() taps the codes it assigned, and
 * finish() puts map and locks back. The state of a run lives in Impl, whose restore() is shared by
 * begin(), finish() and the destructor. Apart from runs, it times raw key presses seen through
 * XInput2 against the server's clock, and answers questions about the keyboard grab and the
 * pointer.
 */
#include "platform/keyboard/KeyInjector.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace platform {

namespace {

// Code points of UTF-8 text; absent for ill-formed text.
std::optional<std::u32string> codePoints(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());  // no reallocation leaves a copy behind
    // Each rejection goes through here, so the characters decoded before the bad byte are
    // overwritten too.
    auto refuse = [&out]() -> std::optional<std::u32string> {
        explicit_bzero(out.data(), out.size() * sizeof(char32_t));
        return std::nullopt;
    };
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or
        // a lead above 0xF7.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return refuse();
        // The mask keeps the payload bits of the lead byte. For C3 A9, n is 2 and 0xC3 & 0x1F is
        // 3; the next byte adds 0x29, so (3 << 6) | 0x29 is 0xE9.
        char32_t cp = n == 1 ? c : c & (0x7f >> n);
        for (int k = 1; k < n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80) return refuse();
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Smallest code point that needs n bytes, indexed by n. A lower value is an overlong form:
        // C0 80 decodes to 0, below 0x80, and is refused, as are surrogates and values past
        // 0x10FFFF.
        static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return refuse();
        out.push_back(cp);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

// Overwrites a buffer that held characters of the password before it is freed.
template <class C>
struct WipeOnExit {
    // Held by reference, so the guard must be declared after its buffer: it is then destroyed
    // first, while the storage still exists. It covers the size the buffer has at that moment.
    C& c;
    ~WipeOnExit() { explicit_bzero(c.data(), c.size() * sizeof(*c.data())); }
};

// Latin-1 printables are their own keysyms; every other code point is 0x01000000 + the code point.
KeySym keysymOf(char32_t cp) {
    // U+00E9 stays 0xE9, while U+20AC becomes 0x010020AC.
    if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return cp;
    return 0x01000000 + cp;
}

}  // namespace

struct KeyInjector::Impl {
    Display* display = nullptr;
    int xiOpcode = 0;
    Window probe = 0;
    Atom probeAtom = 0;
    // Server time of the latest press that did not come from an XTEST device; empty until one is
    // seen after watchKeyPresses().
    std::optional<Time> lastPress;

    // The run's map: code point -> key code (wiped when the run ends), and what each key code held.
    std::vector<std::pair<char32_t, KeyCode>> mapped;
    // First key code of the block in saved; restore() writes the block back from here.
    KeyCode savedFirst = 0;
    std::vector<KeySym> saved;  // the remapped block of codes as it was
    int keysymsPerKeycode = 0;
    unsigned savedLocked = 0;
    bool running = false;

    // The display is null when opening it failed. Otherwise the map goes back before the
    // connection closes, because the server keeps a changed map after the client has gone.
    ~Impl() {
        if (!display) return;
        restore();
        if (probe) XDestroyWindow(display, probe);
        XCloseDisplay(display);
    }

    bool key(KeyCode code, bool down) { return XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime) != 0; }
    bool tap(KeyCode code) {
        // The release is sent only if the press was accepted. The sync below returns once the
        // server has processed both.
        bool ok = key(code, true) && key(code, false);
        XSync(display, False);
        return ok;
    }
    KeyCode codeFor(KeySym sym) { return XKeysymToKeycode(display, sym); }

    void restore() {
        // Makes repeated calls harmless: after finish(), the destructor finds nothing left to
        // undo.
        if (!running) return;
        // saved is empty when the run's text was empty, since begin() then leaves the map alone.
        if (!saved.empty())
            XChangeKeyboardMapping(display, savedFirst, keysymsPerKeycode, saved.data(),
                                   static_cast<int>(saved.size()) / keysymsPerKeycode);
        // Affects just the modifiers that begin() unlocked and sets each of them again.
        if (savedLocked) XkbLockModifiers(display, XkbUseCoreKbd, savedLocked, savedLocked);
        XSync(display, False);
        saved.clear();
        explicit_bzero(mapped.data(), mapped.size() * sizeof(mapped[0]));
        mapped.clear();
        savedLocked = 0;
        running = false;
    }

    // Reads every raw key press queued since the last call.
    void drain() {
        while (XPending(display)) {
            XEvent ev;
            XNextEvent(display, &ev);
            if (ev.type != GenericEvent || ev.xcookie.extension != xiOpcode) continue;
            // Generic events carry their data separately; once fetched it must be released with
            // XFreeEventData, so the skips above come before the fetch.
            if (!XGetEventData(display, &ev.xcookie)) continue;
            if (ev.xcookie.evtype == XI_RawKeyPress) {
                auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
                // Later presses overwrite earlier ones, which leaves the newest time once the
                // queue is empty.
                if (!isXTestDevice(raw->sourceid)) lastPress = raw->time;
            }
            XFreeEventData(display, &ev.xcookie);
        }
    }
    bool isXTestDevice(int id) {
        int count = 0;
        XIDeviceInfo* info = XIQueryDevice(display, id, &count);
        bool xtest = info && count > 0 && info[0].name && std::strstr(info[0].name, "XTEST");
        if (info) XIFreeDeviceInfo(info);
        return xtest;
    }
    // The server's time now: a property change on our own window carries it.
    Time serverNow() {
        // Appending zero elements leaves the property's contents as they were but still makes the
        // server send a PropertyNotify with its timestamp. The wait below relies on the
        // PropertyChangeMask that open() selects on this window.
        XChangeProperty(display, probe, probeAtom, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
        XEvent ev;
        XWindowEvent(display, probe, PropertyChangeMask, &ev);
        return ev.xproperty.time;
    }
};

KeyInjector::KeyInjector(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, as the unique_ptr needs to delete it.
KeyInjector::~KeyInjector() = default;

// True when the display in DISPLAY can be opened and offers XTest. It uses a connection of its
// own, closed before returning.
bool KeyInjector::isTrusted() {
    const char* x = std::getenv("DISPLAY");
    if (!x || !*x) return false;
    Display* d = XOpenDisplay(x);
    if (!d) return false;
    int ev, err, major, minor;
    bool has = XTestQueryExtension(d, &ev, &err, &major, &minor);
    XCloseDisplay(d);
    return has;
}

std::shared_ptr<KeyInjector> KeyInjector::open(const std::optional<std::string>& name) {
    const char* env = std::getenv("DISPLAY");
    // A given name wins over DISPLAY even when it is empty, and an empty target yields null.
    std::string target = name ? *name : env ? env : "";
    if (target.empty()) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(target.c_str());
    if (!impl->display) return nullptr;
    int ev, err, major, minor;
    // From here on an early return destroys impl, which closes the display.
    if (!XTestQueryExtension(impl->display, &ev, &err, &major, &minor)) return nullptr;
    if (!XQueryExtension(impl->display, "XInputExtension", &impl->xiOpcode, &ev, &err)) return nullptr;
    // XInput2 requires a client to announce the version it speaks before it uses other requests,
    // such as the event selection in watchKeyPresses().
    int xiMajor = 2, xiMinor = 0;
    if (XIQueryVersion(impl->display, &xiMajor, &xiMinor) != Success) return nullptr;

    Window root = DefaultRootWindow(impl->display);
    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    // An input-only window that is never mapped, so it stays invisible; it exists for serverNow()
    // to change a property on.
    impl->probe = XCreateWindow(impl->display, root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                CWEventMask, &attrs);
    impl->probeAtom = XInternAtom(impl->display, "_VANTOR_TIME", False);
    XSync(impl->display, False);
    return std::shared_ptr<KeyInjector>(new KeyInjector(std::move(impl)));
}

bool KeyInjector::keyboardGrabbedByOther() {
    Display* d = impl_->display;
    // The grab itself is the test. If it succeeds, nobody else held the keyboard and it is let go
    // at once; failures other than AlreadyGrabbed also answer false.
    int status = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) {
        XUngrabKeyboard(d, CurrentTime);
        XSync(d, False);
        return false;
    }
    return status == AlreadyGrabbed;
}

bool KeyInjector::begin(std::string_view text) {
    auto& m = *impl_;
    // Ends a run still open, so the map read below is the user's own and not one with the previous
    // run's characters in it.
    m.restore();
    auto points = codePoints(text);
    if (!points) return false;
    WipeOnExit<std::u32string> wipePoints{*points};
    Display* d = m.display;
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &per);
    if (!map) return false;
    m.keysymsPerKeycode = per;
    // Spare codes: every keysym NoSymbol; taken from the top, where layouts leave gaps.
    std::vector<KeyCode> spare;
    for (int code = maxCode; code >= minCode; --code) {
        const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - minCode) * per;
        if (std::all_of(syms, syms + per, [](KeySym s) { return s == NoSymbol; })) spare.push_back(static_cast<KeyCode>(code));
    }
    std::vector<char32_t> distinct(points->begin(), points->end());
    WipeOnExit<std::vector<char32_t>> wipeDistinct{distinct};
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // Each distinct character needs a code of its own. This is checked before anything on the
    // server changes, so a refusal leaves the keyboard as it was.
    if (distinct.size() > spare.size()) {
        XFree(map);
        return false;
    }
    // Set before the first change, since restore() does nothing unless a run is marked as running.
    m.running = true;
    if (!distinct.empty()) {
        // One request for the whole block: a client that reloads its keymap on the first change
        // notice (xkbcommon's do) must never fetch a map that holds only some of the keys.
        const KeyCode first = spare[distinct.size() - 1], last = spare[0];
        const auto offset = static_cast<std::ptrdiff_t>(first - minCode) * per;
        const auto length = static_cast<std::ptrdiff_t>(last - first + 1) * per;
        m.savedFirst = first;
        m.saved.assign(map + offset, map + offset + length);
        std::vector<KeySym> block(m.saved);
        // Reserved up front so that growing the vector leaves no stale copy of the characters in
        // freed memory.
        m.mapped.reserve(distinct.size());
        for (std::size_t i = 0; i < distinct.size(); ++i) {
            // One keysym on every level: nothing held or locked can pick another.
            auto* syms = block.data() + static_cast<std::ptrdiff_t>(spare[i] - first) * per;
            std::fill(syms, syms + per, keysymOf(distinct[i]));
            m.mapped.emplace_back(distinct[i], spare[i]);
        }
        XChangeKeyboardMapping(d, first, per, block.data(), last - first + 1);
        explicit_bzero(block.data(), block.size() * sizeof(KeySym));
    }
    XFree(map);

    XkbStateRec state{};
    if (XkbGetState(d, XkbUseCoreKbd, &state) == Success) {
        // Remembered so that restore() can lock the same modifiers again after the run.
        m.savedLocked = state.locked_mods;
        if (state.locked_mods) XkbLockModifiers(d, XkbUseCoreKbd, state.locked_mods, 0);
        if (state.latched_mods) XkbLatchModifiers(d, XkbUseCoreKbd, state.latched_mods, 0);
    }
    // The server has handled the new map and modifiers before the first tap is sent.
    XSync(d, False);
    return true;
}

bool KeyInjector::typeCharacter(std::string_view character) {
    auto& m = *impl_;
    auto points = codePoints(character);
    if (!m.running || !points || points->empty()) return false;
    WipeOnExit<std::u32string> wipePoints{*points};
    // One call may hold several code points, such as a letter and a combining mark, typed in
    // order. It stops at the first one that begin() did not map, with those before it already
    // typed.
    for (char32_t cp : *points) {
        auto it = std::find_if(m.mapped.begin(), m.mapped.end(), [cp](const auto& e) { return e.first == cp; });
        if (it == m.mapped.end() || !m.tap(it->second)) return false;
    }
    return true;
}

bool KeyInjector::tapShift() {
    // The lookup gives 0 when no key carries the keysym; no run needs to be open.
    KeyCode shift = impl_->codeFor(XK_Shift_L);
    return shift && impl_->tap(shift);
}

bool KeyInjector::clearLine() {
    auto& m = *impl_;
    KeyCode ctrl = m.codeFor(XK_Control_L), u = m.codeFor(XK_u);
    if (!ctrl || !u) return false;
    bool ok = m.key(ctrl, true) && m.key(u, true) && m.key(u, false);
    // Control is released even when an earlier event failed, which is why the call stands before
    // ok; otherwise it could stay held down.
    ok = m.key(ctrl, false) && ok;
    XSync(m.display, False);
    return ok;
}

bool KeyInjector::tapReturn() {
    KeyCode ret = impl_->codeFor(XK_Return);
    return ret && impl_->tap(ret);
}

void KeyInjector::finish() { impl_->restore(); }

void KeyInjector::watchKeyPresses(bool on) {
    auto& m = *impl_;
    // Left empty when on is false, which deselects the raw events.
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) XISetMask(mask, XI_RawKeyPress);
    XIEventMask em{XIAllMasterDevices, sizeof mask, mask};
    XISelectEvents(m.display, DefaultRootWindow(m.display), &em, 1);
    // Brings in the events the server has already sent, so that drain() can read them and the
    // reset forgets them: timing starts afresh with each call.
    XSync(m.display, False);
    m.drain();
    m.lastPress.reset();
}

std::optional<double> KeyInjector::secondsSinceLastKeyPress() {
    auto& m = *impl_;
    m.drain();
    if (!m.lastPress) return std::nullopt;
    // Taken from the server because event times use its clock. With a last press at 4294967000 and
    // now at 704, the 32-bit difference is 1000, so the result is 1.0 second.
    const Time now = m.serverNow();
    m.drain();
    if (!m.lastPress) return std::nullopt;
    // Server time is in milliseconds and wraps after 49 days: unsigned difference.
    return static_cast<double>(static_cast<std::uint32_t>(now - *m.lastPress)) / 1000.0;
}

std::optional<std::pair<int, int>> KeyInjector::pointerPosition() {
    Display* d = impl_->display;
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // Fails when the pointer is on another screen than this root window; otherwise x and y are
    // relative to the root.
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask)) return std::nullopt;
    return std::make_pair(x, y);
}

}  // namespace platform
