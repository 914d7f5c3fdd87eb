// On the CPU driver, large device memory is asked for huge pages before its first touch, and the
// request is taken back before the memory is freed: that driver's memory comes from the process's
// heap, whose later small blocks would otherwise be backed by huge pages too.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cctype>
#include <fstream>
#include <set>
#include <string>

#include "GPUTestSupport.h"

namespace gpu_hugepages_test {

using namespace gpu_test;

// The mappings the kernel holds marked for huge pages ("hg" among their VmFlags).
std::set<std::string> markedForHugePages() {
    std::ifstream smaps("/proc/self/smaps");
    std::set<std::string> out;
    std::string line, range;
    while (std::getline(smaps, line)) {
        const auto space = line.find(' ');
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && space != std::string::npos &&
            line.find('-') < space)
            range = line.substr(0, space);
        else if (line.rfind("VmFlags:", 0) == 0 && (line + " ").find(" hg ") != std::string::npos)
            out.insert(range);
    }
    return out;
}

TEST(GPUHugePages, LargeMemoryIsMarkedWhileItLivesAndNotAfter) {
    // Large blocks from the heap, as once the allocator's own threshold has grown, and kept there
    // after they are freed.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    auto device = gpu::Device::make();
    ASSERT_TRUE(device);
    const auto before = markedForHugePages();
    {
        auto target = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, 2048, 1024));
        auto buffer = device->makeBuffer(std::size_t(16) << 20);
        ASSERT_TRUE(target && buffer);
        if (markedForHugePages() == before) GTEST_SKIP() << "no huge pages asked for on this device";
    }
    EXPECT_EQ(markedForHugePages(), before);
}

}  // namespace gpu_hugepages_test
