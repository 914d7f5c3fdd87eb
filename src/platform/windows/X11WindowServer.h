#pragma once
// The window server on an X11 display. Its parts live in one file per concern (see
// X11WindowServerImpl.h and docs/windows.md); the atoms it speaks are interned once, at connect,
// and X's y-down root coordinates meet our y-up global points in one place (DesktopSpace).
//
// - Screens: the XRandR monitors (the primary first), converted to global points with the origin
//   at the bottom-left of the first screen; rate from the monitor's current mode; no notch unless
//   one is configured (WindowServer::setVirtualNotch, or $VANTOR_VIRTUAL_NOTCH="WIDTHxHEIGHT" for
//   the first screen). Screen changes arrive as XRandR events.
// - Windows: override-redirect 32-bit ARGB windows, stacked by our own level order (raised or
//   lowered among the other programs' windows, and raised again when another program's window
//   restacks); titled windows are managed by the window manager (type, Motif and size hints,
//   WM focus, WM_DELETE_WINDOW). Click-through is an empty input shape (Shape extension); with no
//   compositing manager a transparent panel takes a bounding shape of what it draws. Window
//   alpha is applied to the pixels we upload. Cursors come from the Xcursor theme.
// - Clipboard: CLIPBOARD and PRIMARY served and read (XFixes counts other owners' changes), as
//   text, address lists and PNG images. Drag and drop is XDND both ways: other programs' drags
//   are taken by the views' drop targets, and a view's drag (View::onDrag) is carried to the
//   program under the pointer (or to our own window there).
// - Input: pointer events on our windows come through XInput2 when the server has 2.1 or later
//   (else the core events): scroll valuators of precise devices become precise scroll events
//   (ScrollDecoder.h), and the wheel buttons the server emulates from them are dropped; buttons
//   4-7 of other devices are plain wheel notches (no phases; see Event.h). For global monitors
//   the pointer is sampled 60 times a second while any exists (X delivers other programs' events
//   to them, not to us; no sampling, no wake-ups, while none does): moves, drags and button
//   changes outside our windows are reported from the samples, and over them too while a press
//   that began elsewhere holds the pointer (another program's drag: X sends us nothing then).
// - Keyboard: typed text goes through XIM when an input method runs. A window of ours that
//   becomes key takes the input focus (override-redirect windows
//   get none from a window manager); when none of ours is key any more, the focus goes back to
//   where it was before.
// - Hot keys: XGrabKey on the root window, with the Caps Lock and Num Lock variants; a grab that
//   another client holds is refused (BadAccess).
// - Status item: there is no system menu bar. When the desktop runs a system tray (the owner of
//   _NET_SYSTEM_TRAY_S<screen>) the icon docks there through XEmbed; otherwise a small window at
//   the top right of the first screen shows it. Either opens the menu below the icon. An item a
//   StatusNotifierItem tray shows (platform/tray) gets neither.
#include <map>
#include <memory>

#include "platform/windows/ScrollDecoder.h"
#include "platform/windows/WindowListLayer.h"
#include "platform/windows/WindowServer.h"

typedef union _XEvent XEvent;

namespace platform {

class X11WindowServer : public WindowServer {
public:
    // Null when the display cannot be opened or lacks a 32-bit visual or the Shape extension;
    // then `why`, when given, says which. `display` null means $DISPLAY.
    static std::shared_ptr<X11WindowServer> connect(const char* display = nullptr, std::string* why = nullptr);
    ~X11WindowServer() override;
    std::string name() const override { return "x11"; }

