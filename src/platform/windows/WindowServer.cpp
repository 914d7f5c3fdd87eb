/*
 * Keeps the process's windows, screens, key window, event monitors, hot keys and status item menu,
 * and calls a backend hook where the display has to follow. Windows are held weakly by number;
 * sorted by level and order stamp, they feed hit testing, occlusion and the window list. An event
 * enters through dispatch, which picks a window, closes the menu or popovers a press leaves, and
 * ends at the global monitors or at the local monitors and the content. A menu opens in
 * presentMenu, is drawn by showMenuWindow, and is closed by chooseMenuItem before its action runs.
 */
#include "platform/windows/WindowServer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "platform/foundation/Logger.h"
#include "platform/graphics/Text.h"
#include "platform/ui/State.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"
#include "platform/windows/KeyCodes.h"
#include "platform/ui/ViewHost.h"
#include "platform/ui/View.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/PopupChrome.h"
#include "platform/windows/X11WindowServer.h"

namespace platform {

namespace {
// A function-local static is built on first use, so callers do not depend on the order in which
// globals are initialised. The reference lets install replace the server.
std::shared_ptr<WindowServer>& sharedSlot() {
    static std::shared_ptr<WindowServer> slot;
    return slot;
}

bool headlessAskedFor() {
    const char* which = std::getenv("VANTOR_WINDOW_SERVER");
    // Only the exact word counts; any other value, or none, means a display is tried.
    return which && std::strcmp(which, "headless") == 0;
}

std::shared_ptr<WindowServer> makeDefaultServer() {
    if (!headlessAskedFor()) {
        std::string why;
        if (auto x = X11WindowServer::connect(nullptr, &why)) return x;
        // The failure is logged only when DISPLAY names something; without it, running headless is
        // the expected outcome.
        const char* display = std::getenv("DISPLAY");
        if (display && *display) Logger("windows").error("no X display, windows stay headless: ", why);
    }
    return std::make_shared<HeadlessWindowServer>();
}
}  // namespace

// Differs from sharedPointer in not falling back: a failed connection returns null and leaves the
// shared slot as it was. The caller decides what to do next.
std::shared_ptr<WindowServer> WindowServer::startShared(std::string& why) {
    std::shared_ptr<WindowServer> server;
    if (headlessAskedFor())
        server = std::make_shared<HeadlessWindowServer>();
    else
        server = X11WindowServer::connect(nullptr, &why);
    if (server) install(server);
    return server;
}

WindowServer::WindowServer() = default;

WindowServer::~WindowServer() {
    *alive_ = false;
    // Windows and status items are shared with callers and can outlive the server, so their back
    // pointers are cleared here. Code that uses server_ tests it for null.
    for (auto& [n, weak] : windows_)
        if (auto w = weak.lock()) w->server_ = nullptr;
    for (auto& item : statusItems_) item->server_ = nullptr;
}

WindowServer& WindowServer::shared() { return *sharedPointer(); }

std::shared_ptr<WindowServer> WindowServer::sharedPointer() {
    auto& slot = sharedSlot();
    // The default is made only if nothing was installed before the first request, so install has
    // to come earlier to avoid a connection attempt.
    if (!slot) slot = makeDefaultServer();
    return slot;
}

void WindowServer::install(std::shared_ptr<WindowServer> server) { sharedSlot() = std::move(server); }

std::optional<Screen> WindowServer::mainScreen() const {
    if (auto key = key_.lock())
        if (auto s = key->screen()) return s;
    if (screens_.empty()) return std::nullopt;
    return screens_.front();
}

std::optional<Screen> WindowServer::screen(std::uint32_t displayNumber) const {
    for (const auto& s : screens_)
        if (s.displayNumber == displayNumber) return s;
    return std::nullopt;
}

void WindowServer::setVirtualNotch(std::uint32_t displayNumber, std::optional<VirtualNotch> notch) {
    if (notch)
        notches_[displayNumber] = *notch;
    else
        notches_.erase(displayNumber);
    // Starts again from the screens as reported. Applying the change to screens_ would leave an
    // old notch in place or cut a second one into an area already reduced.
    setScreens(rawScreens_);
}

void WindowServer::setScreens(std::vector<Screen> screens) {
    // Saved before the notches are applied and before the equality test, so setVirtualNotch has
    // the untouched list even when nothing visible changed.
    rawScreens_ = screens;
    for (auto& s : screens) {
        if (!s.displayNumber) continue;
        auto it = notches_.find(*s.displayNumber);
        if (it != notches_.end()) s.applyNotch(it->second);
    }
    // Compared with notches applied, so a repeated report of the same screens causes no redraw and
    // no notification.
    if (screens == screens_) return;
    screens_ = std::move(screens);
    for (auto& [n, weak] : windows_)
        if (auto w = weak.lock()) w->setNeedsDisplay();
    recomputeOcclusion();
    // Posted last: observers that ask for screens or occlusion already get the new state.
    NotificationCenter::defaultCenter().post(screenParametersDidChangeNotification);
}

void WindowServer::setHasCompositor(bool on) {
    if (on == compositor_) return;
    compositor_ = on;
    NotificationCenter::defaultCenter().post(compositorDidChangeNotification);
}

std::shared_ptr<Window> WindowServer::makeWindow(const Rect& frame, WindowOptions options) {
    std::int64_t number = nextNumber_++;
    std::shared_ptr<Window> w(new Window(this, number, frame, std::move(options)));
    // Entered in the map before the backend call, so the window can be looked up by number while
    // it is being created. The map's reference is weak: the caller's pointer keeps the window
    // alive.
    windows_[number] = w;
    backendCreate(*w);
    return w;
}

std::shared_ptr<Window> WindowServer::window(std::int64_t number) const {
    auto it = windows_.find(number);
    // Null for an unknown number and for a window that has already been destroyed.
    return it == windows_.end() ? nullptr : it->second.lock();
}

// Front to back, with strong references, so the result stays valid while a caller orders windows
// in or out.
std::vector<std::shared_ptr<Window>> WindowServer::orderedWindows() const {
    std::vector<std::shared_ptr<Window>> out;
    for (const auto& [n, weak] : windows_)
        if (auto w = weak.lock())
            if (w->visible_ && !w->closed_) out.push_back(std::move(w));
    // Level decides before order: a window at level 3 with stamp 2 comes ahead of one at level 0
    // with stamp 9. Within a level the higher stamp is in front.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a->level_ != b->level_) return a->level_ > b->level_;
        return a->orderStamp_ > b->orderStamp_;
    });
    return out;
}

