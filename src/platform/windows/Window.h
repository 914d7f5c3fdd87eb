#pragma once
// Windows and panels on the window server (WindowServer.h).
//
// A window is made by the server (`WindowServer::makeWindow`), lives as a shared_ptr on the main
// thread, and shows its content: a view-layer host (`setContentHost`) or a drawing callback
// (`setContentRenderer`). Content is drawn again on the main loop after it reports a change
// (one redraw however many changes) and on `setNeedsDisplay()`.
//
// Stacking: visible windows are ordered by level, then by the order they were last brought to
// the front within their level. Levels are plain numbers (WindowLevel below).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/windows/Event.h"
#include "platform/windows/Screen.h"
#include "platform/ui/Input.h"

namespace platform::ui {
class ViewHost;
}

namespace platform {

class WindowServer;
class Timer;

// Posted on NotificationCenter::defaultCenter() with the window as the object whenever a window's
// `occlusionVisible` changes.
inline constexpr const char* windowDidChangeOcclusionStateNotification = "WindowDidChangeOcclusionState";

namespace WindowLevel {
constexpr int desktop = -2147483628;
constexpr int desktopIcon = -2147483608;
// Just above the desktop picture, below every ordinary window, on every workspace: on X11 a
// managed window the window manager keeps below (_NET_WM_STATE_BELOW), sticky, out of the taskbar
// and pager, undecorated and taking no input; without a window manager an override-redirect
// window lowered under the others. Read when the window is first shown.
constexpr int aboveDesktop = desktop + 1;
// The levels from aboveDesktop to desktopIcon + 1 are all of that desktop kind and keep their order
// among themselves; above aboveDesktop a window takes the input its shape asks for (an object
// standing on the desktop takes clicks on itself and passes the rest through).
constexpr bool isDesktopKind(int level) { return level >= aboveDesktop && level <= desktopIcon + 1; }
constexpr int normal = 0;
constexpr int floating = 3;
constexpr int modalPanel = 8;
constexpr int mainMenu = 24;
constexpr int statusBar = 25;
constexpr int popUpMenu = 101;
constexpr int screenSaver = 1000;
}  // namespace WindowLevel

namespace CollectionBehavior {
constexpr std::uint32_t canJoinAllSpaces = 1u << 0;
constexpr std::uint32_t moveToActiveSpace = 1u << 1;
constexpr std::uint32_t managed = 1u << 2;
constexpr std::uint32_t transient = 1u << 3;
constexpr std::uint32_t stationary = 1u << 4;
constexpr std::uint32_t participatesInCycle = 1u << 5;
constexpr std::uint32_t ignoresCycle = 1u << 6;
constexpr std::uint32_t fullScreenPrimary = 1u << 7;
constexpr std::uint32_t fullScreenAuxiliary = 1u << 8;
}  // namespace CollectionBehavior

namespace StyleMask {
constexpr std::uint32_t borderless = 0;
constexpr std::uint32_t titled = 1u << 0;
constexpr std::uint32_t closable = 1u << 1;
constexpr std::uint32_t miniaturizable = 1u << 2;
constexpr std::uint32_t resizable = 1u << 3;
constexpr std::uint32_t nonactivatingPanel = 1u << 7;
// With `titled`: the window manager manages it (taskbar, Alt-Tab, focus) but draws no decorations;
// the content draws its own title area.
constexpr std::uint32_t fullSizeContentView = 1u << 15;
}  // namespace StyleMask

// The steps of a change to or from full screen, which the window manager carries out.
enum class FullScreenTransition { willEnter, didEnter, didFailToEnter, willExit, didExit, didFailToExit };

struct WindowOptions {
    std::uint32_t styleMask = StyleMask::borderless;
    bool isPanel = false;
    std::string title;
    // A dialog of this window (its number; 0: none): the window manager keeps it above that one
    // and treats it as a modal dialog (X11: WM_TRANSIENT_FOR, _NET_WM_WINDOW_TYPE_DIALOG).
    std::int64_t transientFor = 0;
};

class Window : public std::enable_shared_from_this<Window> {
public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    std::int64_t windowNumber() const { return number_; }
    bool isPanel() const { return options_.isPanel; }
    std::uint32_t styleMask() const { return options_.styleMask; }
    bool isNonactivating() const { return (options_.styleMask & StyleMask::nonactivatingPanel) != 0; }
    const std::string& title() const { return options_.title; }
    std::int64_t transientFor() const { return options_.transientFor; }
    void setTitle(std::string title);

