#pragma once
// The X11 window server's own parts, shared by the files that implement it by concern:
//   X11WindowServer.cpp     connection, screens, the event loop's reading and dispatch
//   X11Windows.cpp          our windows: create, stack, frame, shapes, pixels, cursors, the
//                           window manager's hints, states, activation and moves
//   X11Input.cpp            pointer (core and XInput2, scrolling, global monitors), keys, hot keys
//   X11Selections.cpp       CLIPBOARD and PRIMARY, served and read; the pasteboards
//   X11DragAndDrop.cpp      XDND both ways: drops from other programs, drags of ours to them
//   X11Tray.cpp             the status item: docked in a system tray, or a window of its own
// Only those files include this header; it brings in Xlib and its macros.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/ClickCounter.h"
#include "platform/windows/ScrollDecoder.h"
#include "platform/windows/UriList.h"
#include "platform/windows/X11WindowServer.h"

// X headers last: they define macros (None, Bool, Status, Always...) and global Window/Screen.
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/shape.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/scrnsaver.h>

namespace platform {

Logger& x11Log();

// The atoms this server speaks, interned in one round trip when it connects: nothing asks the X
// server for an atom while it runs.
struct X11Atoms {
    // Selections and their targets.
    Atom clipboard = 0, targets = 0, text = 0, utf8String = 0, string = 0, incr = 0, textUriList = 0, imagePng = 0,
         textPlainUtf8 = 0, vantorSelection = 0, vantorTimestamp = 0;
    // XDND.
    Atom xdndAware = 0, xdndSelection = 0, xdndTypeList = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0,
         xdndLeave = 0, xdndDrop = 0, xdndFinished = 0, xdndActionCopy = 0, xdndProxy = 0;
    // ICCCM and EWMH.
    Atom wmProtocols = 0, wmDeleteWindow = 0, wmChangeState = 0, netWmState = 0, netWmStateModal = 0,
         netWmStateBelow = 0, netWmStateAbove = 0, netWmStateSticky = 0, netWmStateSkipTaskbar = 0,
         netWmStateSkipPager = 0, netWmStateFullscreen = 0, netWmStateMaximizedVert = 0, netWmStateMaximizedHorz = 0,
         netWmWindowType = 0, netWmWindowTypeNormal = 0, netWmWindowTypeDialog = 0, netWmPid = 0, netWmName = 0,
         netWmUserTime = 0, netWmWindowOpacity = 0, netWmDesktop = 0, netWmMoveResize = 0, netActiveWindow = 0,
         netWorkarea = 0, netSupportingWmCheck = 0, motifWmHints = 0, netClientList = 0, netRestackWindow = 0,
         netWmWindowTypeDesktop = 0, netWmWindowTypeDock = 0, netWmWindowTypeUtility = 0, netWmWindowTypeToolbar = 0,
         netWmWindowTypeMenu = 0, netWmWindowTypeSplash = 0;
    // The system tray (XEmbed) and RandR output properties.
    Atom netSystemTrayOpcode = 0, xembedInfo = 0, edid = 0, connectorType = 0;
    // Of this screen: _NET_WM_CM_S<n> (a compositing manager) and _NET_SYSTEM_TRAY_S<n>.
    Atom compositorSelection = 0, systemTraySelection = 0;

    void intern(Display* dpy, int screen);
    // A target named by a caller ("UTF8_STRING"); a name outside the table is interned then.
    Atom named(Display* dpy, std::string_view name) const;

private:
    std::vector<std::pair<std::string_view, Atom>> names_;
};

// Where X and we disagree about y. X's root window counts from the top-left corner of the whole
// X screen, y down; our global points count from the bottom-left corner of the first screen (the
// primary), y up, as the system's screens do. Every conversion between the two goes through here.
struct DesktopSpace {
    double originLeft = 0;    // X x of the first screen's left edge
    double originBottom = 0;  // X y of the first screen's bottom edge

