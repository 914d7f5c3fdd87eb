#pragma once
// The device's worker threads. `parallelFor` splits `count` items among the pool's threads and
// the calling thread, and returns when all are done; several callers may run at once.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::gpu {

class ThreadPool {
public:
    // `threads` counts the caller: a pool of 1 runs everything on the caller.
    explicit ThreadPool(unsigned threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    unsigned threadCount() const { return unsigned(workers_.size()) + 1; }
    // Runs fn(i) for i in 0..count-1; an exception from fn is rethrown here (the first one).
    void parallelFor(std::size_t count, const std::function<void(std::size_t)>& fn);

private:
    struct Job;
    void workerLoop();
    static void runItems(Job& job);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Job>> jobs_;
    bool stopping_ = false;
};

}  // namespace platform::gpu
