// libFuzzer target for the desktop scene's stored place ("desktop.placement"): whatever bytes are
// read back, a placement is one of the three styles with finite fractions, writes back to the
// same placement, and its window lies inside the screen's visible frame.
// fuzz-libs: tolvin_core_Desktop
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Desktop/DesktopScene.h"

namespace desktop_placement_fuzz {

VANTOR_FUZZ_TARGET(desktop_placement_fuzz) {
    using fuzzinput::check;
    const auto placement = tolvin::DesktopPlacement::decode(std::string(reinterpret_cast<const char*>(data), size));
    if (!placement) return 0;
    check(tolvin::DesktopSceneStyles::fromRawValue(tolvin::DesktopSceneStyles::rawValue(placement->style)).has_value());
    const auto again = placement->encoded();
    check(again.has_value());
    check(tolvin::DesktopPlacement::decode(again) == placement);
    const tolvin::Rect visible{0, 25, 1440, 850};
    const tolvin::Rect frame = placement->frame(visible);
    check(frame.minX() >= visible.minX() && frame.maxX() <= visible.maxX());
    check(frame.minY() >= visible.minY() && frame.maxY() <= visible.maxY());
    return 0;
}

}  // namespace desktop_placement_fuzz
