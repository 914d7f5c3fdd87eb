// The system device released with its last user (or a kept time after it): resources keep the
// driver alive, the driver's threads end with the last of them, and the next call makes the
// device again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "GPUTestSupport.h"
#include "LocalKernels.h"
#include "platform/gpu/Commands.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineCacheFile.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ProcessIdentity.h"
#include "platform/gpu/CodePages.h"
#include "platform/gpu/Vulkan.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "support/TempDir.h"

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

struct DriverPages {
    std::size_t code = 0;  // the files' own pages: code and read-only data
    std::size_t own = 0;   // the process's own: relocated data
};

// Resident bytes of the read-only mappings of files the process mapped since the first device:
// the driver's libraries.
DriverPages driverResident() {
    const auto& before = gpu::detail::Context::filesBeforeDriver();
    std::ifstream smaps("/proc/self/smaps");
    DriverPages total;
    bool counted = false;
    std::string line;
    while (std::getline(smaps, line)) {
        std::istringstream in(line);
        std::string first, perms, offset, device, inode, path;
        in >> first;
        if (!first.empty() && first.back() != ':' && first.find('-') != std::string::npos) {
            in >> perms >> offset >> device >> inode;
            std::getline(in >> std::ws, path);
            counted = perms.size() == 4 && perms[1] != 'w' && !path.empty() && path[0] == '/' && !before.count(path);
        } else if (counted && (first == "Rss:" || first == "Anonymous:")) {
            std::size_t kb = 0;
            in >> kb;
            if (first == "Rss:") total.code += kb * 1024;
            else {
                total.code -= kb * 1024;
                total.own += kb * 1024;
            }
        }
    }
    return total;
}

std::size_t driverCodeResident() { return driverResident().code; }

// Whether the driver's cache folder is where relocated data is moved to.
bool cacheOnLocalDisk() {
    const auto caches = platform::FileManager::defaultManager()->cachesDirectory();
    return caches && gpu::detail::isLocalDisk(*caches);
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
    const std::size_t codeWhileAlive = driverCodeResident();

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
    // The driver's code may stay mapped (lavapipe's LLVM does), but none of it stays resident.
    if (cpuDriver) {
        // Lavapipe alone, the hardware drivers not loaded where no GPU node exists: 7 MB and more.
        EXPECT_GT(codeWhileAlive, std::size_t(4) << 20);
        EXPECT_LT(driverCodeResident(), std::size_t(1) << 20);
        // Nor its relocated data (LLVM's 8 MB), which became a file's pages.
        if (cacheOnLocalDisk()) EXPECT_LT(driverResident().own, std::size_t(256) << 10);
    }

    auto again = gpu::Device::systemDefault();
    ASSERT_TRUE(again);
    EXPECT_TRUE(gpu::Device::isDriverLoaded());
    auto fresh = again->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 2, 2));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->replaceRegion(gpu::Region::make2D(0, 0, 1, 1), 0, red, 4));
    EXPECT_FLOAT_EQ(fresh->readPixel(0, 0).x, 1.0f);
}

// A corner-coloured triangle over a cleared 16 x 16 target, drawn on the system device; the
// device and everything made here are let go before it returns.
std::vector<std::uint8_t> drawPicture() {
    auto device = gpu::Device::systemDefault();
    if (!device) return {};
    auto library = gpu_test::localLibrary(*device);
    gpu::RenderPipelineDescriptor d;
    d.vertexFunction = library->makeFunction("local_buffer_vertex");
    d.fragmentFunction = library->makeFunction("local_color_fragment");
    d.colorPixelFormat = gpu::PixelFormat::rgba8Unorm;
    auto pipeline = device->makeRenderPipelineState(d);
    const gpu_test::LocalVertex corners[] = {{{-0.9f, -0.9f, 0, 1}, {1, 0, 0, 1}},
                                             {{0.9f, -0.6f, 0, 1}, {0, 1, 0, 1}},
                                             {{-0.2f, 0.9f, 0, 1}, {0, 0, 1, 0.5f}}};
    auto vertices = device->makeBuffer(corners, sizeof corners);
    auto desc = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 16, 16);
    desc.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
    auto target = device->makeTexture(desc);
    auto queue = device->makeCommandQueue("lifetime");
    if (!pipeline || !vertices || !target || !queue) return {};
    auto commands = queue->makeCommandBuffer();
    gpu::RenderPassDescriptor pass;
    pass.colorAttachment.texture = target;
    pass.colorAttachment.loadAction = gpu::LoadAction::clear;
    auto encoder = commands->makeRenderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline);
    encoder->setVertexBuffer(vertices, 0, 0);
    encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    return target->readLevel(0);
}

