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
    // Keys, focus, menus, cursors, drag and drop (Input.h).
    InputHandlers input;
};

enum class HitArea { none, frame, shape };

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
    std::uint64_t tag = 0;     // hash of the innermost .id() here (scroll targets)

    // Draws the element's own content (under its children), in host coordinates.
    std::function<void(platform::Canvas&)> draw;
    std::vector<Element> children;

    HitArea hitArea = HitArea::none;
    std::optional<Path> hitShape;     // when hitArea is shape
    bool hitTestingAllowed = true;    // false: nothing in this subtree is hit
    bool isEnabled = true;
    std::shared_ptr<Handlers> handlers;

    std::optional<std::string> text;  // a Text leaf's string
    Accessibility accessibility;

    Handlers& ensureHandlers() {
        if (!handlers) handlers = std::make_shared<Handlers>();
        return *handlers;
    }
};

}  // namespace platform::ui
