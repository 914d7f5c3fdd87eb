/*
 * Runs a loop body across pool threads and the calling thread. Each participant calls runOne()
 * until the shared counter is used up; the caller then sleeps until the count of finished
 * iterations reaches the total. Claiming is a lone atomic step, while the finished count and the
 * first error share a mutex.
 */
#include "platform/runtime/ConcurrentPerform.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Processors.h"

namespace platform {
namespace {

struct Loop {
    std::atomic<int> next{0};
    int iterations = 0;
    const std::function<void(int)>* body = nullptr;  // only read after claiming an iteration
    std::mutex mutex;
    std::condition_variable cv;
    int done = 0;
    std::exception_ptr error;

    // False once no iteration is left.
    bool runOne() {
        int i = next.fetch_add(1);
        if (i >= iterations) return false;
        std::exception_ptr thrown;
        try {
            (*body)(i);
        } catch (...) {
            thrown = std::current_exception();
        }
        // Counted either way: a failed iteration must not hang the caller.
        std::lock_guard lock(mutex);
        if (thrown && !error) error = thrown;
        if (++done == iterations) cv.notify_all();
        return true;
    }
};

}  // namespace

void concurrentPerform(int iterations, const std::function<void(int)>& body, int maxThreads) {
    if (iterations <= 0) return;
    int threads = maxThreads > 0 ? maxThreads : availableProcessors();
    if (threads <= 1 || iterations == 1) {
        // As on several threads: every iteration runs, then the first failure is rethrown.
        std::exception_ptr error;
        for (int i = 0; i < iterations; ++i) {
            try {
                body(i);
            } catch (...) {
                if (!error) error = std::current_exception();
            }
        }
        if (error) std::rethrow_exception(error);
        return;
    }
    // Shared with the helpers because one may start after the caller has returned. It then finds
    // no iteration left and leaves without touching body, which by that time may be gone.
    auto loop = std::make_shared<Loop>();
    loop->iterations = iterations;
    loop->body = &body;
    WorkerPool& pool = WorkerPool::shared();
    // One less than the iterations and the thread cap, as the caller takes part: 10 iterations, a
    // cap of 4 and a pool of 8 give 3 helpers.
    int helpers = std::min({iterations - 1, threads - 1, int(pool.threadCount())});
    for (int h = 0; h < helpers; ++h)
        pool.async([loop] {
            while (loop->runOne()) {
            }
        });
    while (loop->runOne()) {
    }
    std::unique_lock lock(loop->mutex);
    loop->cv.wait(lock, [&] { return loop->done == loop->iterations; });
    if (loop->error) std::rethrow_exception(loop->error);
}

}  // namespace platform