std::shared_ptr<Window> WindowServer::windowAt(Point p) const {
    // The list runs front to back, so the first hit is the topmost. The input frame is used
    // instead of the full one, and windows that ignore the mouse let the point through to those
    // behind.
    for (auto& w : orderedWindows())
        if (!w->ignoresMouse_ && w->inputFrame().contains(p)) return w;
    return nullptr;
}

std::vector<WindowListInfo> WindowServer::onScreenWindowList() const {
    std::vector<WindowListInfo> out;
    double top = screens_.empty() ? 0 : screens_.front().frame.maxY();
    auto pid = static_cast<std::int32_t>(::getpid());
    for (const auto& w : orderedWindows()) {
        Rect f = w->frame();
        // This list counts y down from the first screen's top: with that top at 1080, a window
        // whose upper edge is at 1000 gets y 80.
        out.push_back({Rect{f.minX(), top - f.maxY(), f.width(), f.height()}, w->level(), w->alphaValue(), pid, w->windowNumber()});
    }
    return out;
}

// Takes null to clear the key window. Choosing the current one again does nothing, so the backend
// hears of real changes only.
void WindowServer::setKeyWindow(Window* w) {
    Window* old = key_.lock().get();
    if (old == w) return;
    if (w)
        key_ = w->weak_from_this();
    else
        key_.reset();
    backendKeyWindowChanged(w);
}

void WindowServer::activate() { active_ = true; }

void WindowServer::deactivate() {
    active_ = false;
    // Loops over a copy, so ordering a window out cannot disturb the iteration.
    for (auto& w : orderedWindows())
        if (w->hidesOnDeactivate_) w->orderOut();
}

void WindowServer::setStaysBelowOthers(bool below) {
    if (below == staysBelow_) return;
    staysBelow_ = below;
    backendStaysBelowChanged();
}

void WindowServer::windowChangedStacking() {
    backendRestack();
    recomputeOcclusion();
}

// Attached windows go first and the key status is given up while the window is still registered;
// the backend then destroys its side before the number is forgotten. Restacking and occlusion come
// last, when the window no longer counts.
void WindowServer::windowClosed(Window& w) {
    closeAttached(w);
    if (key_.lock().get() == &w) setKeyWindow(nullptr);
    // If the window is already being destroyed, its weak pointer no longer locks and the test
    // above misses it. setKeyWindow(nullptr) would return early too, as it sees no old key window,
    // so the reference is dropped directly.
    if (key_.expired()) key_.reset();
    backendDestroy(w);
    windows_.erase(w.number_);
    w.visible_ = false;
    backendRestack();
    recomputeOcclusion();
}

// A window counts as visible while it is ordered in, meets a screen, and some sample point of its
// on-screen part is not under an opaque window above it.
void WindowServer::recomputeOcclusion() {
    auto ordered = orderedWindows();
    // Filled as the loop moves from front to back, so it holds just the windows in front of the
    // current one.
    std::vector<Window*> above;
    for (auto& w : ordered) {
        bool visible = false;
        for (const auto& s : screens_) {
            Rect r = s.frame.intersection(w->frame_);
            if (r.isEmpty()) continue;
            // A fully transparent window is unseen on every screen, so the remaining screens are
            // skipped.
            if (w->alpha_ <= 0) break;
            // Samples a 12 by 12 grid of cell centres: on a part 120 points wide they sit at 5, 15
            // and so on to 115. One uncovered sample is enough, and a gap that falls between
            // samples does not count.
            constexpr int n = 12;
            for (int i = 0; i < n && !visible; ++i)
                for (int j = 0; j < n && !visible; ++j) {
                    Point p{r.minX() + (j + 0.5) * r.width() / n, r.minY() + (i + 0.5) * r.height() / n};
                    bool hidden = false;
                    for (auto* a : above)
                        if (a->opaque_ && a->alpha_ >= 1 && a->frame_.contains(p)) {
                            hidden = true;
                            break;
                        }
                    visible = !hidden;
                }
            if (visible) break;
        }
        above.push_back(w.get());
        // The value passed is true for a window that can be seen, not for one that is covered.
        w->setOcclusion(visible);
    }
    // Windows ordered out are not in the list above, so they are marked as unseen here.
    for (auto& [n, weak] : windows_)
        if (auto w = weak.lock())
            if (!w->visible_ || w->closed_) w->setOcclusion(false);
}