TEST(GPUDeviceLifetime, KeptForItsTimeAfterTheLastUserThenMadeAgainWithTheSamePicture) {
    platform::VirtualTime time;
    struct KeptPolicy {
        KeptPolicy() { gpu::Device::setReleasedWhenUnused(true, 30); }
        ~KeptPolicy() { gpu::Device::setReleasedWhenUnused(false); }
    } policy;
    // The queue's worker lets go of its last command buffer just after waking the waiter.
    auto unused = [] { return platform::RunLoop::main().runUntil([] { return gpu::Device::isDriverKeptUnused(); }, 10); };

    const auto first = drawPicture();
    ASSERT_EQ(first.size(), 16u * 16u * 4u);
    ASSERT_TRUE(unused());
    time.advance(20);
    EXPECT_TRUE(gpu::Device::isDriverLoaded());

    // A user coming back within the time takes it again, and its going starts the time anew.
    EXPECT_EQ(drawPicture(), first);
    ASSERT_TRUE(unused());
    time.advance(29);
    EXPECT_TRUE(gpu::Device::isDriverLoaded()) << "kept 30 s from the last user, not from the first";
    time.advance(2);
    EXPECT_FALSE(gpu::Device::isDriverLoaded());
    EXPECT_FALSE(gpu::Device::isDriverKeptUnused());

    // Made again for the next user: the same picture.
    EXPECT_EQ(drawPicture(), first);
    EXPECT_TRUE(gpu::Device::isDriverLoaded());
}

// A device let go last on another thread tears the driver down there, which takes a while: the
// driver counts as loaded until that is over, so whoever waits for its release (a test before the
// program ends, the cost measures) finds its threads and its pages gone when it is told so.
TEST(GPUDeviceLifetime, LoadedUntilATeardownOnAnotherThreadIsOver) {
    ReleasePolicy policy;
    ASSERT_TRUE(platform::RunLoop::main().runUntil([] { return !gpu::Device::isDriverLoaded(); }, 10))
        << "another test's device is still in use";
    auto device = gpu::Device::systemDefault();
    ASSERT_TRUE(device);
    const bool cpuDriver = device->name().find("llvmpipe") != std::string::npos;
    {
        auto queue = device->makeCommandQueue("teardown");
        auto commands = queue->makeCommandBuffer();
        ASSERT_TRUE(commands);
        commands->commit();
        commands->waitUntilCompleted();
    }
    std::thread last([device = std::move(device)]() mutable { device.reset(); });
    EXPECT_TRUE(platform::RunLoop::main().runUntil([] { return !gpu::Device::isDriverLoaded(); }, 10));
    // Looked at once, not waited for: the teardown is over, down to its last step (the driver's
    // code pages let go). (Its threads are joined by then, but the kernel may list one a moment
    // longer.)
    EXPECT_TRUE(gpu::detail::Context::awaitTeardowns(std::chrono::seconds(0)));
    if (cpuDriver) EXPECT_LT(driverCodeResident(), std::size_t(1) << 20);
    last.join();
}

