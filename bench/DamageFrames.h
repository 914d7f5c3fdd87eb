#pragma once
// Drawing as a window draws: only the damaged area, into a kept canvas, with frames that come only
// when the benchmark gives them (a frame clock that counts requests and never ticks by itself).
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/graphics/Canvas.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/Animation.h"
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

// A host drawn as its window draws it, on the virtual clock at 60 frames a second: the damaged
// area (or, with `byRects`, the damaged rectangles) only, into a kept canvas; `drawn` counts the
// frames that drew anything.
struct DrawnHost {
    platform::VirtualTime vt;
    std::shared_ptr<CountingFrames> frames = std::make_shared<CountingFrames>();
    std::unique_ptr<platform::ui::ViewHost> host;
    std::unique_ptr<platform::Canvas> canvas;
    int drawn = 0;
    bool byRects = false;

    void make(platform::ui::ViewHost::Body body, platform::Size size) {
        host = std::make_unique<platform::ui::ViewHost>(std::move(body), size, 2);
        host->setFrameClock(frames);
        canvas = std::make_unique<platform::Canvas>(host->size(), host->scale());
        frame();
    }
    void frame() {
        vt.advance(1.0 / 60);
        host->advanceFrame();
        if ((byRects ? drawDamageRects(*host, *canvas) : drawDamage(*host, *canvas)) > 0) ++drawn;
    }
};

// A notch sheet's rig (a model with setOpen/setContentShown, frame(), a counter `drawn` and its
// host): a growth frame, the grow and the fade in started afresh every 40 frames, with `damping`.
template <class Rig>
void sheetGrowingFrames(benchmark::State& state, Rig& rig, double damping) {
    namespace ui = platform::ui;
    int step = 0;
    for (auto _ : state) {
        if (step == 0) {
            state.PauseTiming();
            rig.model->setOpen(false, std::nullopt);
            rig.model->setContentShown(false, std::nullopt);
            rig.frame();
            rig.model->setOpen(true, ui::Animation::spring(0.42, damping));
            rig.model->setContentShown(true, ui::Animation::easeOut(0.2).delayed(0.16));
            state.ResumeTiming();
        }
        rig.frame();
        step = (step + 1) % 40;
    }
}

// The same sheet open and settled: frames drawn and whether it still asks for frames.
template <class Rig>
void sheetAtRest(benchmark::State& state, Rig& rig, double damping) {
    namespace ui = platform::ui;
    rig.model->setOpen(true, ui::Animation::spring(0.42, damping));
    rig.model->setContentShown(true, ui::Animation::easeOut(0.2));
    for (int i = 0; i < 180; ++i) rig.frame();
    const int drawnBefore = rig.drawn;
    for (auto _ : state) rig.frame();
    state.counters["frames_drawn"] = rig.drawn - drawnBefore;
    state.counters["asks_for_frames"] = rig.host->isRequestingFrames() ? 1 : 0;
}

}  // namespace bench
