#pragma once
// The window server: screens, windows and panels, input, monitors, global hot keys and the
// status item, behind one interface with two back ends:
//
//  - HeadlessWindowServer (tests): the test makes the screens, moves the pointer, clicks,
//    scrolls and types, and captures a window or a whole screen as an image (windows composed
//    by level). See HeadlessWindowServer.h.
//  - X11WindowServer (a real display): override-redirect ARGB windows stacked by our own level
//    order, an empty input shape for click-through, XRandR monitors as screens, XGrabKey hot keys.
//
// The common rules live here: stacking by level, which window an event goes to, local and global
// monitors, first mouse, the key window, occlusion, hot-key dispatch and the menus.
//
// Event routing: a mouse event at a point goes to the front-most visible window of ours that
// contains the point and does not ignore mouse events (a drag and its mouse-up go to the window
// that got the mouse-down). Events aimed at one of our windows pass the local monitors first (each
// may change or swallow the event), then reach the window. Events aimed elsewhere (another
// program, the desktop) reach the global monitors only. Key events go to the key window when
// there is one, else they belong to another program.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/windows/Event.h"
#include "platform/windows/HotKey.h"
#include "platform/windows/Menu.h"
#include "platform/windows/Pasteboard.h"
#include "platform/windows/Screen.h"
#include "platform/windows/Window.h"

namespace platform {

// One window of the on-screen window list (every program's, front to back), as the frame clock's
// coverage check reads it. `bounds` use the list's coordinates: origin at the top-left corner of
// the first screen, y down. `layer` is 0 for ordinary windows of other programs.
struct WindowListInfo {
    Rect bounds{};
    std::int64_t layer = 0;
    double alpha = 1;
    std::int32_t ownerPID = 0;
    std::int64_t windowNumber = 0;  // ours: the window number; others: the server's id
};

template <class T, class E>
struct Expected {
    std::optional<T> value;
    E error{};
    explicit operator bool() const { return value.has_value(); }
};

class WindowServer {
public:
    virtual ~WindowServer();
    WindowServer(const WindowServer&) = delete;
    WindowServer& operator=(const WindowServer&) = delete;

    // The server the application uses. Made on first use when none was installed: an X11 server
    // when $DISPLAY names a display that answers (and $VANTOR_WINDOW_SERVER is not "headless"),
    // else a headless one (what tests and tools get; an application calls startShared first).
    static WindowServer& shared();
    // For an application, before anything shows: makes the shared server. The headless one only
    // when $VANTOR_WINDOW_SERVER says "headless"; else X11 on $DISPLAY, and when that display
    // cannot be used, no server but `why` (which display, and the reason) for the caller to report:
    // an application that nobody can see should end rather than run.
    static std::shared_ptr<WindowServer> startShared(std::string& why);
    // Replaces the shared server (tests install a headless one); null goes back to the default.
    static void install(std::shared_ptr<WindowServer> server);
    static std::shared_ptr<WindowServer> sharedPointer();

    virtual std::string name() const = 0;
    // Whether the display still answers; false for good once the connection to it broke.
    virtual bool isConnected() const { return true; }
    // Runs once, on the main loop, when the connection to the display breaks: whoever owns the
    // process decides whether it ends.
    std::function<void()> onConnectionLost;

    // Screens, index 0 holding the menu bar.
    const std::vector<Screen>& screens() const { return screens_; }
    // The screen with the key window, else the first; absent when there are none.
    std::optional<Screen> mainScreen() const;
    std::optional<Screen> screen(std::uint32_t displayNumber) const;
    // A drawn notch for the screen with this display number (absent: none). Kept across screen
    // changes; posts the screen-parameters notification when a screen changes.
    void setVirtualNotch(std::uint32_t displayNumber, std::optional<VirtualNotch> notch);
    // Whether a compositing manager blends transparent windows over the desktop (a headless
    // server has one unless told otherwise). A change posts compositorDidChangeNotification.
    bool hasCompositor() const { return compositor_; }
    // For back ends and tests: takes the compositor's presence; posts when it changed.
    void setHasCompositor(bool on);

