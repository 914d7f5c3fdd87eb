// Linked into every test program that uses the platform: when the tests are over, the worker
// pool drops what has not begun and waits for what runs, before main returns. A block still
// drawing (a lyrics atlas, a symbol) while the statics it uses are destroyed corrupts the heap.
// Then, as the application does, the GPU driver finishes its work and any teardown of a device
// let go on another thread: a teardown still running while the process exits goes on inside the
// driver's libraries as their destructors run. Weak: a program that does not use the GPU layer
// does not link it.
#include <gtest/gtest.h>

#include "platform/runtime/DispatchQueue.h"

namespace platform::gpu::detail {
[[gnu::weak]] void waitUntilIdle();
}

namespace {

class FinishWorkerPool : public ::testing::Environment {
public:
    void TearDown() override {
        platform::WorkerPool::shared().finish();
        if (platform::gpu::detail::waitUntilIdle) platform::gpu::detail::waitUntilIdle();
    }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new FinishWorkerPool);

}  // namespace
