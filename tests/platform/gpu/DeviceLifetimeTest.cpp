// The system device released with its last user: resources keep the driver alive, the driver's
// threads end with the last of them, and the next call makes the device again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "GPUTestSupport.h"
#include "platform/gpu/Commands.h"
#include "platform/gpu/Device.h"
#include "platform/runtime/RunLoop.h"

namespace gpu_device_lifetime_test {

namespace gpu = platform::gpu;

// Threads of this process whose name starts with `prefix` (the CPU driver names its own).
int threadsNamed(const std::string& prefix) {
    int n = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) == 0) ++n;
    }
    return n;
}

struct ReleasePolicy {
    ReleasePolicy() { gpu::Device::setReleasedWhenUnused(true); }
    ~ReleasePolicy() { gpu::Device::setReleasedWhenUnused(false); }
};

TEST(GPUDeviceLifetime, EndsWithItsLastUserAndIsMadeAgain) {
    ReleasePolicy policy;
    auto device = gpu::Device::systemDefault();
    ASSERT_TRUE(device);
    const bool cpuDriver = device->name().find("llvmpipe") != std::string::npos;
    auto buffer = device->makeBuffer(64);
    auto library = gpu_test::testLibrary(*device);
    auto function = library ? library->makeFunction("gpu_test_fill_kernel") : nullptr;
    auto sampler = device->makeSamplerState({});
    auto texture = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 4, 4));
    ASSERT_TRUE(buffer && library && function && sampler && texture);
    {
        // A command buffer run to the end on a queue that then goes.
        auto queue = device->makeCommandQueue("lifetime");
        auto commands = queue->makeCommandBuffer();
        ASSERT_TRUE(commands);
        auto blit = commands->makeBlitCommandEncoder();
        ASSERT_TRUE(blit);
        blit->fillBuffer(buffer, 0, 64, 9);
        blit->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::completed);
    }
    if (cpuDriver) EXPECT_GT(threadsNamed("llvmpipe"), 0);
    EXPECT_EQ(gpu::Device::systemDefault(), device);

    // Each kind of resource keeps the driver alive on its own, and works without the device.
    device.reset();
    EXPECT_TRUE(gpu::Device::isDriverLoaded());
    EXPECT_EQ(static_cast<const std::uint8_t*>(buffer->contents())[63], 9);
    const std::uint8_t red[4] = {255, 0, 0, 255};
    EXPECT_TRUE(texture->replaceRegion(gpu::Region::make2D(1, 1, 1, 1), 0, red, 4));
    EXPECT_FLOAT_EQ(texture->readPixel(1, 1).x, 1.0f);
    texture.reset();
    buffer.reset();
    library.reset();
    EXPECT_TRUE(gpu::Device::isDriverLoaded());  // the function holds its library
    function.reset();
    EXPECT_TRUE(gpu::Device::isDriverLoaded());
    sampler.reset();
    // The queue's worker lets go of the finished command buffer (and through it the queue) just
    // after waking its waiter: on a busy machine that can come a moment after the last reset.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([] { return !gpu::Device::isDriverLoaded(); }, 10));
    if (cpuDriver) EXPECT_TRUE(platform::RunLoop::main().runUntil([] { return threadsNamed("llvmpipe") == 0; }, 10));

    auto again = gpu::Device::systemDefault();
    ASSERT_TRUE(again);
    EXPECT_TRUE(gpu::Device::isDriverLoaded());
    auto fresh = again->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 2, 2));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->replaceRegion(gpu::Region::make2D(0, 0, 1, 1), 0, red, 4));
    EXPECT_FLOAT_EQ(fresh->readPixel(0, 0).x, 1.0f);
}

TEST(GPUDeviceLifetime, KeptForTheProcessByDefault) {
    std::weak_ptr<gpu::Device> was = gpu::Device::systemDefault();
    ASSERT_FALSE(was.expired());
    EXPECT_TRUE(gpu::Device::isDriverLoaded());
    EXPECT_EQ(gpu::Device::systemDefault(), was.lock());
}

}  // namespace gpu_device_lifetime_test