void WindowServer::scheduleDisplay(Window& w) {
    // Several requests before the run loop gets to them share one redraw.
    if (w.displayPosted_) return;
    w.displayPosted_ = true;
    // Weak, so a posted redraw neither keeps a closed window alive nor touches a destroyed one.
    std::weak_ptr<Window> weak = w.weak_from_this();
    RunLoop::main().post([weak] {
        if (auto self = weak.lock()) {
            // Cleared before drawing, so a change made while drawing can post another redraw
            // instead of being swallowed.
            self->displayPosted_ = false;
            if (self->visible_) self->displayIfNeeded();
        }
    });
}

void WindowServer::displayAll() {
    for (auto& [n, weak] : windows_)
        if (auto w = weak.lock())
            if (w->visible_) w->displayIfNeeded();
}

double WindowServer::eventTime() const { return RunLoop::main().clock()->mediaTime(); }

ObserverToken WindowServer::addGlobalMonitor(EventMask mask, GlobalMonitor handler) {
    std::uint64_t id = nextMonitor_++;
    // The list is copied, changed and swapped, never edited in place. dispatch holds the list it
    // started with, so a handler may add or remove monitors while it runs; one removed that way
    // can still be called for the event under way.
    auto next = std::make_shared<std::vector<GlobalEntry>>(*globals_);
    next->push_back({id, mask, std::move(handler)});
    globals_ = std::move(next);
    // The backend is told only when the first monitor arrives and when the last one leaves.
    if (globals_->size() == 1) backendGlobalMonitorsChanged();
    std::weak_ptr<bool> alive = alive_;
    return ObserverToken([this, alive, id] {
        // The token can outlive the server. Once alive_ has expired, `this` must not be touched.
        if (alive.expired()) return;
        auto next = std::make_shared<std::vector<GlobalEntry>>(*globals_);
        std::erase_if(*next, [id](const GlobalEntry& e) { return e.id == id; });
        globals_ = std::move(next);
        if (globals_->empty()) backendGlobalMonitorsChanged();
    });
}

ObserverToken WindowServer::addLocalMonitor(EventMask mask, LocalMonitor handler) {
    std::uint64_t id = nextMonitor_++;
    // Copied and swapped like the global list, since local handlers too may change it during
    // dispatch. The backend is not told, because these see only events already bound for a window
    // here.
    auto next = std::make_shared<std::vector<LocalEntry>>(*locals_);
    next->push_back({id, mask, std::move(handler)});
    locals_ = std::move(next);
    std::weak_ptr<bool> alive = alive_;
    return ObserverToken([this, alive, id] {
        if (alive.expired()) return;
        auto next = std::make_shared<std::vector<LocalEntry>>(*locals_);
        std::erase_if(*next, [id](const LocalEntry& e) { return e.id == id; });
        locals_ = std::move(next);
    });
}

