// Built with ThreadSanitizer (the ring's source compiled in, instrumented) unless the whole
// build is already sanitized another way.
#include "core/Audio/RingBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace tolvin::ringbufferthreads_test {
namespace {

// One producer and one consumer thread: every sample arrives once, in order. The producer
// writes a counting sequence and retries what did not fit, so nothing is dropped on purpose.
TEST(RingBuffer, ProducerAndConsumerThreadsLoseAndDuplicateNothing) {
    constexpr int total = 1 << 20;  // exact in float (below 2^24)
    RingBuffer ring(1024);
    std::thread producer([&] {
        std::vector<float> batch(97);
        int next = 0;
        while (next < total) {
            const int n = std::min<int>(static_cast<int>(batch.size()), total - next);
            for (int i = 0; i < n; ++i) batch[static_cast<std::size_t>(i)] = static_cast<float>(next + i);
            next += static_cast<int>(ring.write(std::span(batch).first(static_cast<std::size_t>(n))));
            if (ring.available() == ring.capacity()) std::this_thread::yield();
        }
    });
    std::vector<float> buffer(61);
    int expected = 0;
    bool inOrder = true;
    while (expected < total) {
        const auto n = ring.read(buffer);
        for (std::int64_t i = 0; i < n; ++i) {
            inOrder = inOrder && buffer[static_cast<std::size_t>(i)] == static_cast<float>(expected);
            ++expected;
        }
        if (n == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expected, total);
    EXPECT_EQ(ring.available(), 0);
    // Drops are the writes that did not fit and were retried, never lost samples.
    EXPECT_GE(ring.dropped(), 0);
}

}  // namespace
}  // namespace tolvin
