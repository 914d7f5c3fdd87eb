#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Processors.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Logger.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"

namespace platform {

namespace {

const Logger& queueLog() {
    static const Logger log("runtime");
    return log;
}

// The queue whose block runs on this thread now (a SerialQueue's state or the pool's).
thread_local const void* tCurrentQueue = nullptr;
thread_local const std::string* tCurrentLabel = nullptr;
// The serial queue whose block runs on this thread now: one sequence, whichever thread carries it.
thread_local const void* tCurrentSerial = nullptr;
// Its address names this thread's sequence when no serial queue runs.
thread_local const char tThreadSequence = 0;

// How long a queue's or the pool's thread waits for work before it ends.
constexpr std::chrono::seconds kThreadIdleEnd{10};

// The label as the thread's name (what top and /proc show), cut to what the kernel keeps.
void nameThread(const std::string& label) { pthread_setname_np(pthread_self(), label.substr(0, 15).c_str()); }

void runBlock(std::function<void()>& work, const std::string& label) {
    try {
        work();
    } catch (const std::exception& e) {
        queueLog().error("a block on ", label, " ended by an exception: ", e.what());
    } catch (...) {
        queueLog().error("a block on ", label, " ended by an exception");
    }
}

// Blocks waiting their turn, first in first out. Its room grows when full and is kept, so a queue
// fed a steady stream takes no heap memory for its list (a deque took and gave back a block of
// room every sixteen blocks).
class BlockRing {
public:
    bool empty() const { return count_ == 0; }
    void push(std::function<void()> block) {
        if (count_ == slots_.size()) grow();
        slots_[(head_ + count_) % slots_.size()] = std::move(block);
        ++count_;
    }
    std::function<void()> pop() {
        std::function<void()> block = std::move(slots_[head_]);
        slots_[head_] = nullptr;
        head_ = (head_ + 1) % slots_.size();
        --count_;
        return block;
    }
    void clear() {
        while (!empty()) pop();
    }

private:
    void grow() {
        std::vector<std::function<void()>> more(std::max<std::size_t>(16, slots_.size() * 2));
        for (std::size_t i = 0; i < count_; ++i) more[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        slots_ = std::move(more);
        head_ = 0;
    }

    std::vector<std::function<void()>> slots_;
    std::size_t head_ = 0, count_ = 0;
};

}  // namespace

// MARK: - SerialQueue

struct SerialQueue::State : std::enable_shared_from_this<SerialQueue::State> {
    std::string label;
    std::mutex mutex;
    std::condition_variable cv;
    BlockRing work;
    bool threadRunning = false;
    bool closed = false;  // the last handle is gone: finish what is queued, then end

    void loop() {
        tCurrentQueue = this;
        tCurrentSerial = this;
        tCurrentLabel = &label;
        nameThread(label);
        std::unique_lock lock(mutex);
        for (;;) {
            // A queue left without work for a while gives its thread back; the next block
            // starts another.
            if (!cv.wait_for(lock, kThreadIdleEnd, [&] { return !work.empty() || closed; })) break;
            if (work.empty()) break;  // closed and drained
            auto fn = work.pop();
            lock.unlock();
            runBlock(fn, label);
            fn = nullptr;  // captured values go on this thread, before the next block
            lock.lock();
        }
        threadRunning = false;
        tCurrentQueue = nullptr;
        tCurrentSerial = nullptr;
        tCurrentLabel = nullptr;
    }
};

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>()) { state_->label = std::move(label); }

SerialQueue::~SerialQueue() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->cv.notify_all();
}

void SerialQueue::async(std::function<void()> work) { detail::enqueue(state_, std::move(work)); }

void detail::enqueue(const std::shared_ptr<SerialQueue::State>& state, std::function<void()> work) {
    if (!work) return;
    {
        std::lock_guard lock(state->mutex);
        state->work.push(std::move(work));
        if (!state->threadRunning) {
            state->threadRunning = true;
            // The thread holds the state, so blocks submitted before the queue is dropped still run.
            std::thread([state] { state->loop(); }).detach();
            return;
        }
    }
    // Told once the lock is let go: told under it, the woken thread at once blocked on the lock,
    // and its release took one more system call and wake.
    state->cv.notify_one();
}