void WindowServer::dispatch(Event e, std::optional<std::int64_t> target) {
    // Restores the previous event on every return path, so a dispatch started from inside a
    // handler gives the outer event back. current_ points at this call's own copy and is valid
    // only until it returns.
    struct CurrentGuard {
        const Event*& slot;
        const Event* old;
        ~CurrentGuard() { slot = old; }
    } guard{current_, current_};
    current_ = &e;

    std::shared_ptr<Window> w;
    bool isKey = e.type == EventType::keyDown || e.type == EventType::keyUp;
    bool isDown = e.type == EventType::leftMouseDown || e.type == EventType::rightMouseDown;
    bool followsDown = e.type == EventType::leftMouseDragged || e.type == EventType::rightMouseDragged ||
                       e.type == EventType::leftMouseUp || e.type == EventType::rightMouseUp;
    // An open menu takes every key, wherever the focus is (its window holds the keyboard).
    if (isKey && menuWindow_ && menuRows_) {
        // Key releases are swallowed as well, so the focused window does not see half of a
        // keystroke.
        if (e.type == EventType::keyDown) menuKey(e);
        return;
    }
    if (isKey) {
        w = key_.lock();
        // A hidden key window gets no keys; they take the path for events without a window.
        if (w && !w->visible_) w.reset();
    } else if (followsDown && !mouseDownWindow_.expired()) {
        // Drags and releases stay with the window that took the press, even after the pointer has
        // left it. If that press hit no window, or the window is gone, the target or the pointer's
        // position decides.
        w = mouseDownWindow_.lock();
        if (e.type == EventType::leftMouseUp || e.type == EventType::rightMouseUp) mouseDownWindow_.reset();
    } else if (target) {
        // A target of 0 says that the event belongs to no window here, while an absent target asks
        // for a hit test.
        w = *target ? window(*target) : nullptr;
    } else {
        w = windowAt(e.screenLocation);
    }
    // Stored before the dialog check below, so a press on a blocked window still captures the drag
    // and release that follow, and those are dropped there too.
    if (isDown) mouseDownWindow_ = w;
    // A press anywhere but on the open menu (or the item that toggles it) dismisses the menu.
    if (isDown && menuWindow_ && w != menuWindow_ && !(w && w->togglesMenu_)) closeMenu();
    if (isDown) {
        hideTooltip();
        // A press outside every popover closes them.
        bool onPopover = false;
        for (const auto& pw : popoverWindows()) onPopover = onPopover || pw == w;
        if (!onPopover) dismissPopovers();
    }
    if (e.type == EventType::mouseMoved || e.type == EventType::leftMouseDragged) {
        auto old = hoverWindow_.lock();
        // Sent only when the pointer moves on to another window or to none. Without it the old
        // content would keep its last hover.
        if (old && old != w && old->contentHost()) old->contentHost()->pointerExited();
        hoverWindow_ = w;
    }

    // A window showing a dialog takes nothing: a press brings the dialog forward, keys go to it.
    if (w)
        if (auto dialog = dialogOf(*w)) {
            if (!isKey) {
                // The press itself is used up by raising the dialog and is not passed on to it.
                if (isDown) dialog->makeKeyAndOrderFront();
                return;
            }
            w = dialog;
        }

    // Global monitors hear just the events that no window here takes. Window number 0 marks them,
    // and the location stays in screen coordinates.
    if (!w) {
        e.windowNumber = 0;
        e.locationInWindow = e.screenLocation;
        auto listed = globals_;
        for (const auto& g : *listed)
            if (maskContains(g.mask, e.type)) g.fn(e);
        return;
    }

    e.windowNumber = w->number_;
    // The reverse of WindowHostBridge::screenPoint: in a window with left 100 and top 700, the
    // screen point (130, 660) becomes (30, 40).
    e.locationInWindow = yDownFromYUp(Point{e.screenLocation.x - w->frame_.minX(), e.screenLocation.y}, w->frame_.maxY());
    bool reachContent = true;
    // The press that activates the program does not reach the content unless the window accepts
    // first clicks. Local monitors still see it.
    if (isDown && !active_ && !w->isNonactivating()) {
        activate();
        reachContent = w->acceptsFirstMouse_;
    }
    auto listed = locals_;
    for (const auto& l : *listed) {
        if (!maskContains(l.mask, e.type)) continue;
        // A monitor may replace the event or, by returning nothing, stop it. The next monitor sees
        // the replaced one.
        auto r = l.fn(e);
        if (!r) return;
        e = *r;
    }
    if (reachContent) deliverToWindow(*w, e);
}

void WindowServer::deliverToWindow(Window& w, Event& e) { w.deliver(e); }

Expected<HotKeyRef, HotKeyError> WindowServer::registerHotKey(HotKeyID id, std::uint16_t keyCode, std::uint32_t modifiers) {
    // Reduced to the four modifiers that count and mapped the same way as in hotKeyPressed. The
    // two must stay alike, or a registered key would never match its press.
    modifiers = ModifierFlags::onLinux(modifiers & (ModifierFlags::shift | ModifierFlags::control | ModifierFlags::option |
                                                    ModifierFlags::command));
    if (!backendHasKey(keyCode)) return {std::nullopt, HotKeyError::unsupported};
    // A combination already registered in this process is refused before the backend is asked,
    // which keeps each pair unique and lets hotKeyPressed stop at its first match.
    for (const auto& [ref, entry] : hotKeys_)
        if (entry.keyCode == keyCode && entry.modifiers == modifiers) return {std::nullopt, HotKeyError::taken};
    if (!backendGrabHotKey(keyCode, modifiers)) return {std::nullopt, HotKeyError::taken};
    std::uint64_t ref = nextHotKey_++;
    hotKeys_[ref] = {id, keyCode, modifiers};
    return {HotKeyRef{ref}, {}};
}

void WindowServer::unregisterHotKey(HotKeyRef ref) {
    auto it = hotKeys_.find(ref.value);
    if (it == hotKeys_.end()) return;
    // Copied because erasing ends the iterator, and the backend still needs the key and modifiers.
    auto entry = it->second;
    hotKeys_.erase(it);
    backendUngrabHotKey(entry.keyCode, entry.modifiers);
}

ObserverToken WindowServer::addHotKeyHandler(std::function<bool(const HotKeyID&)> handler) {
    std::uint64_t id = nextMonitor_++;
    hotKeyHandlers_.emplace_back(id, std::move(handler));
    std::weak_ptr<bool> alive = alive_;
    return ObserverToken([this, alive, id] {
        if (alive.expired()) return;
        std::erase_if(hotKeyHandlers_, [id](const auto& h) { return h.first == id; });
    });
}

void WindowServer::hotKeyPressed(std::uint16_t keyCode, std::uint32_t modifiers) {
    modifiers = ModifierFlags::onLinux(modifiers & (ModifierFlags::shift | ModifierFlags::control | ModifierFlags::option |
                                                    ModifierFlags::command));
    for (const auto& [ref, entry] : hotKeys_) {
        if (entry.keyCode != keyCode || entry.modifiers != modifiers) continue;
        HotKeyID id = entry.id;
        // Handlers run from a copy, as one may add or remove others. They are asked in the order
        // they were added until one returns true. The return below leaves the loop at once, since
        // a handler may also have changed hotKeys_.
        auto handlers = hotKeyHandlers_;
        for (auto& [hid, fn] : handlers)
            if (fn(id)) break;
        return;
    }
}