    // Windows.
    std::shared_ptr<Window> makeWindow(const Rect& frame, WindowOptions options = {});
    std::shared_ptr<Window> window(std::int64_t number) const;
    // Visible windows, front to back.
    std::vector<std::shared_ptr<Window>> orderedWindows() const;
    // While set (the session is locked), our windows give the top of the stack to other programs'
    // windows, a screen locker's among them: nothing of ours is raised over them and what we show
    // goes below. Cleared, high windows return to the top. The X server's screen saver has the
    // same effect on its own while it is on.
    void setStaysBelowOthers(bool below);
    bool staysBelowOthers() const { return staysBelow_; }
    // The front-most visible window at a global point that takes mouse events there.
    std::shared_ptr<Window> windowAt(Point p) const;
    std::shared_ptr<Window> keyWindow() const { return key_.lock(); }
    bool isApplicationActive() const { return active_; }
    void activate();
    void deactivate();

    // Input state.
    Point mouseLocation() const { return mouse_; }
    std::uint32_t pressedMouseButtons() const { return buttons_; }
    // The event being delivered now (inside monitors and window handlers).
    const Event* currentEvent() const { return current_; }

    using GlobalMonitor = std::function<void(const Event&)>;
    using LocalMonitor = std::function<std::optional<Event>(const Event&)>;
    [[nodiscard]] ObserverToken addGlobalMonitor(EventMask mask, GlobalMonitor handler);
    [[nodiscard]] ObserverToken addLocalMonitor(EventMask mask, LocalMonitor handler);

    // Global hot keys. Registration fails when the combination is held already (by another
    // program, or by another registration of this one). Each press runs the handlers in the order
    // they were added until one returns true (handled); a handler passes on what is not its own.
    Expected<HotKeyRef, HotKeyError> registerHotKey(HotKeyID id, std::uint16_t keyCode, std::uint32_t modifiers);
    void unregisterHotKey(HotKeyRef ref);
    [[nodiscard]] ObserverToken addHotKeyHandler(std::function<bool(const HotKeyID&)> handler);
    std::size_t hotKeyCount() const { return hotKeys_.size(); }
    std::size_t hotKeyHandlerCount() const { return hotKeyHandlers_.size(); }

    // The status item (one per call; removed with removeStatusItem).
    std::shared_ptr<StatusItem> makeStatusItem(double length = -2);
    void removeStatusItem(const std::shared_ptr<StatusItem>& item);
    const std::vector<std::shared_ptr<StatusItem>>& statusItems() const { return statusItems_; }
    // Where a status item's menu opens, and the menu open now (null when none).
    std::shared_ptr<Menu> openMenu() const { return openMenu_; }
    std::shared_ptr<Window> openMenuWindow() const { return menuWindow_; }
    // Chooses an item of the open menu by its title path ("Repeat", "All"); closes the menu.
    // Returns whether an enabled item was found and its action ran.
    bool chooseMenuItem(const std::vector<std::string>& titlePath);
    // The row of the shown menu (or submenu) lit now, by the keys or the pointer: its title, ""
    // when none. While a menu is open it takes every key: Up and Down move (skipping separators
    // and disabled rows), Return or Space chooses, Right opens a submenu and Left goes back,
    // Escape closes, and a typed letter lights the next row starting with it.
    std::string litMenuRow() const;
    void closeMenu();
    // A point given in the desktop's own coordinates (pixels from the top-left of the whole
    // screen, as X and the tray protocols give them) as a global point.
    virtual Point pointFromDesktop(int x, int y) const;

    // The on-screen window list, front to back. This base answers with our own visible windows;
    // servers that can see other programs' windows add them.
    virtual std::vector<WindowListInfo> onScreenWindowList() const;

