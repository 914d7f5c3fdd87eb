/*
 * Drives coroutine tasks on the main run loop and checks when they start, sleep, hop to queues,
 * race, get cancelled and are destroyed. Most tests spawn a body whose reference captures point at
 * locals of the test, then let it run with runPending, which moves no time, or with advance, which
 * moves the virtual clock. Nothing in a body happens until the loop is driven, so an expectation
 * placed before that step sees the state before the start. Where a real thread takes part, the
 * tests wait with runUntil and a time limit instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Logger.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/VirtualTime.h"

namespace tasktest {

using namespace platform;

namespace {

// The fixture puts the main loop on a virtual clock for the length of a test, so a sleep of 100
// seconds costs no real time and dates can be compared exactly.
class TaskTest : public ::testing::Test {
protected:
    VirtualTime vt;
    // Read from vt, so it must stay declared after it: members are initialised in declaration
    // order.
    double start = vt.now();
    // What happened and when, in the order it happened; the second value is seconds since the
    // start of the test.
    std::vector<std::pair<std::string, double>> events;

    void note(const std::string& what) { events.emplace_back(what, vt.now() - start); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& e : events) out.push_back(e.first);
        return out;
    }
};

// Sets a flag when destroyed: shows that a coroutine frame's locals were cleaned up.
struct DestroyFlag {
    // Shared with the test, which reads it after the frame that held this object is gone. A null
    // pointer is allowed and sets nothing.
    std::shared_ptr<bool> flag;
    ~DestroyFlag() {
        if (flag) *flag = true;
    }
};

// spawn only queues the body. A caller can therefore finish setting up its own state before the
// task touches it, even when the body has no await.
TEST_F(TaskTest, StartsOnALaterTurnNotInsideTheCaller) {
    bool ran = false;
    auto h = spawn([&]() -> Task<> {
        ran = true;
        co_return;
    });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(h.isFinished());
    vt.runPending();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(h.isFinished());
}

// The sleeps, the timer and the after call share one ordering. At 0.5 "after" fires; at 1.0 three
// things are due together and run in the order they were scheduled: task-a, task-b, timer. The
// second sleep of the first task starts at 1.0 and ends at 2.0.
TEST_F(TaskTest, SleepsAndTimersInterleaveByDateThenSchedulingOrder) {
    spawn([this]() -> Task<> {
        co_await sleepFor(1.0);
        note("task-a");
        co_await sleepFor(1.0);
        note("task-a2");
    });
    spawn([this]() -> Task<> {
        co_await sleepFor(1.0);
        note("task-b");
    });
    // Without this turn the bodies would first run inside advance, after the timer below had been
    // added, and their sleeps would come behind it at 1.0.
    vt.runPending();  // both tasks are now asleep, a before b
    RunLoop::main().addTimer(1.0, false, [this] { note("timer"); });
    after(0.5, [this] { note("after"); });
    vt.advance(3);
    EXPECT_EQ(names(), (std::vector<std::string>{"after", "task-a", "task-b", "timer", "task-a2"}));
    EXPECT_DOUBLE_EQ(events[1].second, 1.0);
    EXPECT_DOUBLE_EQ(events[4].second, 2.0);
}

// A coroutine lambda's captures live in the closure object, not in the coroutine frame. If spawn
// did not keep the closure, text would dangle once the inner scope ends and the body resumes a
// second later.
TEST_F(TaskTest, LambdaCapturesSurviveSuspension) {
    std::string out;
    {
        std::string text = "kept";
        spawn([text, &out]() -> Task<> {
            co_await sleepFor(1);
            out = text;  // the callable is held by the task, not by the caller's scope
        });
    }
    vt.advance(1);
    EXPECT_EQ(out, "kept");
}

TEST_F(TaskTest, ChildTasksReturnValuesAndExceptions) {
    // x is a parameter, so it is copied into the child's frame and outlives the suspension. The
    // lambda captures nothing, so its closure need not outlive the call.
    auto child = [](int x) -> Task<int> {
        co_await sleepFor(0.5);
        if (x < 0) throw std::invalid_argument("negative");
        co_return x * 2;
    };
    int got = 0;
    std::string error;
    spawn([&]() -> Task<> {
        got = co_await child(21);
        try {
            co_await child(-1);
        } catch (const std::invalid_argument& e) {
            error = e.what();
        }
    });
    // The first child wakes at 0.5 and returns 21 * 2 = 42. The second one starts only then, so
    // its exception arrives at 1.0 and error is still empty here.
    vt.advance(0.5);
    EXPECT_EQ(got, 42);
    EXPECT_EQ(error, "");
    vt.advance(0.5);
    EXPECT_EQ(error, "negative");
}

// Cancelling is delivered as a CancellationError thrown from the await, so a body can catch it,
// clean up and go on. The cancelled state stays set after the catch, which is why the next await
// throws too.
TEST_F(TaskTest, CancelEndsAPendingSleepAtOnceAndLaterAwaitsThrow) {
    auto frameGone = std::make_shared<bool>(false);
    bool caught = false, reachedAfterSleep = false, secondAwaitThrew = false, cancelledSeen = false;
    auto h = spawn([&, frameGone]() -> Task<> {
        DestroyFlag local{frameGone};
        try {
            co_await sleepFor(10);
            reachedAfterSleep = true;
        } catch (const CancellationError&) {
            caught = true;
            cancelledSeen = taskIsCancelled();
        }
        try {
            // Even a sleep of no length throws in a cancelled task; catching the first error does
            // not make the task usable for further awaits.
            co_await sleepFor(0);
        } catch (const CancellationError&) {
            secondAwaitThrew = true;
        }
        // Plain code without an await still runs to the end after a cancel. The time noted is 1.0,
        // the moment of the cancel, not 10.
        note("end");
    });
    vt.advance(1);
    h.cancel();
    EXPECT_TRUE(h.isCancelled());
    vt.runPending();  // no time passes: the sleep ended early
    EXPECT_TRUE(caught);
    EXPECT_FALSE(reachedAfterSleep);
    EXPECT_TRUE(secondAwaitThrew);
    EXPECT_TRUE(cancelledSeen);
    EXPECT_TRUE(h.isFinished());
    // h is still held here: a finished task gives up its locals without waiting for the handle to
    // go.
    EXPECT_TRUE(*frameGone);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_DOUBLE_EQ(events[0].second, 1.0);
    EXPECT_EQ(RunLoop::main().timerCount(), 0u);  // the sleep's timer went with the cancel
}

// A CancellationError that leaves the body is a normal end and writes no log line, unlike the
// runtime_error in UncaughtExceptionIsLoggedAndSwallowed. Repeated cancels change nothing, before
// or after the end.
TEST_F(TaskTest, CancelledTaskEndsQuietlyAndCancelAfterTheEndDoesNothing) {
    LogCapture capture;
    bool after = false;
    auto h = spawn([&]() -> Task<> {
        co_await sleepFor(5);
        after = true;
    });
    vt.runPending();
    h.cancel();
    h.cancel();
    // Goes well past the 5 seconds of the sleep, so a timer left behind would have had its chance
    // to resume the body.
    vt.advance(10);
    EXPECT_FALSE(after);
    EXPECT_TRUE(h.isFinished());
    EXPECT_TRUE(capture.lines().empty());
    h.cancel();
    EXPECT_TRUE(h.isFinished());
}

// A cancel before the first turn does not keep the body from starting. It runs up to its first
// await, so side effects placed before that still happen; checkCancellation is the way to stop
// earlier.
TEST_F(TaskTest, CancelBeforeStartMakesTheFirstAwaitThrow) {
    bool started = false, afterAwait = false;
    auto h = spawn([&]() -> Task<> {
        started = true;
        EXPECT_THROW(checkCancellation(), CancellationError);
        co_await yieldNow();
        afterAwait = true;
    });
    h.cancel();
    vt.runPending();
    EXPECT_TRUE(started);
    EXPECT_FALSE(afterAwait);
    EXPECT_TRUE(h.isFinished());
}

TEST_F(TaskTest, CancelFromAnotherThreadTakesEffectOnTheMainLoop) {
    bool caught = false;
    auto h = spawn([&]() -> Task<> {
        try {
            co_await sleepFor(100);
        } catch (const CancellationError&) {
            caught = true;
        }
    });
    vt.runPending();
    // The join ends the other thread before the loop runs again, and caught is written by the body
    // on the main loop, so a plain bool is enough.
    std::thread([h] { h.cancel(); }).join();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return caught; }, 5.0));
}

// A task spawned with an owner ends when it would resume and finds the owner gone. Code after the
// await does not run at all, so the body stops before it reaches lockOrEnd.
TEST_F(TaskTest, WeakOwnerGoneEndsTheTaskWithoutEffect) {
    struct Service {
        int refreshes = 0;
    };
    auto service = std::make_shared<Service>();
    std::weak_ptr<Service> weak = service;
    bool bodyAfterSleep = false;
    auto h = spawn(weak, [weak, &bodyAfterSleep]() -> Task<> {
        co_await sleepFor(0.7);
        bodyAfterSleep = true;
        lockOrEnd(weak)->refreshes++;
    });
    vt.advance(0.1);
    service.reset();  // the service goes while the task sleeps
    vt.advance(1);
    EXPECT_FALSE(bodyAfterSleep);
    EXPECT_TRUE(h.isFinished());

    // Gone before the body ever starts: it never runs.
    auto other = std::make_shared<Service>();
    bool started = false;
    auto h2 = spawn(other, [&]() -> Task<> {
        started = true;
        co_return;
    });
    // spawn was given a shared_ptr but keeps no strong reference, so this reset destroys the owner
    // before the first turn.
    other.reset();
    vt.runPending();
    EXPECT_FALSE(started);
    EXPECT_TRUE(h2.isFinished());

    // lockOrEnd alone also ends a plain task quietly.
    LogCapture capture;
    auto third = std::make_shared<Service>();
    std::weak_ptr<Service> weakThird = third;
    third.reset();
    spawn([weakThird]() -> Task<> {
        co_await yieldNow();
        // No owner was passed to spawn, so the body does resume here; lockOrEnd finds the pointer
        // expired and leaves the body before refreshes is touched.
        lockOrEnd(weakThird)->refreshes++;
    });
    vt.runPending();
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(TaskTest, OwnerAliveLetsTheTaskFinish) {
    struct Service {
        int refreshes = 0;
    };
    auto service = std::make_shared<Service>();
    std::weak_ptr<Service> weak = service;
    spawn(service, [weak]() -> Task<> {
        co_await sleepFor(0.7);
        lockOrEnd(weak)->refreshes++;
    });
    // Holds only because the body captures weak. Capturing service itself would raise the count
    // and keep the owner alive for as long as the task sleeps.
    EXPECT_EQ(service.use_count(), 1);  // the task does not hold the owner
    vt.advance(0.7);
    EXPECT_EQ(service->refreshes, 1);
}

// An exception that no one awaits must not unwind through the run loop, where it would hit
// unrelated code. It ends its own task and leaves its text in the log.
TEST_F(TaskTest, UncaughtExceptionIsLoggedAndSwallowed) {
    LogCapture capture;
    spawn([]() -> Task<> {
        co_await yieldNow();
        throw std::runtime_error("task boom");
    });
    EXPECT_NO_THROW(vt.runPending());
    EXPECT_TRUE(capture.contains("task boom"));
}

TEST_F(TaskTest, OnQueueRunsElsewhereAndResumesOnTheMainThread) {
    SerialQueue queue("dev.tolvin.test");
    int result = 0;
    bool ranOnQueue = false, resumedOnMain = false;
    std::string error;
    bool done = false;
    spawn([&]() -> Task<> {
        // The callable runs on the queue's thread while the task is suspended; its return value,
        // or the exception it throws, comes back through the await on the main thread.
        result = co_await onQueue(queue, [&] {
            ranOnQueue = queue.isCurrent() && !isMainThread();
            return 41 + 1;
        });
        resumedOnMain = isMainThread();
        try {
            co_await onQueue(queue, [] { throw std::runtime_error("script failed"); });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        co_await onQueue(WorkerPool::shared(), [] {});
        done = true;
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, 10.0));
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(ranOnQueue);
    EXPECT_TRUE(resumedOnMain);
    EXPECT_EQ(error, "script failed");
}

// Cancelling ends the await, not the work: the block keeps spinning on the queue until release is
// set. Whatever such a block refers to must outlive the block, not just the task.
TEST_F(TaskTest, CancelWhileOnQueueIsPendingEndsTheAwaitAtOnce) {
    SerialQueue queue("dev.tolvin.test.slow");
    std::atomic<bool> release{false};
    // release and workFinished cross threads and are atomic; caught and resumedWithValue are
    // written by the body on the main thread.
    std::atomic<bool> workFinished{false};
    bool caught = false, resumedWithValue = false;
    auto h = spawn([&]() -> Task<> {
        try {
            co_await onQueue(queue, [&] {
                while (!release) std::this_thread::yield();
                workFinished = true;
                return 1;
            });
            resumedWithValue = true;
        } catch (const CancellationError&) {
            caught = true;
        }
    });
    vt.runPending();
    h.cancel();
    vt.runPending();
    EXPECT_TRUE(caught);
    release = true;
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return workFinished.load(); }, 10.0));
    // The late result is dropped.
    queue.sync([] {});
    // workFinished is set before the block returns. The empty sync above waits for the block to be
    // over, so a result posted to the loop would be delivered by this turn.
    vt.runPending();
    EXPECT_FALSE(resumedWithValue);
}

// The first race ends at 1 with the value 7, inside its limit of 2. The second starts at 1 and its
// limit passes at 3, before the task's 5 seconds are over: at 2.999 it is still open, at 3 it
// gives an empty optional.
TEST_F(TaskTest, FirstOfReturnsTheValueWhenTheTaskWins) {
    auto work = [](double seconds, int value) -> Task<int> {
        co_await sleepFor(seconds);
        co_return value;
    };
    std::optional<int> fast, slow;
    bool slowDone = false;
    spawn([&]() -> Task<> {
        fast = co_await firstOf(work(1, 7), 2);
        slow = co_await firstOf(work(5, 9), 2);
        slowDone = true;
    });
    vt.advance(1);
    EXPECT_EQ(fast, 7);
    vt.advance(1.999);
    EXPECT_FALSE(slowDone);
    vt.advance(0.001);
    EXPECT_TRUE(slowDone);
    EXPECT_EQ(slow, std::nullopt);
    EXPECT_EQ(RunLoop::main().timerCount(), 0u);  // the losing task was cancelled, its sleep gone
}

// For a Task<void> the race yields a bool, false when the limit came first. finished is an
// optional, so a race that never ended cannot be mistaken for a lost one.
TEST_F(TaskTest, FirstOfCancelsTheLoserAndPassesErrorsAndCancellationOn) {
    auto childGone = std::make_shared<bool>(false);
    bool childCaughtCancel = false;
    auto loser = [&](std::shared_ptr<bool> gone) -> Task<void> {
        DestroyFlag flag{gone};
        try {
            co_await sleepFor(100);
        } catch (const CancellationError&) {
            childCaughtCancel = true;
            throw;
        }
    };
    std::optional<bool> finished;
    spawn([&]() -> Task<> { finished = co_await firstOf(loser(childGone), 1); });
    vt.advance(1);
    EXPECT_EQ(finished, false);
    EXPECT_TRUE(childCaughtCancel);
    EXPECT_TRUE(*childGone);

    std::string error;
    auto failing = []() -> Task<int> {
        co_await sleepFor(0.1);
        throw std::runtime_error("lookup failed");
    };
    spawn([&]() -> Task<> {
        try {
            co_await firstOf(failing(), 1);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    });
    vt.advance(0.1);
    EXPECT_EQ(error, "lookup failed");

    // Cancelling the racing task cancels the child as well.
    childCaughtCancel = false;
    auto childGone2 = std::make_shared<bool>(false);
    bool parentCaught = false;
    auto h = spawn([&]() -> Task<> {
        try {
            co_await firstOf(loser(childGone2), 50);
        } catch (const CancellationError&) {
            parentCaught = true;
        }
    });
    vt.advance(1);
    // The parent is suspended in firstOf, so the cancel has to reach the child too; otherwise its
    // 100-second sleep and its frame would linger.
    h.cancel();
    vt.runPending();
    EXPECT_TRUE(parentCaught);
    EXPECT_TRUE(childCaughtCancel);
    EXPECT_TRUE(*childGone2);
}

TEST_F(TaskTest, AfterRunsOnceUnlessCancelledAndRespectsItsOwner) {
    int calls = 0;
    auto h = after(1.0, [&] { ++calls; });
    vt.advance(0.5);
    EXPECT_FALSE(h.isFinished());
    vt.advance(0.5);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(h.isFinished());

    auto cancelled = after(1.0, [&] { ++calls; });
    cancelled.cancel();
    vt.advance(2);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(cancelled.isFinished());

    struct Owner {
        int hits = 0;
    };
    auto owner = std::make_shared<Owner>();
    // The owner form hands the callback a reference, so it needs no capture of owner, which would
    // keep it alive.
    after(owner, 1.0, [](Owner& o) { o.hits++; });
    vt.advance(1);
    EXPECT_EQ(owner->hits, 1);
    bool ranForGoneOwner = false;
    auto doomed = std::make_shared<Owner>();
    after(doomed, 1.0, [&](Owner&) { ranForGoneOwner = true; });
    doomed.reset();
    vt.advance(1);
    EXPECT_FALSE(ranForGoneOwner);
}

// Triggers at 0, 0.2 and 0.4 set sleeps due at 0.3, 0.5 and 0.7. The first two are cancelled in
// time, so nothing is applied at 0.69 and one call is at 0.7.
TEST_F(TaskTest, DebounceByCancelAndReplace) {
    // The pattern services use: each trigger cancels the pending task and starts a new one.
    int applied = 0;
    TaskHandle pending;
    auto trigger = [&] {
        // On the first trigger pending is a default-made handle with no task, and cancelling it
        // does nothing.
        pending.cancel();
        pending = spawn([&]() -> Task<> {
            co_await sleepFor(0.3);
            ++applied;
        });
    };
    trigger();
    vt.advance(0.2);
    trigger();
    vt.advance(0.2);
    trigger();
    vt.advance(0.29);
    EXPECT_EQ(applied, 0);
    vt.advance(0.01);
    EXPECT_EQ(applied, 1);
}

// A suspended frame is kept alive by whatever can resume it and by its handles. When VirtualTime
// goes, so does the sleep's timer, leaving the handle in the first half and nothing in the second.
TEST(TaskFrames, SuspendedFramesAreDestroyedWhenNothingCanResumeThem) {
    auto gone = std::make_shared<bool>(false);
    TaskHandle kept;
    {
        VirtualTime vt;
        kept = spawn([gone]() -> Task<> {
            DestroyFlag flag{gone};
            co_await sleepFor(1000);
        });
        vt.runPending();
        EXPECT_FALSE(*gone);
    }
    // The loop dropped the sleep's timer; the handle alone cannot resume the task. Its frame
    // goes with the last reference.
    EXPECT_FALSE(*gone);
    kept = TaskHandle();
    EXPECT_TRUE(*gone);

    auto gone2 = std::make_shared<bool>(false);
    {
        VirtualTime vt;
        spawn([gone2]() -> Task<> {
            DestroyFlag flag{gone2};
            co_await sleepFor(1000);
        });
        vt.runPending();
    }
    EXPECT_TRUE(*gone2);
}

TEST(TaskOutside, AwaitablesOutsideATaskAreAnError) {
    VirtualTime vt;
    LogCapture capture;
    // A Task that is awaited directly by spawn is fine; sleepFor's awaiter needs a running task.
    auto awaiter = sleepFor(1);
    // Making the awaiter is allowed anywhere; the error comes when it is awaited with no task
    // running. The two cancellation queries merely report that nothing is cancelled.
    EXPECT_THROW(awaiter.await_ready(), std::logic_error);
    EXPECT_FALSE(taskIsCancelled());
    EXPECT_NO_THROW(checkCancellation());
}

}  // namespace

namespace {

TEST(TaskFrames, AQueueHopThatReturnsAfterTheTestEndedNeverResumes) {
    SerialQueue queue("dev.tolvin.test.late");
    // These outlive the inner scope on purpose: the block on the queue still reads release after
    // the task's VirtualTime has ended.
    std::atomic<bool> release{false};
    std::atomic<bool> hopDone{false};
    bool resumed = false;
    {
        VirtualTime vt;
        spawn([&]() -> Task<> {
            co_await onQueue(queue, [&] {
                while (!release) std::this_thread::yield();
            });
            resumed = true;
        });
        vt.runPending();
    }
    release = true;
    // The flag alone would not wake the loop; without the wake-up runUntil sleeps out its time-out.
    queue.async([&] {
        hopDone = true;
        RunLoop::main().wakeUp();
    });
    VirtualTime next;
    // The queue is serial, so hopDone means the earlier block has finished. Waiting for posted
    // work to drain as well gives its return to the main loop the chance to resume the body
    // wrongly.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return hopDone.load() && !RunLoop::main().hasPostedWork(); }, 10.0));
    next.runPending();
    EXPECT_FALSE(resumed);
}

}  // namespace

}  // namespace tasktest
