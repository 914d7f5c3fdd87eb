// The shared device and shader library: loaded once from the bundle, a failed load retried.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "app/Rendering/ShaderLibrary.h"
#include "support/GpuFaults.h"
#include "support/TempDir.h"

namespace shaderlibrarytest {

namespace {

namespace fs = std::filesystem;
namespace gpu = platform::gpu;
namespace ShaderLibrary = tolvin::ShaderLibrary;

const fs::path kModule = fs::path(VANTOR_BUNDLE_DIR) / "Contents" / "Resources" / "default.metallib";

class ShaderLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::is_regular_file(kModule)) << "the shader module is not built: " << kModule;
        ShaderLibrary::testing::reset();
        ShaderLibrary::testing::setResourcesDirectory(resources.path());
    }
    void TearDown() override {
        ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
        ShaderLibrary::testing::reset();
    }
    void installModule() { fs::copy_file(kModule, resources / "default.metallib", fs::copy_options::overwrite_existing); }

    testsupport::TempDir resources;
};

TEST_F(ShaderLibraryTest, NoDeviceGivesNoDeviceAndNoLibraryOnEveryCall) {
    installModule();
    gpu::Faults f;
    f.noDevice = true;
    gpu::ScopedFaults faults(f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ShaderLibrary::device(), nullptr);
        EXPECT_EQ(ShaderLibrary::library(), nullptr);
    }
    EXPECT_EQ(ShaderLibrary::testing::loadAttempts(), 0);
}

// A view asks before it would start the driver on the main thread.
TEST_F(ShaderLibraryTest, DeviceIsAtHandWhileHeldOrKnownMissing) {
    EXPECT_FALSE(ShaderLibrary::deviceAtHand()) << "nothing made yet";
    {
        auto held = ShaderLibrary::device();
        ASSERT_TRUE(held);
        EXPECT_TRUE(ShaderLibrary::deviceAtHand());
    }
    ShaderLibrary::testing::reset();
    gpu::Faults f;
    f.noDevice = true;
    gpu::ScopedFaults faults(f);
    EXPECT_EQ(ShaderLibrary::device(), nullptr);
    EXPECT_TRUE(ShaderLibrary::deviceAtHand()) << "a missing device answers at once";
}

TEST_F(ShaderLibraryTest, BundleWithoutTheResourceIsAbsentUntilItAppears) {
    ASSERT_TRUE(ShaderLibrary::device());
    EXPECT_EQ(ShaderLibrary::library(), nullptr);
    EXPECT_EQ(ShaderLibrary::library(), nullptr);
    installModule();  // a later call tries again
    auto first = ShaderLibrary::library();
    ASSERT_TRUE(first);
    EXPECT_EQ(ShaderLibrary::library(), first);
    EXPECT_EQ(ShaderLibrary::testing::loadAttempts(), 1);
    EXPECT_TRUE(first->makeFunction("gpu_test_fullscreen_vertex"));
    EXPECT_TRUE(first->makeFunction("gpu_test_fill_kernel"));
    EXPECT_EQ(first->makeFunction("lyrics_scene_vertex_missing"), nullptr);
}

TEST_F(ShaderLibraryTest, FailedLoadIsNotCachedAndIsRetried) {
    resources.write("default.metallib", "not a shared object");
    EXPECT_EQ(ShaderLibrary::library(), nullptr);
    EXPECT_EQ(ShaderLibrary::library(), nullptr);
    EXPECT_EQ(ShaderLibrary::testing::loadAttempts(), 2);
    installModule();
    EXPECT_TRUE(ShaderLibrary::library());
    EXPECT_EQ(ShaderLibrary::testing::loadAttempts(), 3);
}

TEST_F(ShaderLibraryTest, FirstCallsThatMeetLoadOnce) {
    installModule();
    std::vector<std::shared_ptr<gpu::Library>> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = ShaderLibrary::library(); });
    for (auto& t : threads) t.join();
    std::set<gpu::Library*> distinct;
    for (auto& g : got) distinct.insert(g.get());
    EXPECT_EQ(distinct, std::set<gpu::Library*>{got[0].get()});
    EXPECT_NE(got[0], nullptr);
    EXPECT_EQ(ShaderLibrary::testing::loadAttempts(), 1);
}

// A program that ends while a view's wait for the device is still making it: the thread that
// makes it uses the library's state, so the exit waits for it rather than destroying the state
// under it, and the view is handed its device.
TEST(ShaderLibraryExit, AProgramEndingWhileTheDeviceIsMadeForAViewWaitsForIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no device made yet
    EXPECT_EXIT(
        {
            if (ShaderLibrary::deviceAtHand()) std::exit(2);
            ShaderLibrary::whenDevice([](std::shared_ptr<gpu::Device> made) {
                std::fprintf(stderr, "handed %s\n", made ? "a device" : "none");
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "handed a device");
}

}  // namespace

}  // namespace shaderlibrarytest
