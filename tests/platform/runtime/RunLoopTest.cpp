#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <chrono>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Logger.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"

namespace runlooptest {

using namespace platform;

namespace {

struct Fired {
    std::string name;
    double at;
};

class RunLoopTest : public ::testing::Test {
protected:
    VirtualTime vt;
    RunLoop& loop = RunLoop::main();
    std::vector<Fired> fired;
    double start = vt.now();

    std::function<void()> record(std::string name) {
        return [this, name] { fired.push_back({name, vt.now() - start}); };
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& f : fired) out.push_back(f.name);
        return out;
    }
};

TEST_F(RunLoopTest, TimersFireInDateOrderWithTiesInSchedulingOrder) {
    loop.addTimer(2.0, false, record("c"));
    loop.addTimer(1.0, false, record("a1"));
    loop.addTimer(1.0, false, record("a2"));
    loop.addTimer(0.5, false, record("first"));
    loop.addTimer(1.0, false, record("a3"));
    vt.advance(0.99);
    EXPECT_EQ(names(), (std::vector<std::string>{"first"}));
    vt.advance(0.01);
    EXPECT_EQ(names(), (std::vector<std::string>{"first", "a1", "a2", "a3"}));
    vt.advance(5);
    ASSERT_EQ(fired.size(), 5u);
    EXPECT_DOUBLE_EQ(fired[4].at, 2.0);
    EXPECT_EQ(loop.timerCount(), 0u);  // one-shot timers leave the loop after firing
}

TEST_F(RunLoopTest, AdvancingInSmallStepsLandsExactly) {
    loop.addTimer(1.0, false, record("t"));
    for (int i = 0; i < 9; ++i) vt.advance(0.1);
    EXPECT_TRUE(fired.empty());
    vt.advance(0.1);  // ten steps of 0.1 are exactly 1.0 on the loop's nanosecond timeline
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(RunLoopTest, ToleranceLetsTimersShareALaterWakeButNeverFireEarly) {
    struct Case {
        const char* name;
        double aDelay, aTolerance, bDelay;
        double aFiresAt, bFiresAt;
    };
    const Case cases[] = {
        {"alone: on time despite tolerance", 1.0, 0.5, 10.0, 1.0, 10.0},
        {"b inside a's window: a waits for b", 1.0, 0.5, 1.3, 1.3, 1.3},
        {"b beyond a's window: a on its own", 1.0, 0.2, 1.3, 1.0, 1.3},
        {"b exactly at a's deadline", 1.0, 0.3, 1.3, 1.3, 1.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fired.clear();
        start = vt.now();
        loop.addTimer(c.aDelay, false, record("a"), {.tolerance = c.aTolerance});
        loop.addTimer(c.bDelay, false, record("b"));
        vt.advance(20);
        ASSERT_EQ(fired.size(), 2u);
        for (auto& f : fired) EXPECT_NEAR(f.at, f.name == "a" ? c.aFiresAt : c.bFiresAt, 1e-9) << f.name;
    }
}

TEST_F(RunLoopTest, ToleranceSetAfterSchedulingTakesEffect) {
    auto a = loop.addTimer(1.0, false, record("a"));
    loop.addTimer(1.25, false, record("b"));
    a->setTolerance(0.5);
    EXPECT_DOUBLE_EQ(a->tolerance(), 0.5);
    auto wake = loop.nextTimerWakeNanoseconds(RunLoopMode::defaultMode);
    ASSERT_TRUE(wake);
    EXPECT_NEAR(static_cast<double>(*wake) * 1e-9 - start, 1.25, 1e-9);
    vt.advance(2);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_NEAR(fired[0].at, 1.25, 1e-9);
    a->setTolerance(-1);  // on an invalid timer: stored as 0, nothing else
    EXPECT_EQ(a->tolerance(), 0);
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsScheduleWhenFiredLate) {
    auto t = loop.addTimer(1.0, true, record("tick"), {.tolerance = 0.5});
    // Another timer at 1.4 lets the first tick coalesce to 1.4; the next stays at 2.0.
    loop.addTimer(1.4, false, [] {});
    vt.advance(3.0);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_NEAR(fired[0].at, 1.4, 1e-9);
    EXPECT_NEAR(fired[1].at, 2.0, 1e-9);
    EXPECT_NEAR(fired[2].at, 3.0, 1e-9);
    EXPECT_TRUE(t->isValid());
    t->invalidate();
}

TEST_F(RunLoopTest, RepeatingTimerSkipsFireDatesMissedDuringSystemSleep) {
    auto t = loop.addTimer(1.0, true, record("tick"));
    vt.advance(1.0);
    ASSERT_EQ(fired.size(), 1u);
    vt.sleepSystem(5.5);  // wakes at 6.5: one late tick, then back on the whole seconds
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_NEAR(fired[1].at, 6.5, 1e-9);
    vt.advance(0.5);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_NEAR(fired[2].at, 7.0, 1e-9);
    t->invalidate();
}

TEST_F(RunLoopTest, RepeatingTimerInvalidatedFromItsOwnCallback) {
    int calls = 0;
    auto owned = std::make_shared<int>(7);
    std::weak_ptr<int> watch = owned;
    auto t = loop.addTimer(0.5, true, [&, owned = std::move(owned)](Timer& self) {
        ++calls;
        if (calls == 2) self.invalidate();
        EXPECT_EQ(*owned, 7);  // the action stays alive until it returns
    });
    vt.advance(10);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(t->isValid());
    EXPECT_TRUE(watch.expired());  // invalidate released what the action captured
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST_F(RunLoopTest, InvalidatedTimerNeverFiresAndZeroRepeatIntervalIsClamped) {
    auto t = loop.addTimer(1.0, false, record("x"));
    t->invalidate();
    t->invalidate();
    vt.advance(2);
    EXPECT_TRUE(fired.empty());
    int ticks = 0;
    auto fast = loop.addTimer(0.0, true, [&] { ++ticks; });
    vt.advance(0.001);  // 0.1 ms minimum: 10 ticks, not an endless burst
    EXPECT_EQ(ticks, 10);
    fast->invalidate();
    auto nan = loop.addTimer(std::nan(""), false, record("nan"));
    vt.runPending();
    EXPECT_EQ(names(), (std::vector<std::string>{"nan"}));
}

TEST_F(RunLoopTest, ObserversRunBeforeWaitingInAscendingOrder) {
    std::vector<std::string> order;
    auto late = loop.addObserver(2100000, [&] { order.push_back("after-commit"); });
    auto commit = loop.addObserver(2000000, [&] { order.push_back("commit"); });
    auto early1 = loop.addObserver(10, [&] { order.push_back("early1"); });
    auto early2 = loop.addObserver(10, [&] { order.push_back("early2"); });
    vt.runPending();
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
              (std::vector<std::string>{"early1", "early2", "commit", "after-commit"}));
    for (auto* o : {&late, &commit, &early1, &early2}) (*o)->invalidate();
    EXPECT_EQ(loop.observerCount(), 0u);
}

TEST_F(RunLoopTest, ObserversAddedOrRemovedDuringAPassTakeEffectNextPass) {
    std::vector<std::string> order;
    std::shared_ptr<RunLoopObserver> added, victim;
    auto first = loop.addObserver(1, [&] {
        order.push_back("first");
        if (!added) added = loop.addObserver(0, [&] { order.push_back("added"); });
        if (victim) victim->invalidate();
    });
    victim = loop.addObserver(2, [&] { order.push_back("victim"); });
    vt.runPending();
    // One pass: "first" ran and removed "victim" before it was reached; "added" waits a pass.
    EXPECT_EQ(order.front(), "first");
    EXPECT_EQ(std::count(order.begin(), order.end(), "victim"), 0);
    order.clear();
    loop.post([] {});  // force another turn
    vt.runPending();
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "added");
    EXPECT_EQ(order[1], "first");
    first->invalidate();
    added->invalidate();
}

TEST_F(RunLoopTest, OneShotObserverPostingToTheMainQueueLikeAfterCommit) {
    // The after-commit pattern: a non-repeating common-mode observer hands its batch to the main
    // queue, so the work runs on the next service of the queue, after this pass's commit.
    std::vector<std::string> order;
    auto commit = loop.addObserver(2000000, [&] { order.push_back("commit"); });
    loop.addObserver(
        2100000, [&] { loop.post([&] { order.push_back("batch"); }); }, {.mode = RunLoopMode::common, .repeats = false});
    vt.runPending();
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "commit");
    EXPECT_EQ(order[1], "batch");
    EXPECT_EQ(loop.observerCount(), 1u);
    commit->invalidate();
}

TEST_F(RunLoopTest, NestedTrackingRunServicesOnlyItsModesAndDoesNotReenterTheObserver) {
    int outerCalls = 0, commonCalls = 0, trackingOnlyCalls = 0, defaultTimerFired = 0, commonTimerFired = 0;
    int defaultFiredWhileTracking = -1, commonFiredWhileTracking = -1;
    loop.addTimer(0.5, false, [&] { ++defaultTimerFired; }, {.mode = RunLoopMode::defaultMode});
    loop.addTimer(0.5, false, [&] { ++commonTimerFired; }, {.mode = RunLoopMode::common});
    auto common = loop.addObserver(5, [&] { ++commonCalls; });
    auto tracking = loop.addObserver(6, [&] { ++trackingOnlyCalls; }, {.mode = RunLoopMode::eventTracking});
    RunLoopMode seenMode = RunLoopMode::defaultMode;
    auto outer = loop.addObserver(1, [&](RunLoopObserver& self) {
        ++outerCalls;
        self.invalidate();
        // A menu opens: the loop runs nested in event tracking for a second.
        loop.runFor(1.0, RunLoopMode::eventTracking);
        seenMode = loop.currentMode();
        defaultFiredWhileTracking = defaultTimerFired;
        commonFiredWhileTracking = commonTimerFired;
    });
    loop.post([&] {});
    vt.runPending();
    EXPECT_EQ(outerCalls, 1);
    EXPECT_EQ(commonFiredWhileTracking, 1);   // common mode fires while tracking
    EXPECT_EQ(defaultFiredWhileTracking, 0);  // default-only waits for the default mode...
    EXPECT_EQ(defaultTimerFired, 1);          // ...and fires once the nested run is over
    EXPECT_GE(trackingOnlyCalls, 1);
    EXPECT_GE(commonCalls, 1);
    EXPECT_EQ(seenMode, RunLoopMode::defaultMode);
    common->invalidate();
    tracking->invalidate();
}

TEST_F(RunLoopTest, ExceptionsInCalloutsAreLoggedAndSwallowed) {
    LogCapture capture;
    int after = 0;
    loop.addTimer(0.1, false, [] { throw std::runtime_error("timer boom"); });
    loop.post([] { throw std::runtime_error("post boom"); });
    auto obs = loop.addObserver(1, [] { throw 42; });
    loop.addTimer(0.2, false, [&] { ++after; });
    EXPECT_NO_THROW(vt.advance(1));
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(capture.contains("timer boom"));
    EXPECT_TRUE(capture.contains("post boom"));
    EXPECT_TRUE(capture.contains("observer"));
    obs->invalidate();
}

TEST_F(RunLoopTest, PostedWorkRunsInOrderAndWorkPostedMeanwhileWaitsATurn) {
    std::vector<int> order;
    int observerPasses = 0;
    auto obs = loop.addObserver(1, [&] { ++observerPasses; });
    loop.post([&] {
        order.push_back(1);
        loop.post([&] { order.push_back(3); });
    });
    loop.post([&] { order.push_back(2); });
    vt.runPending();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_GE(observerPasses, 2);  // a pass ran between the two drains
    obs->invalidate();
}

// The loop keeps its turn's lists from turn to turn; a callout that turns the loop again (a
// nested run) must not find them in use.
TEST_F(RunLoopTest, ANestedTurnInsideACalloutLeavesTheOuterTurnsListsWhole) {
    std::vector<std::string> order;
    // Posted work: the nested turn runs what was posted after the outer drain began, the outer
    // drain then goes on with what it had.
    loop.post([&] {
        order.push_back("a");
        loop.post([&] { order.push_back("c"); });
        loop.runFor(0);
        order.push_back("a done");
    });
    loop.post([&] { order.push_back("b"); });
    vt.runPending();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "a done", "b"}));

    // Due timers: a turn inside the first timer's action fires the second, which the outer turn
    // then skips; a repeating timer due in both fires once.
    order.clear();
    auto every = loop.addTimer(1.0, true, [&] { order.push_back("every"); });
    loop.addTimer(1.0, false, [&] {
        order.push_back("x");
        loop.runFor(0);
        order.push_back("x done");
    });
    loop.addTimer(1.0, false, [&] { order.push_back("y"); });
    vt.advance(1.0);
    EXPECT_EQ(order, (std::vector<std::string>{"every", "x", "y", "x done"}));
    vt.advance(1.0);
    EXPECT_EQ(order.back(), "every");
    EXPECT_EQ(loop.timerCount(), 1u);
    every->invalidate();
    EXPECT_EQ(loop.timerCount(), 0u);
}

