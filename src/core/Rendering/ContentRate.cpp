/*
 * Each busy frame sets a deadline, a wake can only extend it, and the rate stays full until it
 * passes.
 */
#include "core/Rendering/ContentRate.h"

#include <algorithm>

namespace tolvin {

bool ContentRate::isBusy(const FrameMotion& m, double dt) const {
    if (m.restructured) return true;
    if (dt > 0 && calm > 0) {
        // Scales motion to one calm frame: at calm 60, 1 point over 1/120 s counts as 2, above
        // 1.25.
        double k = 1.0 / (dt * calm);
        return m.points * k > calmPoints || m.fade * k > calmFade;
    }
    return m.points > 0 || m.fade > 0;
}

int ContentRate::rate(const FrameMotion& motion, double over, double at) {
    if (isBusy(motion, over)) busyUntil_ = at + hold;
    return rate(at);
}

void ContentRate::wake(double at) { busyUntil_ = std::max(busyUntil_, at + hold); }

}  // namespace tolvin
