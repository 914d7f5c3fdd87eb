/*
 * Checks repeating and one-shot timers on a serial queue, first in virtual time, where advance()
 * moves the clock and firing dates can be compared closely, then on the real clock, where the
 * tests compare counts. Handlers note what happened under a mutex, and those using Firings also
 * wake the main run loop so that a runUntil predicate there looks again. Where time must pass on
 * the real clock, a second timer's firings measure it instead of a sleep. An empty queue.sync
 * after a cancel is a barrier: the queue is serial, so blocks queued earlier have finished when it
 * returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/QueueTimer.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"

namespace queue_timer_test {

using namespace platform;

// Media times at which a handler ran, and whether it ran on its queue.
struct Firings {
    std::mutex mutex;
    std::vector<double> times;
    // Never cleared once set, so one check covers all firings recorded so far.
    bool offQueue = false;
    void add(const SerialQueue& queue) {
        {
            std::lock_guard lock(mutex);
            times.push_back(currentClock()->mediaTime());
            if (!queue.isCurrent()) offQueue = true;
        }
        // Called with the lock released, since the woken main thread takes the same mutex in
        // count().
        RunLoop::main().wakeUp();
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return times.size();
    }
};

TEST(QueueTimerVirtual, RepeatsOnTheQueueAtVirtualDatesAndStopsWhenCancelled) {
    VirtualTime vt;
    SerialQueue queue("dev.tolvin.test.timer");
    Firings firings;
    const double start = vt.clock().mediaTime();
    auto timer = queue.addTimer(0, 0.016, 0.004, [&] { firings.add(queue); });
    vt.advance(0.1);
    // At once, then every 16 ms: 0, 16, … 96 ms.
    ASSERT_EQ(firings.count(), 7u);
    EXPECT_FALSE(firings.offQueue);
    for (std::size_t i = 0; i < firings.times.size(); ++i) {
        SCOPED_TRACE(i);
        // Measured from the start, not from the previous firing, so accumulating drift would show:
        // firing 6 must land at 96 ms.
        EXPECT_NEAR(firings.times[i] - start, 0.016 * double(i), 1e-9);
    }
    EXPECT_EQ(timer->firings(), 7u);
    timer->cancel();
    // Left running, the timer would fire six more times here, at 112 to 192 ms.
    vt.advance(0.1);
    EXPECT_EQ(firings.count(), 7u);
    EXPECT_TRUE(timer->isCancelled());
}

TEST(QueueTimerVirtual, OneShotFiresOnceAfterItsDelayAndTwoTimersKeepTimeOrder) {
    VirtualTime vt;
    SerialQueue queue("dev.tolvin.test.timer");
    std::mutex mutex;
    std::vector<std::string> order;
    auto note = [&](std::string what) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(what));
    };
    auto once = queue.addTimer(0.05, 0, 0, [&] { note("once"); });
    auto every = queue.addTimer(0.02, 0.02, 0, [&] { note("every"); });
    vt.advance(0.049);
    EXPECT_EQ(order, (std::vector<std::string>{"every", "every"}));
    // Reaches 249 ms, so a one-shot that repeated its 50 ms delay would show in the count below.
    vt.advance(0.2);
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(std::count(order.begin(), order.end(), "once"), 1);
    EXPECT_EQ(order[2], "once");  // at 50 ms, before the firing at 60 ms
    EXPECT_EQ(once->firings(), 1u);
}

TEST(QueueTimerReal, RepeatsUntilCancelledAndOnlyThen) {
    SerialQueue queue("dev.tolvin.test.timer");
    Firings firings;
    auto timer = queue.addTimer(0, 0.002, 0.001, [&] { firings.add(queue); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return firings.count() >= 3; }, 10));
    EXPECT_FALSE(firings.offQueue);
    timer->cancel();
    // A firing already waiting on the queue does not run after the cancel.
    queue.sync([] {});
    // Read after the sync, because a handler already running at the cancel could still add to the
    // count.
    const auto stopped = firings.count();
    // Time passes on the same queue's clock: another timer fires five more times meanwhile.
    Firings other;
    auto witness = queue.addTimer(0, 0.002, 0, [&] { other.add(queue); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return other.count() >= 5; }, 10));
    EXPECT_EQ(firings.count(), stopped);
    EXPECT_EQ(timer->firings(), stopped);
}

TEST(QueueTimerReal, OneShotFiresOnceAndDroppingTheTimerCancelsIt) {
    SerialQueue queue("dev.tolvin.test.timer");
    Firings once, dropped, witness;
    auto timer = queue.addTimer(0.001, 0, 0, [&] { once.add(queue); });
    queue.addTimer(0.003, 0, 0, [&] { dropped.add(queue); });  // the reference goes at once
    // Its third firing is due at 14 ms, well after the 1 ms and 3 ms dates, so both other timers
    // had their chance to fire.
    auto later = queue.addTimer(0.01, 0.002, 0, [&] { witness.add(queue); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return witness.count() >= 3; }, 10));
    EXPECT_EQ(once.count(), 1u);
    EXPECT_EQ(dropped.count(), 0u);
    later->cancel();
    // Waits out a handler still running, which refers to locals destroyed before the queue is.
    queue.sync([] {});
}

TEST(QueueTimerReal, ABusyQueueGathersNoBacklog) {
    SerialQueue queue("dev.tolvin.test.timer");
    std::atomic<int> runs{0};
    std::promise<void> release;
    auto gate = release.get_future().share();
    // The queue is held while the timer fires many times: one firing waits, the rest are skipped.
    std::atomic<bool> holding{false};
    queue.async([&, gate] {
        holding = true;
        RunLoop::main().wakeUp();
        gate.wait();
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return holding.load(); }, 10));
    auto timer = queue.addTimer(0, 0.001, 0, [&] { ++runs; });
    Firings witness;
    // A witness on the held queue could not run, so it gets its own.
    SerialQueue other("dev.tolvin.test.other");
    auto clockTimer = other.addTimer(0, 0.001, 0, [&] { witness.add(other); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return witness.count() >= 10; }, 10));
    // Queued behind the held block and the one waiting firing.
    std::atomic<int> runsSeen{-1};
    // A backlog of, say, ten firings would run ahead of this block and make it read 10. Reading on
    // the queue also keeps out firings queued after the release.
    queue.async([&] { runsSeen = runs.load(); });
    release.set_value();
    queue.sync([] {});
    EXPECT_EQ(runsSeen.load(), 1);
    timer->cancel();
    clockTimer->cancel();
    queue.sync([] {});
}

}  // namespace queue_timer_test