// A repeating timer's next date moves its entries in the loop's indexes: after many firings its
// window still lets a later timer share its wake, and invalidating it leaves nothing behind.
TEST_F(RunLoopTest, ARepeatingTimerKeepsItsToleranceWindowFromFiringToFiring) {
    auto tick = loop.addTimer(1.0, true, record("tick"), {.tolerance = 0.4});
    vt.advance(3.0);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_NEAR(fired[2].at, 3.0, 1e-9);
    auto other = loop.addTimer(1.3, false, record("other"));  // at 4.3, inside the tick's window
    auto wake = loop.nextTimerWakeNanoseconds(RunLoopMode::defaultMode);
    ASSERT_TRUE(wake);
    EXPECT_NEAR(static_cast<double>(*wake) * 1e-9 - start, 4.3, 1e-9);
    vt.advance(1.5);
    ASSERT_EQ(fired.size(), 5u);
    EXPECT_NEAR(fired[3].at, 4.3, 1e-9);
    EXPECT_NEAR(fired[4].at, 4.3, 1e-9);
    EXPECT_EQ(loop.timerCount(), 1u);
    tick->setTolerance(0);
    vt.advance(0.7);  // the next tick on its own schedule, at 5.0
    ASSERT_EQ(fired.size(), 6u);
    EXPECT_NEAR(fired[5].at, 5.0, 1e-9);
    tick->invalidate();
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_FALSE(loop.nextTimerWakeNanoseconds(RunLoopMode::defaultMode));
}

