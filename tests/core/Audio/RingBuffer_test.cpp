/*
 * Exercises a ring of float samples from a single thread: rounding of the capacity, overflow and
 * wrap-around. A write stores what fits, returns that count and adds the rest to a running total
 * of drops. A read takes the oldest samples first and returns how many it copied, which frees
 * their slots for later writes.
 */
#include "core/Audio/RingBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace tolvin::ringbuffer_test {
namespace {

TEST(RingBuffer, CapacityIsThePowerOfTwoAtLeastTheRequestAndAtLeastTwo) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {-5, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {65536, 65536}, {65537, 131072}};
    for (auto [request, expected] : cases) EXPECT_EQ(RingBuffer(request).capacity(), expected) << request;
}

TEST(RingBuffer, AWriteLongerThanTheRoomKeepsItsHeadAndCountsTheRest) {
    RingBuffer ring(4);
    std::vector<float> ten(10);
    std::iota(ten.begin(), ten.end(), 1.0f);
    EXPECT_EQ(ring.write(ten), 4);
    EXPECT_EQ(ring.dropped(), 6);
    EXPECT_EQ(ring.available(), 4);
    EXPECT_EQ(ring.write(std::vector<float>{7, 8, 9}), 0);  // full: the whole write is dropped
    // The total carries over between writes: 6 from the first and all 3 of this one.
    EXPECT_EQ(ring.dropped(), 9);
    EXPECT_EQ(ring.write(std::vector<float>{}), 0);  // empty: nothing counted
    EXPECT_EQ(ring.dropped(), 9);
    EXPECT_EQ(ring.readAll(), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(ring.available(), 0);
    EXPECT_TRUE(ring.readAll().empty());
}

TEST(RingBuffer, WritesAndReadsAcrossTheEndOfStorageKeepTheOrder) {
    RingBuffer ring(8);
    std::vector<float> out(5);
    ring.write(std::vector<float>{1, 2, 3, 4, 5, 6});
    EXPECT_EQ(ring.read(std::span(out).first(5)), 5);
    // One unread sample is left, so seven of the eight slots are free and all six values fit.
    ring.write(std::vector<float>{7, 8, 9, 10, 11, 12});  // slots 6, 7, 0, 1, 2, 3
    std::vector<float> shortBuffer(3);
    EXPECT_EQ(ring.read(shortBuffer), 3);  // only the buffer's length
    EXPECT_EQ(shortBuffer, (std::vector<float>{6, 7, 8}));
    EXPECT_EQ(ring.available(), 4);
    EXPECT_EQ(ring.readAll(), (std::vector<float>{9, 10, 11, 12}));
    EXPECT_EQ(ring.read(std::span<float>()), 0);
}

}  // namespace
}  // namespace tolvin
