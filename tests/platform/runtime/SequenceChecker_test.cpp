// The sequence checks: a serial queue is one sequence whatever thread carries it, and in the
// debug and sanitizer trees a main-thread-only call from a worker stops the program, naming it.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "platform/runtime/DefaultsWatch.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"

namespace sequence_checker_test {

using namespace platform;

// Runs `work` on a thread of its own and waits for it.
template <class F>
auto onWorker(F work) {
    return std::async(std::launch::async, std::move(work)).get();
}

TEST(SequenceChecker, TheFirstCheckBindsItAndASerialQueueIsOneSequence) {
    SequenceChecker checker;
    SerialQueue queue("dev.tolvin.test.sequence");
    bool first = false;
    queue.sync([&] { first = checker.calledOnValidSequence(); });
    EXPECT_TRUE(first);
    EXPECT_FALSE(checker.calledOnValidSequence());  // the main thread is another sequence
    EXPECT_FALSE(onWorker([&] { return checker.calledOnValidSequence(); }));
    bool again = false;
    queue.sync([&] { again = checker.calledOnValidSequence(); });
    EXPECT_TRUE(again);
    // Handed on for good: the next check binds it anew.
    checker.detach();
    EXPECT_TRUE(checker.calledOnValidSequence());
    EXPECT_TRUE(checker.calledOnValidSequence());
    EXPECT_NE(currentSequence(), onWorker([] { return currentSequence(); }));
}

#if VANTOR_SEQUENCE_CHECKS

class SequenceCheckerDeath : public ::testing::Test {
protected:
    // The process has threads (queues, the pool): the child runs the test alone from the start.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SequenceCheckerDeath, AMainThreadOnlyMethodCalledFromAWorkerStopsTheProgram) {
    // A class that says "main thread only": its public methods check it.
    EXPECT_DEATH(onWorker([] {
                     if (auto watch = DefaultsWatch::start(UserDefaults::ephemeral())) watch->stop();
                 }),
                 "wrong thread: .*DefaultsWatch::start.* called on thread .*, not on the main thread");
    // The main loop's timers.
    EXPECT_DEATH(onWorker([] { RunLoop::main().addTimer(1, false, [] {}); }),
                 "wrong thread: .*RunLoop::addTimer.*, not on its run loop's thread");
    auto timer = RunLoop::main().addTimer(60, false, [] {});
    EXPECT_DEATH(onWorker([&] { timer->invalidate(); }), "wrong thread: .*Timer::invalidate");
    timer->invalidate();
}

TEST_F(SequenceCheckerDeath, AnObservableStaysOnTheSequenceThatFirstUsedIt) {
    Observable<int> count{0};
    int heard = 0;
    auto token = count.subscribe([&] { ++heard; });
    count.set(1);
    EXPECT_EQ(heard, 1);
    EXPECT_DEATH(onWorker([&] { count.set(2); }), "wrong thread: .*ObservableCore::changed");
    EXPECT_DEATH(onWorker([&] { return count.get(); }), "wrong thread: .*ObservableCore::recordAccess");
    // Made on one worker and used there alone, it is that worker's.
    EXPECT_EQ(onWorker([] {
                  Observable<int> local{0};
                  local.set(3);
                  return local.get();
              }),
              3);
}

#else

TEST(SequenceCheckerDeath, CompiledOutOfReleaseBuilds) {
    // No check runs: a call from the wrong thread goes unnoticed, at no cost.
    Observable<int> count{0};
    count.set(1);
    EXPECT_EQ(onWorker([&] { return count.get(); }), 1);
    SUCCEED() << "the sequence checks run in the debug and sanitizer trees";
}

#endif

}  // namespace sequence_checker_test
