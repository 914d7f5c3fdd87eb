#pragma once
// Hosts a view: lays it out at a size, draws it into a canvas or an image, routes pointer
// input to its gestures, and answers inspection queries (by identifier, by text, by point).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Element.h"
#include "platform/ui/FrameClock.h"
#include "platform/ui/LayoutContext.h"
#include "platform/ui/View.h"

namespace platform::ui {

// One element as a test or an assistive tool sees it.
struct ElementInfo {
    std::string kind;
    std::string identifier, label, value, hint;
    std::string tooltip;  // what `help` shows on hover (apart from the hint)
    std::string text;   // the element's own text, or its descendants' texts joined by spaces
    AccessibilityTrait traits = AccessibilityTrait::none;
    Rect frame;         // in host coordinates, after drawing effects (bounding box)
    bool isEnabled = true;
    AccessibilityRole role = AccessibilityRole::none;
    std::optional<double> minValue, maxValue, currentValue;
    std::optional<double> step;  // one increment, in the range's unit
    std::vector<std::string> actionNames;  // the element's named accessibility actions, in order
};

enum class AccessibilityAction { press, increment, decrement, setValue };

// One node of the tree an assistive tool walks (ViewHostAccessibility.cpp): the elements
// `elements()` lists, each under its nearest listed ancestor, below one node for the whole host.
struct AccessibilityNode {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    // The element's identity (its view's), kept while the view keeps its place in the tree; a
    // repeat within one tree gets a derived one. The host's own node is 0.
    std::uint64_t id = 0;
    ElementInfo info;
    std::size_t parent = none;  // index in the list
    std::vector<std::size_t> children;
    bool isFocusable = false, isFocused = false;
    bool canPress = false, canIncrement = false, canDecrement = false, canSetValue = false;
};

// While a host runs the actions of input (a click, a key): the window it is shown in, so an
// action can pop up a menu there. Null outside such an action or for a host shown nowhere.
HostWindow* actionHostWindow();

class ViewHost {
public:
    using Body = std::function<View()>;

    // The body is called again on every layout after something marked the host dirty. The
    // observable properties read while the body runs and its views are laid out are recorded:
    // the first change of any of them marks the host dirty (one relayout however many change).
    explicit ViewHost(Body body, Size size = {0, 0}, double scale = 1);
    ViewHost(View root, Size size, double scale = 1);

    void setBody(Body body);
    void setRoot(View root);
    void setSize(Size size);
    Size size() const { return size_; }
    double scale() const { return scale_; }
    void setScale(double scale);
    // The environment at the root (colour scheme, reduce motion, ...).
    void setEnvironment(Environment env);
    const Environment& environment() const { return *env_; }
    // Time for gestures (long press, double tap); defaults to the current runtime clock
    // (continuous time, which VirtualTime moves in tests).
    void setTimeSource(TimeSource now);

    // Called whenever the host needs drawing again (a press, a scroll, a deferred tap, a
    // state write, a frame of a running animation).
    void setOnNeedsDisplay(std::function<void()> callback);
    // Where frames come from while something shown animates (defaultFrameClock() unless set).
    void setFrameClock(std::shared_ptr<FrameClock> clock);
    // True while the last layout read a value still moving: the host then asks its clock for
    // frames and rebuilds on each; it stops asking in the first layout where nothing moves.
    bool isRequestingFrames() const { return frames_ != nullptr; }
    // Frames a second asked of the clock while requesting (0: every frame the clock gives).
    int requestedFrameRate() const { return frames_ ? framesRate_ : 0; }
    // What each tick of the frame clock does: marks the components whose values move.
    void advanceFrame();
    // Layouts run since the host was made.
    std::uint64_t layoutCount() const { return layouts_; }
    // Bodies run: the host's own and every Component's. A state write, an animation frame or
    // an observable read only inside a component re-runs that component alone.
    std::uint64_t bodyRunCount() const { return state_.bodyRuns; }
    void setNeedsLayout();
    bool needsLayout() const { return dirty_; }

    // Lays out if needed and returns the root element.
    const Element& layout();
    // The size the root view wants for a proposal.
    Size sizeThatFits(const ProposedSize& proposal);

