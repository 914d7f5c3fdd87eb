/*
 * Turns a motion and a view's placement into a stream of angles to draw. setPlacement() only
 * records where the view is, and restart() then draws the rest pose and subscribes to the frame
 * scheduler. From there tick() computes an angle from the time since the first frame and pokes the
 * subscription for the next one, until the motion ends or stop() drops it.
 */
#include "app/Headphones/HeadphoneMotion.h"

#include <cmath>

#include "core/Headphones/HeadphoneModel.h"

namespace tolvin {

std::string HeadphoneMotions::rawValue(HeadphoneMotion motion) {
    switch (motion) {
    case HeadphoneMotion::peekTurn: return "peekTurn";
    case HeadphoneMotion::loop: return "loop";
    case HeadphoneMotion::still: return "still";
    }
    return "still";
}

std::optional<HeadphoneMotion> HeadphoneMotions::fromRawValue(std::string_view raw) {
    // Searching through rawValue() keeps the spelling of the names in one place; a new motion must
    // be added to this list too.
    for (auto m : {HeadphoneMotion::peekTurn, HeadphoneMotion::loop, HeadphoneMotion::still})
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}

std::optional<std::pair<int, int>> headphoneDrawableSize(double width, double height,
                                                         std::optional<double> backingScale) {
    // A missing, non-finite, zero or negative backing scale falls back to 4, the same as a backing
    // scale of 2. At that scale a 100 by 60 view gives 400 by 240 pixels.
    const double scale = backingScale && std::isfinite(*backingScale) && *backingScale > 0 ? 2 * *backingScale : 4;
    const double w = std::round(width * scale), h = std::round(height * scale);
    // Also refuses NaN and sizes past what a texture can hold.
    if (!(w >= 1 && h >= 1 && w <= 16384 && h <= 16384)) return std::nullopt;
    return std::pair{int(w), int(h)};
}

HeadphoneModelAnimator::HeadphoneModelAnimator(std::weak_ptr<FrameScheduler> scheduler, HeadphoneMotion motion,
                                               std::function<void(double)> draw)
    : scheduler_(std::move(scheduler)), motion_(motion), draw_(std::move(draw)) {}

// The frame callback holds a plain this, so the shared flag is cleared first: a callback that
// outlives the animator then does nothing.
HeadphoneModelAnimator::~HeadphoneModelAnimator() {
    *alive_ = false;
    stop();
}

void HeadphoneModelAnimator::setMotion(HeadphoneMotion motion) {
    if (motion == motion_) return;
    motion_ = motion;
    restart();
}

void HeadphoneModelAnimator::setPlacement(bool prepared, std::shared_ptr<platform::Window> window,
                                          std::optional<platform::Screen> screen, double width) {
    prepared_ = prepared;
    window_ = window;
    screen_ = std::move(screen);
    width_ = width;
    if (!window) stop();
}

void HeadphoneModelAnimator::stop() {
    if (!subscription_) return;
    if (auto s = subscription_->scheduler().lock()) s->remove(subscription_);
    subscription_.reset();
}

void HeadphoneModelAnimator::restart() {
    stop();
    const auto window = window_.lock();
    if (!prepared_ || !window || !(width_ > 0)) return;
    // Forgetting the start time makes the next tick count as time zero. The rest pose is drawn
    // before the scheduler is looked up, so a view without one still shows the model.
    started_.reset();
    draw_(HeadphoneTurn::restAngle);
    if (motion_ == HeadphoneMotion::still) return;
    const auto scheduler = scheduler_.lock();
    if (!scheduler) return;
    const int fps = motion_ == HeadphoneMotion::peekTurn ? HeadphoneTurn::peekFPS : HeadphoneTurn::loopFPS;
    std::weak_ptr<bool> alive = alive_;
    subscription_ = scheduler->subscribe("headphone-model", screen_, window, fps, FrameRole::interactive,
                                         [this, alive](const FrameTick& t) {
                                             if (auto a = alive.lock(); a && *a) tick(t);
                                         });
    subscription_->poke();
}

void HeadphoneModelAnimator::resized() {
    // A subscribed view is left alone here, since its ticks already draw.
    if (!subscription_ && prepared_ && window_.lock()) draw_(HeadphoneTurn::restAngle);
}

void HeadphoneModelAnimator::tick(const FrameTick& tick) {
    if (!subscription_) return;
    // Time runs from the first frame's target, not from the subscription: a first tick at 10.0 and
    // one at 10.5 give 0 and 0.5.
    if (!started_) started_ = tick.targetTimestamp;
    const double t = tick.targetTimestamp - *started_;
    switch (motion_) {
    case HeadphoneMotion::peekTurn:
        draw_(HeadphoneTurn::peekAngle(t));
        // The last angle is drawn before the check, so the turn ends on it. stop() clears the
        // subscription, so returning here also keeps the poke below from using a null pointer.
        if (HeadphoneTurn::peekFinished(t)) {
            stop();
            return;
        }
        break;
    case HeadphoneMotion::loop: draw_(HeadphoneTurn::loopAngle(t, HeadphoneTurn::restAngle)); break;
    case HeadphoneMotion::still: stop(); return;
    }
    subscription_->poke();
}

}  // namespace tolvin
