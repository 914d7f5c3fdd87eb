#pragma once
// The whole content of the island's panel: on every change of the controller's state it works
// out the mode, the mode's outline and the look's surface style, and draws one surface, shaped
// like the notch (or a floating card), in the chosen look, with the mode's content clipped
// inside. Size, radii and look morph with springs; a new mode's content fades and scales in
// from the top. It handles no pointer input: the controller and panel do.
#include <array>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/Island/IslandLook.h"
#include "core/Island/IslandModel.h"
#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

namespace tolvin {

class IslandController;

// The panel's root view. Holds the controller weakly: a gone island draws nothing.
platform::ui::View IslandRootView(std::weak_ptr<IslandController> island);

// A test event (platform/foundation/TestEvents.h) sent on the main loop's next turn, once the
// frame being built now has been drawn: a test that hears the island has come to rest clicks
// and looks at what is on screen. Nothing at all without a test's event stream.
void emitAfterFrame(std::string name, const nlohmann::json& fields);

// The curve the surface uses on its way into `kind`: opening bounces slightly, everything else
// settles without overshoot; a short ease-out under Reduce Motion.
platform::ui::Animation islandModeAnimation(IslandMode::Kind kind, bool reduceMotion);

// The surface's outline as drawn: its frame, how far it hangs below the top edge, the shape's
// three radii, the content's side padding and the shadow. These are what morph.
struct IslandSurfaceFrame {
    double width = 0, height = 0, gap = 0;
    double topRadius = 0, bottomRadius = 0, topCorner = 0;
    double contentPadding = 0;
    double shadowOpacity = 0;

    static IslandSurfaceFrame make(const IslandGeometry& geometry, const IslandSurfaceStyle& style);
    std::array<double, 8> data() const;
    static IslandSurfaceFrame fromData(const std::array<double, 8>& d);
    friend bool operator==(const IslandSurfaceFrame&, const IslandSurfaceFrame&) = default;
};

}  // namespace tolvin