std::shared_ptr<StatusItem> WindowServer::makeStatusItem(double length) {
    auto item = std::make_shared<StatusItem>();
    item->length = length;
    // A raw back pointer: removeStatusItem and the destructor clear it, because the caller may
    // hold the item for longer.
    item->server_ = this;
    statusItems_.push_back(item);
    backendStatusItemsChanged();
    return item;
}

void WindowServer::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
    if (!item) return;
    // Done while the item is still listed, so an open menu does not outlive its owner.
    if (menuOwner_.lock() == item) closeMenu();
    std::erase(statusItems_, item);
    item->server_ = nullptr;
    backendStatusItemsChanged();
}

Point WindowServer::menuAnchor(const StatusItem&) const {
    if (screens_.empty()) return {0, 0};
    const Screen& s = screens_.front();
    // The fallback place for a menu without a given point: near the right end of the first screen,
    // at the top of its visible area. A screen whose right edge is 1920 gives x 1660.
    return {s.frame.maxX() - 260, s.visibleFrame.maxY()};
}

ui::View statusItemIcon(const StatusItem& item, double side) {
    const std::string symbol = item.symbolName.empty() ? "circle" : item.symbolName;
    // Sizes scale from a side of 24, where the symbol is 16 and the corner radius 5; a side of 48
    // gives 32 and 10.
    return ui::ZStack({item.image ? ui::Image(item.image).resizable().scaledToFit() : ui::Symbol(symbol, 16 * side / 24)})
        .foregroundColor(Color::white())
        .frame(side, side)
        .background(Color::white(0.15, 0.85), ui::RoundedRectangle(5 * side / 24))
        .accessibilityHidden();  // its window carries the item's name
}

Point WindowServer::pointFromDesktop(int x, int y) const {
    if (screens_.empty()) return {double(x), double(-y)};
    const Rect& first = screens_.front().frame;
    // Desktop coordinates count y down from the first screen's top: with that top at 1080, y 100
    // becomes 980. Without screens the sign is simply turned.
    return {first.minX() + x, first.maxY() - y};
}

void WindowServer::presentMenu(StatusItem& item, std::optional<Point> at) {
    if (!item.menu) return;
    // Closes the earlier menu first, since only one can be open and its owner's flag must be
    // cleared before the members are overwritten.
    closeMenu();
    auto menu = item.menu;
    // Runs before the rows are built, so items changed by the callback are shown. The local
    // pointer keeps this menu alive even if the callback gives the item another one.
    if (menu->menuNeedsUpdate) menu->menuNeedsUpdate(*menu);
    openMenu_ = menu;
    item.menuOpen_ = true;
    // The reference carries no shared pointer, so the matching one is looked up in the list for
    // menuOwner_ to hold weakly.
    for (auto& owned : statusItems_)
        if (owned.get() == &item) menuOwner_ = owned;
    showMenuWindow(menu, {}, at ? *at : menuAnchor(item));
}

// The rows a menu window shows and the one lit: one flag per row, so moving the light
// rebuilds the two rows it leaves and reaches, nothing else.
struct WindowServer::MenuRows {
    std::shared_ptr<Menu> menu;
    std::vector<std::string> path;  // titles from the top menu to this one
    Point anchor;
    std::vector<std::unique_ptr<Observable<bool>>> lit;
    int selected = -1;

    bool selectable(int i) const {
        // The range test comes first, so -1 and indexes past the end are answered without touching
        // the items.
        return i >= 0 && i < int(menu->items.size()) && !menu->items[i]->isSeparator() && menu->items[i]->isEnabled;
    }
    void select(int i) {
        // A row that cannot be chosen clears the light instead of leaving it on the old row.
        if (!selectable(i)) i = -1;
        if (i == selected) return;
        if (selected >= 0 && selected < int(lit.size())) lit[selected]->set(false);
        selected = i;
        if (i >= 0) lit[i]->set(true);
    }
    // The next selectable row from `from` in `step` direction, wrapping; -1 when none.
    int next(int from, int step) const {
        const int n = int(menu->items.size());
        for (int k = 1; k <= n; ++k) {
            // The second modulo keeps the index from going negative: with 5 rows, one step up from
            // row 0 gives -1, then 4. One step down from -1 gives row 0. Trying n steps ends back
            // at the starting row, so a sole selectable row finds itself.
            int i = ((from + step * k) % n + n) % n;
            if (from < 0 && step < 0) i = n - k;  // Up with nothing lit starts at the bottom
            if (selectable(i)) return i;
        }
        return -1;
    }
};

namespace {
// A typed letter matches a title that starts with it, letters in either case.
bool startsWithTyped(const std::string& title, const std::string& typed) {
    if (typed.empty() || title.size() < typed.size()) return false;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(title[i]), b = static_cast<unsigned char>(typed[i]);
        // Only ASCII letters ignore case. Bytes from 0x80 up belong to longer UTF-8 characters and
        // must be equal as they stand.
        if (a < 0x80 && b < 0x80 ? std::tolower(a) != std::tolower(b) : a != b) return false;
    }
    return true;
}
}  // namespace

std::string WindowServer::litMenuRow() const {
    if (!menuWindow_ || !menuRows_ || menuRows_->selected < 0) return {};
    return menuRows_->menu->items[menuRows_->selected]->title;
}

