/*
 * Shares the items of a call among worker threads and the calling thread through one atomic
 * counter per job. parallelFor queues a job, works on it itself and waits until its finished count
 * reaches the item count; idle workers join the job at the front of the queue. The pool's mutex
 * guards the queue and the stop flag, while the job's own mutex guards its error and the final
 * wake-up.
 */
#include "platform/gpu/ThreadPool.h"

#include <exception>

namespace platform::gpu {

struct ThreadPool::Job {
    // Points at the caller's function object, which parallelFor keeps valid by waiting; a worker
    // that comes late draws an index past `count` and leaves it alone.
    const std::function<void(std::size_t)>* fn = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::mutex mutex;
    std::condition_variable cv;
    std::exception_ptr error;
};

ThreadPool::ThreadPool(unsigned threads) {
    if (threads == 0) threads = 1;
    for (unsigned i = 1; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : workers_) t.join();
}

void ThreadPool::runItems(Job& job) {
    std::size_t done = 0;
    for (;;) {
        std::size_t i = job.next.fetch_add(1);
        if (i >= job.count) break;
        try {
            (*job.fn)(i);
        } catch (...) {
            std::lock_guard lock(job.mutex);
            if (!job.error) job.error = std::current_exception();
        }
        ++done;
    }
    if (done > 0 && job.finished.fetch_add(done) + done == job.count) {
        // Taken though nothing is written: without it the wake-up could fall between the waiter's
        // test of `finished` and its sleep, and be lost.
        std::lock_guard lock(job.mutex);
        job.cv.notify_all();
    }
}

void ThreadPool::workerLoop() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = jobs_.front();
            if (job->next.load() >= job->count) {
                jobs_.pop_front();  // nothing left to hand out
                continue;
            }
        }
        runItems(*job);
    }
}

void ThreadPool::parallelFor(std::size_t count, const std::function<void(std::size_t)>& fn) {
    if (count == 0) return;
    if (workers_.empty() || count == 1) {
        for (std::size_t i = 0; i < count; ++i) fn(i);
        return;
    }
    auto job = std::make_shared<Job>();
    job->fn = &fn;
    job->count = count;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(job);
    }
    cv_.notify_all();
    runItems(*job);
    {
        std::unique_lock lock(job->mutex);
        job->cv.wait(lock, [&] { return job->finished.load() == job->count; });
    }
    {
        std::lock_guard lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
            if (*it == job) {
                jobs_.erase(it);
                break;
            }
        }
    }
    if (job->error) std::rethrow_exception(job->error);
}

}  // namespace platform::gpu
