#pragma once
// How a headphone model moves, and the pacing of one model view: the frames it asks of the
// frame scheduler and the angle each one draws. The view owns one and draws what it says.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/Rendering/FrameScheduler.h"

namespace tolvin {

enum class HeadphoneMotion { peekTurn, loop, still };

struct HeadphoneMotions {
    static std::string rawValue(HeadphoneMotion motion);
    // The case name exactly, else none.
    static std::optional<HeadphoneMotion> fromRawValue(std::string_view raw);
};

// The model view's drawable size in pixels: twice the window's backing scale (4 × without a
// window), each side rounded half away from zero; none when a side is below 1 pixel.
std::optional<std::pair<int, int>> headphoneDrawableSize(double width, double height, std::optional<double> backingScale);

class HeadphoneModelAnimator {
public:
    // `draw` is called with the pivot's angle for every frame to show.
    HeadphoneModelAnimator(std::weak_ptr<FrameScheduler> scheduler, HeadphoneMotion motion,
                           std::function<void(double angle)> draw);
    ~HeadphoneModelAnimator();
    HeadphoneModelAnimator(const HeadphoneModelAnimator&) = delete;
    HeadphoneModelAnimator& operator=(const HeadphoneModelAnimator&) = delete;

    HeadphoneMotion motion() const { return motion_; }
    // A different motion restarts from the rest pose.
    void setMotion(HeadphoneMotion motion);
    // Where the view is: prepared (the renderer is ready), its window and screen, its width.
    void setPlacement(bool prepared, std::shared_ptr<platform::Window> window, std::optional<platform::Screen> screen,
                      double width);
    // From the rest pose again: drops the frames, draws the rest pose, then asks for frames
    // unless the motion is still. Nothing while unprepared, outside a window or zero wide.
    void restart();
    // Drops the frames.
    void stop();
    // A resting view redraws its rest pose at its new size.
    void resized();

    bool subscribed() const { return subscription_ != nullptr; }
    void tick(const FrameTick& tick);

private:
    std::weak_ptr<FrameScheduler> scheduler_;
    HeadphoneMotion motion_;
    std::function<void(double)> draw_;
    std::shared_ptr<FrameScheduler::Subscription> subscription_;
    std::optional<double> started_;
    bool prepared_ = false;
    std::weak_ptr<platform::Window> window_;
    std::optional<platform::Screen> screen_;
    double width_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tolvin
