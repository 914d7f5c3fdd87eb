// Loading shader libraries: the module from the bundle, and everything that is not one.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "GPUTestSupport.h"
#include "LocalKernels.h"
#include "support/TempDir.h"

namespace gpu_test {
namespace {

TEST(ShaderLibraryFiles, RefusesWhatIsNotALibraryWithAReason) {
    auto device = gpu::Device::make({.threads = 1});
    testsupport::TempDir dir;
    std::string error;
    EXPECT_EQ(device->makeLibrary(dir / "missing.metallib", &error), nullptr);
    EXPECT_EQ(error, "no library file at " + (dir / "missing.metallib").string());
    EXPECT_EQ(device->makeLibrary(dir.write("junk.metallib", "not code"), &error), nullptr);
    EXPECT_EQ(error.rfind("the library could not be loaded: ", 0), 0u) << error;
    EXPECT_EQ(device->makeLibrary("relative/default.metallib", &error), nullptr);
}

TEST(ShaderLibraryFiles, RefusesTablesOfAnotherConventionOrWithDuplicates) {
    auto device = gpu::Device::make({.threads = 1});
    std::string error;
    auto table = localKernels();
    table.abiVersion = 99;
    EXPECT_EQ(device->makeLibrary(table, &error), nullptr);
    EXPECT_EQ(error, "the library was built for another calling convention");

    const FunctionEntry twice[] = {localKernels().functions[1], localKernels().functions[1]};
    auto dup = localKernels();
    dup.functions = twice;
    dup.functionCount = 2;
    EXPECT_EQ(device->makeLibrary(dup, &error), nullptr);
    EXPECT_EQ(error, "the library lists the function local_color_fragment twice");

    FunctionEntry bad = localKernels().functions[0];
    bad.varyingCount = maxVaryings + 1;
    auto malformed = localKernels();
    malformed.functions = &bad;
    malformed.functionCount = 1;
    EXPECT_EQ(device->makeLibrary(malformed, &error), nullptr);
}

#ifdef VANTOR_SHADER_MODULE
TEST(ShaderLibraryFiles, TheBuiltModuleListsTheTestPassesAndDraws) {
    auto device = gpu::Device::make({.threads = 2});
    std::string error;
    auto lib = device->makeLibrary(VANTOR_SHADER_MODULE, &error);
    ASSERT_TRUE(lib) << error;
    auto names = lib->functionNames();
    for (const char* n : {"gpu_test_fullscreen_vertex", "gpu_test_pattern_fragment", "gpu_test_quad_vertex",
                          "gpu_test_quad_fragment", "gpu_test_level_fragment", "gpu_test_fill_kernel",
                          "gpu_test_invert_kernel"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;

    // A pass through the module's own code.
    gpu::RenderPipelineDescriptor d;
    d.vertexFunction = lib->makeFunction("gpu_test_fullscreen_vertex");
    d.fragmentFunction = lib->makeFunction("gpu_test_pattern_fragment");
    d.colorPixelFormat = gpu::PixelFormat::rgba8Unorm;
    auto pipeline = device->makeRenderPipelineState(d);
    lib.reset();  // the pipeline keeps the code loaded
    auto td = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 4, 4);
    td.usage = gpu::TextureUsage::renderTarget;
    auto t = device->makeTexture(td);
    auto cb = device->makeCommandQueue()->makeCommandBuffer();
    gpu::RenderPassDescriptor pass;
    pass.colorAttachment.texture = t;
    auto enc = cb->makeRenderCommandEncoder(pass);
    tolvin::shaders::TestPatternUniforms u{};
    u.left = u.right = {0, 1, 0, 1};
    enc->setRenderPipelineState(pipeline);
    enc->setFragmentBytes(&u, sizeof u, 0);
    enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    enc->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(cb->error(), std::nullopt);
    EXPECT_COLOR_NEAR(t->readPixel(2, 2), 0, 1, 0, 1, 1e-6);
}
#endif

}  // namespace
}  // namespace gpu_test