    // The pasteboards. This base keeps them in memory (the headless server's); X11 reads and
    // writes the CLIPBOARD and PRIMARY selections.
    virtual std::shared_ptr<Pasteboard> pasteboard(PasteboardName name);

    // --- Pop-up menus, popovers, tooltips, drags (WindowServerInput.cpp) -------------------
    // A menu with its top-left corner at a global point, in the status menu's window (the same
    // `openMenu`, `chooseMenuItem` and dismissal by a press elsewhere).
    void popUpMenu(std::shared_ptr<Menu> menu, Point at);
    // The same under a view: `viewFrame` in the window's content coordinates.
    void popUpMenu(std::shared_ptr<Menu> menu, const Window& window, const Rect& viewFrame);
    // A popover: a child panel under `anchor` (global rect), above its parent; a press outside
    // it or Escape in the parent closes it and runs `onDismiss`.
    std::shared_ptr<Window> presentPopover(Window& parent, std::uint64_t key, const ui::View& content, const Rect& anchor,
                                           std::function<void()> onDismiss);
    void dismissPopover(std::uint64_t key, bool runDismiss = false);
    // Closes every popover of `parent` (all when null) and runs their dismiss actions; returns
    // whether one was open.
    bool dismissPopovers(const Window* parent = nullptr);
    std::vector<std::shared_ptr<Window>> popoverWindows() const;
    // The tooltip shown now: its text ("" when none) and window.
    const std::string& tooltipText() const { return tooltipText_; }
    std::shared_ptr<Window> tooltipWindow() const { return tooltipWindow_; }
    // Drawn light, or dark for a dark view (the island); wrapped at kTooltipMaxWidth points.
    void showTooltip(const std::string& text, Point at, ui::ColorScheme scheme = ui::ColorScheme::light);
    static constexpr double kTooltipMaxWidth = 300;
    static constexpr int kTooltipMaxLines = 12;
    void hideTooltip();
    // A drag out of one of our windows: the drag pasteboard takes the item (its change count
    // grows). The back end carries it to other programs where it can.
    // How the desktop portal names a window as a dialog's parent ("x11:<hex id>"); "" where
    // this server has no such name.
    virtual std::string portalParent(const Window& /*window*/) const { return ""; }
    void beginDrag(const ui::DragItem& item, Point at);

    // --- Dialogs (WindowServerDialogs.cpp) ------------------------------------------------
    // An alert, confirmation dialog or sheet of `parent` in a managed window of its own,
    // transient for it and centred on it. While it shows, the parent takes no pointer or keys (a
    // press on it brings the dialog forward; its keys go to the dialog). It closes with its
    // parent (closed, ordered out, iconified), and when its own window is closed: `onDismiss`
    // runs then. Presenting an open key again shows the new request in place.
    std::shared_ptr<Window> presentDialog(Window& parent, std::uint64_t key, std::shared_ptr<const ui::DialogRequest> request,
                                          std::function<void()> onDismiss);
    void dismissDialog(std::uint64_t key, bool runDismiss = false);
    // Closes every dialog of `parent` and runs their dismiss actions; returns whether one was open.
    bool dismissDialogs(const Window& parent);
    std::vector<std::shared_ptr<Window>> dialogWindows() const;
    // The dialog `parent` shows now (null: none).
    std::shared_ptr<Window> dialogOf(const Window& parent) const;

    // Runs pending content redraws now (the main loop also does it on its own).
    void displayAll();

protected:
    WindowServer();

