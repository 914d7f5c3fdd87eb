#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/QueueSource.h"
#include "platform/runtime/RunLoop.h"

namespace queue_source_test {

using namespace platform;

bool fdIsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// What a source saw, reported back to the main loop as it happens.
struct Log {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string e) {
        {
            std::lock_guard lock(mutex);
            events.push_back(std::move(e));
        }
        RunLoop::main().wakeUp();
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return events.size();
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return events;
    }
};

TEST(QueueSource, HandlersRunOnTheQueueAndCancelClosesThere) {
    SerialQueue queue("dev.tolvin.test.source");
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    const int readEnd = fds[0];
    Log log;
    auto source = queue.addReadSource(
        readEnd,
        [&] {
            char buf[2];  // small reads: the source fires again while bytes remain
            const auto n = ::read(readEnd, buf, sizeof buf);
            log.add((queue.isCurrent() ? "queue:" : "elsewhere:") + std::string(buf, n > 0 ? std::size_t(n) : 0));
        },
        [&] {
            log.add(queue.isCurrent() ? "cancel on queue" : "cancel elsewhere");
            ::close(readEnd);
        });
    ASSERT_TRUE(source->resume());
    ASSERT_EQ(::write(fds[1], "abcde", 5), 5);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return log.count() >= 3; }, 10));
    EXPECT_EQ(log.all(), (std::vector<std::string>{"queue:ab", "queue:cd", "queue:e"}));

    // Cancelled on the queue itself, as a server drops a peer it reads, with a byte waiting:
    // no handler runs after the cancel.
    queue.sync([&] {
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
        source->cancel();
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return log.count() >= 4; }, 10));
    queue.sync([] {});  // anything queued before the cancel ran by now
    EXPECT_EQ(log.all().back(), "cancel on queue");
    EXPECT_FALSE(fdIsOpen(readEnd));
    EXPECT_TRUE(source->isCancelled());
    source->cancel();  // once only
    queue.sync([] {});
    EXPECT_EQ(log.count(), 4u);
    ::close(fds[1]);
}

TEST(QueueSource, DroppingTheLastReferenceCancelsAndNothingFiresAfter) {
    SerialQueue queue("dev.tolvin.test.source2");
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    std::atomic<int> fired{0}, cancelled{0};
    auto source = queue.addReadSource(fds[0], [&] { ++fired; }, [&, fd = fds[0]] { ++cancelled; ::close(fd); });
    ASSERT_TRUE(source->resume());
    source.reset();
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    queue.sync([] {});
    EXPECT_EQ(fired.load(), 0);
    EXPECT_EQ(cancelled.load(), 1);
    ::close(fds[1]);

    // A descriptor epoll will not take: resume fails and the cancel handler still runs.
    const int file = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    auto bad = queue.addReadSource(file, [&] { ++fired; }, [&, file] { ++cancelled; ::close(file); });
    EXPECT_FALSE(bad->resume());
    queue.sync([] {});
    EXPECT_EQ(cancelled.load(), 2);
}

// Many sources on two queues, each peer's bytes arriving in order on its own queue.
TEST(QueueSource, ManySourcesKeepTheirOrder) {
    SerialQueue a("dev.tolvin.test.a"), b("dev.tolvin.test.b");
    constexpr int kPipes = 16;
    struct Pipe { int r, w; std::string got; std::shared_ptr<QueueSource> source; };
    std::vector<Pipe> pipes(kPipes);
    std::atomic<int> total{0};
    for (int i = 0; i < kPipes; ++i) {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        auto& p = pipes[static_cast<std::size_t>(i)];
        p.r = fds[0];
        p.w = fds[1];
        auto& q = i % 2 ? a : b;
        p.source = q.addReadSource(
            p.r, [&p, &total] {
                char c;
                while (::read(p.r, &c, 1) == 1) {
                    p.got.push_back(c);
                    ++total;
                }
                RunLoop::main().wakeUp();
            },
            [fd = p.r] { ::close(fd); });
        ASSERT_TRUE(p.source->resume());
    }
    for (char c = 'a'; c <= 'j'; ++c)
        for (auto& p : pipes) ASSERT_EQ(::write(p.w, &c, 1), 1);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return total.load() == kPipes * 10; }, 10));
    for (auto& p : pipes) {
        p.source->cancel();
        ::close(p.w);
    }
    a.sync([] {});
    b.sync([] {});
    for (auto& p : pipes) EXPECT_EQ(p.got, "abcdefghij");
}

}  // namespace queue_source_test
