#pragma once
// Views are values built by functions. A View is a cheap handle to an immutable node;
// modifiers wrap it in new nodes. Layout proposes sizes down and reports sizes up; a
// ViewHost lays a view out at a size, draws it, hit-tests it and answers inspection.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Text.h"
#include "platform/ui/Environment.h"
#include "platform/ui/Input.h"
#include "platform/ui/Shape.h"
#include "platform/ui/Types.h"

namespace platform {
class TaskHandle;
}

namespace platform::ui {

class ViewNode;
class LayoutContext;
struct Element;
struct Transition;
struct ContentTransition;
struct ButtonStyle;
struct ToggleStyle;
struct LabeledContentStyle;
struct DialogButton;
enum class DialogTitleVisibility;
template <typename T>
class Binding;

// A view-local namespace for matched geometry (namespaceState() makes one that lasts as long
// as the view that made it). Ids are matched only within one namespace.
struct Namespace {
    std::uint64_t id = 0;
    bool operator==(const Namespace&) const = default;
};

// What a matched view takes from the source of its group.
enum class MatchedGeometryProperties { frame, position, size };

// The axis of a 3-D rotation (x to the right, y down, z toward the viewer).
struct Axis3D {
    double x = 0, y = 1, z = 0;
};

// Sizes a frame modifier imposes. `width`/`height` fix a length; the min/ideal/max
// lengths make a flexible frame (kInfinity: take all the space offered).
struct Frame {
    std::optional<double> width{}, height{};
    std::optional<double> minWidth{}, idealWidth{}, maxWidth{};
    std::optional<double> minHeight{}, idealHeight{}, maxHeight{};
    Alignment alignment = Alignment::center();
};

// Padding per edge; `all`, then `horizontal`/`vertical`, then single edges override.
// Negative values pull the content outward.
struct Padding {
    std::optional<double> all{}, horizontal{}, vertical{}, top{}, leading{}, bottom{}, trailing{};
    EdgeInsets insets() const;
};

enum class AccessibilityTrait : std::uint32_t {
    none = 0, button = 1, header = 2, image = 4, staticText = 8, selected = 16, adjustable = 32,
    link = 64, updatesFrequently = 128,
};
inline AccessibilityTrait operator|(AccessibilityTrait a, AccessibilityTrait b) {
    return AccessibilityTrait(std::uint32_t(a) | std::uint32_t(b));
}
inline bool hasTrait(AccessibilityTrait set, AccessibilityTrait t) { return (std::uint32_t(set) & std::uint32_t(t)) != 0; }

enum class AccessibilityChildren { contain, combine, ignore };

// The standard control an element stands for, so a drawn control reads as the real thing.
enum class AccessibilityRole { none, button, toggle, slider, segmentedControl, popUpButton, menuButton, group, image, link };
const char* accessibilityRoleName(AccessibilityRole role);

// What an assistive tool may do to an element; each writes the control's own value. Named
// actions are the element's own further commands, offered to the user by their names.
struct NamedAccessibilityAction {
    std::string name;
    std::function<void()> run;
};
struct AccessibilityActions {
    std::function<void()> press{}, increment{}, decrement{};
    std::function<void(const std::string&)> setValue{};
    std::vector<NamedAccessibilityAction> named{};
};

// Accessibility data kept on the tree. Unset fields keep what the view already had.
struct Accessibility {
    std::optional<std::string> label{}, value{}, identifier{}, hint{};
    std::optional<AccessibilityTrait> traits{};
    std::optional<bool> hidden{};
    // When set, the view becomes one element; `ignore` hides its children from the list,
    // `combine` joins their texts into its label when it has none.
    std::optional<AccessibilityChildren> children{};
    std::optional<AccessibilityRole> role{};
    std::optional<double> minValue{}, maxValue{};  // an adjustable control's range
    // The number a tool reads when the value is a spoken text ("0:13 of 0:40"), in the range's unit.
    std::optional<double> currentValue{};
    std::shared_ptr<const AccessibilityActions> actions{};
    // What one increment or decrement moves the value by, in the range's unit.
    std::optional<double> step{};
};

// Locations in the coordinates of the view the gesture is attached to.
struct DragValue {
    Point startLocation{}, location{};
    Point translation{};
    double time = 0;  // seconds on the host's time source
    // The same points on the screen (global points, y up) when the host is in a window, else
    // host coordinates.
    Point startLocationInScreen{}, locationInScreen{};
};
struct DragGesture {
    double minimumDistance = 10;
    std::function<void(const DragValue&)> onChanged{};
    std::function<void(const DragValue&)> onEnded{};
};
struct LongPressGesture {
    double minimumDuration = 0.5;
    double maximumDistance = 10;
    std::function<void()> onEnded{};  // the press lasted long enough
    std::function<void(bool pressing)> onPressingChanged{};
};
struct ScrollEvent {
    Point location{};  // in the view's coordinates
    double deltaX = 0, deltaY = 0;  // points; positive y scrolls content up (toward its end)
};


// An angle a view reads while it is drawn (`rotationEffect(LiveAngle)`): `radians` gives the
// value now, `observe` calls back after each change until the token it returns goes. Both are
// called on the main thread; `radians` must not read tracked observables.
struct LiveAngle {
    std::function<double()> radians;
    std::function<platform::ObserverToken(std::function<void()>)> observe;
    // Drawn each frame: whether a frame now would look different from the last one drawn (none:
    // every frame does).
    std::function<bool()> changed;
};

class View {
public:
    // An empty view: no size, draws nothing, skipped by stacks.
    View();
    explicit View(std::shared_ptr<const ViewNode> node);
    View(const Shape& shape);  // filled with the foreground colour