    // Global points (origin bottom-left). `animate` moves there over `animationDuration` on the
    // main loop (ease in-out); a new setFrame cancels a running animation.
    Rect frame() const { return frame_; }
    void setFrame(const Rect& frame, bool display = true, bool animate = false);
    static constexpr double animationDuration = 0.2;
    // The smallest size the window takes (zero: none). setFrame grows a smaller frame to it,
    // keeping the top-left corner; a managed window's manager is told too, so the user's resize
    // stops there (X11: WM_NORMAL_HINTS PMinSize). Setting it grows a window already smaller.
    Size minSize() const { return minSize_; }
    void setMinSize(Size size);

    int level() const { return level_; }
    void setLevel(int level);
    std::uint32_t collectionBehavior() const { return collection_; }
    void setCollectionBehavior(std::uint32_t behavior) { collection_ = behavior; }
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double alpha);
    bool ignoresMouseEvents() const { return ignoresMouse_; }
    // Click-through: events at this window go to what lies below. Cheap when unchanged.
    void setIgnoresMouseEvents(bool ignores);
    // Only the frame less these insets takes the pointer: a popup's body does, the clear margin
    // its shadow is drawn in passes presses on to what lies below.
    void setInputInsets(const EdgeInsets& insets);
    const EdgeInsets& inputInsets() const { return inputInsets_; }
    Rect inputFrame() const { return frame_.inset(EdgeInsets{inputInsets_.bottom, inputInsets_.leading, inputInsets_.top, inputInsets_.trailing}); }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    // What a window drawn straight from the GPU covers, as rectangles in its own points (origin
    // bottom-left, y up; their union). The server cannot read a swapchain's pixels, so without a
    // compositing manager the window is shaped to this (X11: the bounding shape; its clear parts
    // would show black); under one it keeps its full rectangle. None: no outline.
    void setOutline(std::optional<std::vector<Rect>> outline);
    const std::optional<std::vector<Rect>>& outline() const { return outline_; }
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(Color color);
    bool hasShadow() const { return shadow_; }
    void setHasShadow(bool shadow) { shadow_ = shadow; }
    bool isMovable() const { return movable_; }
    void setMovable(bool movable) { movable_ = movable; }
    bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
    void setHidesOnDeactivate(bool hides) { hidesOnDeactivate_ = hides; }
    // Whether the server raises this window again when another program restacks its windows
    // (default true: a high panel goes back on top). A window that should be raised only when it
    // is ordered front says false.
    bool raisesOnRestack() const { return raisesOnRestack_; }
    void setRaisesOnRestack(bool raises) { raisesOnRestack_ = raises; }

    // Whether the window may become key / main. Defaults: titled windows may, borderless ones
    // may not; a handler overrides the default (read each time it is asked).
    bool canBecomeKey() const;
    bool canBecomeMain() const;
    void setCanBecomeKeyHandler(std::function<bool()> handler) { canBecomeKey_ = std::move(handler); }
    void setCanBecomeMainHandler(std::function<bool()> handler) { canBecomeMain_ = std::move(handler); }
    // Whether a click that activates the application also reaches the content.
    bool acceptsFirstMouse() const { return acceptsFirstMouse_; }
    void setAcceptsFirstMouse(bool accepts) { acceptsFirstMouse_ = accepts; }