TEST_F(RunLoopTest, WorkThatNeverGoesIdleFailsInsteadOfHanging) {
    std::function<void()> again = [&] { loop.post(again); };
    loop.post(again);
    EXPECT_THROW(vt.runPending(), std::runtime_error);
}

TEST(VirtualTimeLifetime, EndDropsWhatTheTestLeftBehindAndOnlyOneLives) {
    std::shared_ptr<Timer> t;
    std::shared_ptr<RunLoopObserver> o;
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> watch = captured;
    double realBefore = RunLoop::main().now();
    {
        VirtualTime vt;
        EXPECT_THROW(VirtualTime second, std::logic_error);
        EXPECT_TRUE(currentClock()->isVirtual());
        t = RunLoop::main().addTimer(100, false, [captured] {});
        o = RunLoop::main().addObserver(1, [] {});
        RunLoop::main().post([captured] {});
        captured.reset();
    }
    EXPECT_FALSE(t->isValid());
    EXPECT_FALSE(o->isValid());
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(RunLoop::main().hasPostedWork());
    EXPECT_FALSE(currentClock()->isVirtual());
    EXPECT_GE(RunLoop::main().now(), realBefore);
}

TEST_F(RunLoopTest, FileDescriptorSourceDeliversReadinessAndStopsWhenInvalidated) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
    std::string got;
    std::uint32_t lastEvents = 0;
    auto source = loop.addSource(p[0], FdEvents::readable, [&](std::uint32_t ev) {
        lastEvents = ev;
        char buf[64];
        ssize_t n;
        while ((n = read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    });
    std::thread writer([&] { ASSERT_EQ(write(p[1], "hello", 5), 5); });
    writer.join();
    EXPECT_TRUE(loop.runUntil([&] { return got == "hello"; }, 5.0));
    EXPECT_TRUE(lastEvents & FdEvents::readable);
    close(p[1]);
    EXPECT_TRUE(loop.runUntil([&] { return (lastEvents & FdEvents::hangup) != 0; }, 5.0));
    source->invalidate();
    EXPECT_EQ(loop.sourceCount(), 0u);
    close(p[0]);
}

TEST_F(RunLoopTest, TrackingModeSourceIsQuietInTheDefaultMode) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
    int calls = 0;
    auto source = loop.addSource(p[0], FdEvents::readable, [&](std::uint32_t) {
        ++calls;
        char buf[8];
        while (read(p[0], buf, sizeof buf) > 0) {
        }
    }, RunLoopMode::eventTracking);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    vt.runPending();
    EXPECT_EQ(calls, 0);
    loop.runFor(0, RunLoopMode::eventTracking);
    EXPECT_EQ(calls, 1);
    source->invalidate();
    close(p[0]);
    close(p[1]);
}

