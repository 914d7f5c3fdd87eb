#pragma once
// The face island over the lock screen: a small clear panel hanging from the top of the notch
// sheet's screen, hosting the island's live view. The face-unlock controller owns at most one
// badge and only calls show() and hide() on it.
//
// On this computer the panel is an override-redirect window at the screen-saver level, clear
// (ARGB) under a compositor and shaped to what it draws without one; it never becomes key and its
// first click reaches the island. There is no lock-screen space here: the panel is placed and
// ordered front, and the attach reports that nothing was moved. It is raised once per show() and
// not raised again when other programs restack, and an X screen locker stays above it and holds
// the pointer: under such a locker the badge is unseen and takes no clicks. Main thread.
#include <memory>

#include "app/FaceIsland/FaceIsland.h"
#include "app/Lock/LockSpace.h"
#include "platform/runtime/Task.h"
#include "platform/windows/Window.h"

namespace tolvin {

// The badge's panel, made through the window server; never key, never main, first click taken.
namespace FaceUnlockBadgeWindow {
inline constexpr platform::Size initialSize{400, 120};
inline constexpr int level = platform::WindowLevel::screenSaver;  // 1000
inline constexpr std::uint32_t collectionBehavior = 336;          // stationary, ignores cycle, full-screen auxiliary
std::shared_ptr<platform::Window> make(std::shared_ptr<FaceUnlockController> controller, std::shared_ptr<FaceIslandModel> model);
}  // namespace FaceUnlockBadgeWindow

class FaceUnlockBadge : public std::enable_shared_from_this<FaceUnlockBadge> {
public:
    static constexpr platform::Size margin{28, 36};
    static constexpr double orderOutDelay = 0.5;

    explicit FaceUnlockBadge(std::shared_ptr<FaceUnlockController> controller,
                             std::shared_ptr<LockSpace> space = std::make_shared<LockSpace>());
    ~FaceUnlockBadge();

    void show();
    void hide();

    const std::shared_ptr<platform::Window>& window() const { return window_; }
    const std::shared_ptr<FaceIslandModel>& model() const { return model_; }
    const LockSpace& space() const { return *space_; }
    bool removalPending() const { return orderOut_ && !orderOut_.isFinished() && !orderOut_.isCancelled(); }

private:
    std::shared_ptr<LockSpace> space_;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<FaceUnlockController> controller_;
    std::shared_ptr<FaceIslandModel> model_ = std::make_shared<FaceIslandModel>();
    platform::TaskHandle orderOut_;
};

}  // namespace tolvin
