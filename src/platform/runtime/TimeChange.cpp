#include "platform/runtime/TimeChange.h"

#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/foundation/Logger.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/WeakAction.h"

namespace platform {

namespace {

const Logger& timeChangeLog() {
    static const Logger logger("runtime", "timechange");
    return logger;
}

// Live notices on the virtual clock (main thread only).
std::vector<std::weak_ptr<TimeChangeNotice>>& virtualNotices() {
    static std::vector<std::weak_ptr<TimeChangeNotice>> notices;
    return notices;
}

}  // namespace

std::shared_ptr<TimeChangeNotice> TimeChangeNotice::start(NextDayStart nextDayStart, std::function<void(Reason)> handler,
                                                          Options options) {
    std::shared_ptr<TimeChangeNotice> notice(new TimeChangeNotice());
    notice->nextDayStart_ = std::move(nextDayStart);
    notice->handler_ = std::move(handler);
    notice->options_ = std::move(options);
    notice->virtual_ = RunLoop::main().isVirtual();
    auto weak = std::weak_ptr<TimeChangeNotice>(notice);
    if (notice->virtual_) {
        auto& list = virtualNotices();
        std::erase_if(list, [](const auto& w) { return w.expired(); });
        list.push_back(weak);
    } else {
        notice->timerFd_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (notice->timerFd_ < 0) {
            timeChangeLog().error("no timerfd: ", std::strerror(errno));
        } else {
            notice->timerSource_ = RunLoop::main().addSource(
                notice->timerFd_, FdEvents::readable, [weak](std::uint32_t) {
                    if (auto self = weak.lock()) self->readTimer();
                });
        }
    }
    const auto folder = notice->options_.zoneFile.parent_path();
    notice->inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notice->inotifyFd_ >= 0 &&
        inotify_add_watch(notice->inotifyFd_, folder.c_str(),
                          IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_ATTRIB) >= 0) {
        notice->zoneSource_ = RunLoop::main().addSource(notice->inotifyFd_, FdEvents::readable, [weak](std::uint32_t) {
            if (auto self = weak.lock()) self->readZoneEvents();
        });
    } else {
        timeChangeLog().info("the zone file's folder is not watched: ", std::strerror(errno));
    }
    notice->arm();
    return notice;
}

TimeChangeNotice::~TimeChangeNotice() {
    if (timerSource_) timerSource_->invalidate();
    if (zoneSource_) zoneSource_->invalidate();
    if (virtualTimer_) virtualTimer_->invalidate();
    if (timerFd_ >= 0) ::close(timerFd_);
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
}

void TimeChangeNotice::arm() {
    const Date now = RunLoop::main().clock()->now();
    nextMidnight_ = nextDayStart_ ? nextDayStart_(now) : std::nullopt;
    // A "next" midnight that is not ahead would fire again at once, for ever.
    if (nextMidnight_ && !(std::isfinite(nextMidnight_->secondsSince1970) && *nextMidnight_ > now)) nextMidnight_.reset();
    if (virtual_) {
        if (virtualTimer_) virtualTimer_->invalidate();
        virtualTimer_.reset();
        if (nextMidnight_)
            virtualTimer_ = RunLoop::main().addTimer(std::max(0.0, *nextMidnight_ - now), false,
                                                     weakAction(weak_from_this(), [](TimeChangeNotice& self) {
                                                         self.fire(Reason::midnight);
                                                     }));
        return;
    }
    if (timerFd_ < 0) return;
    itimerspec spec{};
    if (nextMidnight_) {
        // Far-off deadlines stay far off; anything in the past fires at once.
        const double at = std::clamp(nextMidnight_->secondsSince1970, 1.0, 4e12);
        spec.it_value.tv_sec = static_cast<time_t>(std::floor(at));
        spec.it_value.tv_nsec = static_cast<long>((at - std::floor(at)) * 1e9);
        if (spec.it_value.tv_nsec < 0 || spec.it_value.tv_nsec > 999'999'999) spec.it_value.tv_nsec = 0;
    } else {
        // No midnight to wait for, but still hear the clock being set: a deadline far away.
        spec.it_value.tv_sec = static_cast<time_t>(4e12);
    }
    if (timerfd_settime(timerFd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) != 0)
        timeChangeLog().error("timerfd_settime: ", std::strerror(errno));
}

void TimeChangeNotice::fire(Reason reason) {
    arm();
    if (handler_) handler_(reason);
}

void TimeChangeNotice::readTimer() {
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(timerFd_, &expirations, sizeof expirations);
    if (n == sizeof expirations) {
        fire(Reason::midnight);
    } else if (n < 0 && errno == ECANCELED) {
        fire(Reason::clockSet);
    }
}

void TimeChangeNotice::readZoneEvents() {
    alignas(inotify_event) char buffer[4096];
    const std::string name = options_.zoneFile.filename().string();
    bool changed = false;
    while (true) {
        const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && name == event->name) changed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (changed) fire(Reason::zoneChanged);
}

void TimeChangeNotice::virtualClockWasSet() {
    auto list = virtualNotices();
    for (const auto& weak : list) {
        RunLoop::main().post([weak] {
            if (auto self = weak.lock()) self->fire(Reason::clockSet);
        });
    }
}

}  // namespace platform