    const std::shared_ptr<const ViewNode>& node() const { return node_; }
    bool isEmpty() const;

    // Layout.
    View frame(const Frame& f) const;
    View frame(double width, double height, Alignment a = Alignment::center()) const;
    View padding(double all = 8) const;
    View padding(const Padding& p) const;
    View padding(const EdgeInsets& e) const;
    View fixedSize(bool horizontal = true, bool vertical = true) const;
    View layoutPriority(double priority) const;
    // Keeps the child's aspect ratio (width / height; absent: the child's ideal ratio).
    View aspectRatio(std::optional<double> ratio, ContentMode mode) const;
    View scaledToFit() const { return aspectRatio(std::nullopt, ContentMode::fit); }
    View scaledToFill() const { return aspectRatio(std::nullopt, ContentMode::fill); }
    // Images only: fill the space offered instead of keeping the image's size.
    View resizable() const;

    // Layers around the view, sized by it.
    View background(const View& v, Alignment a = Alignment::center()) const;
    View background(const ShapeStyle& style) const;
    View background(const ShapeStyle& style, const Shape& shape) const;
    View overlay(const View& v, Alignment a = Alignment::center()) const;
    // A line inside the view's bounds.
    View border(const ShapeStyle& style = Color::gray(), double width = 1) const;

    // Drawing effects; none of these changes layout.
    View opacity(double o) const;
    View offset(double x, double y) const;
    View offset(Point p) const { return offset(p.x, p.y); }
    View scaleEffect(double s, UnitPoint anchor = UnitPoint::center()) const;
    View scaleEffect(double sx, double sy, UnitPoint anchor = UnitPoint::center()) const;
    View rotationEffect(double radians, UnitPoint anchor = UnitPoint::center()) const;
    // A turn whose angle is read when the view is drawn, not when it is built: each change
    // repaints what the view can cover at any angle, with no body run and no layout. Hit testing
    // and inspection keep the unturned frame.
    View rotationEffect(LiveAngle angle, UnitPoint anchor = UnitPoint::center()) const;
    // A view whose drawing follows the time itself (bars bouncing, read from
    // `currentTimeSource()` when drawn): while it is in the tree its host asks for frames, at
    // most `maxFrameRate` a second, and repaints its reach each frame with no body run and no
    // layout. With `changed`, a frame in which it says nothing visible moved is not drawn.
    View drawnEachFrame(int maxFrameRate, std::function<bool()> changed = {}) const;
    View clipShape(const Shape& shape, FillRule rule = FillRule::nonZero) const;
    View clipped() const;
    View cornerRadius(double radius, RoundedCornerStyle style = RoundedCornerStyle::continuous) const;
    View shadow(Color color, double radius, double x = 0, double y = 0) const;
    View blur(double radius, bool opaque = false) const;
    View blendMode(BlendMode mode) const;
    // Shows the view only where `mask` is opaque (the mask is laid out over the view like an
    // overlay; only its alpha counts, and it takes no input).
    View mask(const View& mask, Alignment a = Alignment::center()) const;
    // Draws the subtree into one layer first (opacity applies to the whole, not per part).
    View compositingGroup() const;
    View hidden(bool isHidden = true) const;
    // Turns the view about `axis` through `anchor` (radians), drawn with perspective: the
    // eye sits `1 / perspective` view-extents in front of the anchor (0: parallel projection).
    // Drawing only: hit testing and inspection keep the unturned frame.
    View rotation3DEffect(double radians, Axis3D axis, UnitPoint anchor = UnitPoint::center(),
                          double perspective = 1) const;