    // Back-end hooks.
    virtual void backendCreate(Window&) {}
    virtual void backendDestroy(Window&) {}
    virtual void backendRestack() {}
    virtual void backendStaysBelowChanged() { backendRestack(); }
    virtual void backendFrame(Window&) {}
    virtual void backendInputShape(Window&) {}
    virtual void backendOutline(Window&) {}
    virtual void backendAlpha(Window&) {}
    virtual void backendPresent(Window&) {}
    virtual bool backendGrabHotKey(std::uint16_t /*keyCode*/, std::uint32_t /*modifiers*/) { return true; }
    virtual void backendUngrabHotKey(std::uint16_t /*keyCode*/, std::uint32_t /*modifiers*/) {}
    virtual bool backendHasKey(std::uint16_t /*keyCode*/) const { return true; }
    virtual void backendStatusItemsChanged() {}
    // The content asked for another cursor.
    virtual void backendCursor(Window& /*window*/) {}
    // Iconify: the headless server hides the window; X11 asks the window manager.
    virtual void backendMiniaturize(Window& window);
    virtual void backendTitle(Window& /*window*/) {}
    // Full screen asked of the window manager; the answer comes through fullScreenChangedOnServer.
    // Here (no window manager to ask) it comes at once: the window takes its screen's frame, and
    // the frame it had before on the way back.
    virtual void backendFullScreen(Window& window, bool fullScreen);
    virtual void backendKeepsOnTop(Window& /*window*/) {}
    virtual void backendMinSize(Window& /*window*/) {}
    virtual void backendWindowDrag(Window& /*window*/) {}
    virtual void backendCursorHidden(Window& /*window*/) {}
    // A drag of ours began (the drag pasteboard holds it).
    virtual void backendBeginDrag(const ui::DragItem& /*item*/, Point /*at*/) {}
    // The key window changed (null: none of ours is key any more).
    virtual void backendKeyWindowChanged(Window* /*key*/) {}
    // The first global monitor was added, or the last one removed.
    virtual void backendGlobalMonitorsChanged() {}
    // Where a status item's menu window opens (global point of its top-left corner).
    virtual Point menuAnchor(const StatusItem& item) const;
    // A menu window opened (it takes the keyboard, as desktop menus do), or closed (null).
    virtual void backendMenuKeyboard(Window* /*menu*/) {}

    // For back ends.
    void setScreens(std::vector<Screen> screens);
    void setPointerState(Point location, std::uint32_t buttons) { mouse_ = location; buttons_ = buttons; }
    // Routes an event. `target`: the window the back end saw it on (0 for none); absent lets the
    // server choose by hit-testing `screenLocation`.
    void dispatch(Event event, std::optional<std::int64_t> target = std::nullopt);
    // A global hot key was pressed.
    void hotKeyPressed(std::uint16_t keyCode, std::uint32_t modifiers);
    double eventTime() const;
    bool hasGlobalMonitors() const { return !globals_->empty(); }
    bool ownsWindow(std::int64_t number) const { return windows_.count(number) != 0; }
    // Expires when the server goes away (for callbacks that outlive a call).
    std::weak_ptr<bool> aliveToken() const { return alive_; }
    // The window manager moved or resized a window (global frame): taken without asking the
    // back end to move it again.
    void frameChangedOnServer(Window& w, const Rect& frame);
    // The window manager gave the focus to one of our windows, or took it away.
    void focusChangedOnServer(Window* w);
    // The window manager iconified a window of ours, or showed it again.
    void miniaturizedOnServer(Window& w, bool miniaturized);
    // The window manager put a window of ours into full screen or took it out.
    void fullScreenChangedOnServer(Window& w, bool fullScreen);

private:
    friend class Window;
    friend class WindowHostBridge;
    friend class StatusItem;
    void windowChangedStacking();
    void setKeyWindow(Window* w);
    void windowClosed(Window& w);
    // The window left the screen (closed, ordered out, iconified): its popovers and tooltip go too.
    void closeAttached(const Window& w);
    void recomputeOcclusion();
    void scheduleDisplay(Window& w);
    void presentMenu(StatusItem& item, std::optional<Point> at = std::nullopt);
    // `inPlace`: the open menu's window takes the rows (and the frame they need) instead of a new one.
    void showMenuWindow(const std::shared_ptr<Menu>& menu, std::vector<std::string> path, Point anchor,
                        bool inPlace = false);
    // The owner changed the open menu's rows (a value read as it opened came in): its window
    // shows them in its place, unless a submenu stands in for the menu now.
    void openMenuChanged(const StatusItem& item);
    // A key while a menu is open: the menu takes it.
    void menuKey(const Event& e);
    void deliverToWindow(Window& w, Event& e);