void WindowServer::menuKey(const Event& e) {
    auto rows = menuRows_;  // the steps below may replace it
    // Refers into the menu held by `rows`, so it stays valid when the window and menuRows_ are
    // replaced below.
    const auto& items = rows->menu->items;
    const int sel = rows->selected;
    auto openSubmenu = [&](int i) {
        std::vector<std::string> path = rows->path;
        path.push_back(items[i]->title);
        auto sub = items[i]->submenu;
        // Closes the window only. closeMenu would also drop openMenu_ and the owner, which the
        // submenu still needs to resolve its path.
        if (menuWindow_) menuWindow_->close();
        showMenuWindow(sub, path, rows->anchor);
        // A submenu opened by key starts with its first selectable row lit, so the keys can go on
        // from there.
        if (menuRows_) menuRows_->select(menuRows_->next(-1, 1));
    };
    switch (e.keyCode) {
        case KeyCode::escape: closeMenu(); return;
        case KeyCode::downArrow: rows->select(rows->next(sel, 1)); return;
        case KeyCode::upArrow: rows->select(rows->next(sel, -1)); return;
        case KeyCode::home: rows->select(rows->next(-1, 1)); return;
        case KeyCode::end: rows->select(rows->next(-1, -1)); return;
        case KeyCode::rightArrow:
            if (rows->selectable(sel) && items[sel]->submenu) openSubmenu(sel);
            return;
        case KeyCode::leftArrow: {
            // In the top menu there is nothing to go back to, so Left does nothing.
            if (rows->path.empty() || !openMenu_) return;
            // Back to the menu that holds this one, its row lit.
            std::vector<std::string> parentPath(rows->path.begin(), rows->path.end() - 1);
            std::shared_ptr<Menu> parent = openMenu_;
            // Walks down from the top menu by title. From the path View, Zoom it stops at View's
            // submenu and lights the row Zoom there. If a title is no longer found, the menu on
            // screen stays as it is.
            for (const auto& title : parentPath) {
                std::shared_ptr<Menu> found;
                for (const auto& mi : parent->items)
                    if (!mi->isSeparator() && mi->title == title) found = mi->submenu;
                if (!found) return;
                parent = found;
            }
            const std::string from = rows->path.back();
            if (menuWindow_) menuWindow_->close();
            showMenuWindow(parent, parentPath, rows->anchor);
            if (!menuRows_) return;
            for (int i = 0; i < int(parent->items.size()); ++i)
                if (!parent->items[i]->isSeparator() && parent->items[i]->title == from) menuRows_->select(i);
            return;
        }
        case KeyCode::returnKey:
        case KeyCode::keypadEnter:
        case KeyCode::space: {
            if (!rows->selectable(sel)) return;
            if (items[sel]->submenu) {
                openSubmenu(sel);
                return;
            }
            std::vector<std::string> path = rows->path;
            path.push_back(items[sel]->title);
            // Return takes the same route as a click: the titles are resolved again from the top
            // menu.
            chooseMenuItem(path);
            return;
        }
        default: break;
    }
    // A typed letter: the next row starting with it, from the lit one on.
    if (e.characters.empty() || static_cast<unsigned char>(e.characters[0]) < 0x20) return;
    const int n = int(items.size());
    for (int k = 1; k <= n; ++k) {
        // Starts after the lit row and comes to it last, so typing the same letter again steps
        // through its matches: from row 2 of 5 the order is 3, 4, 0, 1, 2.
        int i = ((sel < 0 ? -1 : sel) + k) % n;
        if (rows->selectable(i) && startsWithTyped(items[i]->title, e.characters)) {
            rows->select(i);
            return;
        }
    }
}