    // Matched geometry: every view with the same `id` in `ns` is one shared geometry. When the
    // source (isSource) appears somewhere else or changes its frame inside an animation
    // transaction, it moves (and resizes) from where the group was to its new frame instead of
    // jumping; views that are not the source take the source's frame (or position or size).
    View matchedGeometryEffect(const std::string& id, Namespace ns,
                               MatchedGeometryProperties properties = MatchedGeometryProperties::frame,
                               UnitPoint anchor = UnitPoint::center(), bool isSource = true) const;
    // How the view enters and leaves a keyed ForEach (default: opacity).
    View transition(const Transition& t) const;
    // How a change of the view's text or symbol is drawn when it happens inside an animation.
    View contentTransition(const ContentTransition& t) const;

    // Styles carried to every button, toggle and labeled content below.
    View buttonStyle(const ButtonStyle& style) const;
    View toggleStyle(const ToggleStyle& style) const;
    View labeledContentStyle(const LabeledContentStyle& style) const;

    // Environment.
    View font(const Font& f) const;
    View foregroundColor(std::optional<Color> c) const;
    // Any style: a colour, a colour per scheme, a gradient across each text or shape.
    View foregroundStyle(const ShapeStyle& style) const;
    View lineLimit(int lines) const;
    View truncation(TruncationMode mode) const;
    View truncationMode(TruncationMode mode) const { return truncation(mode); }
    View multilineTextAlignment(TextAlignment a) const;
    View minimumScaleFactor(double f) const;
    View lineSpacing(double points) const;
    View tracking(double points) const;
    View colorScheme(ColorScheme scheme) const;
    View preferredColorScheme(ColorScheme scheme) const { return colorScheme(scheme); }
    View reduceMotion(bool on) const;
    View disabled(bool isDisabled = true) const;
    View transformEnvironment(std::function<void(Environment&)> change) const;
    template <typename T>
    View environment(const EnvironmentKey<T>& key, T value) const {
        return customEnvironment([&key, value](Environment& e) { e.set(key, value); });
    }
    // A change that sets values of caller-defined keys only (never the text look).
    View customEnvironment(std::function<void(Environment&)> change) const;

    // Interaction.
    View contentShape(const Shape& shape) const;
    View allowsHitTesting(bool allowed) const;
    View onHover(std::function<void(bool inside)> action) const;
    View onTapGesture(std::function<void()> action) const { return onTapGesture(1, std::move(action)); }
    View onTapGesture(int count, std::function<void()> action) const;
    View onLongPressGesture(LongPressGesture gesture) const;
    View onLongPressGesture(std::function<void()> action) const;
    View gesture(DragGesture drag) const;
    View onScrollWheel(std::function<void(const ScrollEvent&)> action) const;

    // Lifetime. Run by the host after the layout in which the view came into (or left) the
    // tree; a view keeps its lifetime while its identity path stays.
    View onAppear(std::function<void()> action) const;
    View onDisappear(std::function<void()> action) const;
    // Starts a task when the view appears and again whenever `id` changes, cancelling the one
    // before; the task is cancelled when the view leaves (or its host goes).
    View task(std::string id, std::function<platform::TaskHandle()> start) const;

    // Identity and accessibility.
    // Gives the subtree its own identity for view-local state (pressed, scroll offset).
    View id(const std::string& identity) const;
    View accessibility(const Accessibility& a) const;
    // The same, described afresh each time the view is placed (a value that follows a binding).
    View liveAccessibility(std::function<Accessibility()> make) const;
    View accessibilityIdentifier(const std::string& id) const;
    View accessibilityLabel(const std::string& label) const;
    View accessibilityValue(const std::string& value) const;
    View accessibilityHidden(bool hidden = true) const;
    View help(const std::string& text) const;

