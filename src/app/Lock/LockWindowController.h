#pragma once
// The lock stage's controller, as far as the screen glow needs it: whether the session is locked
// now (the lock monitor's flag), the lock-screen space (which Linux never has, so nothing claims
// to stand above a locker), and the two notifications the glow follows. Main thread.
//
//   auto lock = LockWindowController::make();
//   lock->start();                       // lock changes now post lockStateDidChange
//   if (lock->isLocked() && lock->spaceIsAvailable()) ...
#include <memory>
#include <vector>

#include "app/Lock/LockMonitor.h"
#include "app/Lock/LockSpace.h"
#include "platform/foundation/NotificationCenter.h"

namespace tolvin {

class LockWindowController : public std::enable_shared_from_this<LockWindowController> {
public:
    // Posted on the default centre after each lock or unlock change.
    static constexpr const char* lockStateDidChange = "dev.tolvin.lockStateDidChange";
    // Posted when a lock stage has been presented.
    static constexpr const char* stageDidPresent = "dev.tolvin.lockStageDidPresent";

    // A null monitor means one of our own on the login session; a null space one on the
    // standard defaults.
    static std::shared_ptr<LockWindowController> make(std::shared_ptr<LockMonitor> monitor = nullptr,
                                                      std::shared_ptr<LockSpace> space = nullptr);
    ~LockWindowController();

    bool isLocked() const { return monitor_->isLocked(); }
    const std::shared_ptr<LockMonitor>& monitor() const { return monitor_; }
    LockSpace& space() const { return *space_; }
    // Whether the space's window-server functions were found (never on Linux).
    bool spaceIsAvailable() const { return space_->api().has_value(); }

    // Starts the monitor; its changes post lockStateDidChange. Once.
    void start();
    void stop();
    // A lock stage was shown: posts stageDidPresent.
    void stagePresented();

private:
    LockWindowController(std::shared_ptr<LockMonitor> monitor, std::shared_ptr<LockSpace> space);
    std::shared_ptr<LockMonitor> monitor_;
    std::shared_ptr<LockSpace> space_;
    bool started_ = false;
};

}  // namespace tolvin
