/*
 * Runs parallel loops through concurrentPerform and counts what each iteration did, using atomics
 * because iterations may run on several threads. The tests read their counters right after the
 * call, with no other waiting, so they depend on it returning only when every iteration has ended,
 * even when one of them throws.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/ConcurrentPerform.h"
#include "platform/runtime/DispatchQueue.h"

namespace concurrent_perform_test {

namespace {

TEST(ConcurrentPerform, RunsEveryIterationOnce) {
    struct Case {
        int iterations;
        int maxThreads;
    };
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{7, 1}, Case{1000, 0}, Case{1000, 3}}) {
        std::vector<std::atomic<int>> runs(std::size_t(std::max(c.iterations, 1)));
        // Stays false unless an iteration runs on the calling thread; it is checked only where no
        // other thread may help.
        std::atomic<bool> callerRan{false};
        const auto caller = std::this_thread::get_id();
        platform::concurrentPerform(c.iterations, [&](int i) {
            runs[std::size_t(i)].fetch_add(1);
            if (std::this_thread::get_id() == caller) callerRan = true;
        }, c.maxThreads);
        for (int i = 0; i < c.iterations; ++i) EXPECT_EQ(runs[std::size_t(i)].load(), 1) << c.iterations << " #" << i;
        // Alone, the caller runs everything itself.
        if (c.iterations == 1 || c.maxThreads == 1) {
            EXPECT_TRUE(callerRan.load()) << c.iterations;
        }
    }
}

// Every pool thread runs a loop of its own at once: none may wait on the pool it blocks.
TEST(ConcurrentPerform, LoopsStartedOnEveryPoolThreadFinish) {
    auto& pool = platform::WorkerPool::shared();
    // Twice the thread count, so the pool can be full of outer loops with more still queued, and
    // no idle thread is left to help the inner ones.
    int outer = int(pool.threadCount()) * 2;
    std::vector<std::promise<long>> results(static_cast<std::size_t>(outer));
    std::vector<std::future<long>> futures;
    for (auto& p : results) futures.push_back(p.get_future());
    for (int o = 0; o < outer; ++o)
        pool.async([o, &results] {
            std::atomic<long> sum{0};
            platform::concurrentPerform(200, [&](int i) { sum += i; });
            results[std::size_t(o)].set_value(sum.load());
        });
    // The numbers 0 to 199 add up to 19,900; a loop stuck waiting for the pool would block here.
    for (auto& f : futures) EXPECT_EQ(f.get(), 199L * 200 / 2);
}

TEST(ConcurrentPerform, RethrowsTheFirstFailureAfterTheOthersRan) {
    std::atomic<int> ran{0};
    EXPECT_THROW(platform::concurrentPerform(64, [&](int i) {
        ++ran;
        // Thrown after the count went up, so the failing iteration is among the 64.
        if (i == 5) throw std::runtime_error("five");
    }), std::runtime_error);
    EXPECT_EQ(ran.load(), 64);
}

}  // namespace

}  // namespace concurrent_perform_test
