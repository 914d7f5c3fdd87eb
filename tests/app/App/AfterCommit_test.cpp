#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/App/AfterCommit.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"

namespace aftercommit_test {

using namespace tolvin;

namespace {

// Stands in for the view layer: commits once per pass, before the runner's observer.
class AfterCommitTest : public ::testing::Test {
protected:
    platform::VirtualTime time;
    std::vector<std::string> log;
    int commits = 0;
    std::shared_ptr<platform::RunLoopObserver> viewCommit = platform::RunLoop::main().addObserver(
        2000000, [this] {
            commits += 1;
            log.push_back("commit " + std::to_string(commits));
        });

    // The log up to the last line that is not a commit: how many idle passes the
    // loop makes afterwards is its own business.
    std::vector<std::string> trimmed() const {
        auto end = log.end();
        while (end != log.begin() && (end - 1)->starts_with("commit")) --end;
        return {log.begin(), end};
    }

    std::function<void()> record(std::string name) {
        return [this, name] { log.push_back(name + " after commit " + std::to_string(commits)); };
    }
};

}  // namespace

TEST_F(AfterCommitTest, OneTurnsCallsRunInOrderInOneBatchAfterTheCommit) {
    const auto observersBefore = platform::RunLoop::main().observerCount();
    AfterCommit::run(record("a"));
    AfterCommit::run(record("b"));
    AfterCommit::run(record("c"));
    EXPECT_EQ(platform::RunLoop::main().observerCount(), observersBefore + 1);  // one observer for all three
    EXPECT_TRUE(log.empty());  // nothing runs inside the call

    time.runPending();
    EXPECT_EQ(trimmed(), (std::vector<std::string>{"commit 1", "a after commit 1", "b after commit 1",
                                                   "c after commit 1"}));
    EXPECT_EQ(platform::RunLoop::main().observerCount(), observersBefore);  // back to empty
}

TEST_F(AfterCommitTest, WorkQueuedByARunningBatchWaitsForTheNextCommit) {
    AfterCommit::run([this] {
        log.push_back("outer after commit " + std::to_string(commits));
        AfterCommit::run(record("inner"));
        log.push_back("outer done");
    });
    AfterCommit::run(record("sibling"));
    time.runPending();
    EXPECT_EQ(trimmed(), (std::vector<std::string>{"commit 1", "outer after commit 1", "outer done",
                                                   "sibling after commit 1", "commit 2", "inner after commit 2"}));
}

TEST_F(AfterCommitTest, WorkQueuedDuringTheCommitRunsInThatSamePass) {
    // Layout done by the commit itself may defer work; the runner's observer comes
    // after the commit in the same pass, so that work does not wait a whole turn.
    AfterCommit::run(record("early"));
    auto layout = platform::RunLoop::main().addObserver(
        2000001, [this] { AfterCommit::run(record("from commit")); },
        platform::ObserverOptions{.mode = platform::RunLoopMode::common, .repeats = false});
    time.runPending();
    EXPECT_EQ(trimmed(), (std::vector<std::string>{"commit 1", "early after commit 1", "from commit after commit 1"}));
}

TEST_F(AfterCommitTest, ATurnWithoutCallsInstallsNothing) {
    const auto observersBefore = platform::RunLoop::main().observerCount();
    time.runPending();
    time.advance(1.0);
    EXPECT_EQ(platform::RunLoop::main().observerCount(), observersBefore);
    for (const auto& line : log) EXPECT_TRUE(line.starts_with("commit")) << line;
}

TEST_F(AfterCommitTest, RunsWhileTheLoopIsTracking) {
    AfterCommit::run(record("during tracking"));
    // The view layer's commit belongs to the default mode here; the runner is in the common modes.
    viewCommit->invalidate();
    time.runPending(platform::RunLoopMode::eventTracking);
    EXPECT_EQ(log, (std::vector<std::string>{"during tracking after commit 0"}));
}

TEST_F(AfterCommitTest, QueuedFromATimerRunsAfterThatTurnsCommit) {
    platform::RunLoop::main().addTimer(0.5, false, [this] {
        log.push_back("timer");
        AfterCommit::run(record("deferred"));
    });
    time.advance(1.0);
    auto timer = std::find(log.begin(), log.end(), "timer");
    ASSERT_NE(timer, log.end());
    ASSERT_LT(timer + 2, log.end());
    EXPECT_TRUE(timer[1].starts_with("commit"));
    EXPECT_EQ(timer[2], "deferred after " + timer[1]);
}

}  // namespace aftercommit_test