// A plain popup drawn with the view layer: one row per item; a click on an item chooses it, a
// click on an item with a submenu shows the submenu in its place.
//
// The rows share fixed columns (check, image, title, key hint, submenu arrow) measured from the
// texts themselves, so the menu is as wide as its widest row and nothing is cut short. A stack
// sharing the width among flexible texts would squeeze them; fixed widths avoid that. Only when
// the widest row does not fit the screen does the title column shrink and titles truncate.
void WindowServer::showMenuWindow(const std::shared_ptr<Menu>& menu, std::vector<std::string> path, Point anchor,
                                  bool inPlace) {
    using namespace ui;
    const Font font = Font::system(13);
    const double padX = 10, padY = 3, gap = 6, checkW = 14, imageW = 16, keyGap = 24, minWidth = 180, margin = 4;
    // Rounded up, so a fraction of a point does not truncate the text.
    auto textWidth = [&](const std::string& t) { return t.empty() ? 0.0 : std::ceil(measureText(t, font).width); };

    double titleW = 0, keyW = 0, arrowW = 0;
    bool images = false;
    const std::string arrow = "\u25B8";
    for (const auto& mi : menu->items) {
        if (mi->isSeparator()) continue;
        titleW = std::max(titleW, textWidth(mi->title));
        if (mi->submenu)
            arrowW = textWidth(arrow);
        else
            keyW = std::max(keyW, textWidth(mi->keyEquivalentLabel()));
        images = images || mi->image || !mi->symbolName.empty();
    }
    const double trailW = std::max(keyW, arrowW);
    // Everything but the title column. With images and a 30 point key column it is 20 + 14 + 6 +
    // 22 + 54 = 116, so the title gets at least 64 to reach the minimum width of 180.
    const double fixedW = 2 * padX + checkW + gap + (images ? imageW + gap : 0) + (trailW > 0 ? keyGap + trailW : 0);

    // The screen under the anchor (else the first) bounds the menu.
    std::optional<Rect> area;
    // An anchor on the very top edge, where a menu bar would put it, belongs to the screen below
    // that edge; hence the top is included and the bottom is not.
    for (const auto& s : screens_)
        if (!area && s.frame.minX() <= anchor.x && anchor.x < s.frame.maxX() && s.frame.minY() < anchor.y &&
            anchor.y <= s.frame.maxY())
            area = s.visibleFrame;
    if (!area && !screens_.empty()) area = screens_.front().visibleFrame;
    // Never less than the minimum width, even on a narrower screen. With no screen known there is
    // no limit.
    const double maxWidth = area ? std::max(minWidth, area->width() - 2 * margin) : kInfinity;
    if (fixedW + titleW > maxWidth) titleW = std::max(0.0, maxWidth - fixedW);
    // Short rows (a submenu of page names) take the minimum width too: the rows are the body, so
    // rows of their own width would draw a narrow menu in the middle of its wider window.
    titleW = std::max(titleW, minWidth - fixedW);

    std::weak_ptr<bool> alive = alive_;
    auto rowsState = std::make_shared<MenuRows>();
    rowsState->menu = menu;
    rowsState->path = path;
    rowsState->anchor = anchor;
    for (std::size_t i = 0; i < menu->items.size(); ++i) rowsState->lit.push_back(std::make_unique<Observable<bool>>(false));
    // The same rows shown again keep their light.
    if (inPlace && menuRows_ && menuRows_->menu == menu) rowsState->select(menuRows_->selected);
    // One row: the enabled row under the pointer, or the one the keys reached, is lit, as desktop
    // menus do. Each row reads its own flag, so moving the light rebuilds two rows alone.
    auto menuRow = [=, this](std::shared_ptr<MenuItem> mi, int index) -> View {
        return Component([=, this] {
            // The hover is kept as the row's own state too: a write the host sees, so it rebuilds
            // this row alone instead of the whole menu.
            auto hovered = state<bool>(false);
            const bool highlighted = mi->isEnabled && rowsState->lit[index]->get();
            Color ink = highlighted ? Color::white(1) : mi->isEnabled ? Color::white(0.1) : Color::white(0.55);
            std::vector<View> cells{Text(mi->isChecked ? "\u2713" : "").foregroundColor(ink).frame(Frame{.width = checkW})};
            if (images) {
                View icon = mi->image ? ui::Image(mi->image).resizable().scaledToFit()
                                      : (mi->symbolName.empty() ? Text("") : Symbol(mi->symbolName, 13));
                cells.push_back(icon.foregroundColor(ink).frame(Frame{.width = imageW, .height = imageW}));
            }
            cells.push_back(Text(mi->title).foregroundColor(ink).lineLimit(1).frame(
                Frame{.width = titleW, .alignment = Alignment::leading()}));
            if (trailW > 0) {
                cells.push_back(Spacer(keyGap - 2 * gap));  // with the stack spacing on both sides: keyGap
                cells.push_back(Text(mi->submenu ? arrow : mi->keyEquivalentLabel())
                                    .foregroundColor(highlighted ? Color::white(0.9) : Color::white(0.45))
                                    .lineLimit(1)
                                    .frame(Frame{.width = trailW, .alignment = Alignment::trailing()}));
            }
            View row = HStack(gap, cells)
                           .padding(Padding{.horizontal = padX, .vertical = padY})
                           .background(highlighted ? Color(0.21, 0.46, 0.89) : Color::clear(), RoundedRectangle(4))
                           .contentShape(Rectangle())
                           .accessibilityIdentifier("menu." + mi->title);
            // A disabled row has neither hover nor tap. A press on it still lands in the menu's
            // window, so the menu stays open.
            if (!mi->isEnabled) return row;
            std::vector<std::string> itemPath = path;
            itemPath.push_back(mi->title);
            std::shared_ptr<Menu> sub = mi->submenu;
            std::weak_ptr<MenuRows> weakRows = rowsState;
            auto hover = [weakRows, index, setHovered = hovered.setter()](bool inside) {
                setHovered(inside);
                auto r = weakRows.lock();
                if (!r) return;
                if (inside)
                    r->select(index);
                else if (r->selected == index)
                    r->select(-1);
            };
            return row.onHover(hover).onTapGesture([this, alive, itemPath, sub, anchor] {
                if (alive.expired()) return;
                // After the gesture finishes: both paths tear down the window that runs it.
                RunLoop::main().post([this, alive, itemPath, sub, anchor] {
                    // Checked again because the server or the menu may have gone between the tap
                    // and this posted step.
                    if (alive.expired() || !openMenu_) return;
                    if (sub) {
                        // As with the keys, just the window is replaced. openMenu_ stays the top
                        // menu, which chooseMenuItem searches from.
                        if (menuWindow_) menuWindow_->close();
                        showMenuWindow(sub, itemPath, anchor);
                    } else {
                        chooseMenuItem(itemPath);
                    }
                });
            });
        });
    };
    auto rowsView = [=]() -> View {
        std::vector<View> rows;
        for (std::size_t i = 0; i < menu->items.size(); ++i) {
            const auto& mi = menu->items[i];
            if (mi->isSeparator())
                rows.push_back(ColorView(Color::white(0.5, 0.4)).frame(Frame{.height = 1}).padding(Padding{.vertical = 4}));
            else
                rows.push_back(menuRow(mi, int(i)));
        }
        return VStack(HorizontalAlignment::leading, 0, rows).font(font).padding(Padding{.vertical = 4});
    };
    // A border and a shadow around the rows, so the menu stands out on a white window too.
    const PopupLook look = PopupLook::menu();
    const EdgeInsets around = popupMargins(look);
    auto host = std::make_shared<ViewHost>(ViewHost::Body([rowsView, look] { return popupChrome(rowsView(), look); }),
                                           Size{10, 10});
    // The host starts with a placeholder size and is measured without limits; the result includes
    // the shadow's margins, which are taken off again below to get the body.
    Size fit = host->sizeThatFits(ProposedSize::unspecified());
    // Whole points: the window's pixels never round below what the rows need.
    const double width = std::ceil(std::max({fit.width - around.horizontal(), fixedW + titleW, minWidth}));
    const double height = std::ceil(fit.height - around.vertical());
    // `frame` is the menu's body; the window takes the shadow's margin around it.
    Rect frame{std::round(anchor.x), std::round(anchor.y - height), width, height};
    if (area) {
        // Kept on the screen: shifted left from the right edge, up from the bottom, as needed.
        double x = std::max(std::min(frame.minX(), area->maxX() - margin - frame.width()), area->minX() + margin);
        double y = std::max(frame.minY(), area->minY());
        frame = Rect{std::floor(x), y, frame.width(), frame.height()};
    }
    frame = Rect{frame.minX() - around.leading, frame.minY() - around.bottom, frame.width() + around.horizontal(),
                 frame.height() + around.vertical()};
    menuAnchor_ = anchor;
    // openMenuChanged reads this and menuAnchor_ to redraw in place, which it does for the top
    // menu alone.
    menuShowsTop_ = path.empty();
    // Replaces the state the keys act on, so menuKey works on the rows about to be shown and not
    // on the old ones.
    menuRows_ = rowsState;
    if (inPlace && menuWindow_) {
        // The same window takes the new rows: a click on its way meets a window either way.
        menuWindow_->setFrame(frame);
        menuWindow_->setContentHost(host);
        return;
    }
    menuWindow_ = makeWindow(frame, {StyleMask::nonactivatingPanel, true, "Menu"});
    menuWindow_->setLevel(WindowLevel::popUpMenu);
    menuWindow_->setOpaque(false);  // the shadow stands on what lies below
    menuWindow_->setBackgroundColor(Color::clear());
    // Leaves the shadow's margin out of the input area, so a click there is meant for what lies
    // below and dismisses the menu.
    menuWindow_->setInputInsets(around);
    menuWindow_->setContentHost(host);
    // Without this, a click in the menu could be used up by activating the program.
    menuWindow_->setAcceptsFirstMouse(true);
    menuWindow_->orderFront();
    // Asked for once the window is on screen. From then on dispatch hands every key to menuKey
    // until closeMenu gives the keyboard back.
    backendMenuKeyboard(menuWindow_.get());
}