    bool staysBelow_ = false;
    bool compositor_ = true;
    std::vector<Screen> rawScreens_, screens_;
    std::map<std::uint32_t, VirtualNotch> notches_;
    std::map<std::int64_t, std::weak_ptr<Window>> windows_;
    std::int64_t nextNumber_ = 1;
    std::uint64_t orderCounter_ = 1;
    std::weak_ptr<Window> key_;
    std::weak_ptr<Window> mouseDownWindow_;
    std::weak_ptr<Window> hoverWindow_;
    bool active_ = false;
    Point mouse_{};
    std::uint32_t buttons_ = 0;
    const Event* current_ = nullptr;

    struct GlobalEntry { std::uint64_t id; EventMask mask; GlobalMonitor fn; };
    struct LocalEntry { std::uint64_t id; EventMask mask; LocalMonitor fn; };
    // Replaced whole on every change, so an event holds its list by one reference count
    // (a monitor may add or remove monitors while it runs) instead of copying it.
    std::shared_ptr<const std::vector<GlobalEntry>> globals_ = std::make_shared<std::vector<GlobalEntry>>();
    std::shared_ptr<const std::vector<LocalEntry>> locals_ = std::make_shared<std::vector<LocalEntry>>();
    std::uint64_t nextMonitor_ = 1;

    struct HotKeyEntry { HotKeyID id; std::uint16_t keyCode; std::uint32_t modifiers; };
    std::map<std::uint64_t, HotKeyEntry> hotKeys_;
    std::uint64_t nextHotKey_ = 1;
    std::vector<std::pair<std::uint64_t, std::function<bool(const HotKeyID&)>>> hotKeyHandlers_;

    std::vector<std::shared_ptr<StatusItem>> statusItems_;
    std::shared_ptr<Menu> openMenu_;
    std::shared_ptr<Window> menuWindow_;
    std::weak_ptr<StatusItem> menuOwner_;
    Point menuAnchor_{};       // where the open menu's window stands
    bool menuShowsTop_ = false;  // and it shows the menu itself, not one of its submenus
    struct MenuRows;
    std::shared_ptr<MenuRows> menuRows_;  // the shown rows, and which is lit
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Input II state (WindowServerInput.cpp).
    std::map<PasteboardName, std::shared_ptr<Pasteboard>> pasteboards_;
    struct PopoverEntry {
        std::weak_ptr<Window> parent;
        std::uint64_t key;
        std::shared_ptr<Window> window;
        std::function<void()> onDismiss;
    };
    std::vector<PopoverEntry> popovers_;
    struct DialogEntry {
        std::weak_ptr<Window> parent;
        std::uint64_t key;
        std::shared_ptr<Window> window;
        std::function<void()> onDismiss;
        std::shared_ptr<std::shared_ptr<const ui::DialogRequest>> shown;  // what its host draws
    };
    std::vector<DialogEntry> dialogs_;
    // A dialog's own window went (closed by someone else): forgotten, its dismissal run.
    void dialogWindowGone(const Window& w);
    std::string tooltipText_;
    std::shared_ptr<Window> tooltipWindow_;
    const Window* tooltipOwner_ = nullptr;  // compared only, never followed
};

// The status item's icon as every place that shows it draws it: its image, else its symbol
// (a circle when it names none), light on a dark rounded tile `side` points square, so it reads on
// light and dark panels alike.
ui::View statusItemIcon(const StatusItem& item, double side);

}  // namespace platform