    // Keys, focus, menus, cursors, popovers, drag and drop (Input.h, Input.cpp).
    // Tab and Shift+Tab move the focus among focusable views in drawing order; a click focuses.
    View focusable(bool isFocusable = true) const;
    View onKeyPress(std::function<bool(const KeyPress&)> action) const;
    View onMoveCommand(std::function<void(MoveDirection)> action) const;
    View onCommand(Command command, std::function<void()> action) const;
    View onExitCommand(std::function<void()> action) const { return onCommand(Command::cancel, std::move(action)); }
    View onSubmitCommand(std::function<void()> action) const { return onCommand(Command::confirm, std::move(action)); }
    View onFocusChange(std::function<void(bool focused)> action) const;
    // A secondary click (right button) opens the menu the closure builds at the pointer.
    View contextMenu(std::function<std::shared_ptr<platform::Menu>()> menu) const;
    View cursor(Cursor c) const;
    View onDrop(DropTarget target) const;
    View onDrag(std::function<std::optional<DragItem>()> item) const;
    View popover(bool isPresented, std::function<void()> onDismiss, std::function<View()> content) const;
    // Dialogs (Dialog.h, Dialog.cpp), shown while `isPresented` is true; closing one sets it false.
    View alert(std::string title, Binding<bool> isPresented, std::vector<DialogButton> buttons, std::string message = {}) const;
    View confirmationDialog(std::string title, Binding<bool> isPresented, std::vector<DialogButton> actions,
                            std::string message = {}) const;
    View confirmationDialog(std::string title, Binding<bool> isPresented, std::vector<DialogButton> actions,
                            std::string message, DialogTitleVisibility titleVisibility) const;
    // `onDismiss` runs once after the sheet went away, whoever closed it.
    View sheet(Binding<bool> isPresented, std::function<void()> onDismiss, std::function<View()> content) const;
    // A drag that may take a press from a button inside it once it moves its minimum distance
    // (a click on the button still clicks).
    View simultaneousGesture(DragGesture drag) const;

private:
    std::shared_ptr<const ViewNode> node_;
};

// --- Building blocks -----------------------------------------------------------------

View HStack(std::vector<View> children);
View HStack(double spacing, std::vector<View> children);
View HStack(VerticalAlignment alignment, double spacing, std::vector<View> children);
View VStack(std::vector<View> children);
View VStack(double spacing, std::vector<View> children);
View VStack(HorizontalAlignment alignment, double spacing, std::vector<View> children);
View ZStack(std::vector<View> children, Alignment alignment = Alignment::center());
// Children spliced into the enclosing stack (what a loop produces).
View Group(std::vector<View> children);
template <typename Range, typename F>
View ForEach(const Range& range, F&& make) {
    std::vector<View> out;
    for (const auto& item : range) out.push_back(make(item));
    return Group(std::move(out));
}

namespace detail {
View keyedForEach(std::vector<std::pair<std::string, View>> items);
inline std::string forEachKey(std::string s) { return s; }
inline std::string forEachKey(const char* s) { return s ? s : ""; }
template <typename I>
    requires std::is_integral_v<I>
std::string forEachKey(I i) {
    return std::to_string(i);
}
}  // namespace detail

// Keyed: each item keeps its identity (and its view state) by key wherever it moves. Inside an
// animation transaction inserted items grow in with their `.transition` (opacity unless set),
// removed ones shrink out with it, and items that moved slide to their new place. Like
// state(), it keeps its record in the enclosing body: call it unconditionally.
template <typename Range, typename KeyOf, typename F>
View ForEach(const Range& range, KeyOf&& keyOf, F&& make) {
    std::vector<std::pair<std::string, View>> out;
    for (const auto& item : range) out.emplace_back(detail::forEachKey(keyOf(item)), make(item));
    return detail::keyedForEach(std::move(out));
}

// Flexible space along the enclosing stack's axis, at least `minLength` (default 8).
View Spacer(std::optional<double> minLength = std::nullopt);
// A colour filling the space offered.
View ColorView(Color c);

// Plain text (never markup), drawn in the environment's font and foreground style.
View Text(std::string text);
// Attributed text: runs with their own font and colour and inline symbols; what a run leaves
// unset comes from the environment (RichText.cpp).
View Text(AttributedText text);

struct ImageOptions {
    bool resizable = false;
    ImageInterpolation interpolation = ImageInterpolation::high;
    // Draw the image as an alpha mask tinted with the foreground style.
    bool isTemplate = false;
};
// A bitmap at its own size in points (or resizable). An absent image draws nothing.
View Image(ImageRef image, ImageOptions options = {});
// A named symbol tinted like text, sized from the font (or `pointSize`). An unknown
// name is an empty view; ask hasSymbol() to choose a fallback.
View Symbol(std::string name, std::optional<double> pointSize = std::nullopt);

// Fills the space offered and draws with the closure, origin at the view's top left.
View Canvas(std::function<void(platform::Canvas&, Size)> draw);

struct GeometryProxy {
    Size size{};
    Rect frame{};  // in the host's coordinates, before drawing effects
};
// Fills the space offered; its content is built from the size and placed top-leading.
View GeometryReader(std::function<View(const GeometryProxy&)> content);
// Builds its content from the environment it is placed in. The content lasts, like a
// component's body (its components keep their identity and state), until what it read of the
// environment changes: the colour scheme, scale, motion, enablement, text look, foreground
// style, or a caller-defined value it read (compared by ==, where the type has one).
View EnvironmentReader(std::function<View(const Environment&)> content);

// Content unbounded along `axis`, clipped to the view and moved by scroll wheel input.
View ScrollView(View content, Axis axis = Axis::vertical);
// A vertical scroll view of rows `rowHeight` high that comes to rest only on whole rows, with
// `margin` of room above and below the rows so the first and the last can sit in the middle. It
// scrolls to put row `centred` in the middle whenever that number changes, and after a scroll
// tells `onCentredRow` which row is in the middle now.
struct ScrollRows {
    double rowHeight = 0;
    double margin = 0;
    std::size_t centred = 0;
    std::function<void(std::size_t)> onCentredRow;
};
View ScrollView(View content, ScrollRows rows);

// Runs `action` on a click released inside. The label is dimmed while pressed and when
// disabled; the second form builds the label from the pressed state.
View Button(View label, std::function<void()> action);
View Button(std::function<View(bool isPressed)> label, std::function<void()> action);
View Button(std::string title, std::function<void()> action);
struct ButtonOptions {
    // false: the label draws its own disabled look (the button adds no dimming).
    bool dimsWhenDisabled = true;
};
View Button(std::function<View(bool isPressed)> label, std::function<void()> action, ButtonOptions options);

// --- Nodes (for the layer itself and for views with their own layout) ----------------

class ViewNode {
public:
    virtual ~ViewNode() = default;
    // The size this view takes for a proposal; may be asked many times per pass.
    virtual Size sizeThatFits(const ProposedSize& proposal, const LayoutContext& ctx) const = 0;
    // Places the view in `bounds` (host coordinates) and returns its element.
    virtual Element place(const Rect& bounds, const LayoutContext& ctx) const = 0;
    virtual double layoutPriority() const { return 0; }
    // Offset from the top of the first (or last) text baseline in a view of `size`; absent
    // for views without text.
    virtual std::optional<double> baseline(bool first, Size size, const LayoutContext& ctx) const {
        (void)first, (void)size, (void)ctx;
        return std::nullopt;
    }
    // Spacers and groups are treated specially by stacks.
    virtual const std::optional<double>* spacerMinLength() const { return nullptr; }
    virtual const std::vector<View>* groupChildren() const { return nullptr; }
    virtual bool isEmptyView() const { return false; }
    // Nodes that only change drawing or the environment say so: the stack then reads
    // priority/spacer-ness through them.
    virtual const View* transparentChild() const { return nullptr; }
    // What decides this subtree's size besides its environment's text look and the enclosing
    // stack's axis, as a hash; 0 when a closure, a view's state or something else unseen does
    // (a builder, a component). A host keeps the sizes of hashed subtrees between passes.
    std::uint64_t layoutHash() const { return layoutHash_; }
    // For a node without a hash of its own because a builder sits in it: the hash of what it
    // builds in `ctx` (through LayoutContext::layoutHash), 0 when that is unknown too.
    virtual std::uint64_t builtLayoutHash(const LayoutContext& ctx) const {
        (void)ctx;
        return 0;
    }

protected:
    std::uint64_t layoutHash_ = 0;
};

}  // namespace platform::ui
