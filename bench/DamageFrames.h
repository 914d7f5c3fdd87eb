#pragma once
// Drawing as a window draws: only the damaged area, into a kept canvas, with frames that come only
// when the benchmark gives them (a frame clock that counts requests and never ticks by itself).
#include <functional>
#include <memory>

#include "platform/graphics/Canvas.h"
#include "platform/ui/FrameClock.h"
#include "platform/ui/ViewHost.h"

namespace bench {

class CountingFrames final : public platform::ui::FrameClock {
public:
    int requests = 0;
    std::shared_ptr<void> requestFrames(std::function<void()>) override {
        ++requests;
        return std::make_shared<int>(0);
    }
};

// Draws the host's damage into `canvas`; the damaged area in points² (0: nothing drawn).
inline double drawDamage(platform::ui::ViewHost& host, platform::Canvas& canvas) {
    const platform::Rect damage = host.takeDamage();
    if (damage.isEmpty()) return 0;
    canvas.save();
    canvas.clipToRect(damage.integral(host.scale()));
    canvas.clear();
    canvas.restore();
    host.draw(canvas, damage);
    return damage.width() * damage.height();
}

// The same as a window repaints it: each of the host's separate damaged rectangles apart
// (takeDamageRects), so a change at the top and one at the bottom do not draw what lies between.
inline double drawDamageRects(platform::ui::ViewHost& host, platform::Canvas& canvas) {
    double area = 0;
    for (const auto& part : host.takeDamageRects()) {
        if (part.isEmpty()) continue;
        canvas.save();
        canvas.clipToRect(part.integral(host.scale()));
        canvas.clear();
        canvas.restore();
        host.draw(canvas, part);
        area += part.width() * part.height();
    }
    return area;
}

}  // namespace bench
