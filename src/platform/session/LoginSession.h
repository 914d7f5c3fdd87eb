#pragma once
// Our login session as logind sees it, on the system bus: whether it is locked (its LockedHint),
// and the events after which that is worth reading again (the machine waking, the session
// becoming active or inactive, the hint changing).
//
// Our session is the one logind names for this process (GetSessionByPID), else the one in
// XDG_SESSION_ID, else our user's display session. A locker that never sets LockedHint is not
// seen. Signals count only from the current owner of org.freedesktop.login1 and for our
// session's path; they are triggers to read again, never values to believe. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dbus/BusConnection.h"

namespace platform {

class LoginSession : public std::enable_shared_from_this<LoginSession> {
public:
    static constexpr const char* service = "org.freedesktop.login1";
    // The most a blocking read may take.
    static constexpr double readTimeout = 0.25;

    // The system bus at `address`, else the environment's. Null when it cannot be reached.
    static std::shared_ptr<LoginSession> open(const std::optional<std::string>& address = std::nullopt);
    // One per process on the environment's system bus, opened again when that bus changes or
    // the connection drops. Null without a bus.
    static std::shared_ptr<LoginSession> shared();

    // Our session's object path, found on first use (blocking, each call at most readTimeout);
    // empty when logind names none.
    const std::string& path();
    // LockedHint of our session, read now (blocking, at most readTimeout). No session, an
    // error or a time-out reads as unlocked; the first such failure is logged.
    bool isLocked();
    // Whether our session is the one in front on its seat (Active), read now; false when it
    // cannot be read.
    bool isActive();
    // Asks logind to tell our session's locker to unlock (Session.Unlock). True when logind took
    // the request; whether a locker listens shows only in LockedHint afterwards.
    bool unlock();

    struct Handlers {
        std::function<void()> lockedHintChanged;       // a trigger: read isLocked() again
        std::function<void(bool)> prepareForSleep;     // true going to sleep, false on waking
        std::function<void()> activeChanged;           // the session was switched to or away from
    };
    // Delivers the session's events while the returned object lives.
    class Watch;
    std::unique_ptr<Watch> watch(Handlers handlers);

    const std::shared_ptr<dbus::BusConnection>& connection() const { return bus_; }
    // The unique name logind speaks with now ("" while unknown).
    const std::string& owner() const;

    ~LoginSession();

private:
    LoginSession() = default;
    std::optional<std::string> call(const char* path, const char* interface, const char* member,
                                    const std::function<int(sd_bus_message*)>& append,
                                    const std::function<int(sd_bus_message*, std::string&)>& read);
    void failed(const std::string& what);
    // A Boolean property of our session; absent without a session or on any failure (logged once).
    std::optional<bool> readFlag(const char* property);

    std::shared_ptr<dbus::BusConnection> bus_;
    std::unique_ptr<dbus::ServiceOwner> owner_;
    std::optional<std::string> path_;
    std::string address_;
    std::string lastError_;
    bool loggedFailure_ = false;
};

class LoginSession::Watch {
public:
    Watch(std::shared_ptr<LoginSession> session, Handlers handlers);
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    void propertiesChanged(sd_bus_message* m);
    void sleep(sd_bus_message* m);

    std::shared_ptr<LoginSession> session_;
    Handlers handlers_;
    dbus::SlotPtr properties_, sleep_;
};

}  // namespace platform
