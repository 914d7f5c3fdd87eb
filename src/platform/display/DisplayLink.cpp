/*
 * Calls back in step with a screen's refresh rate using run loop timers, with tick times laid on a
 * grid that starts at origin_. make starts the link and stores a self-reference that keeps it
 * alive until invalidate. schedule waits once to reach the grid and then hands over to a repeating
 * timer; a change of step or of the paused state goes through it again.
 */
#include "platform/display/DisplayLink.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/RunLoop.h"

namespace platform {

namespace {
double mediaNow() { return RunLoop::main().clock()->mediaTime(); }
}  // namespace

std::shared_ptr<DisplayLink> DisplayLink::make(const Screen& screen, Callback callback) {
    std::shared_ptr<DisplayLink> link(new DisplayLink(screen, std::move(callback)));
    link->self_ = link;
    link->schedule();
    return link;
}

DisplayLink::DisplayLink(const Screen& screen, Callback callback)
    : callback_(std::move(callback)), display_(screen.displayNumber.value_or(0)),
      hz_(std::max(screen.maximumFramesPerSecond, 1)), origin_(mediaNow()) {
    range_ = {float(hz_), float(hz_), float(hz_)};
}

DisplayLink::~DisplayLink() {
    if (timer_) timer_->invalidate();
}

void DisplayLink::setPreferredFrameRateRange(DisplayFrameRateRange range) {
    range_ = range;
    // No preference (zero) means the screen's own rate; NaN or a fraction means the slowest.
    double want = range.preferred > 0 ? range.preferred : range.maximum > 0 ? range.maximum : hz_;
    if (!(want >= 1)) want = std::isnan(range.preferred) ? hz_ : 1;
    want = std::min(want, hz_);
    // Rates are whole divisions of the screen's, rounded to the faster one: at 60 Hz, 30 gives
    // step 2, while 45 gives 60 / 45 = 1.33 and so step 1.
    int step = std::max(1, int(std::floor(hz_ / want + 1e-9)));
    if (step == step_) return;
    step_ = step;
    if (valid_ && !paused_) schedule();
}

void DisplayLink::schedule() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (!valid_ || paused_) return;
    double period = step_ / hz_;
    std::uint64_t generation = ++generation_;
    // First tick on the refresh after the nearest one (never the instant of the tick running now).
    double now = mediaNow();
    double refresh = 1.0 / hz_;
    // At 50 Hz with origin 0 and now 1.003, floor(50.15 + 0.5) + 1 = 51, so the tick is due at
    // 1.02.
    double next = origin_ + (std::floor((now - origin_) / refresh + 0.5) + 1) * refresh;
    double delay = std::max(next - now, 0.0);
    std::weak_ptr<DisplayLink> weak = weak_from_this();
    timer_ = RunLoop::main().addTimer(delay, false, [weak, period, generation] {
        auto self = weak.lock();
        if (!self || !self->valid_) return;
        self->fire();
        // The callback may have retuned (a newer schedule owns the link now) or stopped it.
        if (!self->valid_ || self->paused_ || self->generation_ != generation) return;
        std::weak_ptr<DisplayLink> w2 = self;
        self->timer_ = RunLoop::main().addTimer(period, true, [w2] {
            if (auto s = w2.lock()) s->fire();
        }, TimerOptions{0, RunLoopMode::common});
    }, TimerOptions{0, RunLoopMode::common});
}

void DisplayLink::fire() {
    if (!valid_ || paused_) return;
    double refresh = 1.0 / hz_;
    // Snaps a late timer back to the grid: at 50 Hz with origin 0 and step 2, a tick at 1.003
    // reports 1.00 and the target 1.04.
    double n = std::round((mediaNow() - origin_) / refresh);
    timestamp_ = origin_ + n * refresh;
    target_ = timestamp_ + step_ * refresh;
    auto keep = self_;  // the callback may invalidate the link
    if (callback_) callback_(*this);
}

void DisplayLink::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    // Covers both ways: pausing cancels the timer and stops there, while resuming lines up with
    // the grid again.
    schedule();
}

void DisplayLink::invalidate() {
    if (!valid_) return;
    valid_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    callback_ = nullptr;
    // self_ may be the last owner; the local puts destruction off until this method ends.
    auto keep = std::move(self_);
}

}  // namespace platform