    // Draws everything; what changed stays for takeDamage().
    void draw(platform::Canvas& canvas);
    // Draws only what lies in `region` (host points); the caller has erased it (a window
    // keeps its canvas from frame to frame and passes takeDamage()).
    void draw(platform::Canvas& canvas, const Rect& region);
    // The same over a region this call first fills with `base` (clear: transparent), as a window
    // repaints its damage: a scroll view's kept picture over a plain backdrop then holds the
    // backdrop too and replaces the pixels under it, and the backdrop is not drawn there.
    void draw(platform::Canvas& canvas, const Rect& region, Color base);
    // Marks `area` (host points) to be drawn again, nothing laid out: a picture whose pixels changed
    // there alone (a GPU frame that changed a part). Asks for the display.
    // Areas marked this way stay apart from one another (up to a hundred or so) where changes
    // found by layout join past a few.
    void damage(const Rect& area);
    // Lays out if needed and returns the area that changed since the last call: the rebuilt
    // components (and, inside a shadow or blur, the whole shadowed subtree), components that
    // moved, and everything after a change the host cannot place.
    Rect takeDamage();
    // The same change as a few rectangles apart from one another (their union is takeDamage()'s
    // answer); empty when nothing changed.
    std::vector<Rect> takeDamageRects();
    // The same into `rects`, whose room the host keeps for the next changes: a caller that
    // passes the same vector each frame allocates nothing.
    void takeDamageRects(std::vector<Rect>& rects);
    // Null when the host has no area or more pixels than an image may hold.
    ImageRef render();
    bool writePNG(const std::string& path);
    // Unpremultiplied colour of the rendered host at a point. Draws the whole host each call: a
    // caller reading many points takes render() once.
    Color colorAt(Point p);

    // Inspection.
    std::optional<ElementInfo> find(std::string_view identifier);
    // The innermost element whose text or label equals `text`.
    std::optional<ElementInfo> findText(std::string_view text);
    // All elements with accessibility content, in drawing order.
    std::vector<ElementInfo> elements();
    std::optional<ElementInfo> hitTest(Point p);
    // An assistive tool acting on the element with `identifier` (what a screen reader's press,
    // increment or value entry does). False when there is no such enabled element or action.
    bool performAccessibilityAction(std::string_view identifier, AccessibilityAction action, const std::string& value = {});
    // The named action `name` of the element with `identifier`; false when it has none such or
    // is disabled.
    bool performAccessibilityAction(std::string_view identifier, std::string_view name);
    // The same tree an assistive tool walks, in depth-first order (ViewHostAccessibility.cpp);
    // the first node stands for the host. Lays out first when needed.
    std::vector<AccessibilityNode> accessibilityTree();
    // The actions above on the node with `id` (from accessibilityTree()); false when it is gone,
    // disabled or has no such action. Press runs the element's press action, else what a click
    // on it runs (a button's action, a single tap), so every button can be pressed.
    bool performAccessibilityAction(std::uint64_t id, AccessibilityAction action, const std::string& value);
    bool performNamedAccessibilityAction(std::uint64_t id, std::string_view name);
    // Called after every layout of a host of this thread while set: how an accessibility bridge
    // learns that a tree may have changed. Null (the default) costs one test per layout.
    static void setLayoutObserver(std::function<void(ViewHost&)> observer);

    // Pointer input, in host coordinates.
    void pointerMoved(Point p);
    void pointerExited();
    void pointerDown(Point p);
    void pointerUp(Point p);
    // Deltas in points, positive toward the content's end (a window converts wheel lines and
    // the event's sign with scrollContentDelta). `pointsPerNotch` > 0: the deltas are whole
    // notches of a wheel that many points each, and a view resting on rows moves a row a notch.
    void scrollWheel(Point p, double deltaX, double deltaY, double pointsPerNotch = 0);
    void click(Point p) { pointerMoved(p); pointerDown(p); pointerUp(p); }
    // Press at `from`, move in `steps` even steps to `to`, release.
    void drag(Point from, Point to, int steps = 4);
    // Runs due deferred gestures (a single tap waiting out a double tap, a long press).
    // A main-loop timer calls it when one falls due; every input method calls it too.
    void processTimers();
    // Seconds a second click may follow the first to count as a double tap.
    static constexpr double kMultiClickInterval = 0.4;
    static constexpr double kTapSlop = 10;

    ~ViewHost();
    ViewHost(const ViewHost&) = delete;
    ViewHost& operator=(const ViewHost&) = delete;

    ViewState& viewState() { return state_; }
    TextLayoutCache& textCache() { return text_; }
    // Sizes of unchanged subtrees kept between layouts (docs/ui.md).
    const MeasureCache& measureCache() const { return kept_; }
    // Gives back the sizes kept between layouts: the next layout measures everything again.
    void releaseKeptSizes() { kept_.release(); }
    // Shadows blurred once for every host drawing on the calling thread, found by their
    // pictures' pixels (a page's knobs share one). Kept until released: a window whose shadowed
    // views have gone for a while gives them back.
    static std::size_t sharedShadowCount();
    static void releaseSharedShadows();
    // Shadows kept for frames that repaint beside them (tests read what a host holds).
    std::size_t keptShadowCount() const { return keptShadows_.size(); }

