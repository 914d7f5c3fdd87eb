/*
 * Tracks drawables through a cycle: mayAsk before a request, asked with its outcome, shown once
 * presented.
 */
#include "core/Rendering/DrawableGate.h"

#include <algorithm>

namespace tolvin {

bool DrawableGate::mayAsk(double now, int n) {
    bool allowed;
    if (isCautious(now)) {
        allowed = waiting_ <= 0;
    } else {
        // With n = 3, two may be outstanding; n of 1 or less still allows one.
        allowed = (n - 1 <= 0) ? waiting_ <= 0 : waiting_ < n - 1;
    }
    if (allowed) return true;
    if (now - progress_ > lostAfter) {
        waiting_ = 0;
        return true;
    }
    return false;
}

void DrawableGate::asked(double start, double took, bool gotDrawable) {
    if (took > slowAsk) {
        double end = start + took;
        if (took > overBudget || end - lastSlow_ < repeatWindow) cautiousUntil_ = end + cautiousFor;
        lastSlow_ = end;
    }
    if (gotDrawable) {
        // Restarts the lost-drawable clock after an idle spell, which would otherwise count as
        // time without progress.
        if (waiting_ == 0) progress_ = start;
        waiting_ += 1;
    }
}

void DrawableGate::shown(double now) {
    waiting_ = std::max(waiting_ - 1, 0);
    progress_ = now;
}

}  // namespace tolvin
