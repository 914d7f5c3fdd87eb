#pragma once
// Whether our login session is locked, kept as one flag with the time of its last change. It
// reads logind's LockedHint of our session: at start, whenever logind announces the hint changed
// (a trigger only: the flag is read afresh, never taken from the announcement), and again after
// the machine wakes, the session is switched, the screens wake or the displays change. A re-check
// that finds nothing changed reports onRecover, so the lock stage can rebuild its windows.
// Main thread.
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Clock.h"
#include "platform/session/LoginSession.h"

namespace tolvin {

class LockMonitor : public std::enable_shared_from_this<LockMonitor> {
public:
    static std::shared_ptr<LockMonitor> make(std::shared_ptr<platform::LoginSession> session = platform::LoginSession::shared(),
                                             std::shared_ptr<platform::Clock> clock = platform::currentClock());

    // Our session's LockedHint, read now (at most 250 ms); unlocked when it cannot be read.
    static bool sessionIsLocked();

    bool isLocked() const { return isLocked_; }
    platform::Date changedAt() const { return changedAt_; }

    std::function<void(bool)> onChange;
    std::function<void()> onRecover;

    // Listens, then adopts the session's state without a callback. Once.
    void start();
    // Hears nothing more; keeps the last state.
    void stop();

private:
    LockMonitor(std::shared_ptr<platform::LoginSession> session, std::shared_ptr<platform::Clock> clock);
    bool read() const;
    void set(bool locked);
    void recheck();

    bool isLocked_ = false;
    platform::Date changedAt_ = platform::Date::distantPast();
    std::shared_ptr<platform::LoginSession> session_;
    std::shared_ptr<platform::Clock> clock_;
    std::unique_ptr<platform::LoginSession::Watch> watch_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace tolvin
