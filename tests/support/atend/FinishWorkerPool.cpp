// Linked into every test program that uses the platform: when the tests are over, the worker
// pool drops what has not begun and waits for what runs, before main returns. A block still
// drawing (a lyrics atlas, a symbol) while the statics it uses are destroyed corrupts the heap.
#include <gtest/gtest.h>

#include "platform/runtime/DispatchQueue.h"

namespace {

class FinishWorkerPool : public ::testing::Environment {
public:
    void TearDown() override { platform::WorkerPool::shared().finish(); }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new FinishWorkerPool);

}  // namespace
