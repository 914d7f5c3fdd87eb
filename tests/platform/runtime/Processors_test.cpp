#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

#include "platform/runtime/Processors.h"

namespace processors_test {

namespace {

// The count follows the affinity mask (as under taskset), not the machine's CPUs.
TEST(Processors, CountsTheCPUsThisThreadMayRunOn) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(platform::availableProcessors(), CPU_COUNT(&all));

    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    int seen = 0;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (::sched_setaffinity(0, sizeof one, &one) == 0) seen = platform::availableProcessors();
    });
    pinned.join();
    EXPECT_EQ(seen, 1);
}

}  // namespace

}  // namespace processors_test