    // --- Keys, focus, menus, tooltips, cursors, drag and drop (ViewHostInput.cpp) ---------
    // The window this host is shown in (null: none; a test's host keeps its own clipboard).
    void setHostWindow(std::shared_ptr<HostWindow> window);
    HostWindow* hostWindow() const { return window_.get(); }
    // A key press: the focused view first (then its ancestors), then Tab/Shift+Tab move the
    // focus, arrows go to the focused view's move command, then the key's command (Escape,
    // Return, Ctrl+W, Ctrl+F) to the views that take it. True when something took the key.
    bool keyDown(const KeyPress& key);
    // Text from an input method, typed into the focused view.
    bool insertText(const std::string& text);
    bool performCommand(Command command);
    std::optional<ElementInfo> focusedElement();
    bool focus(std::string_view identifier);
    void focusNext(bool backward = false);
    void clearFocus();
    // A secondary (right) click: opens the innermost context menu there. True when one opened.
    bool secondaryClick(Point p);
    // The cursor the pointer shows where it last moved.
    Cursor currentCursor() const { return cursor_; }
    // The tooltip shown now (empty: none). Shown `kTooltipDelay` after the pointer rests on a
    // view with `help(...)`; a press, a move off the view or leaving hides it.
    const std::string& shownTooltip() const { return tooltipShown_; }
    static constexpr double kTooltipDelay = 0.5;
    // A drag from outside passing over the host: the innermost drop target that accepts it is
    // told (hover feedback); `dragMoved` answers whether a drop there would be taken.
    bool dragMoved(Point p, const DragItem& item);
    void dragExited();
    bool drop(Point p, const DragItem& item);
    // What a drag starting at `p` carries (the innermost drag source), if any.
    std::optional<DragItem> dragItemAt(Point p);

