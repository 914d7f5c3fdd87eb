#include "platform/runtime/QueueTimer.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"

namespace platform {

struct QueueTimer::Impl : std::enable_shared_from_this<QueueTimer::Impl> {
    std::shared_ptr<SerialQueue::State> queue;
    std::int64_t delayNs = 0;
    std::int64_t intervalNs = 0;
    std::int64_t leewayNs = 0;
    std::function<void()> handler;  // called on the queue only
    mutable std::mutex mutex;
    bool cancelled = false;
    bool queued = false;  // a firing waits on the queue
    std::atomic<std::uint64_t> fired{0};
    // Real time: the next fire date (monotonic ns) and the scheduler's key.
    std::int64_t fireNs = 0;
    std::uint64_t key = 0;
    bool isVirtual = false;
    // Virtual time: the main loop's timer (main thread only).
    std::shared_ptr<Timer> loopTimer;

    bool isCancelled() const {
        std::lock_guard lock(mutex);
        return cancelled;
    }

    // The block that runs the handler on the queue; false when cancelled or one still waits.
    bool enqueueFiring(std::function<void()> done) {
        {
            std::lock_guard lock(mutex);
            if (cancelled || queued) return false;
            queued = true;
        }
        detail::enqueue(queue, [self = shared_from_this(), done = std::move(done)] {
            bool run;
            {
                std::lock_guard lock(self->mutex);
                self->queued = false;
                run = !self->cancelled;
            }
            if (run && self->handler) {
                self->handler();
                self->fired.fetch_add(1, std::memory_order_relaxed);
            }
            if (done) done();
        });
        return true;
    }

    void cancel();
    void startVirtual();
    void fireVirtual();
};

namespace {

std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The one thread that waits for every real-time queue timer.
class TimerThread {
public:
    static TimerThread& shared() {
        static TimerThread* thread = new TimerThread();  // never destroyed: timers may outlive statics
        return *thread;
    }

    void add(const std::shared_ptr<QueueTimer::Impl>& timer) {
        std::lock_guard lock(mutex_);
        timer->key = nextKey_++;
        timers_[timer->key] = timer;
        if (!running_) {
            running_ = true;
            std::thread([this] { loop(); }).detach();
        }
        cv_.notify_one();
    }

    void remove(std::uint64_t key) {
        std::lock_guard lock(mutex_);
        timers_.erase(key);
        cv_.notify_one();
    }

private:
    // When to wake: the latest fire date that does not pass the earliest (fire date + leeway),
    // so timers whose leeway reaches a later one's date share its wake-up.
    std::int64_t wakeNs() const {
        std::int64_t limit = INT64_MAX;
        for (const auto& [key, weak] : timers_)
            if (auto t = weak.lock()) limit = std::min(limit, t->fireNs + t->leewayNs);
        std::int64_t wake = INT64_MIN;
        for (const auto& [key, weak] : timers_)
            if (auto t = weak.lock(); t && t->fireNs <= limit) wake = std::max(wake, t->fireNs);
        return wake == INT64_MIN ? limit : wake;
    }

    void loop() {
        pthread_setname_np(pthread_self(), "queue-timers");
        std::unique_lock lock(mutex_);
        for (;;) {
            if (timers_.empty()) {
                running_ = false;  // the next timer starts another thread
                return;
            }
            const std::int64_t wake = wakeNs();
            const std::int64_t now = monotonicNs();
            if (wake > now) {
                // The condition variable waits on the steady clock, which is CLOCK_MONOTONIC.
                cv_.wait_for(lock, std::chrono::nanoseconds(wake - now));
                continue;
            }
            std::vector<std::shared_ptr<QueueTimer::Impl>> due;
            for (auto it = timers_.begin(); it != timers_.end();) {
                auto t = it->second.lock();
                if (!t) {
                    it = timers_.erase(it);
                    continue;
                }
                if (t->fireNs <= wake) {
                    due.push_back(t);
                    if (t->intervalNs > 0) {
                        // On the original schedule; dates already passed are skipped.
                        const std::int64_t behind = now - t->fireNs;
                        t->fireNs += (behind / t->intervalNs + 1) * t->intervalNs;
                    } else {
                        it = timers_.erase(it);
                        continue;
                    }
                }
                ++it;
            }
            lock.unlock();
            for (auto& t : due) t->enqueueFiring(nullptr);
            due.clear();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::uint64_t, std::weak_ptr<QueueTimer::Impl>> timers_;
    std::uint64_t nextKey_ = 1;
    bool running_ = false;
};

}  // namespace

void QueueTimer::Impl::cancel() {
    {
        std::lock_guard lock(mutex);
        if (cancelled) return;
        cancelled = true;
    }
    if (key) TimerThread::shared().remove(key);
    // The main loop's timer of a virtual one is dropped on the main thread.
    if (isVirtual)
        RunLoop::main().post([weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->loopTimer) {
            self->loopTimer->invalidate();
            self->loopTimer.reset();
        }
    });
    // What the handler captured goes on the queue, after a firing that may be running.
    detail::enqueue(queue, [self = shared_from_this()] { self->handler = nullptr; });
}

// Main thread: fires on the virtual timeline and waits for the handler to finish, so the test's
// advance() sees the queue's work in time order.
void QueueTimer::Impl::fireVirtual() {
    auto finished = std::make_shared<std::promise<void>>();
    auto future = finished->get_future();
    if (enqueueFiring([finished] { finished->set_value(); })) future.wait();
}

void QueueTimer::Impl::startVirtual() {
    if (isCancelled()) return;
    auto weak = weak_from_this();
    loopTimer = RunLoop::main().addTimer(
        double(delayNs) * 1e-9, false,
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->fireVirtual();
            if (self->intervalNs <= 0 || self->isCancelled()) return;
            self->loopTimer = RunLoop::main().addTimer(
                double(self->intervalNs) * 1e-9, true,
                [weak] {
                    if (auto s = weak.lock()) s->fireVirtual();
                },
                {.tolerance = double(self->leewayNs) * 1e-9});
        },
        {.tolerance = double(leewayNs) * 1e-9});
}

std::shared_ptr<QueueTimer> SerialQueue::addTimer(double delay, double interval, double leeway,
                                                  std::function<void()> handler) {
    auto impl = std::make_shared<QueueTimer::Impl>();
    impl->queue = state_;
    impl->delayNs = detail::secondsToNanoseconds(delay);
    impl->intervalNs = detail::secondsToNanoseconds(interval);
    if (interval > 0 && impl->intervalNs < 100'000) impl->intervalNs = 100'000;  // 0.1 ms at least
    impl->leewayNs = detail::secondsToNanoseconds(leeway);
    impl->handler = std::move(handler);
    impl->isVirtual = currentClock()->isVirtual();
    if (impl->isVirtual) {
        RunLoop::main().post([impl] { impl->startVirtual(); });
    } else {
        impl->fireNs = monotonicNs() + impl->delayNs;
        TimerThread::shared().add(impl);
    }
    return std::shared_ptr<QueueTimer>(new QueueTimer(std::move(impl)));
}

QueueTimer::~QueueTimer() { impl_->cancel(); }

void QueueTimer::cancel() { impl_->cancel(); }

bool QueueTimer::isCancelled() const { return impl_->isCancelled(); }

std::uint64_t QueueTimer::firings() const { return impl_->fired.load(std::memory_order_relaxed); }

}  // namespace platform
