#pragma once
// The calendar day may have changed: a notice on the main loop at the next local midnight, at
// once when the wall clock is set, and when the system's zone file changes. Midnight comes from
// the caller (the runtime knows no calendars). On the real clock one timerfd does both of the
// first two (an absolute CLOCK_REALTIME deadline that the kernel cancels when the clock is set);
// under a VirtualTime a run-loop timer stands in and VirtualTime::setDate counts as a set.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Date.h"

namespace platform {

class RunLoopSource;
class Timer;

class TimeChangeNotice : public std::enable_shared_from_this<TimeChangeNotice> {
public:
    enum class Reason { midnight, clockSet, zoneChanged };
    // The first moment of the day after the one holding `now`; none leaves only the other reasons.
    using NextDayStart = std::function<std::optional<Date>(Date now)>;

    struct Options {
        // The zone file is watched through its folder, since it is replaced rather than written.
        std::filesystem::path zoneFile = "/etc/localtime";
    };

    // Main thread. The handler runs on the main loop; it never runs after the notice is released.
    static std::shared_ptr<TimeChangeNotice> start(NextDayStart nextDayStart, std::function<void(Reason)> handler,
                                                   Options options);
    static std::shared_ptr<TimeChangeNotice> start(NextDayStart nextDayStart, std::function<void(Reason)> handler) {
        return start(std::move(nextDayStart), std::move(handler), Options{});
    }
    ~TimeChangeNotice();
    TimeChangeNotice(const TimeChangeNotice&) = delete;
    TimeChangeNotice& operator=(const TimeChangeNotice&) = delete;

    // When the next midnight notice is due (for tests and logs).
    std::optional<Date> nextMidnight() const { return nextMidnight_; }

    // VirtualTime::setDate calls this: every live notice on the virtual clock hears a set.
    static void virtualClockWasSet();

private:
    TimeChangeNotice() = default;
    void arm();
    void fire(Reason reason);
    void readTimer();
    void readZoneEvents();

    NextDayStart nextDayStart_;
    std::function<void(Reason)> handler_;
    Options options_;
    std::optional<Date> nextMidnight_;
    bool virtual_ = false;
    int timerFd_ = -1;
    int inotifyFd_ = -1;
    std::shared_ptr<RunLoopSource> timerSource_;
    std::shared_ptr<RunLoopSource> zoneSource_;
    std::shared_ptr<Timer> virtualTimer_;
};

}  // namespace platform
