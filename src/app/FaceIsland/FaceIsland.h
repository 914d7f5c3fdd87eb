#pragma once
// The face island: face unlock's feedback at the notch while the session is locked. A black
// notch-shaped silhouette that shows a small face beside the notch while face unlock waits, drops
// below it with a glyph and a line or two while a scan runs, and turns into a check mark or a
// retry mark. A click, or the pointer resting on it, asks the controller for a scan.
//
// Every frame is computed from the state, the seconds since it began and the size it started
// from (FaceIslandMotion); the live view asks the host's frame clock for frames only until the
// state's settle time has passed, so an island at rest costs nothing. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/FaceUnlock/FaceUnlockController.h"
#include "core/FaceUnlock/FaceIslandMotion.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/Observable.h"
#include "platform/ui/Shape.h"
#include "platform/ui/View.h"

namespace tolvin {

// What the badge writes and the live view draws from. Equal assignments notify nobody.
class FaceIslandModel {
public:
    bool visible() const { return visible_.get(); }
    platform::Size notch() const { return notch_.get(); }
    bool physical() const { return physical_.get(); }
    platform::Size canvas() const { return canvas_.get(); }
    void setVisible(bool v) { visible_.set(v); }
    void setNotch(platform::Size s) { notch_.set(s); }
    void setPhysical(bool p) { physical_.set(p); }
    void setCanvas(platform::Size s) { canvas_.set(s); }

private:
    platform::Observable<bool> visible_{false};
    platform::Observable<platform::Size> notch_{platform::Size{190, 32}};
    platform::Observable<bool> physical_{true};
    platform::Observable<platform::Size> canvas_{platform::Size{0, 0}};
};

struct FaceIslandContent {
    FaceIslandState state = FaceIslandState::hidden();
    std::string title;
    std::optional<std::string> detail;

    static FaceIslandContent hidden() { return {}; }
    static FaceIslandContent make(const FaceUnlockController::Phase& phase, bool fresh, bool canRetry);
    // "Face Unlock: " and the title, then ", " and the detail when there is one.
    std::string accessibilityLabel() const;
    friend bool operator==(const FaceIslandContent&, const FaceIslandContent&) = default;
};

namespace FaceIslandTint {
inline constexpr platform::Color alert{1, 0.42, 0.4};
inline constexpr platform::Color success{0.42, 0.88, 0.56};
inline constexpr platform::Color neutral{1, 1, 1, 0.72};
}  // namespace FaceIslandTint

// The glyph's small shapes, for a rectangle (y down); each depends on the rectangle and its field.
platform::Path glyphEyesPath(const platform::Rect& r, double open);
platform::Path glyphMouthPath(const platform::Rect& r, double mood);
platform::Path glyphCheckPath(const platform::Rect& r);
platform::Path retryMarkPath(const platform::Rect& r);
platform::ui::Shape GlyphEyes(double open);
platform::ui::Shape GlyphMouth(double mood);
platform::ui::Shape GlyphCheck();
platform::ui::Shape RetryMark();

struct FaceGlyph {
    double size = 20;
    platform::Color tint = platform::Color::white();
    double eyes = 1, mood = 1, face = 1, check = 0;
    double ringStart = 0, ringLength = 0, ringOpacity = 0;
    std::optional<platform::Color> ringTint;
    double halo = 0;

    platform::ui::View body() const;
};

// One frame of the island: a pure function of its fields.
struct FaceIslandView {
    FaceIslandContent content;
    double elapsed = 0;
    platform::Size from, notch{190, 32};
    bool physical = true;
    platform::Size canvas;
    bool reduceMotion = false;
    std::function<void()> onTap;
    std::function<void(bool)> onHover;

    platform::ui::View body() const;

    // The pieces of the frame, for tests.
    double islandOpacity() const;
    double compactOpacity() const;
    double expandedOpacity() const;
    FaceGlyph compactGlyph() const;
    FaceGlyph expandedGlyph() const;
    double expandedScale() const;
    double shadowOpacity() const;
};

// The root view of the badge's panel: follows the controller's phase and the model.
struct FaceIslandLiveView {
    std::shared_ptr<FaceUnlockController> controller;
    std::shared_ptr<FaceIslandModel> model;

    platform::ui::View body() const;
    static constexpr double hoverDelay = 0.4;
    static constexpr int frameRate = 60;
};

}  // namespace tolvin
