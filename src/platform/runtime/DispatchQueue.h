#pragma once
// Where work runs off (and back onto) the main thread.
//
//   platform::SerialQueue queue("dev.tolvin.applescript");
//   queue.async([] { … runs on the queue's thread, one block at a time, in submission order … });
//   platform::mainQueue().async([] { … back on the main loop … });
//
// A SerialQueue runs its blocks on one thread of its own, started with the first block and
// ended after 10 s without work (the next block starts another). Blocks
// already submitted still run after the SerialQueue object is destroyed; then its thread ends. `isCurrent()` tells whether the calling code runs inside one of
// this queue's blocks (a thread-local marker). An exception thrown by a block is logged and
// swallowed. WorkerPool::shared() runs detached work on a few threads, in no particular order.
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <stdexcept>
#include <type_traits>

#include "platform/foundation/NotificationCenter.h"  // platform::Executor

namespace platform {

class DispatchQueue {
public:
    virtual ~DispatchQueue() = default;
    virtual void async(std::function<void()> work) = 0;
    virtual bool isCurrent() const = 0;
    virtual const std::string& label() const = 0;

    // Runs `work` on the queue and waits for it; the result or exception comes back to the
    // caller. Calling it from inside the same queue would deadlock: it throws std::logic_error.
    template <class F>
    auto sync(F&& work) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if (isCurrent()) throw std::logic_error("sync onto the queue that is running the caller: " + label());
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
        auto future = task->get_future();
        async([task] { (*task)(); });
        return future.get();
    }
};

class QueueSource;
class QueueTimer;

class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> work) override;
    bool isCurrent() const override;
    const std::string& label() const override;

    // Watches `fd` for reading on behalf of this queue (QueueSource.h). Starts suspended.
    std::shared_ptr<QueueSource> addReadSource(int fd, std::function<void()> handler,
                                               std::function<void()> cancelHandler);
    // Runs `handler` on this queue after `delay` seconds, then every `interval` (0: once), up
    // to `leeway` late (QueueTimer.h). Any thread. Dropping the last reference cancels.
    std::shared_ptr<QueueTimer> addTimer(double delay, double interval, double leeway, std::function<void()> handler);

    struct State;

private:
    std::shared_ptr<State> state_;
};

namespace detail {
// Queues work on a serial queue's state (what SerialQueue::async does), for its sources.
void enqueue(const std::shared_ptr<SerialQueue::State>& state, std::function<void()> work);
}  // namespace detail

// Work on the main run loop; isCurrent() is true on the main thread.
DispatchQueue& mainQueue();

// An executor that posts to the main queue, for NotificationCenter observers and the like.
Executor mainExecutor();
// An executor over any queue (the queue must outlive the executor).
Executor executorFor(DispatchQueue& queue);

// The label of the queue running the calling code: a SerialQueue's label, "main" on the main
// thread, "worker-pool" on a pool thread, else empty.
std::string currentQueueLabel();

class WorkerPool final : public DispatchQueue {
public:
    // Up to max(2, available processors) threads, started as work comes and ended after 10 s
    // without work; the pool itself is never destroyed.
    static WorkerPool& shared();

    void async(std::function<void()> work) override;
    bool isCurrent() const override;
    const std::string& label() const override;
    std::size_t threadCount() const;
    // For the end of the process: work not yet begun is dropped (and any that comes later), and
    // this waits for the work under way, so no pool thread is inside a library (a GPU driver
    // compiling its pipelines) while the process tears its statics down.
    void finish();
    // The same, waiting at most `limit` for the work under way.
    void finishWithin(std::chrono::steady_clock::duration limit);

    struct State;

private:
    explicit WorkerPool(std::size_t threads);
    std::shared_ptr<State> state_;
};

}  // namespace platform
