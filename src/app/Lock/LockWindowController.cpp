/*
 * Lock changes seen by the monitor are turned into notifications that carry no state, so observers
 * ask the controller for the current value. Starting claims the monitor's single change callback,
 * and stopping or destroying a started controller gives it up.
 */
#include "app/Lock/LockWindowController.h"

namespace tolvin {

std::shared_ptr<LockWindowController> LockWindowController::make(std::shared_ptr<LockMonitor> monitor,
                                                                  std::shared_ptr<LockSpace> space) {
    if (!monitor) monitor = LockMonitor::make();
    if (!space) space = std::make_shared<LockSpace>();
    return std::shared_ptr<LockWindowController>(new LockWindowController(std::move(monitor), std::move(space)));
}

LockWindowController::LockWindowController(std::shared_ptr<LockMonitor> monitor, std::shared_ptr<LockSpace> space)
    : monitor_(std::move(monitor)), space_(std::move(space)) {}

LockWindowController::~LockWindowController() {
    // A controller that never started leaves the callback alone, as a monitor passed in may have
    // one set by somebody else.
    if (started_) monitor_->onChange = nullptr;
}

void LockWindowController::start() {
    if (started_) return;
    started_ = true;
    // The monitor reads the session afresh on every change; observers read isLocked() again.
    monitor_->onChange = [](bool) { platform::NotificationCenter::defaultCenter().post(lockStateDidChange); };
    monitor_->start();
}

void LockWindowController::stop() {
    if (!started_) return;
    started_ = false;
    // Cleared before the monitor stops, so stopping cannot post a notification.
    monitor_->onChange = nullptr;
    monitor_->stop();
}

void LockWindowController::stagePresented() {
    platform::NotificationCenter::defaultCenter().post(stageDidPresent);
}

}  // namespace tolvin