    // Ordering.
    void orderFront();              // front of its level; also when the application is inactive
    void orderFrontRegardless() { orderFront(); }
    void orderBack();               // back of its level
    void orderOut();                // hidden
    void makeKeyAndOrderFront();    // front, and key when it can become key
    bool isVisible() const { return visible_; }
    bool isKeyWindow() const;
    void resignKey();
    // Ordered in, on a screen, and not completely hidden by opaque windows above it.
    bool occlusionVisible() const { return occlusionVisible_; }
    // The screen holding most of the window (absent when it lies on none).
    std::optional<Screen> screen() const;
    // The same, in the server's list without a copy (for every-frame use): valid until the
    // screens change, so read it at once.
    const Screen* screenInList() const;

    // Content.
    void setContentHost(std::shared_ptr<ui::ViewHost> host);
    const std::shared_ptr<ui::ViewHost>& contentHost() const { return host_; }
    void setContentRenderer(std::function<void(Canvas&, Size)> renderer);
    void setNeedsDisplay();
    // Draws now when something changed since the last drawing.
    void displayIfNeeded();
    // The last drawn content (backing pixels, before window alpha); null before the first draw.
    // A view host's window brings it up to date from its canvas when asked (a back end that
    // reads the canvas itself never pays for the copy).
    ImageRef contentImage() const;
    // A view host's window: the last drawn content as its canvas holds it, rows of native-endian
    // premultiplied ARGB words (Cairo's layout, an X server's 32-bit pixels); empty (null data)
    // for a window drawn by a callback, whose content is contentImage() alone.
    struct PixelRows {
        const std::uint8_t* data = nullptr;
        int width = 0, height = 0;
        std::size_t stride = 0;  // bytes from one row to the next
    };
    PixelRows contentPixels() const;
    // The part of contentImage() the last drawing changed, in its pixels (all of it when the
    // image is new): a back end sends the server only that.
    const Rect& changedPixels() const { return changedPixels_; }
    // The same pixels as a few separate rectangles (their union is changedPixels()).
    const std::vector<Rect>& changedPixelRects() const { return changedPixelRects_; }
    // Everything received by the window (after local monitors), e.g. for a panel's own handling.
    void setEventHandler(std::function<void(const Event&)> handler) { eventHandler_ = std::move(handler); }

    // A status item's own window: a press on it toggles the menu itself instead of dismissing it.
    void setTogglesMenu(bool toggles) { togglesMenu_ = toggles; }

    // Called on the main thread when `occlusionVisible` changes.
    void setOcclusionHandler(std::function<void()> handler) { onOcclusion_ = std::move(handler); }

    void close();
    bool isClosed() const { return closed_; }
    WindowServer* server() const { return server_; }

    // --- Keys, commands, cursors, frames (WindowInput.cpp) ---------------------------------
    // Key without reordering, when it may become key (a text field asking for the keyboard).
    void makeKey();
    // The close command (Ctrl+W, the window manager's close button): the content's handler for
    // it, else the window closes.
    void performClose();
    // Managed by the window manager (titled, not a panel): framed, in the taskbar, focused by it.
    bool isManaged() const;
    // The cursor the content asked for last.
    ui::Cursor cursor() const { return cursor_; }
    // The frame as text ("x y w h", global points) to keep across runs, and back. Restoring
    // refuses text that is not four finite numbers with a size of at least 1, and moves a frame
    // that lies on no screen onto the first one. Returns whether the text was accepted.
    std::string frameDescriptor() const;
    bool setFrameFromDescriptor(const std::string& descriptor);
    // Called on the main thread after the frame changed, by setFrame or by the window manager.
    void setFrameHandler(std::function<void()> handler) { onFrame_ = std::move(handler); }
    // Iconifies the window (on X11 the window manager is asked with WM_CHANGE_STATE); showing it
    // again (orderFront, makeKeyAndOrderFront) brings it back.
    void miniaturize();
    bool isMiniaturized() const { return miniaturized_; }