void WindowServer::openMenuChanged(const StatusItem& item) {
    // Redraws only if this item's own menu is open at its top level. While a submenu is showing,
    // the change is seen when the top menu is shown again.
    if (!item.menuOpen_ || !openMenu_ || openMenu_ != item.menu || !menuWindow_ || !menuShowsTop_) return;
    showMenuWindow(openMenu_, {}, menuAnchor_, true);
}

// May be called with no menu open. The keyboard is released before the window that holds it is
// closed, and the owner's flag is cleared even if no window was ever made.
void WindowServer::closeMenu() {
    if (menuWindow_) {
        backendMenuKeyboard(nullptr);
        menuWindow_->close();
        menuWindow_.reset();
    }
    menuRows_.reset();
    openMenu_.reset();
    if (auto owner = menuOwner_.lock()) owner->menuOpen_ = false;
    menuOwner_.reset();
}

// Follows the titles down from the top menu; each step but the last needs a submenu, and the first
// item with a matching title wins. If a title is missing it returns false and the menu stays open.
bool WindowServer::chooseMenuItem(const std::vector<std::string>& path) {
    if (!openMenu_ || path.empty()) return false;
    std::shared_ptr<Menu> menu = openMenu_;
    std::shared_ptr<MenuItem> found;
    for (std::size_t i = 0; i < path.size(); ++i) {
        found.reset();
        for (const auto& item : menu->items)
            if (!item->isSeparator() && item->title == path[i]) {
                found = item;
                break;
            }
        if (!found) return false;
        if (i + 1 < path.size()) {
            if (!found->submenu) return false;
            menu = found->submenu;
        }
    }
    auto keep = openMenu_;  // the action may rebuild the menu
    // Closed before the action runs, so the action may open another menu without this call closing
    // it afterwards.
    closeMenu();
    return Menu::perform(*found);
}

}  // namespace platform