TEST_F(RunLoopTest, HungUpSourceOfAnotherModeDoesNotSpinTheLoop) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
    close(p[1]);  // the reader now sees a permanent hang-up
    int calls = 0, passes = 0;
    auto source = loop.addSource(p[0], FdEvents::readable, [&](std::uint32_t) { ++calls; }, RunLoopMode::eventTracking);
    auto counter = loop.addObserver(1, [&] { ++passes; });
    loop.runUntil([] { return false; }, 0.1);  // idle for a moment in the default mode
    EXPECT_EQ(calls, 0);
    // It blocked, rather than waking for the other mode's fd again and again (thousands of
    // passes): the wait only looks at its predicate every 5 ms.
    EXPECT_LT(passes, 60);
    loop.runFor(0, RunLoopMode::eventTracking);
    EXPECT_GE(calls, 1);
    source->invalidate();
    counter->invalidate();
    close(p[0]);
}

TEST(RunLoopThreads, PostsFromManyThreadsKeepEachThreadsOrder) {
    VirtualTime vt;
    RunLoop& loop = RunLoop::main();
    constexpr int threads = 4, perThread = 500;
    std::vector<std::vector<int>> seen(threads);
    std::atomic<int> total{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                loop.post([&, t, i] {
                    EXPECT_TRUE(isMainThread());
                    seen[static_cast<std::size_t>(t)].push_back(i);
                    ++total;
                });
        });
    EXPECT_TRUE(loop.runUntil([&] { return total == threads * perThread; }, 10.0));
    for (auto& t : ts) t.join();
    for (auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<std::size_t>(perThread));
        EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    }
}