    // Reads and handles what the X server sent (the main loop does this on its own).
    void pump();
    // Waits until the X server has handled every request so far.
    void sync();
    // The X window id of one of our windows (0 when unknown), for tests and diagnostics.
    unsigned long xWindow(std::int64_t windowNumber) const;
    // What a Vulkan swapchain needs to present into one of our windows (they are all on the
    // 32-bit ARGB visual): the Xlib Display*, its xcb_connection_t*, the window id. Zeros for a
    // window we do not know or a broken connection.
    struct NativeWindow {
        void* display = nullptr;
        void* xcbConnection = nullptr;
        unsigned long window = 0;
    };
    NativeWindow nativeWindow(std::int64_t windowNumber) const;
    // A window whose pixels a swapchain presents: its own content (and alpha value) is no longer
    // uploaded, so it cannot paint over the swapchain's frames.
    void setPresentedElsewhere(std::int64_t windowNumber, bool elsewhere);
    void refreshScreens();
    // False once the connection broke (the X server went away): the server then stops reading,
    // keeps its windows as objects, draws nothing, and runs onConnectionLost once.
    bool isConnected() const override;
    // Whether the item's icon was handed to a system tray.
    bool isInTray(const StatusItem& item) const;
    Point pointFromDesktop(int x, int y) const override;
    std::vector<WindowListInfo> onScreenWindowList() const override;
    // CLIPBOARD (general) and PRIMARY (selection) of the display; the drag pasteboard is ours.
    std::shared_ptr<Pasteboard> pasteboard(PasteboardName name) override;
    // hasCompositor() follows the owner of _NET_WM_CM_S<screen>: transparent panels are shaped
    // to their drawn outline while none runs.

    // For the pasteboards: `target` an X atom name ("UTF8_STRING", "text/uri-list").
    std::string readSelection(bool clipboard, const char* target);
    void writeSelection(bool clipboard, const std::string& text, const std::vector<std::string>& paths);
    std::int64_t selectionChangeCount(bool clipboard) const;
    // Whether the drag under way (another program's, anywhere on the screen) offers files: its
    // source's XdndTypeList names text/uri-list, or it offered them to one of our windows.
    bool dragSourceOffersFiles();
    // A selection's PNG image (absent: none, not whole, or over the limits).
    ImageRef readSelectionImage(bool clipboard);
    void writeSelectionImage(bool clipboard, ImageRef image);
    // An item of typed bytes (Pasteboard::writeData); whether we now own the selection.
    bool writeSelectionData(bool clipboard, const std::vector<PasteboardData>& item);
    // The selection's targets by name, and its bytes under one of them (whole, unrepaired).
    std::vector<std::string> selectionTypes(bool clipboard);
    std::string readSelectionData(bool clipboard, const std::string& type);

    // One pointer event as X reported it (core or XInput2), or a recorded one a test plays.
    struct DeviceEvent {
        enum Kind { motion, buttonPress, buttonRelease } kind = motion;
        int sourceDevice = 0;         // the physical device (XInput2), 0 for core events
        unsigned long window = 0;     // the X window it was reported on
        double rootX = 0, rootY = 0;  // root window coordinates
        unsigned button = 0;
        bool emulated = false;        // a wheel button the server made up from scroll valuators
        unsigned state = 0;           // core modifier and button bits before the event
        unsigned long time = 0;       // server milliseconds
        std::map<int, double> valuators;  // XInput2 motion: valuator number -> absolute value
    };
    void handleDeviceEvent(const DeviceEvent& e);
    // The scroll valuators of a device: asked of the X server on first use; a test names a
    // recorded device's.
    void setScrollValuators(int sourceDevice, std::vector<ScrollValuator> valuators);
    // Whether pointer events come through XInput2.
    bool usesXInput2() const;
    // The X server's screen saver is on (MIT-SCREEN-SAVER's notify; false without the extension).
    bool screenSaverOn() const;
    // The global monitors' reads of the pointer so far, and whether one is due (tests: nothing
    // is read while the pointer rests).
    std::uint64_t pointerReads() const;
    bool pointerReadScheduled() const;
    // How windows' changed rectangles reached the server so far: through memory shared with it
    // (MIT-SHM), or in the requests; and how often a frame waited for the server to read the
    // last one's shared pixels.
    struct PixelPuts {
        std::uint64_t shared = 0, sent = 0, waits = 0;
    };
    PixelPuts pixelPuts() const;
    // A drag of ours under way (XDND source), and the program window it is over (0: none).
    bool isDragging() const;

private:
    struct Impl;
    explicit X11WindowServer(std::unique_ptr<Impl> impl);

