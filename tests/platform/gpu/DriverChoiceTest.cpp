// Which drivers the loader is told to leave out: the hardware ones only where no GPU device node
// exists, never over a choice of drivers made in the environment, and never a CPU driver; the
// environment set once at start, never where the device is made.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/gpu/Device.h"
#include "platform/gpu/Vulkan.h"
#include "platform/runtime/RunLoop.h"
#include "support/TempDir.h"

namespace gpu_driver_choice_test {

namespace detail = platform::gpu::detail;

std::optional<std::string> skipped(const std::map<std::string, std::string>& environment,
                                   const std::set<std::string>& nodes) {
    return detail::driversToSkip(
        [&](const char* name) -> const char* {
            auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second.c_str();
        },
        [&](const char* path) { return nodes.count(path) > 0; });
}

// Whether the loader would leave out a manifest of that name (its globs, comma-separated).
bool leftOut(const std::string& globs, const std::string& manifest) {
    std::istringstream in(globs);
    std::string glob;
    while (std::getline(in, glob, ','))
        if (fnmatch(glob.c_str(), manifest.c_str(), 0) == 0) return true;
    return false;
}

TEST(GPUDriverChoice, HardwareDriversAreLeftOutOnlyWhereNoGPUNodeExistsAndNothingWasChosen) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> environment;
        std::set<std::string> nodes;
        bool skips;
    };
    const Case cases[] = {
        {"no node, nothing chosen", {}, {}, true},
        {"render nodes", {}, {"/dev/dri"}, false},
        {"the proprietary NVIDIA driver's node", {}, {"/dev/nvidiactl"}, false},
        {"a WSL GPU", {}, {"/dev/dxg"}, false},
        {"an Arm Mali node", {}, {"/dev/mali0"}, false},
        {"drivers named by file", {{"VK_ICD_FILENAMES", "/x/lvp.json"}}, {}, false},
        {"drivers named by file (new name)", {{"VK_DRIVER_FILES", "/x/lvp.json"}}, {}, false},
        {"drivers added", {{"VK_ADD_DRIVER_FILES", "/x/mine.json"}}, {}, false},
        {"drivers selected", {{"VK_LOADER_DRIVERS_SELECT", "*radeon*"}}, {}, false},
        {"drivers disabled", {{"VK_LOADER_DRIVERS_DISABLE", "*lvp*"}}, {}, false},
        {"an unrelated variable", {{"VK_LOADER_DEBUG", "all"}}, {"/dev/null"}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(skipped(c.environment, c.nodes).has_value(), c.skips) << c.what;
}

TEST(GPUDriverChoice, TheCPUDriversStayAndMesasHardwareDriversGo) {
    const auto globs = skipped({}, {});
    ASSERT_TRUE(globs);
    for (const char* kept : {"lvp_icd.x86_64.json", "lvp_icd.aarch64.json", "vk_swiftshader_icd.json"})
        EXPECT_FALSE(leftOut(*globs, kept)) << kept;
    for (const char* gone : {"intel_icd.x86_64.json", "intel_hasvk_icd.x86_64.json", "radeon_icd.x86_64.json",
                             "nouveau_icd.x86_64.json", "nvidia_icd.json", "amd_icd64.json", "freedreno_icd.aarch64.json",
                             "broadcom_icd.aarch64.json", "panfrost_icd.aarch64.json", "virtio_icd.x86_64.json"})
        EXPECT_TRUE(leftOut(*globs, gone)) << gone;
}

// What the driver reads is set once, before the first test as the application's main sets it,
// and never by the thread that makes the device (a setenv there raced every other getenv).
TEST(GPUDriverChoice, TheDriversEnvironmentIsSetAtStartNotWhereTheDeviceIsMade) {
    ASSERT_NE(std::getenv("MESA_SHADER_CACHE_DIR"), nullptr) << "set before the first test";
    testsupport::ScopedEnv cache("MESA_SHADER_CACHE_DIR", std::nullopt);
    platform::gpu::Device::setReleasedWhenUnused(true);
    const bool released =
        platform::RunLoop::main().runUntil([] { return !platform::gpu::Device::isDriverLoaded(); }, 10);
    if (released) {
        auto device = platform::gpu::Device::systemDefault();
        EXPECT_TRUE(device);
    }
    platform::gpu::Device::setReleasedWhenUnused(false);
    ASSERT_TRUE(released) << "another test's device is still in use";
    EXPECT_EQ(std::getenv("MESA_SHADER_CACHE_DIR"), nullptr) << "making the device set nothing";
    platform::gpu::Device::prepareEnvironment();
    EXPECT_EQ(std::getenv("MESA_SHADER_CACHE_DIR"), nullptr) << "set once only";
}

}  // namespace gpu_driver_choice_test
