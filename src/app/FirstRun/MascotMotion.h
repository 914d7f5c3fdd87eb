#pragma once
// The mascot's moving state and the one-shot script of its pose: a wave, a settling swing, a
// blink. The view reads the three properties and draws; writes made by the script carry their
// animation (withAnimation), so the view's next build moves with it. A new pose, or the view
// leaving the screen, cancels the running script. Main thread only.
//
//   auto motion = tolvin::MascotMotion::make(tolvin::MascotPose::wave(), reduceMotion);
//   motion->play(pose);   // when the view appears, and again on every change of pose
//   motion->stop();       // when it goes away
#include <memory>

#include "core/FirstRun/Mascot.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"

namespace tolvin {

class MascotMotion : public std::enable_shared_from_this<MascotMotion> {
public:
    // The starting state follows from the first pose and reduced motion.
    static std::shared_ptr<MascotMotion> make(const MascotPose& pose, bool reduceMotion);

    platform::Observable<bool> blinking{false};
    platform::Observable<double> waveAngle;  // degrees, the arm of the wave
    platform::Observable<double> swing;      // degrees, the whole mascot about its pivot

    // Starts the pose's script once (nothing under reduced motion); a running one is cancelled.
    // Answers the script's task (empty when nothing plays), for a view's task to cancel.
    platform::TaskHandle play(const MascotPose& pose);
    void stop();
    const MascotPose& pose() const { return pose_; }

    struct Private {};
    MascotMotion(Private, const MascotPose& pose, bool reduceMotion);
    ~MascotMotion();

private:
    MascotPose pose_;
    bool reduceMotion_;
    platform::TaskHandle script_;
};

}  // namespace tolvin
