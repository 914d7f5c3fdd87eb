/*
 * Copies the lock monitor's reading onto the window server's stacking flag, once at start and
 * again on each change the monitor reports; stopping clears the flag. The server is held weakly,
 * so once it is gone the updates do nothing.
 */
#include "app/Lock/BelowLocker.h"

#include "platform/runtime/WeakAction.h"

namespace tolvin {

std::shared_ptr<BelowLocker> BelowLocker::make(std::shared_ptr<platform::WindowServer> server,
                                               std::shared_ptr<LockMonitor> monitor) {
    return std::shared_ptr<BelowLocker>(new BelowLocker(std::move(server), std::move(monitor)));
}

BelowLocker::BelowLocker(std::shared_ptr<platform::WindowServer> server, std::shared_ptr<LockMonitor> monitor)
    : server_(std::move(server)), monitor_(std::move(monitor)) {}

void BelowLocker::start() {
    if (!monitor_) return;
    std::weak_ptr<BelowLocker> weak = weak_from_this();
    // Weak, because the monitor is owned here and a strong handler would close a cycle.
    monitor_->onChange = platform::weakAction(weak, [](BelowLocker& self, bool) { self.apply(); });
    monitor_->start();
    apply();
}

void BelowLocker::stop() {
    if (monitor_) monitor_->stop();
    if (auto server = server_.lock()) server->setStaysBelowOthers(false);
}

void BelowLocker::apply() {
    if (auto server = server_.lock()) server->setStaysBelowOthers(monitor_->isLocked());
}

}  // namespace tolvin