    // A root-window point to a global point.
    Point toGlobal(int x, int y) const { return {double(x) - originLeft, originBottom - double(y)}; }
    // A global point to root-window coordinates.
    Point toRoot(Point p) const { return {p.x + originLeft, originBottom - p.y}; }
    // A root-window rectangle (top-left corner and size) to a global rectangle.
    Rect toGlobal(double x, double y, double width, double height) const {
        return Rect{x - originLeft, originBottom - (y + height), width, height};
    }
    // A global rectangle to an X top-left rectangle, whole pixels, at least one pixel wide and high.
    void toX(const Rect& r, int& x, int& y, unsigned& w, unsigned& h) const {
        x = int(std::lround(r.minX() + originLeft));
        y = int(std::lround(originBottom - r.maxY()));
        w = unsigned(std::max<long>(1, std::lround(r.width())));
        h = unsigned(std::max<long>(1, std::lround(r.height())));
    }
    // A global point to a point in a window's content (top-left origin, y down), as views take it.
    static Point toWindow(const Rect& frame, Point global) { return {global.x - frame.minX(), frame.maxY() - global.y}; }
};

unsigned int xModifiers(std::uint32_t modifiers);
std::uint32_t fromXModifiers(unsigned int x);
void appendUTF8(std::string& out, std::uint32_t codePoint);
// An empty input shape: presses and motion go to whatever lies below.
void clearInputShape(Display* dpy, ::Window xid);

struct X11WindowServer::Impl {
    Display* dpy = nullptr;
    int screen = 0;
    ::Window root = 0;
    Visual* visual = nullptr;
    Colormap colormap = 0;
    int randrEvent = -1;
    bool hasRandr = false;
    int saverEvent = -1;
    bool hasSaver = false;
    bool saverOn = false;
    X11Atoms atoms;     // interned once, at connect
    DesktopSpace space;  // set with the screens
    struct Win {
        ::Window xid = 0;
        GC gc = nullptr;
        bool mapped = false;
        bool overrideRedirect = true;
        bool trayIcon = false;  // embedded in a system tray: the tray maps and places it
        bool managed = false;   // framed and focused by the window manager
        bool wantsFocus = false;  // managed: activate once the window manager has mapped it
        bool iconic = false;      // managed: iconified (asked by us, or unmapped by the window manager)
        ::Window frame = 0;       // managed: the window manager's frame around it (0: none yet)
        unsigned long userTime = 0;  // managed: the time of the activation asked for last
        std::size_t shapeHash = 0;  // bounding shape last set (0: none)
        // The shown runs of each pixel row the shape was made from, so a frame that changed a
        // few rows scans only those.
        std::vector<std::vector<std::pair<int, int>>> shapeRows;
        std::vector<std::pair<int, int>> shapeScratch;  // one row's runs while they are read
        int shapeWidth = 0;
        double shapeAlpha = -1;
        std::vector<std::uint32_t> upload;  // kept between frames: a frame allocates nothing
        // The window's pixels shared with the server (MIT-SHM), as large as its image; null while
        // they go in the requests. `sharedPending`: the serial of the last frame's last put, until
        // the server is known to have read it.
        XImage* shared = nullptr;
        XShmSegmentInfo sharedInfo{};
        unsigned long sharedPending = 0;
        XIC ic = nullptr;       // input context when an input method runs
        bool desktopLayer = false;  // made a desktop-level window when first shown
        bool maximizedOverMonitor = false;  // a desktop-level window asked maximized (backendFrame)
    };
    // Selections (CLIPBOARD, PRIMARY) we serve and read.
    struct Selection {
        Atom atom = 0;
        bool owned = false;
        std::string text;
        std::vector<std::string> paths;
        std::string png;  // an image, encoded once when written
        std::vector<std::pair<Atom, std::string>> typed;  // an item of typed bytes, served as written
        std::int64_t changes = 0;
    };
    Selection clipboard, primary;
    // MIT-SHM: large windows' frames reach the server through shared memory. Off without the
    // extension, and for good once a segment could not be made or attached.
    bool shm = false;
    int shmCompletion = -1;  // the event type of a shared put's completion
    X11WindowServer::PixelPuts puts;
    XImage* sharedPixels(Win& win, int width, int height);
    void releaseSharedPixels(Win& win);
    void awaitSharedPixelsRead(Win& win);
    Selection xdnd;  // XdndSelection: what our drag carries
    ::Window utility = 0;        // unmapped window that owns our selections and receives conversions
    bool hasXFixes = false;
    int xfixesEvent = 0;
    std::optional<std::pair<std::int64_t, bool>> dragTypesKnown;  // drag pasteboard count, offers files
    bool compositor = false;
    bool restackPosted = false;
    XIM im = nullptr;
    std::map<ui::Cursor, ::Cursor> cursors;
    // A drag from another program over one of our windows (XDND).
    struct Dnd {
        ::Window source = 0;
        std::int64_t window = 0;
        bool files = false, text = false, image = false;
        bool accepted = false;
        Point at{};
    };
    std::optional<Dnd> dnd;
    // A drag of ours out to other programs (XDND source). The press that started it holds X's
    // implicit grab, so its motions and release keep coming to our window wherever they go.
    struct DragOut {
        ui::DragItem item;
        std::vector<Atom> types;
        ::Window target = 0;      // the XdndAware window under the pointer (0: none)
        ::Window sendTo = 0;      // the target, or its XdndProxy
        int version = 5;
        std::int64_t ours = 0;    // our window under the pointer (handled here, not over XDND)
        bool waitingStatus = false, accepted = false, moved = false, released = false;
        int rootX = 0, rootY = 0;
        std::shared_ptr<Window> preview;
        std::shared_ptr<Timer> giveUp;  // the target never answered the release
    };
    std::optional<DragOut> dragOut;
    ::Window dropTarget = 0;      // the window our last drop went to, until it finishes
    unsigned long lastTime = 0;   // server time of the last pointer or key event
    bool inInput = false;         // an input event (key, button, pointer) is being handled now
    std::int64_t pressWindow = 0; // the window of the last left press
    // XInput2: the extension's opcode (0: core events only) and each device's scroll decoder.
    int xiOpcode = 0;
    struct ScrollDevice {
        bool known = false;
        ScrollDecoder decoder;
    };
    std::map<int, ScrollDevice> scrollDevices;
    std::shared_ptr<Timer> scrollEnd;
    std::int64_t scrollWindow = 0;
    Point scrollAt{};
    bool creatingTrayIcon = false;
    bool lost = false;          // the connection to the X server broke
    bool lostReported = false;  // and onConnectionLost was handed to the loop
    ::Window focusBefore = 0;  // the focus our key window took over
    int focusRevertBefore = RevertToPointerRoot;
    std::map<std::int64_t, Win> wins;
    std::set<std::int64_t> presentedElsewhere;  // windows a swapchain draws
    std::map<::Window, std::int64_t> byXid;
    std::shared_ptr<RunLoopSource> source;
    std::shared_ptr<RunLoopObserver> observer;
    std::shared_ptr<Timer> sampler;
    // Raw pointer events on the root (XInput2.1 or later) tell that the pointer moved or a button
    // changed anywhere on the screen, grabs or not; the position is then read once per batch.
    bool rawSelected = false;
    std::uint64_t pointerReads = 0;
    std::uint32_t lastButtons = 0;
    Point lastPointer{};
    ClickCounter clicks;  // X tells single presses: the series is counted here
    bool sampledOutside = false;
    // The buttons held now went down outside our windows: another program holds the pointer (a
    // drag source, say), so X sends us nothing even over our windows.
    bool pressedElsewhere = false;
    std::vector<std::pair<std::weak_ptr<StatusItem>, std::shared_ptr<Window>>> statusWindows;
};

}  // namespace platform