    void backendCreate(Window&) override;
    void backendDestroy(Window&) override;
    void backendRestack() override;
    // The same; after another program restacked, windows that do not raise again then are left.
    void restackOurs(bool othersRestacked);
    void backendStaysBelowChanged() override;
    void backendFrame(Window&) override;
    void backendInputShape(Window&) override;
    void backendOutline(Window&) override;
    void backendAlpha(Window&) override;
    void backendPresent(Window&) override;
    bool backendGrabHotKey(std::uint16_t keyCode, std::uint32_t modifiers) override;
    void backendUngrabHotKey(std::uint16_t keyCode, std::uint32_t modifiers) override;
    bool backendHasKey(std::uint16_t keyCode) const override;
    void backendStatusItemsChanged() override;
    void backendGlobalMonitorsChanged() override;
    void backendKeyWindowChanged(Window* key) override;
    void backendMenuKeyboard(Window* menu) override;
    Point menuAnchor(const StatusItem& item) const override;
    void backendCursor(Window& w) override;
    void backendMiniaturize(Window& w) override;
    void backendTitle(Window& w) override;
    void backendBeginDrag(const ui::DragItem& item, Point at) override;
    std::string portalParent(const Window& window) const override;
    void backendFullScreen(Window& w, bool fullScreen) override;
    void backendKeepsOnTop(Window& w) override;
    void backendMinSize(Window& w) override;
    void backendWindowDrag(Window& w) override;
    void backendCursorHidden(Window& w) override;
    // An EWMH window manager runs (its check window names itself).
    bool windowManagerRuns() const;
    // Whether a managed window's _NET_WM_STATE holds the atom `state`.
    bool hasNetState(unsigned long xid, unsigned long state) const;
    // Adds or removes a _NET_WM_STATE atom: asked of the manager once mapped, written before.
    void setNetState(std::int64_t number, unsigned long state, bool on);
    void makeDesktopLayer(Window& w);
    WindowListAtoms windowListAtoms() const;
    bool fillsAMonitor(const Window& w) const;
    void checkFullScreen(Window& w);
    void deviceEventFromXI2(int evtype, void* data);
    void scrollMotion(const DeviceEvent& e, std::int64_t number);
    void dragSourceMoved(double rootX, double rootY);
    void dragSourceReleased();
    void dragSourcePosition();
    void dragSourceEnd(bool drop);
    bool handleDragSourceReply(XEvent& ev);
    std::string typedText(XEvent& key, std::int64_t number);
    void setManagedHints(Window& w, unsigned long xid);
    unsigned long activationTime();
    void activateManaged(std::int64_t number);
    void retryActivation(std::int64_t number);
    bool handleWindowManagement(XEvent& ev, std::int64_t number);
    // `changed`: the only pixels that changed since the last call (null: any may have).
    void updateBoundingShape(Window& w, double alpha, const Rect* changed);
    void present(Window& w, bool whole);
    void putPixels(Window& w, const Window::PixelRows& rows, const Image* img, const Rect& area, bool whole, bool last,
                   bool share);
    void selectionOwnerChanged(XEvent& ev);
    void serveSelection(XEvent& ev);
    // `target` an atom. `whole`: a value larger than the limit is refused rather than cut.
    std::string convertSelection(unsigned long selection, unsigned long target, unsigned long time, bool whole = false);
    unsigned long requestSelection(unsigned long selection, unsigned long target, unsigned long time);
    bool handleDnd(XEvent& ev, std::int64_t number);
    // Reads the pointer for the global monitors; `held` / `released`: a button a raw event just
    // pressed or let go of, whatever the server says by now.
    void samplePointer(std::uint32_t held = 0, std::uint32_t released = 0);
    void rawPointerEvent(int evtype, void* data);
    void scheduleSample(double delay);
    void stopReading();
    unsigned long trayOwner() const;

    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
