/*
 * Waits for readable descriptors on one shared background thread and hands each event to the
 * serial queue its source belongs to. resume() enters the Impl in the Watcher's map and its
 * descriptor in epoll; the loop then finds the Impl by id, fired() queues a block, and that block
 * runs the handler and re-arms the descriptor. cancel() takes the descriptor out of epoll and
 * queues a last block for the cancel handler. An Impl's mutex guards its flags, the Watcher's
 * mutex guards the map and whether the thread runs.
 */
#include "platform/runtime/QueueSource.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/foundation/Logger.h"

namespace platform {

struct QueueSource::Impl : std::enable_shared_from_this<QueueSource::Impl> {
    std::shared_ptr<SerialQueue::State> queue;
    int fd = -1;
    // Key in the Watcher's map and tag of the epoll events; 0 until resume() has registered the
    // source.
    std::uint64_t id = 0;
    mutable std::mutex mutex;
    std::function<void()> handler;        // touched on the queue only
    std::function<void()> cancelHandler;  // taken by cancel()
    bool armed = false;
    bool cancelled = false;

    void fired();
    void cancel();
};

namespace {

const Logger& sourceLog() {
    static const Logger log("runtime");
    return log;
}

// The one thread that waits on every queue source's descriptor.
class Watcher {
public:
    static Watcher& shared() {
        static Watcher* watcher = new Watcher();  // never destroyed: sources may outlive statics
        return *watcher;
    }

    int epoll() const { return epoll_; }

    std::uint64_t add(const std::shared_ptr<QueueSource::Impl>& impl) {
        std::lock_guard lock(mutex_);
        // Ids start at 1 because 0 tags the wake-up eventfd, and are not reused, so a late event
        // of a removed source finds nothing even if its descriptor number is in use again.
        const auto id = nextID_++;
        sources_[id] = impl;
        if (!running_) {
            running_ = true;
            std::thread([this] { loop(); }).detach();
        }
        return id;
    }

    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        sources_.erase(id);
        // The loop waits without a timeout, so it must be woken to notice that the map is empty
        // and end.
        if (sources_.empty()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
        }
    }

private:
    Watcher() {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = 0;
        if (epoll_ < 0 || wake_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev) != 0)
            sourceLog().error("queue sources cannot wait: ", std::strerror(errno));
    }

    void loop() {
        pthread_setname_np(pthread_self(), "queue-sources");
        epoll_event events[32];
        for (;;) {
            const int n = ::epoll_wait(epoll_, events, 32, -1);
            if (n < 0 && errno != EINTR) {
                sourceLog().error("queue sources stopped waiting: ", std::strerror(errno));
                std::lock_guard lock(mutex_);
                running_ = false;
                return;
            }
            for (int i = 0; i < n; ++i) {
                const auto id = events[i].data.u64;
                if (id == 0) {
                    // Reading resets the eventfd's counter; otherwise epoll would report it again
                    // at once.
                    std::uint64_t count;
                    [[maybe_unused]] auto r = ::read(wake_, &count, sizeof count);
                    continue;
                }
                std::shared_ptr<QueueSource::Impl> impl;
                {
                    std::lock_guard lock(mutex_);
                    if (auto it = sources_.find(id); it != sources_.end()) impl = it->second.lock();
                }
                if (impl) impl->fired();
            }
            // Same mutex as add(), so a new source either is seen here or finds running_ false and
            // starts a thread. After EINTR (n is -1) the loop above is skipped and this check
            // still runs.
            std::lock_guard lock(mutex_);
            if (sources_.empty()) {  // the next source starts another thread
                running_ = false;
                return;
            }
        }
    }

    int epoll_ = -1;
    int wake_ = -1;
    std::mutex mutex_;
    std::map<std::uint64_t, std::weak_ptr<QueueSource::Impl>> sources_;
    std::uint64_t nextID_ = 1;
    bool running_ = false;
};

constexpr std::uint32_t kReadOnce = EPOLLIN | EPOLLONESHOT;

}  // namespace

// On the watcher thread: the descriptor is readable and, being one-shot, disarmed until the
// handler has run on the queue.
void QueueSource::Impl::fired() {
    {
        std::lock_guard lock(mutex);
        if (cancelled) return;
    }
    detail::enqueue(queue, [self = shared_from_this()] {
        {
            // Checked again because cancel() may have come while this block waited on the queue.
            std::lock_guard lock(self->mutex);
            if (self->cancelled) return;
        }
        // Called without the mutex, which is not recursive, so the handler may cancel its own
        // source.
        if (self->handler) self->handler();
        // Held through the re-arm, so cancel() cannot remove the descriptor between the check and
        // EPOLL_CTL_MOD. If unread data remains, the re-armed descriptor fires again.
        std::lock_guard lock(self->mutex);
        if (self->cancelled) return;
        epoll_event ev{};
        ev.events = kReadOnce;
        ev.data.u64 = self->id;
        if (::epoll_ctl(Watcher::shared().epoll(), EPOLL_CTL_MOD, self->fd, &ev) != 0)
            sourceLog().error("a queue source could not wait again: ", std::strerror(errno));
    });
}

void QueueSource::Impl::cancel() {
    std::function<void()> onCancel;
    {
        std::lock_guard lock(mutex);
        if (cancelled) return;
        cancelled = true;
        if (armed) {
            // Before the owner's cancel handler can close the descriptor.
            ::epoll_ctl(Watcher::shared().epoll(), EPOLL_CTL_DEL, fd, nullptr);
            armed = false;
        }
        onCancel = std::move(cancelHandler);
    }
    if (id) Watcher::shared().remove(id);
    // After every handler call already queued; the handler goes with it, on the queue.
    detail::enqueue(queue, [self = shared_from_this(), onCancel = std::move(onCancel)]() mutable {
        if (onCancel) onCancel();
        onCancel = nullptr;
        // Whatever the handler captured is released here on the queue, not on the thread that
        // cancelled.
        self->handler = nullptr;
    });
}

std::shared_ptr<QueueSource> SerialQueue::addReadSource(int fd, std::function<void()> handler,
                                                        std::function<void()> cancelHandler) {
    auto impl = std::make_shared<QueueSource::Impl>();
    impl->queue = state_;
    impl->fd = fd;
    impl->handler = std::move(handler);
    impl->cancelHandler = std::move(cancelHandler);
    return std::shared_ptr<QueueSource>(new QueueSource(std::move(impl)));
}

QueueSource::~QueueSource() { impl_->cancel(); }

bool QueueSource::resume() {
    std::unique_lock lock(impl_->mutex);
    if (impl_->cancelled) return false;
    if (impl_->armed) return true;
    auto& watcher = Watcher::shared();
    lock.unlock();
    const auto id = watcher.add(impl_);
    lock.lock();
    impl_->id = id;
    epoll_event ev{};
    ev.events = kReadOnce;
    ev.data.u64 = id;
    if (::epoll_ctl(watcher.epoll(), EPOLL_CTL_ADD, impl_->fd, &ev) != 0) {
        // cancel() locks the same mutex. A regular file, for example, gets EPERM here: armed is
        // still false, so cancel() skips EPOLL_CTL_DEL but removes the id and queues the cancel
        // handler.
        lock.unlock();
        impl_->cancel();
        return false;
    }
    impl_->armed = true;
    return true;
}

void QueueSource::cancel() { impl_->cancel(); }

bool QueueSource::isCancelled() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->cancelled;
}

}  // namespace platform
