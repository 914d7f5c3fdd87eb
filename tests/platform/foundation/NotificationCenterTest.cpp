/*
 * Checks which observers a post reaches, in what order and on whose thread. An observer with an
 * empty executor is called inside post itself; with HeldQueue's executor the call waits until the
 * test drains the queue. Each observation lasts as long as its token, so the tests cancel, move
 * and destroy tokens between posts. The last two tests change the set of observers during
 * delivery, first from inside a handler and then from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "platform/foundation/NotificationCenter.h"

namespace notificationcentertest {

using namespace platform;

namespace {

// An executor that holds work until the test drains it, like a main queue that has not spun yet.
struct HeldQueue {
    std::deque<std::function<void()>> work;
    // The returned function keeps a pointer to this queue, so the queue must stay in place for as
    // long as an observer may still be posted to.
    Executor executor() {
        return [this](std::function<void()> fn) { work.push_back(std::move(fn)); };
    }
    int drain() {
        int n = 0;
        while (!work.empty()) {
            // The item is taken off the queue before it runs, so it may add more work without
            // disturbing the front. Such work is run and counted in the same drain.
            auto fn = std::move(work.front());
            work.pop_front();
            fn();
            ++n;
        }
        return n;
    }
};

TEST(NotificationCenter, DeliversSynchronouslyByNameAndSender) {
    NotificationCenter center;
    std::vector<std::string> got;
    int senderA = 0, senderB = 0;
    auto t1 = center.addObserver("a", {}, [&](const Notification& n) {
        got.push_back("a:" + *plistString(n.userInfo, "v"));
    });
    // An empty name matches every notification. This handler leaves userInfo alone, since the post
    // of "b" carries none.
    auto t2 = center.addObserver("", {}, [&](const Notification& n) { got.push_back("any:" + n.name); });
    // The sender is only an address to compare; this observer ignores the first "a", which came
    // from senderB.
    auto t3 = center.addObserver("a", {}, [&](const Notification&) { got.push_back("fromA"); }, &senderA);
    center.post("a", {{"v", PlistValue("1")}}, &senderB);
    center.post("b");
    center.post("a", {{"v", PlistValue("2")}}, &senderA);
    // Within one post the observers are called in the order they were added: the last post gives
    // "a:2", "any:a", then "fromA".
    EXPECT_EQ(got, (std::vector<std::string>{"a:1", "any:a", "any:b", "a:2", "any:a", "fromA"}));
}

TEST(NotificationCenter, TokenStopsDelivery) {
    NotificationCenter center;
    int calls = 0;
    auto token = center.addObserver("n", {}, [&](const Notification&) { ++calls; });
    center.post("n");
    token.cancel();
    center.post("n");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount(), 0u);
    {
        auto scoped = center.addObserver("n", {}, [&](const Notification&) { ++calls; });
    }
    center.post("n");
    EXPECT_EQ(calls, 1);
    // Moving a token keeps the observation.
    ObserverToken moved;
    {
        auto t = center.addObserver("n", {}, [&](const Notification&) { ++calls; });
        // Here t is destroyed after its observation has moved on, and that must not cancel it.
        moved = std::move(t);
    }
    center.post("n");
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenter, ExecutorDeliveryAndCancelBeforeItRuns) {
    NotificationCenter center;
    HeldQueue queue;
    std::vector<std::string> got;
    auto token = center.addObserver("n", queue.executor(), [&](const Notification& n) {
        got.push_back(*plistString(n.userInfo, "v"));
    });
    center.post("n", {{"v", PlistValue("first")}});
    EXPECT_TRUE(got.empty());  // not yet: the queue has not run
    EXPECT_EQ(queue.drain(), 1);
    EXPECT_EQ(got, std::vector<std::string>{"first"});
    center.post("n", {{"v", PlistValue("second")}});
    // The second delivery is already in the queue when the token is cancelled. Draining must not
    // call the handler any more, so cancellation has to be checked when the work runs, not just
    // when it is posted.
    token.cancel();
    queue.drain();
    EXPECT_EQ(got, std::vector<std::string>{"first"});
}

TEST(NotificationCenter, ObserversMayChangeTheCentreWhileBeingCalled) {
    NotificationCenter center;
    int late = 0, self = 0;
    ObserverToken lateToken, selfToken;
    selfToken = center.addObserver("n", {}, [&](const Notification&) {
        ++self;
        // The handler cancels itself and then still uses its captured references, so the centre
        // must keep the function alive until it returns. The add and the nested post below must
        // also come back without waiting for the outer post to end.
        selfToken.cancel();
        lateToken = center.addObserver("n", {}, [&](const Notification&) { ++late; });
        center.post("other");
    });
    center.post("n");
    EXPECT_EQ(self, 1);
    EXPECT_EQ(late, 0);  // added during the post: not part of it
    center.post("n");
    EXPECT_EQ(self, 1);
    EXPECT_EQ(late, 1);
}

TEST(NotificationCenter, PostsFromManyThreads) {
    NotificationCenter center;
    // Handlers run on the posting threads, so four of them may count at the same moment.
    std::atomic<int> calls{0};
    auto token = center.addObserver("n", {}, [&](const Notification&) { calls.fetch_add(1); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                center.post("n");
                // This token ends at the close of each round, so observers come and go while the
                // other threads are posting.
                auto temp = center.addObserver("x", {}, [](const Notification&) {});
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(calls.load(), 2000);
    // All the temporary observers are gone and only token is left.
    EXPECT_EQ(center.observerCount(), 1u);
}

}  // namespace

}  // namespace notificationcentertest
