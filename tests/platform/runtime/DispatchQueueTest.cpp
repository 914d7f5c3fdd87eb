/*
 * Tests serial queues, the shared worker pool and the main queue: order, where a block runs, how
 * results and exceptions travel, and what happens to work when a queue or the program ends. Blocks
 * write to plain local variables in several tests; this works because they run one at a time and
 * the test waits, through sync or the main loop, before it reads them. Work sent to the main queue
 * runs only while the test itself turns the main run loop. Outside sanitizer builds the program
 * also replaces the global operator new, to count allocations.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "platform/foundation/Logger.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"

// The sanitizer's build keeps its own operator new; elsewhere this program counts each thread's
// heap allocations.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DISPATCH_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DISPATCH_TEST_UNDER_ASAN 1
#endif

#if !defined(DISPATCH_TEST_UNDER_ASAN)
namespace {
// One counter per thread, so counting needs no lock, and a thread's number can only be read by
// code running on that thread.
thread_local std::uint64_t tAllocations = 0;
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t n) {
    ++tAllocations;
    // malloc(0) may return null, which would look like a failure here, so a request for zero bytes
    // asks for one.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both the plain and the sized form of
// delete must hand it to free.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace dispatchqueuetest {

using namespace platform;

namespace {

TEST(SerialQueue, RunsBlocksOneAtATimeInSubmissionOrderOffTheMainThread) {
    SerialQueue queue("dev.tolvin.test.order");
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    std::thread::id worker;
    for (int i = 0; i < 200; ++i)
        queue.async([&, i] {
            if (++running > 1) overlapped = true;
            order.push_back(i);
            worker = std::this_thread::get_id();
            --running;
        });
    // Blocks run in order, so this empty one returns only after the 200 before it, and the plain
    // variables they wrote can then be read.
    queue.sync([] {});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_NE(worker, std::this_thread::get_id());
}

#if !defined(DISPATCH_TEST_UNDER_ASAN)
// Once a queue has held a burst, a steady stream of blocks takes no heap memory for their list on
// either side: not where they are submitted, not on the queue's thread that runs them.
TEST(SerialQueue, AQueueFedASteadyStreamTakesNoHeapMemoryForItsList) {
    SerialQueue queue("dev.tolvin.test.steady");
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        int done = 0;
        std::uint64_t queueThread = 0;  // its allocations as last read on its own thread
    } shared;
    Shared* p = &shared;
    // Small enough for the function's own room: only the list could allocate.
    const auto block = [p] {
        std::lock_guard lock(p->mutex);
        ++p->done;
        p->cv.notify_one();
    };
    // Runs as a block so that it reads the queue thread's own counter; the same read in the test
    // body would give the submitter's.
    const auto readQueueThread = [p] {
        std::lock_guard lock(p->mutex);
        p->queueThread = tAllocations;
        ++p->done;
        p->cv.notify_one();
    };
    int submitted = 0;
    // Waits until every block submitted so far has run, so after the first burst of 64 at most 8
    // are ever outstanding. The done count is cumulative, as is submitted, and both include the
    // blocks that read the counter.
    const auto submit = [&](const std::function<void()>& one, int times) {
        for (int i = 0; i < times; ++i) queue.async(one);
        submitted += times;
        std::unique_lock lock(shared.mutex);
        shared.cv.wait(lock, [&] { return shared.done == submitted; });
    };
    // Wrapped once, before the counters are read, so that building the function objects is not
    // measured.
    const std::function<void()> counted = block, read = readQueueThread;
    // Lets the queue's list grow to its working size before the counting starts.
    submit(counted, 64);
    submit(read, 1);
    const std::uint64_t queueBefore = shared.queueThread, submitterBefore = tAllocations;
    for (int round = 0; round < 200; ++round) submit(counted, 8);
    // Refreshes queueThread after the 200 rounds of 8; without it the last check would compare the
    // old reading with itself.
    submit(read, 1);
    EXPECT_EQ(tAllocations - submitterBefore, 0u) << "on the thread that submits 1,600 blocks";
    EXPECT_EQ(shared.queueThread - queueBefore, 0u) << "on the queue's thread";
}
#endif

TEST(SerialQueue, IsCurrentAndLabelTellWhereCodeRuns) {
    SerialQueue a("dev.tolvin.test.a"), b("dev.tolvin.test.b");
    EXPECT_FALSE(a.isCurrent());
    EXPECT_TRUE(mainQueue().isCurrent());
    EXPECT_EQ(currentQueueLabel(), "main");
    auto seen = a.sync([&] {
        return std::tuple{a.isCurrent(), b.isCurrent(), mainQueue().isCurrent(), currentQueueLabel()};
    });
    EXPECT_EQ(seen, std::tuple(true, false, false, std::string("dev.tolvin.test.a")));
    // Nested hop: inside b's block called synchronously from a's block, only b is current.
    bool onlyB = a.sync([&] { return b.sync([&] { return b.isCurrent() && !a.isCurrent(); }); });
    EXPECT_TRUE(onlyB);
    EXPECT_EQ(a.label(), "dev.tolvin.test.a");
}

TEST(SerialQueue, SyncPassesResultsAndExceptionsAndRefusesToDeadlock) {
    SerialQueue queue("dev.tolvin.test.sync");
    EXPECT_EQ(queue.sync([] { return 6 * 7; }), 42);
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("parse failed"); }), std::runtime_error);
    // A sync from the queue's own block would wait for a block that can't start until this one
    // ends; it must throw instead.
    bool refused = queue.sync([&] {
        try {
            queue.sync([] {});
        } catch (const std::logic_error&) {
            return true;
        }
        return false;
    });
    EXPECT_TRUE(refused);
    // The test runs on the main thread, so this is the same self-wait on the main queue.
    EXPECT_THROW(mainQueue().sync([] {}), std::logic_error);
}

TEST(SerialQueue, BlocksSubmittedBeforeTheQueueGoesStillRun) {
    std::atomic<int> ran{0};
    std::atomic<bool> gate{false};
    {
        // The queue is destroyed while the gate still holds its first block, so its destructor
        // can't wait for the blocks. The counter and the gate sit outside this scope because the
        // blocks use them afterwards.
        SerialQueue queue("dev.tolvin.test.drop");
        queue.async([&] {
            while (!gate) std::this_thread::yield();
            ++ran;
        });
        for (int i = 0; i < 5; ++i) queue.async([&] { ++ran; });
    }
    gate = true;
    // Polls for about ten seconds at most; six is the gated block plus the five behind it.
    for (int i = 0; i < 10000 && ran < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ran, 6);
}

TEST(SerialQueue, AnExceptionInABlockIsLoggedAndTheQueueGoesOn) {
    LogCapture capture;
    SerialQueue queue("dev.tolvin.test.throw");
    queue.async([] { throw std::runtime_error("block boom"); });
    // Shows that the queue's thread outlived the exception, and also waits for the throwing block,
    // so its log line is there for the next check.
    EXPECT_EQ(queue.sync([] { return 1; }), 1);
    EXPECT_TRUE(capture.contains("block boom"));
}

TEST(WorkerPool, RunsDetachedWorkAndResultsHopBackToTheMainLoop) {
    VirtualTime vt;
    WorkerPool& pool = WorkerPool::shared();
    EXPECT_GE(pool.threadCount(), 2u);
    std::mutex m;
    std::set<int> results;
    // Needs no atomic: it is changed and read on the main thread only.
    int delivered = 0;
    for (int i = 0; i < 50; ++i)
        pool.async([&, i] {
            EXPECT_TRUE(pool.isCurrent());
            int r = i * i;
            mainQueue().async([&, r] {
                EXPECT_TRUE(isMainThread());
                std::lock_guard lock(m);
                results.insert(r);
                ++delivered;
            });
        });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return delivered == 50; }, 10.0));
    EXPECT_EQ(results.size(), 50u);
    EXPECT_FALSE(pool.isCurrent());
}

// A program that ends without finishing the pool (a test program) must not tear its libraries
// down under a block still running: exit waits for it.
std::atomic<bool> exiting{false}, blockDone{false};

TEST(WorkerPoolDeathTest, ExitWaitsForTheBlockUnderWay) {
    // This style runs the test binary afresh for the child instead of going on from a bare fork,
    // which would copy only the calling thread and leave the pool without its workers.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Exit steps run last registered first: ours, then the pool's, then this check.
            std::atexit([] { std::fputs(blockDone ? "the block ended first\n" : "exit went on alone\n", stderr); });
            WorkerPool& pool = WorkerPool::shared();
            std::atexit([] { exiting = true; });
            static std::atomic<bool> started{false};
            pool.async([] {
                // Exit is called only after this is set, so the block is running by then and not
                // merely queued.
                started = true;
                while (!exiting) std::this_thread::yield();
                blockDone = true;
            });
            while (!started) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "the block ended first");
}

TEST(MainExecutor, DeliversNotificationCenterCallbacksOnTheMainLoop) {
    VirtualTime vt;
    NotificationCenter center;
    int got = 0;
    bool onMain = false;
    auto token = center.addObserver("dev.tolvin.lockStateDidChange", mainExecutor(), [&](const Notification&) {
        ++got;
        onMain = isMainThread();
    });
    // The post has finished once the thread is joined, yet the main loop has had no turn, so the
    // zero checked next is no matter of timing.
    std::thread([&] { center.post("dev.tolvin.lockStateDidChange"); }).join();
    EXPECT_EQ(got, 0);  // queued on the main loop, not run on the posting thread
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return got == 1; }, 5.0));
    EXPECT_TRUE(onMain);
}

}  // namespace

}  // namespace dispatchqueuetest
