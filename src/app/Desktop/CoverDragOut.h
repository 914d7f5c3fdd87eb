#pragma once
#include <functional>
#include <optional>

#include "core/Geometry/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

// The state of dragging the cover out of the island, shared by the island (which reads it) and
// the desktop scene (which takes the drop). One instance for the app, `shared()`. Main thread only.
class CoverDragOut {
public:
    // A click on the cover this soon after a drag ended is the drag's release, not a click.
    static constexpr double clickGuard = 0.35;

    static CoverDragOut& shared();

    CoverDragOut() = default;
    CoverDragOut(const CoverDragOut&) = delete;
    CoverDragOut& operator=(const CoverDragOut&) = delete;

    // A drag-out is in progress.
    platform::Observable<bool> isDragging{false};
    // Media time (seconds) at which the last drag-out ended; 0 before the first.
    platform::Observable<double> endedAt{0};

    // The island's hover rectangle in screen coordinates, so a drop over the island is refused.
    std::function<Rect()> islandFrame;
    // Installed by the desktop scene while it can take a cover: places it at the point and says
    // whether it did. Without it there is no drag-out.
    std::function<bool(Point)> onDrop;

    // A drop needs the pointer this far from where the drag began.
    static constexpr double minimumDropDistance = 40;

    // Starts a drag-out of `image` (may be empty) shown `side` points wide (72 … 120). Nothing
    // happens while one is in progress.
    void begin(platform::ImageRef image, double side);
    // The pointer is at `location` (screen points); the first location is the drag's origin.
    void move(Point location);
    // Ends the drag-out, if one is in progress: hands the last location to `onDrop` unless it
    // is over the island or too near the origin. Whether the scene took the cover.
    bool finish();

    double ghostSide() const { return ghostSide_; }
    const platform::ImageRef& image() const { return image_; }
    std::optional<Point> origin() const { return origin_; }
    std::optional<Point> location() const { return location_; }

    // Whether a click on the cover at media time `now` counts as a click.
    bool acceptsCoverClick(double now) const { return !isDragging.get() && now - endedAt.get() >= clickGuard; }

private:
    platform::ImageRef image_;
    double ghostSide_ = 0;
    std::optional<Point> origin_, location_;
};

}  // namespace tolvin