    // --- Dialogs (ViewHostDialogs.cpp) ----------------------------------------------------
    // The front-most presented alert, confirmation dialog or sheet shows in a window of its own
    // when the host's window says it shows them so, else over the content: the content then
    // takes no pointer or keys (Tab and the commands stay inside the dialog).
    bool isPresentingDialog() const;
    // Whether the dialog shows over this host's content (not in a window of its own).
    bool isDrawingDialogOverContent() const;

private:
    struct Hit {
        const Element* element;
        AffineTransform toLocal;  // host -> element coordinates
    };
    std::vector<Hit> hitChain(Point p);
    void drawElement(platform::Canvas& c, const Element& e);
    std::optional<Rect> cull_;  // device-space region being redrawn
    std::optional<Rect> cullHost_;  // the same in host coordinates
    ImageRef rendered_;  // the last render(), rewritten in place when nobody else holds it
    mutable std::unordered_map<std::uint64_t, const Element*> keyIndex_;  // see byKey
    void drawWithEffects(platform::Canvas& c, const Element& e);
    void drawContent(platform::Canvas& c, const Element& e, bool withLayer);
    void drawClipped(platform::Canvas& c, const Element& e, bool withLayer, bool useClip);
    bool drawInPieces(platform::Canvas& c, const Element& e, bool withLayer);
    ImageRef renderOffscreen(platform::Canvas& c, const Element& e, const Rect& region, int factor);
    // Shadows drawn whole and kept until a change reaches them: a frame that repaints a small area
    // over a still card, or scrolls beside it, composites its kept shadow instead of drawing the
    // card offscreen and blurring it again.
    struct KeptShadow {
        const Element* element = nullptr;
        AffineTransform transform;
        Size canvas;
        double scale = 0;
        Rect region;  // device coordinates
        int factor = 1;
        ImageRef mask;
        Rect painted;  // the part of `region` the mask paints at all (device coordinates)
        std::optional<Rect> host;  // the same region in host points, drawn on the window's canvas
        // The mask scaled up over one repainted area (device points), composited pixel for pixel
        // while the same area is repainted again (a scroll view's frame beside the shadow).
        Rect pieceAt;
        ImageRef piece;
        std::uint64_t key = 0;     // the element's identity
    };
    std::vector<KeptShadow> keptShadows_;
    std::size_t nextKeptShadow_ = 0;
    const platform::Canvas* rootCanvas_ = nullptr;  // the canvas draw() was given
    // Drops the kept shadows a change in `changed` (host points) may reach.
    void forgetShadowsIn(const Rect& changed);
    void drawProjected(platform::Canvas& c, const Element& e);
    // Everything must be built again (the body, input, size, environment).
    void changed();
    void keyHandled(std::uint64_t owner, std::uint64_t invalidationsBefore);
    std::uint64_t invalidations_ = 0;  // every change marked, counted: did an action change anything tracked
    // Only the component at `owner` (the body for kRootScopePath) must be built again.
    void componentChanged(std::uint64_t owner);
    void pressChanged(std::uint64_t owner);
    // Layout and drawing again, reusing every clean component's body.
    void relayout();
    // Runs actions from input: when none wrote view state or an observable a view reads (which
    // mark their own components), the action may have changed anything the body reads, so the
    // whole body runs again.
    void runActions(const std::vector<std::function<void()>>& actions);
    double now() const;
    const Element* byKey(std::uint64_t key) const;
    // Arms one main-loop timer for the earliest deferred gesture.
    void rearmTimer();
    // After a layout: drops state of views that left, runs appear/disappear and tasks, and
    // starts or stops frames.
    void afterLayout(std::vector<Lifecycle> seen);
    void notifyLayoutObserver();
    // Runs `f` on the element that node `id` of accessibilityTree() stands for (not the host's).
    bool withAccessibleElement(std::uint64_t id, const std::function<void(const Element&)>& f);
    // Hover enters and exits for the elements under `p` (outside a press).
    void updateHover(Point p);
    // The scroll views under the pointer (their indicators show); those that changed repaint.
    void setHoveredScrollViews(std::unordered_set<std::uint64_t> keys);
    // Lays out again for scroll views whose look alone changed: only their frames are repainted.
    void repaintScrollViews(const std::vector<std::uint64_t>& keys);
    // Input hooks (ViewHostInput.cpp).
    void inputPointerMoved(Point p);
    void inputPointerExited();
    void inputPointerDown(Point p);
    void inputSessionMoved(Point p);
    std::optional<double> inputDue() const;
    void inputTimers(double t);
    void setFocusKey(std::optional<std::uint64_t> key);
    void syncPopovers();
    // Finds the front-most presented dialog of this pass and, when it shows over the content,
    // places its layer as the root's last child; true when that layer came or went.
    bool placeDialogLayer(Element& root, LayoutPass& pass, const std::shared_ptr<Environment>& env);
    // After a layout: what the dialogs' changes ask of the window and the callers.
    void finishDialogs();
    // The host goes: a dialog in a window of its own goes with it.
    void closeDialogWindow();
    // Where keys, focus and commands go: the dialog layer while it shows, else the whole tree.
    const Element& keyScope(const Element& root) const;
    DragValue onScreen(DragValue v, Point down, Point at) const;