TEST(RunLoopReal, RunUntilSeesWhatAnotherThreadChangesWithoutWakingIt) {
    // Nothing is posted and no source fires: the wait must still end once the flag is set, long
    // before its deadline (it used to sleep until then and look once more).
    RunLoop& loop = RunLoop::main();
    ASSERT_FALSE(loop.isVirtual());
    std::atomic<bool> set{false};
    std::promise<void> waiting;
    // Set once the loop has run a turn of the wait: no post or wake-up follows it.
    std::thread setter([&, begun = waiting.get_future()]() mutable {
        begun.wait();
        set = true;
    });
    loop.post([&] { waiting.set_value(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(loop.runUntil([&] { return set.load(); }, 60.0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    setter.join();
}

TEST(RunLoopReal, WorkPostedFromInsideATurnRunsBeforeTheLoopSleeps) {
    // A post from the loop's own turn writes no wake-up: the loop must still find it before it
    // waits, whether it came from a timer (before the turn's posted work), from posted work, or
    // from a source's handler (after it). Each ends run(), which has no deadline to save it.
    RunLoop& loop = RunLoop::main();
    ASSERT_FALSE(loop.isVirtual());
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    struct Case {
        const char* name;
        std::function<void(std::function<void()>)> postFrom;
    };
    std::shared_ptr<Timer> timer;
    std::shared_ptr<RunLoopSource> source;
    const Case cases[] = {
        {"a timer", [&](std::function<void()> work) { timer = loop.addTimer(0.001, false, [&loop, work] { loop.post(work); }); }},
        {"posted work", [&](std::function<void()> work) { loop.post([&loop, work] { loop.post(work); }); }},
        {"a source", [&](std::function<void()> work) {
             source = loop.addSource(fds[0], FdEvents::readable, [&loop, &source, fd = fds[0], work](std::uint32_t) {
                 char c;
                 (void)::read(fd, &c, 1);
                 source->invalidate();
                 loop.post(work);
             });
             ASSERT_EQ(::write(fds[1], "x", 1), 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ran = false;
        c.postFrom([&] {
            ran = true;
            loop.stop();
        });
        const auto start = std::chrono::steady_clock::now();
        // A worker stops a loop that slept through the post, so the case fails instead of hanging.
        std::promise<void> finished;
        std::thread guard([&loop, ended = finished.get_future()] {
            if (ended.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) loop.stop();
        });
        loop.run();
        finished.set_value();
        guard.join();
        EXPECT_TRUE(ran);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(RunLoopReal, RealClockTimerAndStopFromAnotherThread) {
    // The real loop (no VirtualTime): a short timer wakes a blocking wait through the timer fd,
    // and stop() from another thread ends run().
    RunLoop& loop = RunLoop::main();
    ASSERT_FALSE(loop.isVirtual());
    bool fired = false;
    auto t = loop.addTimer(0.01, false, [&] { fired = true; });
    EXPECT_TRUE(loop.runUntil([&] { return fired; }, 10.0));
    std::thread stopper([&] { loop.post([&] { std::thread([&] { loop.stop(); }).detach(); }); });
    loop.run();
    stopper.join();
    SUCCEED();
}

}  // namespace

namespace {

TEST(RunLoopVirtualRun, RunJumpsToTheNextWakeButNeverToAnEndlessTimer) {
    VirtualTime vt;
    RunLoop& loop = RunLoop::main();
    double start = vt.now();
    auto endless = loop.addTimer(std::numeric_limits<double>::infinity(), false, [] { ADD_FAILURE() << "fired"; });
    double stoppedAt = 0;
    loop.addTimer(3.0, false, [&] {
        stoppedAt = vt.now() - start;
        loop.stop();
    });
    loop.run();
    EXPECT_DOUBLE_EQ(stoppedAt, 3.0);
    // Only the endless timer is left: run() must wait for a real event, not leap decades ahead.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        loop.stop();
    });
    loop.run();
    stopper.join();
    EXPECT_DOUBLE_EQ(vt.now() - start, 3.0);
    EXPECT_TRUE(endless->isValid());
}

}  // namespace

}  // namespace runlooptest
