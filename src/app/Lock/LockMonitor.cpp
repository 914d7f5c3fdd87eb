/*
 * Follows whether the login session is locked and reports it through two callbacks: one for a
 * changed state, one for a recheck that finds the state unchanged. Starting registers for session
 * events and screen notifications and takes a first reading. Each event leads to a new read of the
 * session, whose result goes through set when it differs. Stopping drops the registrations.
 */
#include "app/Lock/LockMonitor.h"

#include "platform/foundation/Logger.h"
#include "platform/foundation/TestEvents.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/WeakAction.h"
#include "platform/windows/Screen.h"

namespace tolvin {

namespace {
const platform::Logger& monitorLog() {
    static const platform::Logger logger("lock");
    return logger;
}
}  // namespace

std::shared_ptr<LockMonitor> LockMonitor::make(std::shared_ptr<platform::LoginSession> session,
                                               std::shared_ptr<platform::Clock> clock) {
    // The monitor has to be owned by a shared_ptr, because start takes weak_from_this for its
    // handlers. Nothing is registered until start is called.
    return std::shared_ptr<LockMonitor>(new LockMonitor(std::move(session), std::move(clock)));
}

LockMonitor::LockMonitor(std::shared_ptr<platform::LoginSession> session, std::shared_ptr<platform::Clock> clock)
    : session_(std::move(session)), clock_(std::move(clock)) {}

bool LockMonitor::sessionIsLocked() {
    auto session = platform::LoginSession::shared();
    return session && session->isLocked();
}

// Without a session the state reads as unlocked.
bool LockMonitor::read() const { return session_ && session_->isLocked(); }

void LockMonitor::start() {
    std::weak_ptr<LockMonitor> weak = weak_from_this();
    if (session_) {
        platform::LoginSession::Handlers handlers;
        // The announcement only says "look again": whatever value it carried, the state comes
        // from a fresh read, and an unchanged state is no recovery.
        handlers.lockedHintChanged = platform::weakAction(weak, [](LockMonitor& self) { self.set(self.read()); });
        handlers.prepareForSleep = platform::weakAction(weak, [](LockMonitor& self, bool sleeping) {
            // Only the end of sleep calls for a new look; the announcement that sleep is coming is
            // ignored.
            if (!sleeping) self.recheck();
        });
        handlers.activeChanged = platform::weakAction(weak, [](LockMonitor& self) { self.recheck(); });
        watch_ = session_->watch(std::move(handlers));
    }
    // Notifications are handed on through the main run loop, whichever thread posts them.
    platform::Executor main = [](std::function<void()> fn) { platform::RunLoop::main().post(std::move(fn)); };
    auto& centre = platform::NotificationCenter::defaultCenter();
    for (const char* name : {platform::screensDidSleepNotification, platform::screensDidWakeNotification,
                             platform::screenParametersDidChangeNotification})
        observers_.push_back(centre.addObserver(
            name, main, platform::weakAction(weak, [](LockMonitor& self, const platform::Notification&) { self.recheck(); })));
    // Assigned directly rather than through set, so the first reading calls no handler and leaves
    // changedAt_ alone.
    isLocked_ = read();
}

void LockMonitor::stop() {
    watch_.reset();
    observers_.clear();
}

void LockMonitor::set(bool locked) {
    // Repeated announcements of the same state end here, without a log line, an event or a
    // callback.
    if (locked == isLocked_) return;
    isLocked_ = locked;
    monitorLog().info(locked ? "the session is locked" : "the session is unlocked");
    platform::testEvents::emit("session.locked", {{"locked", locked}});
    changedAt_ = clock_ ? clock_->now() : platform::Date::now();
    // The handler is called through a copy, so it may replace or clear onChange while it runs.
    // State and time are already updated by then.
    if (auto handler = onChange) handler(locked);
}

void LockMonitor::recheck() {
    const bool locked = read();
    if (locked == isLocked_) {
        // A session locked both before and after sleep comes here, so onRecover runs and onChange
        // does not.
        if (auto handler = onRecover) handler();
    } else {
        set(locked);
    }
}

}  // namespace tolvin
