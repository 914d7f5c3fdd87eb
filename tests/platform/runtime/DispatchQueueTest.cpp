#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/foundation/Logger.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"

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
    queue.sync([] {});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_NE(worker, std::this_thread::get_id());
}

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
    bool refused = queue.sync([&] {
        try {
            queue.sync([] {});
        } catch (const std::logic_error&) {
            return true;
        }
        return false;
    });
    EXPECT_TRUE(refused);
    EXPECT_THROW(mainQueue().sync([] {}), std::logic_error);
}

TEST(SerialQueue, BlocksSubmittedBeforeTheQueueGoesStillRun) {
    std::atomic<int> ran{0};
    std::atomic<bool> gate{false};
    {
        SerialQueue queue("dev.tolvin.test.drop");
        queue.async([&] {
            while (!gate) std::this_thread::yield();
            ++ran;
        });
        for (int i = 0; i < 5; ++i) queue.async([&] { ++ran; });
    }
    gate = true;
    for (int i = 0; i < 10000 && ran < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ran, 6);
}

TEST(SerialQueue, AnExceptionInABlockIsLoggedAndTheQueueGoesOn) {
    LogCapture capture;
    SerialQueue queue("dev.tolvin.test.throw");
    queue.async([] { throw std::runtime_error("block boom"); });
    EXPECT_EQ(queue.sync([] { return 1; }), 1);
    EXPECT_TRUE(capture.contains("block boom"));
}

TEST(WorkerPool, RunsDetachedWorkAndResultsHopBackToTheMainLoop) {
    VirtualTime vt;
    WorkerPool& pool = WorkerPool::shared();
    EXPECT_GE(pool.threadCount(), 2u);
    std::mutex m;
    std::set<int> results;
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
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Exit steps run last registered first: ours, then the pool's, then this check.
            std::atexit([] { std::fputs(blockDone ? "the block ended first\n" : "exit went on alone\n", stderr); });
            WorkerPool& pool = WorkerPool::shared();
            std::atexit([] { exiting = true; });
            static std::atomic<bool> started{false};
            pool.async([] {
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
    std::thread([&] { center.post("dev.tolvin.lockStateDidChange"); }).join();
    EXPECT_EQ(got, 0);  // queued on the main loop, not run on the posting thread
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return got == 1; }, 5.0));
    EXPECT_TRUE(onMain);
}

}  // namespace

}  // namespace dispatchqueuetest
