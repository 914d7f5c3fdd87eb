#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/runtime/AllocatorPolicy.h"

#if defined(__SANITIZE_ADDRESS__)
#define ALLOCATOR_REPLACED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ALLOCATOR_REPLACED 1
#endif
#endif

namespace allocator_policy_test {

namespace {

long residentKB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// What a worker thread did while the stage built its atlases: one large picture freed (which
// raises the allocator's thresholds to its size and the trim to twice that, unless they are
// fixed), then many blocks of a megabyte written and freed. Returns how many kB stayed resident
// after the thread ended.
long keptAfterAWorkersBlocks(bool fixed) {
    if (fixed) platform::fixAllocatorThresholds();
    const long before = residentKB();
    std::thread worker([] {
        void* picture = std::malloc(16 << 20);
        std::memset(picture, 1, 16 << 20);
        std::free(picture);
        std::vector<void*> blocks;
        for (int i = 0; i < 24; ++i) {
            blocks.push_back(std::malloc(1 << 20));
            std::memset(blocks.back(), 1, 1 << 20);
        }
        for (void* b : blocks) std::free(b);
    });
    worker.join();
    return residentKB() - before;
}

// Each case in a child of its own: the allocator's state is the process's.
long inAChild(bool fixed) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const long kept = keptAfterAWorkersBlocks(fixed);
        const ssize_t wrote = ::write(fds[1], &kept, sizeof kept);
        ::_exit(wrote == ssize_t(sizeof kept) ? 0 : 1);
    }
    ::close(fds[1]);
    long kept = -1;
    if (::read(fds[0], &kept, sizeof kept) != ssize_t(sizeof kept)) kept = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return kept;
}

TEST(AllocatorPolicy, AWorkersFreedBlocksAreGivenBackWithFixedThresholds) {
#if defined(ALLOCATOR_REPLACED) || !defined(__GLIBC__)
    GTEST_SKIP() << "the C library's allocator is not the one in use";
#endif
    const long loose = inAChild(false), fixed = inAChild(true);
    ASSERT_GE(loose, 0);
    ASSERT_GE(fixed, 0);
    // Left to itself the allocator keeps most of the 24 MB the worker wrote and freed.
    EXPECT_GT(loose, 16 * 1024) << "kept " << loose << " kB";
    EXPECT_LT(fixed, 4 * 1024) << "kept " << fixed << " kB";
}

}  // namespace

}  // namespace allocator_policy_test
