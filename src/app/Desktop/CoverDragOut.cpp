#include "app/Desktop/CoverDragOut.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/Clock.h"
#include "platform/runtime/SequenceChecker.h"

namespace tolvin {

CoverDragOut& CoverDragOut::shared() {
    VANTOR_CHECK_MAIN_THREAD();
    static CoverDragOut instance;
    return instance;
}

void CoverDragOut::begin(platform::ImageRef image, double side) {
    VANTOR_CHECK_MAIN_THREAD();
    if (isDragging.peek()) return;
    image_ = std::move(image);
    ghostSide_ = std::clamp(std::isfinite(side) ? side : 72.0, 72.0, 120.0);
    origin_.reset();
    location_.reset();
    isDragging.set(true);
}

void CoverDragOut::move(Point location) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!isDragging.peek() || !std::isfinite(location.x) || !std::isfinite(location.y)) return;
    if (!origin_) origin_ = location;
    location_ = location;
}

bool CoverDragOut::finish() {
    VANTOR_CHECK_MAIN_THREAD();
    if (!isDragging.peek()) return false;
    isDragging.set(false);
    endedAt.set(platform::currentClock()->mediaTime());
    image_ = {};
    if (!location_ || !origin_ || !onDrop) return false;
    const Point at = *location_;
    if (islandFrame && islandFrame().contains(at)) return false;
    if (std::hypot(at.x - origin_->x, at.y - origin_->y) < minimumDropDistance) return false;
    return onDrop(at);
}

}  // namespace tolvin
