// Loading shader libraries: the library of the build, and everything that is not one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "GPUTestSupport.h"
#include "support/TempDir.h"


namespace gpu_test {
namespace {

// A SPIR-V header followed by `entries` (execution model, name) as OpEntryPoint instructions.
std::vector<std::uint32_t> moduleWithEntryPoints(const std::vector<std::pair<std::uint32_t, std::string>>& entries) {
    // The five header words: magic number, version, generator, id bound and a reserved zero. The
    // bound of 100 leaves room for the ids counted up from 1 below.
    std::vector<std::uint32_t> words = {0x07230203, 0x00010500, 0, 100, 0};
    std::uint32_t id = 1;
    for (const auto& [model, name] : entries) {
        // Rounds up so that a terminating zero always fits: "abc" takes one word, "abcd" two and
        // "a_vertex" three. The zero fill supplies the terminator and the padding.
        std::vector<std::uint32_t> text((name.size() + 4) / 4, 0);
        std::memcpy(text.data(), name.data(), name.size());
        // The length counts the opcode word, the model and the id besides the text: "abc" gives
        // four words, 0x0004000F.
        words.push_back(std::uint32_t((3 + text.size()) << 16) | 15u);
        words.push_back(model);
        words.push_back(id++);
        words.insert(words.end(), text.begin(), text.end());
    }
    return words;
}

// Goes through both ways in, a path and a list of words. Each refusal must return null, and nearly
// all are also held to their exact message.
TEST(ShaderLibraryFiles, RefusesWhatIsNotALibraryWithAReason) {
    auto device = gpu::Device::make();
    ASSERT_TRUE(device);
    testsupport::TempDir dir;
    std::string error;
    EXPECT_EQ(device->makeLibrary(dir / "missing.metallib", &error), nullptr);
    EXPECT_EQ(error, "no library file at " + (dir / "missing.metallib").string());
    // Eight bytes, a whole number of words, so it is the content that is refused here.
    EXPECT_EQ(device->makeLibrary(dir.write("junk.metallib", "not code"), &error), nullptr);
    EXPECT_EQ(error, "the file is not a shader library");
    // Thirteen bytes, which is not a whole number of words.
    EXPECT_EQ(device->makeLibrary(dir.write("odd.metallib", "not code, odd"), &error), nullptr);
    EXPECT_EQ(error, "the file is not a shader library");
    // Only the null result is checked for a relative path, not the message.
    EXPECT_EQ(device->makeLibrary("relative/default.metallib", &error), nullptr);

    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;
        const char* message;
    };
    // The name takes three words, the last of them all zero. Removing it leaves five words of an
    // instruction that still claims six.
    auto truncated = moduleWithEntryPoints({{0, "a_vertex"}});
    truncated.pop_back();  // the instruction runs past the end
    // The length stays correct at four words; only the terminator is overwritten, so this reaches
    // the name check rather than the length check.
    auto unterminated = moduleWithEntryPoints({{0, "abc"}});
    unterminated.back() = 0x64636261;  // "abcd" with no terminating zero in its words
    // The two entries named f get different ids, 1 and 2, so the repeat is found by name.
    const Case cases[] = {
        {"empty", {}, "the file is not a shader library"},
        {"no functions", moduleWithEntryPoints({}), "the shader library has no functions"},
        {"truncated", truncated, "the shader library is malformed"},
        {"name without end", unterminated, "the shader library is malformed"},
        {"twice", moduleWithEntryPoints({{4, "f"}, {4, "f"}}), "the library lists the function f twice"},
        {"unknown kind", moduleWithEntryPoints({{3, "geometry"}}),
         "the shader library has a function of an unknown kind: geometry"},
    };
    for (const Case& c : cases) {
        // Without this, a message left by the case before could pass for this one's.
        error.clear();
        EXPECT_EQ(device->makeLibrary(c.words, &error), nullptr) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
    }
}

TEST(ShaderLibraryFiles, TheBuiltLibraryListsTheTestPassesAndDraws) {
    auto device = gpu::Device::make();
    ASSERT_TRUE(device);
    std::string error;
    auto lib = device->makeLibrary(VANTOR_SHADER_LIBRARY, &error);
    ASSERT_TRUE(lib) << error;
    auto names = lib->functionNames();
    // Searched one by one, so neither the order of the list nor further functions in the library
    // matter.
    for (const char* n : {"gpu_test_fullscreen_vertex", "gpu_test_pattern_fragment", "gpu_test_quad_vertex",
                          "gpu_test_quad_fragment", "gpu_test_level_fragment", "gpu_test_fill_kernel",
                          "gpu_test_invert_kernel", "living_cover_vertex", "living_cover_fragment",
                          "living_cover_grid_kernel"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    EXPECT_EQ(lib->makeFunction("gpu_test_fill_kernel")->kind(), gpu::FunctionKind::kernel);
    // The group width is read from the compiled kernel itself.
    EXPECT_EQ(lib->makeFunction("gpu_test_fill_kernel")->localSize().x, 8u);
    EXPECT_EQ(lib->makeFunction("living_cover_fragment")->kind(), gpu::FunctionKind::fragment);

    // A pass through the library's own code, after the library object is gone.
    gpu::RenderPipelineDescriptor d;
    // Both functions are taken before the library is released; the pipeline is then built from
    // them alone.
    d.vertexFunction = lib->makeFunction("gpu_test_fullscreen_vertex");
    d.fragmentFunction = lib->makeFunction("gpu_test_pattern_fragment");
    d.colorPixelFormat = gpu::PixelFormat::rgba8Unorm;
    lib.reset();  // functions keep the module
    auto pipeline = device->makeRenderPipelineState(d);
    ASSERT_TRUE(pipeline);
    auto td = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 4, 4);
    td.usage = gpu::TextureUsage::renderTarget;
    auto t = device->makeTexture(td);
    // The queue is held only by a temporary that is gone after this statement, so the command
    // buffer has to go on working without the caller keeping its queue.
    auto cb = device->makeCommandQueue()->makeCommandBuffer();
    gpu::RenderPassDescriptor pass;
    pass.colorAttachment.texture = t;
    auto enc = cb->makeRenderCommandEncoder(pass);
    tolvin::shaders::TestPatternUniforms u{};
    // With the same green on both sides, the expected colour does not depend on which pixel is
    // read.
    u.left = u.right = {0, 1, 0, 1};
    enc->setRenderPipelineState(pipeline);
    enc->setFragmentBytes(&u, sizeof u, 0);
    enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    enc->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(cb->error(), std::nullopt);
    // 0 and 1 are stored exactly in eight bits, so the tolerance can be this tight.
    EXPECT_COLOR_NEAR(t->readPixel(2, 2), 0, 1, 0, 1, 1e-6);
}

}  // namespace
}  // namespace gpu_test
