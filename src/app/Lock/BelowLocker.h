#pragma once
// Keeps the island and every panel of ours under a screen locker: while the lock monitor reads
// locked, the window server gives the top of the stack to other programs' windows. (The X
// server's screen saver has the same effect inside the window layer.) Main thread.
#include <memory>

#include "app/Lock/LockMonitor.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

class BelowLocker : public std::enable_shared_from_this<BelowLocker> {
public:
    static std::shared_ptr<BelowLocker> make(std::shared_ptr<platform::WindowServer> server,
                                             std::shared_ptr<LockMonitor> monitor = LockMonitor::make());
    void start();
    void stop();
    const std::shared_ptr<LockMonitor>& monitor() const { return monitor_; }

private:
    BelowLocker(std::shared_ptr<platform::WindowServer> server, std::shared_ptr<LockMonitor> monitor);
    void apply();

    std::weak_ptr<platform::WindowServer> server_;
    std::shared_ptr<LockMonitor> monitor_;
};

}  // namespace tolvin
