// Linked into every test program that uses the platform: the GPU driver's environment is set as
// the application sets it, before the first test and while no test has started a thread. Weak:
// a program that does not use the GPU layer does not link it, and then there is nothing to set.
#include <gtest/gtest.h>

namespace platform::gpu::detail {
[[gnu::weak]] void prepareEnvironment();
}

namespace {

class PrepareGpuEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (platform::gpu::detail::prepareEnvironment) platform::gpu::detail::prepareEnvironment();
    }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new PrepareGpuEnvironment);

}  // namespace
