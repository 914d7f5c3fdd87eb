/*
 * Turns a pose into timed, animated writes to three observable values. play() cancels the running
 * script, keeps the new pose, asks MascotModel for its steps and spawns run(), which waits or
 * writes one step after another. The coroutine holds the motion only weakly, so a sleeping script
 * does not keep it alive.
 */
#include "app/FirstRun/MascotMotion.h"

#include "platform/ui/Animation.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace {

using Step = MascotScriptStep;
using platform::ui::Animation;
using platform::ui::withAnimation;

// Both parameters are taken by value: a coroutine copies them into its own frame, so the steps
// stay valid over every wait after the spawning lambda has returned.
platform::Task<> run(std::weak_ptr<MascotMotion> weak, std::vector<Step> steps) {
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::Kind::wait: co_await platform::sleepFor(step.milliseconds / 1000.0); break;
            case Step::Kind::animateWave:
            case Step::Kind::animateSwing: {
                auto self = platform::lockOrEnd(weak);
                auto& property = step.kind == Step::Kind::animateWave ? self->waveAngle : self->swing;
                withAnimation(Animation::spring(step.response, step.damping), [&] { property.set(step.to); });
                break;
            }
            case Step::Kind::blink: {
                {
                    // The inner braces drop the strong reference before the wait; held across it,
                    // the motion could not be destroyed while its eyes are shut.
                    auto self = platform::lockOrEnd(weak);
                    withAnimation(Animation::easeOut(MascotModel::blinkShutSeconds), [&] { self->blinking.set(true); });
                }
                bool cancelled = false;
                try {
                    co_await platform::sleepFor(MascotModel::blinkHoldMilliseconds / 1000.0);
                } catch (const platform::CancellationError&) {
                    cancelled = true;
                }
                auto self = weak.lock();
                if (!self) co_return;
                // Cut short, the eyes open at once rather than staying half shut.
                if (cancelled) {
                    self->blinking.set(false);
                    co_return;
                }
                withAnimation(Animation::easeOut(MascotModel::blinkOpenSeconds), [&] { self->blinking.set(false); });
                break;
            }
        }
    }
}

}  // namespace

std::shared_ptr<MascotMotion> MascotMotion::make(const MascotPose& pose, bool reduceMotion) {
    return std::make_shared<MascotMotion>(Private{}, pose, reduceMotion);
}

MascotMotion::MascotMotion(Private, const MascotPose& pose, bool reduceMotion)
    : waveAngle(MascotModel::initialWaveAngle(reduceMotion)),
      swing(MascotModel::initialSwing(pose, reduceMotion)),
      pose_(pose),
      reduceMotion_(reduceMotion) {}

MascotMotion::~MascotMotion() { script_.cancel(); }

platform::TaskHandle MascotMotion::play(const MascotPose& pose) {
    // Cancelling comes before the check for an empty script, so a pose with nothing to play still
    // ends the former one.
    script_.cancel();
    script_ = {};
    pose_ = pose;
    auto steps = MascotModel::script(pose, reduceMotion_);
    if (steps.empty()) return {};
    // Needs a motion owned by a shared_ptr, which make() provides.
    std::weak_ptr<MascotMotion> weak = weak_from_this();
    script_ = platform::spawn(weak, [weak, steps = std::move(steps)]() -> platform::Task<> { return run(weak, steps); });
    return script_;
}

void MascotMotion::stop() { script_.cancel(); }

}  // namespace tolvin
