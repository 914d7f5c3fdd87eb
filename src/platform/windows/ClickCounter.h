#pragma once
// The count of a series of presses, as the window layer's back ends put it on each press and
// release (Event::clickCount): presses of the same button this close in time and place continue
// the series, so content reads a double click from the event alone.
#include <cmath>
#include <optional>

#include "platform/foundation/Geometry.h"
#include "platform/windows/Event.h"

namespace platform {

class ClickCounter {
public:
    static constexpr double interval = 0.4;  // seconds between presses
    static constexpr double slop = 4;        // points the pointer may stray

    // The count for a press or release (1 for anything else), remembered for the next.
    int count(EventType type, double time, Point at) {
        const bool left = type == EventType::leftMouseDown || type == EventType::leftMouseUp;
        const bool down = type == EventType::leftMouseDown || type == EventType::rightMouseDown;
        const bool up = type == EventType::leftMouseUp || type == EventType::rightMouseUp;
        if (!down && !up) return 1;
        // A release carries the count of the press it ends.
        if (up) return last_ && last_->left == left ? last_->count : 1;
        const double gap = last_ ? time - last_->time : -1;
        const bool continues = last_ && last_->left == left && std::isfinite(gap) && gap >= 0 && gap <= interval &&
                               std::abs(at.x - last_->at.x) <= slop && std::abs(at.y - last_->at.y) <= slop;
        const int n = continues ? last_->count + 1 : 1;
        last_ = Press{left, time, at, n};
        return n;
    }

private:
    struct Press {
        bool left = true;
        double time = 0;
        Point at{};
        int count = 0;
    };
    std::optional<Press> last_;
};

}  // namespace platform
