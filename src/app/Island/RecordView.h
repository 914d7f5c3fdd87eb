#pragma once
// The player cover drawn as a vinyl record whose label turns while the song plays in the open
// island, and the spinner that turns it from the frame clock. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Rendering/FrameScheduler.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Observable.h"
#include "platform/ui/View.h"

namespace tolvin {

class IslandController;

// The record's angle clock, one per island. Every view that shows a turning record holds a
// claim while it wants the record to turn; the spinner subscribes to the frame clock with the
// first claim and unsubscribes when the last one is dropped, so a view leaving the screen in a
// push transition never stops the record that its successor still shows.
class RecordSpinner : public std::enable_shared_from_this<RecordSpinner> {
public:
    using SchedulerSource = std::function<std::shared_ptr<FrameScheduler>()>;
    // `scheduler` is asked on each start (the application's shared scheduler when empty).
    static std::shared_ptr<RecordSpinner> make(SchedulerSource scheduler = {});

    // Degrees in [0, 360); observers hear only of real changes. Survives stops.
    double angle() const { return angle_.get(); }
    // Calls back after each change of the angle until the token goes (the turning label's view
    // reads the angle when drawn, so a turn repaints the label without building anything).
    [[nodiscard]] platform::ObserverToken observeAngle(std::function<void()> onChange) const {
        return angle_.subscribe(std::move(onChange));
    }
    double currentAngle() const { return angle_.peek(); }
    // A claim on turning; the window picks the display whose frame clock drives the record.
    std::shared_ptr<void> claim(const std::shared_ptr<platform::Window>& window);
    int users() const { return users_; }
    bool isTurning() const { return static_cast<bool>(subscription_); }
    const std::shared_ptr<FrameScheduler::Subscription>& subscription() const { return subscription_; }

    struct Private {};
    RecordSpinner(Private, SchedulerSource scheduler) : scheduler_(std::move(scheduler)) {}

private:
    void start(const std::shared_ptr<platform::Window>& window);
    void stop();
    void release();
    void advance(const FrameTick& tick);

    SchedulerSource scheduler_;
    platform::Observable<double> angle_{0};
    std::shared_ptr<FrameScheduler::Subscription> subscription_;
    std::optional<double> lastTarget_;
    int users_ = 0;
};

// Sizes of a record filling `size` points: disc, label (the cover), ring and spindle hole.
struct RecordMetrics {
    double disc, label, ring, hole;
    static RecordMetrics forSize(double size);
};

platform::ui::View RecordDisc(double diameter, double label);
// The disc with its shadow in `tint`, as one picture made once for the scale it is shown at.
// The cover as the label, one picture made once for the scale it is shown at.
platform::ui::View StillRecordLabel(const platform::ImageRef& cover, double label, double scale);
platform::ui::View StillRecordDisc(double diameter, double label, double shadowRadius, platform::Color tint, double scale);
// The tinted ring around the label with the spindle hole inside it, and the same as one picture
// made once for the scale it is shown at.
platform::ui::View RecordRing(double ring, double hole, platform::Color tint);
platform::ui::View StillRecordRing(double ring, double hole, platform::Color tint, double scale);
platform::ui::View TurningLabel(std::shared_ptr<RecordSpinner> record, platform::ui::View content);
// Turns while the cover look is vinyl, the song plays, the island is open and motion is not reduced.
platform::ui::View IslandRecordView(std::shared_ptr<IslandController> island, bool isPlaying,
                                    std::optional<std::string> trackID, double size);

}  // namespace tolvin