// A program that ends while a device let go on another thread is still tearing the driver down:
// the exit waits for the teardown, which would otherwise go on inside the driver's libraries
// while their exit handlers and destructors run (a test program crashed so after all its tests
// had passed). The child's own exit handler, added before the device was made, runs after the
// layer's.
TEST(GPUDeviceLifetimeExit, AProgramEndingDuringATeardownWaitsForIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, as a real program would be
    EXPECT_EXIT(
        {
            std::atexit([] {
                const bool over = gpu::detail::Context::awaitTeardowns(std::chrono::seconds(0));
                std::fprintf(stderr, "at exit: %s\n", over ? "torn down" : "still tearing down");
            });
            gpu::Device::setReleasedWhenUnused(true);
            auto device = gpu::Device::systemDefault();
            if (!device) std::exit(2);
            const bool cpuDriver = device->name().find("llvmpipe") != std::string::npos;
            if (drawPicture().empty()) std::exit(3);  // pipelines compiled, their code in the driver
            std::thread([device = std::move(device)]() mutable { device.reset(); }).detach();
            // Under way: the driver's threads are gone, the rest of its teardown follows.
            if (cpuDriver && !platform::RunLoop::main().runUntil([] { return threadsNamed("llvmpipe") == 0; }, 10))
                std::exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "at exit: torn down");
}

TEST(GPUDeviceLifetime, KeptForTheProcessByDefault) {
    std::weak_ptr<gpu::Device> was = gpu::Device::systemDefault();
    ASSERT_FALSE(was.expired());
    EXPECT_TRUE(gpu::Device::isDriverLoaded());
    EXPECT_EQ(gpu::Device::systemDefault(), was.lock());
}

// The pipeline cache file a new device reads: one that is missing, not ours, truncated, damaged or
// of another device is not handed to the driver; the device works, draws the same picture, and
// leaves a file it can read itself.
TEST(GPUDeviceLifetime, APipelineCacheFileThatIsNotWholeOrNotForThisDeviceIsIgnoredAndWrittenAnew) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv caches("XDG_CACHE_HOME", dir.path().string());
    ReleasePolicy policy;
    const auto released = [] { return platform::RunLoop::main().runUntil([] { return !gpu::Device::isDriverLoaded(); }, 10); };
    ASSERT_TRUE(released()) << "another test's device is still in use";
    gpu::PipelineCacheIdentity identity;
    {
        auto device = gpu::Device::systemDefault();
        ASSERT_TRUE(device);
        identity = device->pipelineCacheIdentity();
    }
    const auto file = dir / platform::ProcessIdentity::current().name / "GPU" / "pipelines.bin";
    ASSERT_TRUE(released());
    const auto reference = drawPicture();
    ASSERT_EQ(reference.size(), 16u * 16u * 4u);
    ASSERT_TRUE(released());
    ASSERT_TRUE(gpu::pipeline_cache::read(file, identity)) << "the first device wrote none";

    std::vector<std::uint8_t> header(32, 0);
    const std::uint32_t fields[4] = {32, 1, identity.vendorID, identity.deviceID};
    std::memcpy(header.data(), fields, sizeof fields);
    std::memcpy(header.data() + 16, identity.uuid.data(), 16);
    auto foreign = header;
    foreign[20] ^= 0x5a;
    const auto valid = gpu::pipeline_cache::encode(header);
    auto truncated = valid;
    truncated.resize(valid.size() - 5);
    auto damaged = valid;
    damaged.back() ^= 1;
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> bytes;  // none: no file
        const char* why;
    };
    const Case cases[] = {
        {"none", std::nullopt, "no file"},
        {"not ours", std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'c', 'a', 'c', 'h', 'e'}, "not a pipeline cache"},
        {"truncated", truncated, "truncated"},
        {"damaged", damaged, "damaged"},
        {"another device", gpu::pipeline_cache::encode(foreign), "for another device or driver"},
        {"longer than it says", [&] { auto v = valid; v.push_back(0); return v; }(), "longer than it says"},
        {"no driver header", gpu::pipeline_cache::encode(std::vector<std::uint8_t>(header.begin(), header.begin() + 16)),
         "no driver header"},
        {"whole", valid, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        if (c.bytes) std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes->data()),
                                                               std::streamsize(c.bytes->size()));
        std::string why;
        EXPECT_EQ(gpu::pipeline_cache::read(file, identity, &why).has_value(), c.why == nullptr);
        if (c.why) EXPECT_EQ(why, c.why);
        EXPECT_EQ(drawPicture(), reference);
        ASSERT_TRUE(released());
        EXPECT_TRUE(gpu::pipeline_cache::read(file, identity)) << "not written anew";
    }
}

}  // namespace gpu_device_lifetime_test