    // --- Full screen, keeping on top, moving, the cursor (WindowStates.cpp) -----------------
    // Full screen is asked of the window manager: "will" at once, "did" when it reports the
    // state and the monitor-sized frame, "did fail" when that has not come within
    // fullScreenTimeout (no window manager, or one that refuses). Managed windows only; a request
    // while one is under way is ignored.
    static constexpr double fullScreenTimeout = 1;
    void toggleFullScreen();
    bool isFullScreen() const { return fullScreen_; }
    bool isChangingFullScreen() const { return fullScreenTarget_.has_value(); }
    void setFullScreenHandler(std::function<void(FullScreenTransition)> handler) { onFullScreen_ = std::move(handler); }
    // Kept above other programs' windows by the window manager (X11: _NET_WM_STATE_ABOVE).
    void setKeepsOnTop(bool keeps);
    bool keepsOnTop() const { return keepsOnTop_; }
    // From a left press in the window: the window manager moves the window with the pointer
    // until the button goes up (X11: _NET_WM_MOVERESIZE).
    void performWindowDrag();
    // Hides the pointer over the window until it next moves there.
    void hideCursorUntilMouseMoves();
    bool isCursorHidden() const { return cursorHidden_; }

private:
    friend class WindowServer;
    friend class WindowHostBridge;
    void fullScreenArrived(bool fullScreen);
    void fullScreenTimedOut();
    bool deliverInput(const Event& event);
    Window(WindowServer* server, std::int64_t number, const Rect& frame, WindowOptions options);
    void applyFrame(const Rect& frame);
    void deliver(const Event& event);
    void setOcclusion(bool visible);

    WindowServer* server_;
    std::int64_t number_;
    WindowOptions options_;
    Rect frame_;
    Size minSize_{};
    int level_ = WindowLevel::normal;
    std::uint32_t collection_ = 0;
    double alpha_ = 1;
    bool ignoresMouse_ = false;
    EdgeInsets inputInsets_{};
    std::optional<std::vector<Rect>> outline_;
    bool opaque_ = true;
    Color background_ = Color::white();
    bool shadow_ = true;
    bool movable_ = true;
    bool hidesOnDeactivate_ = false;
    bool raisesOnRestack_ = true;
    bool acceptsFirstMouse_ = false;
    bool togglesMenu_ = false;
    bool visible_ = false;
    bool occlusionVisible_ = false;
    bool closed_ = false;
    bool miniaturized_ = false;
    bool needsDisplay_ = true;
    bool displayPosted_ = false;
    std::uint64_t orderStamp_ = 0;
    std::function<bool()> canBecomeKey_, canBecomeMain_;
    std::shared_ptr<ui::ViewHost> host_;
    std::function<void(Canvas&, Size)> renderer_;
    std::function<void(const Event&)> eventHandler_;
    std::function<void()> onOcclusion_;
    std::function<void()> onFrame_;
    mutable ImageRef image_;
    // Areas (points) drawn on the canvas since image_ was brought up to date; all of it when
    // `imageStaleWhole_`.
    mutable std::vector<Rect> imageStale_;
    mutable bool imageStaleWhole_ = false;
    bool redrawWhole_ = true;  // the canvas misses changes: the next drawing draws all of it
    Rect changedPixels_;
    std::vector<Rect> changedPixelRects_;
    std::vector<Rect> damageRects_;  // the host's changes, its room handed back and forth
    std::unique_ptr<Canvas> canvas_;  // a view host's, kept between frames
    static constexpr std::size_t kMaxStaleAreas = 256;
    std::shared_ptr<Timer> animation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ui::Cursor cursor_ = ui::Cursor::arrow;
    bool fullScreen_ = false;
    std::optional<bool> fullScreenTarget_;  // the state asked for, until it arrives or times out
    std::shared_ptr<Timer> fullScreenTimer_;
    std::optional<Rect> windowedFrame_;  // kept by a server that places full-screen windows itself
    std::function<void(FullScreenTransition)> onFullScreen_;
    bool keepsOnTop_ = false;
    bool cursorHidden_ = false;
};

}  // namespace platform
