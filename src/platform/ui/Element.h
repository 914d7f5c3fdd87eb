#pragma once
// The laid-out tree: what a ViewHost draws, hit-tests and inspects. Frames are in host
// coordinates before drawing effects; `transform` (offset, scale, rotation) maps this
// subtree's coordinates into its parent's.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/ui/Input.h"
#include "platform/ui/View.h"

namespace platform::ui {

struct TapHandler {
    int count = 1;
    std::function<void()> action;
};

struct ButtonHandler {
    std::function<void()> action;
};

struct Handlers {
    std::vector<TapHandler> taps;
    std::optional<LongPressGesture> longPress;
    std::optional<DragGesture> drag;
    std::function<void(bool)> hover;
    std::function<void(const ScrollEvent&)> scrollWheel;
    std::optional<ButtonHandler> button;
    // A scroll view's axis; scroll input moves its offset.
    std::optional<Axis> scrollAxis;
    Size scrollContentSize;
    // A scroll view that rests on whole rows of this height and reports the row at its middle.
    double scrollRowHeight = 0;
    std::function<void(std::size_t)> onCentredRow;
    // Keys, focus, menus, cursors, drag and drop (Input.h).
    InputHandlers input;
};

enum class HitArea { none, frame, shape };

// What `help(...)` gives an element: its tooltip, drawn in the colour scheme the view is in.
// Apart from the accessibility hint, which a view may set to something else.
struct HelpText {
    std::string text;
    ColorScheme colorScheme = ColorScheme::light;
};

struct Element;

// An element's children, shared between copies until one of them changes (copy on write): a
// clean component's placed subtree goes into each new tree without being copied.
class ElementList {
public:
    using const_iterator = std::vector<Element>::const_iterator;
    using iterator = std::vector<Element>::iterator;

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const_iterator begin() const;
    const_iterator end() const;
    std::vector<Element>::const_reverse_iterator rbegin() const;
    std::vector<Element>::const_reverse_iterator rend() const;
    const Element& operator[](std::size_t i) const;
    const Element& back() const;
    // Changing calls give this list its own copy first, when shared.
    iterator begin();
    iterator end();
    Element& operator[](std::size_t i);
    Element& back();
    void push_back(Element e);
    void reserve(std::size_t n);

private:
    std::vector<Element>& own();
    std::shared_ptr<std::vector<Element>> items_;
};

// A plane projective transform (3 x 3, row-major, acting on (x, y, 1)): a 3-D turn seen with
// perspective.
struct ProjectiveTransform {
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Absent where the point lies behind the eye.
    std::optional<Point> apply(Point p) const {
        double w = m[6] * p.x + m[7] * p.y + m[8];
        if (!(w > 1e-9)) return std::nullopt;
        return Point{(m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w};
    }
    std::optional<ProjectiveTransform> inverted() const;
};

struct Element {
    std::string kind;          // "Text", "Rectangle", "Button", ... for debugging and queries
    Rect frame;
    std::uint64_t key = 0;     // identity of view-local state
    std::uint64_t component = 0;  // a Component's own element: its scope path
    AffineTransform transform; // this subtree -> parent coordinates
    double opacity = 1;
    BlendMode blendMode = BlendMode::normal;
    bool group = false;        // draw into one layer even at full opacity
    std::optional<Path> clip;  // in this element's coordinates
    FillRule clipRule = FillRule::nonZero;
    std::optional<platform::Shadow> shadow;
    double blur = 0;
    bool opaqueBlur = false;
    // Drawn through this projection (in this element's coordinates, after `transform`).
    std::optional<ProjectiveTransform> projection;
    // A turn read when drawn, about `liveAnchor` (this subtree's coordinates), before `transform`.
    std::shared_ptr<const LiveAngle> liveTurn;
    Point liveAnchor;
    // Drawn from the time (set with a liveTurn that has no angle): its host repaints its reach
    // each frame, at most this many a second.
    int liveFrameRate = 0;
    std::uint64_t tag = 0;     // hash of the innermost .id() here (scroll targets)

    // Draws the element's own content (under its children), in host coordinates.
    std::function<void(platform::Canvas&)> draw;
    // Set when `draw` fills the whole frame with this plain colour and nothing else.
    std::optional<Color> flatFill;
    ElementList children;

    HitArea hitArea = HitArea::none;
    std::optional<Path> hitShape;     // when hitArea is shape
    bool hitTestingAllowed = true;    // false: nothing in this subtree is hit
    bool isEnabled = true;
    std::shared_ptr<Handlers> handlers;

    std::optional<std::string> text;  // a Text leaf's string
    Accessibility accessibility;
    std::shared_ptr<const HelpText> help;  // the tooltip

    Handlers& ensureHandlers() {
        if (!handlers) handlers = std::make_shared<Handlers>();
        return *handlers;
    }
};

inline const std::vector<Element>& emptyElements() {
    static const std::vector<Element> none;
    return none;
}
inline std::size_t ElementList::size() const { return items_ ? items_->size() : 0; }
inline ElementList::const_iterator ElementList::begin() const { return items_ ? items_->cbegin() : emptyElements().cbegin(); }
inline ElementList::const_iterator ElementList::end() const { return items_ ? items_->cend() : emptyElements().cend(); }
inline std::vector<Element>::const_reverse_iterator ElementList::rbegin() const {
    return items_ ? items_->crbegin() : emptyElements().crbegin();
}
inline std::vector<Element>::const_reverse_iterator ElementList::rend() const {
    return items_ ? items_->crend() : emptyElements().crend();
}
inline const Element& ElementList::operator[](std::size_t i) const { return (*items_)[i]; }
inline const Element& ElementList::back() const { return items_->back(); }
inline std::vector<Element>& ElementList::own() {
    if (!items_) items_ = std::make_shared<std::vector<Element>>();
    else if (items_.use_count() > 1) items_ = std::make_shared<std::vector<Element>>(*items_);
    return *items_;
}
inline ElementList::iterator ElementList::begin() { return own().begin(); }
inline ElementList::iterator ElementList::end() { return own().end(); }
inline Element& ElementList::operator[](std::size_t i) { return own()[i]; }
inline Element& ElementList::back() { return own().back(); }
inline void ElementList::push_back(Element e) { own().push_back(std::move(e)); }
inline void ElementList::reserve(std::size_t n) { own().reserve(n); }

}  // namespace platform::ui