    Body body_;
    Size size_;
    double scale_;
    std::shared_ptr<const Environment> env_;
    TimeSource now_;
    std::function<void()> onNeedsDisplay_;
    bool dirty_ = true;
    bool bodyDirty_ = true;
    bool fullDamage_ = true;
    std::size_t lastMeasured_ = 0;
    std::size_t lastBuiltHashes_ = 0;
    std::optional<Rect> damage_;  // accumulated since takeDamage(); absent: nothing changed
    std::vector<Rect> damageRects_;  // the same, as a few separate rectangles
    struct ComponentPlace {
        Rect frame, bounds;  // host coordinates: placed, and all it may paint
        std::uint64_t scroll = 0;  // the innermost scroll view around it (0: none)
        Point origin;              // that scroll view's content origin then (host coordinates)
    };
    // A scroll view's content kept as a picture between the frames a window repaints: a wheel
    // step moves the picture and draws only the strip it uncovers and what changed inside.
    struct ScrollLayer {
        std::unique_ptr<platform::Canvas> pixels;
        Rect device;                // what it covers of the window's canvas (device points)
        AffineTransform transform;  // the canvas transform at the scroll view when drawn
        Point origin;               // the content's origin then (device points)
        // Changed content still to draw again, relative to the content's origin (host points);
        // `whole`: all of it.
        std::vector<Rect> stale;
        bool whole = true;
        // Where the picture's top-left pixel lies in `pixels`: a step moves this rather than the
        // pixels, and the picture wraps around the canvas's edges.
        int wrapX = 0, wrapY = 0;
        // The plain fills drawn under the content in every pixel, baked into the picture (first
        // the base the window's region was filled with); empty: the content alone.
        std::vector<Color> backdrop;
        std::vector<std::uint32_t> path;  // child indices from the root to the scroll view
    };
    // A scroll view's kept picture that takes its backdrop along in this repaint: the fills
    // beneath it are left out of `device` (device points) until the picture replaces it.
    struct Underlay {
        std::uint64_t key = 0;
        Rect device;
        std::vector<Color> fills;  // the base, then each fill beneath, in drawing order
        std::vector<const Element*> beneath;
        bool done = false;
    };
    std::optional<Underlay> underlay_;
    void drawRegion(platform::Canvas& canvas, const Rect& region, std::optional<Color> base);
    std::vector<std::uint32_t> drawPath_;  // child indices to the element being drawn
    std::optional<Underlay> findUnderlay(const platform::Canvas& c, const Rect& region, Color base);
    void drawUnderlayLate(platform::Canvas& c);
    std::optional<Rect> scrollLayerDevice(const platform::Canvas& c, const AffineTransform& t, const Element& e) const;
    std::unordered_map<std::uint64_t, ScrollLayer> scrollLayers_;
    std::unordered_set<std::uint64_t> wheeled_;  // scroll views a wheel has moved
    bool drawingScrollLayer_ = false;
    AffineTransform drawTransform_;  // host -> device of the region being drawn
    void scrollContentChanged(std::uint64_t scroll, const Rect& relative);
    bool drawScrollLayer(platform::Canvas& c, const Element& e);
    std::unordered_map<std::uint64_t, ComponentPlace> componentPlaces_;
    // Views turned by a live angle: a change damages their reach (host coordinates) alone.
    struct LiveTurnWatch {
        ViewHost* host = nullptr;
        std::shared_ptr<const LiveAngle> angle;
        Rect reach;
        std::uint64_t component = 0;  // the innermost component around it (0: none)
        int frameRate = 0;  // drawn each frame, at most this many a second (0: on its angle's changes)
        platform::ObserverToken token;
    };
    std::vector<std::shared_ptr<LiveTurnWatch>> liveTurns_;
    void liveTurnChanged(const Rect& reach);
    void changedAlone(const Rect& reach, std::size_t most);
    void collectDamage(bool full);
    std::optional<View> lastView_;
    platform::ObservationHandle bodyObservation_;
    Element root_;
    ViewState state_;
    TextLayoutCache text_;
    MeasureCache kept_;

    // Pointer tracking.
    struct Session {
        Point down;
        double downTime = 0;
        std::vector<std::uint64_t> chain;    // keys, innermost first
        std::optional<std::uint64_t> dragKey; // the drag that took over
        bool moved = false;
        bool longPressFired = false;
        bool draggedOut = false;  // a drag source under the press began its drag
        std::optional<std::uint64_t> buttonKey;
        std::uint64_t buttonOwner = 0;  // the innermost component around that button (0: none)
        std::optional<std::uint64_t> longPressKey;
        double longPressDue = 0;
    };
    std::optional<Session> session_;
    std::vector<std::uint64_t> hovered_;
    struct PendingTap {
        std::uint64_t key;
        double due;
        std::function<void()> action;
    };
    std::optional<PendingTap> pendingTap_;
    struct LastClick {
        std::uint64_t key;
        double time;
        Point at;
        int count;
    };
    std::optional<LastClick> lastClick_;
    std::shared_ptr<platform::Timer> timer_;
    double armedDue_ = 0;
    std::shared_ptr<platform::Timer> timelineTimer_;  // the next timeline date shown
    std::optional<double> timelineDate_;              // when it fires (seconds since 1970)
    void scheduleTimelines();
    platform::ObservationHandle observation_;
    std::shared_ptr<detail::HostLink> link_;
    std::shared_ptr<FrameClock> frameClock_;
    std::shared_ptr<void> frames_;
    int framesRate_ = 0;  // what frames_ was asked for (0: every frame)
    std::uint64_t layouts_ = 0;
    struct Lifetimes;
    std::unique_ptr<Lifetimes> lifetimes_;

    // Input state (ViewHostInput.cpp).
    std::shared_ptr<HostWindow> window_;
    std::string localClipboard_;
    Cursor cursor_ = Cursor::arrow;
    struct Tooltip {
        std::uint64_t key;
        std::string text;
        Point at;
        double due;
        ColorScheme colorScheme;
    };
    std::optional<Tooltip> tooltip_;
    std::string tooltipShown_;
    std::optional<std::uint64_t> dropKey_;
    // Popovers presented through the window (shared: the window's dismissal outlives a call).
    std::shared_ptr<std::vector<std::uint64_t>> popovers_ = std::make_shared<std::vector<std::uint64_t>>();
    struct Dialogs;
    std::shared_ptr<Dialogs> dialogs_;  // shared: the window's dismissal outlives a call
};

}  // namespace platform::ui