bool SerialQueue::isCurrent() const { return tCurrentQueue == state_.get(); }

const std::string& SerialQueue::label() const { return state_->label; }

// MARK: - Main queue

namespace {

class MainQueue final : public DispatchQueue {
public:
    void async(std::function<void()> work) override { RunLoop::main().post(std::move(work)); }
    bool isCurrent() const override { return isMainThread(); }
    const std::string& label() const override { return label_; }

private:
    std::string label_ = "main";
};

}  // namespace

DispatchQueue& mainQueue() {
    static MainQueue* queue = new MainQueue();
    return *queue;
}

Executor mainExecutor() {
    return [](std::function<void()> work) { RunLoop::main().post(std::move(work)); };
}

Executor executorFor(DispatchQueue& queue) {
    return [&queue](std::function<void()> work) { queue.async(std::move(work)); };
}

std::uintptr_t currentSequence() {
    return reinterpret_cast<std::uintptr_t>(tCurrentSerial ? tCurrentSerial : &tThreadSequence);
}

std::string currentQueueLabel() {
    if (tCurrentLabel) return *tCurrentLabel;
    if (isMainThread()) return "main";
    return {};
}

// MARK: - Worker pool

struct WorkerPool::State {
    std::string label = "worker-pool";
    std::mutex mutex;
    std::condition_variable cv;
    BlockRing work;
    std::size_t threads = 0;
    std::size_t started = 0;
    std::size_t idle = 0;
    std::size_t running = 0;
    bool finishing = false;
    std::condition_variable drained;

    void loop() {
        tCurrentQueue = this;
        tCurrentLabel = &label;
        nameThread(label);
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            const bool hasWork = cv.wait_for(lock, kThreadIdleEnd, [&] { return !work.empty(); });
            --idle;
            if (!hasWork) {  // idle for a while: the thread ends; work to come starts another
                --started;
                break;
            }
            auto fn = work.pop();
            ++running;
            lock.unlock();
            runBlock(fn, label);
            fn = nullptr;
            lock.lock();
            if (--running == 0) drained.notify_all();
        }
    }
};

WorkerPool::WorkerPool(std::size_t threads) : state_(std::make_shared<State>()) { state_->threads = threads; }

WorkerPool& WorkerPool::shared() {
    static WorkerPool* pool = [] {
        auto* p = new WorkerPool(std::max<std::size_t>(2, availableProcessors()));
        // A program that ends without finishing the pool (a test program, a tool) would otherwise
        // leave a block running inside a library (pango laying out text) while the libraries'
        // own destructors run at exit. Bounded, so a block stuck waiting cannot hold the exit.
        std::atexit([] { shared().finishWithin(std::chrono::seconds(3)); });
        return p;
    }();
    return *pool;
}

void WorkerPool::async(std::function<void()> work) {
    if (!work) return;
    std::lock_guard lock(state_->mutex);
    if (state_->finishing) return;
    state_->work.push(std::move(work));
    // Threads start as work needs them, up to the limit, and end after a while without work.
    if (state_->idle == 0 && state_->started < state_->threads) {
        ++state_->started;
        std::thread([state = state_] { state->loop(); }).detach();
    } else {
        state_->cv.notify_one();
    }
}

void WorkerPool::finish() { finishWithin(std::chrono::steady_clock::duration::max()); }

void WorkerPool::finishWithin(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(state_->mutex);
    state_->finishing = true;
    state_->work.clear();
    // A pool thread finishing its own pool would wait for itself.
    const std::size_t own = isCurrent() ? 1 : 0;
    const auto done = [&] { return state_->running <= own; };
    if (limit == std::chrono::steady_clock::duration::max()) state_->drained.wait(lock, done);
    else state_->drained.wait_for(lock, limit, done);
}

bool WorkerPool::isCurrent() const { return tCurrentQueue == state_.get(); }

const std::string& WorkerPool::label() const { return state_->label; }

std::size_t WorkerPool::threadCount() const { return state_->threads; }

}  // namespace platform
