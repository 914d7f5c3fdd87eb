// Each function's pipelines are built from its own share of the library: the share is valid SPIR-V
// holding that one entry point and what it calls, and draws what the whole library draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "GPUTestSupport.h"
#include "platform/gpu/ModuleSubset.h"
#include "support/TempDir.h"

namespace gpu_function_modules_test {

namespace gpu = platform::gpu;
using namespace tolvin::shaders;

// Returns the built library file as 32-bit words. Bytes past the last whole word are dropped, and
// a file that cannot be opened gives an empty vector rather than an error, so a caller has to
// check the size.
std::vector<std::uint32_t> libraryWords() {
    std::ifstream in(VANTOR_SHADER_LIBRARY, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// What a walk over a module finds: the entry point names in module order, repeats kept, and the
// number of function definitions.
struct Counts {
    std::vector<std::string> entryPoints;
    int functions = 0;
};

// Walks the instruction stream without decoding operands, starting after the five header words and
// stepping by each instruction's own length.
Counts count(const std::vector<std::uint32_t>& words) {
    Counts c;
    for (std::size_t i = 5; i < words.size();) {
        // The first word of an instruction holds its length in words above and its opcode below:
        // 0x0005000F is five words long with opcode 15, an entry point.
        const std::uint32_t n = words[i] >> 16, op = words[i] & 0xFFFFu;
        // A zero length would leave i where it is and the loop would never end.
        if (n == 0) break;
        // The name follows the opcode word, the execution model and the function id. It is
        // zero-terminated, so the string stops there and the interface ids after it are not read.
        if (op == 15) c.entryPoints.emplace_back(reinterpret_cast<const char*>(&words[i + 3]));
        if (op == 54) ++c.functions;
        i += n;
    }
    return c;
}

// The shell returns a non-zero status when the tool is missing, so this needs no search of the
// path.
bool hasValidator() { return std::system("spirv-val --version > /dev/null 2>&1") == 0; }

TEST(FunctionModules, EachFunctionsShareHoldsItAloneAndIsValid) {
    const auto words = libraryWords();
    // An unreadable library gives no words at all, and the loop below would then pass without
    // checking anything.
    ASSERT_GT(words.size(), 5u);
    const Counts whole = count(words);
    ASSERT_GT(whole.entryPoints.size(), 10u);
    const bool validate = hasValidator();
    testsupport::TempDir dir;
    // One index is built over the library and asked for every name in turn; the next test goes
    // through entryPointSubset, which takes the words directly.
    const gpu::detail::ModuleIndex index(words);
    for (const auto& name : whole.entryPoints) {
        SCOPED_TRACE(name);
        const auto share = index.subset(name);
        ASSERT_TRUE(share);
        const Counts part = count(*share);
        // Comparing the whole list rather than searching it also fails on a second entry point or
        // a repeated one.
        EXPECT_EQ(part.entryPoints, std::vector<std::string>{name});
        EXPECT_GE(part.functions, 1);
        EXPECT_LT(part.functions, whole.functions);
        // Fewer functions alone would still allow a share that drags along the unused types,
        // constants and names; the size limit catches that.
        EXPECT_LT(share->size(), words.size() / 2);
        // The structural checks above run for each name even without the validator.
        if (!validate) continue;
        const auto file = dir / (name + ".spv");
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before spirv-val opens it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(share->data()),
                                                    std::streamsize(share->size() * 4));
        EXPECT_EQ(std::system(("spirv-val --target-env vulkan1.2 " + file.string() + " > /dev/null 2>&1").c_str()), 0)
            << "not valid SPIR-V";
    }
    // Skipping comes last so that the structural checks have already run for every entry point; a
    // failure recorded by them still fails the test.
    if (!validate) GTEST_SKIP() << "spirv-val is not installed: the shares were not validated";
}

TEST(FunctionModules, WhatCannotBeCutIsLeftToTheWholeLibrary) {
    const auto words = libraryWords();
    EXPECT_FALSE(gpu::detail::entryPointSubset(words, "no_such_function"));
    // An empty module, without even a header, has to be refused like an unknown name.
    EXPECT_FALSE(gpu::detail::entryPointSubset({}, "gpu_test_quad_fragment"));
    auto cut = words;
    cut.resize(cut.size() - 3);  // the last instruction runs past the end
    EXPECT_FALSE(gpu::detail::entryPointSubset(cut, "gpu_test_quad_fragment"));
    // A decoration group (which the cut does not follow) leaves the module whole.
    auto grouped = words;
    // Inserts a two-word instruction right after the header. Its result id is the old id bound,
    // which no instruction uses, since the bound lies above all ids in the module.
    grouped.insert(grouped.begin() + 5, {(2u << 16) | 73u, grouped[3]});
    // Raised after the insert, which needs the old value: with a bound of 100 the group gets id
    // 100 and the bound becomes 101. Word 3 lies before the insertion point, so it has not moved.
    grouped[3] += 1;
    EXPECT_FALSE(gpu::detail::entryPointSubset(grouped, "gpu_test_quad_fragment"));
}

// The same passes through pipelines of a device that cuts its libraries (the default) and one that
// does not: byte for byte the same pictures.
class SharesDrawLikeTheLibrary : public ::testing::Test {
protected:
    // Level 0 of the three targets as raw bytes; all three are empty if no device could be made.
    struct Drawn {
        std::vector<std::uint8_t> pattern, quads, fill;
    };

    // Runs two render passes and a compute pass in one command buffer on a new device. Apart from
    // cutsLibraries everything is the same in both calls, so a difference in the bytes comes from
    // that option.
    static Drawn draw(bool cuts) {
        gpu::DeviceOptions options;
        options.cutsLibraries = cuts;
        auto device = gpu::Device::make(options);
        EXPECT_TRUE(device);
        // A fatal gtest assertion cannot be used in a function that returns a value, so an empty
        // result carries the failure to the caller.
        if (!device) return {};
        auto library = gpu_test::testLibrary(*device);
        auto queue = device->makeCommandQueue("shares");
        const auto pipeline = [&](const char* vertex, const char* fragment, gpu::BlendMode blend) {
            gpu::RenderPipelineDescriptor d;
            d.vertexFunction = library->makeFunction(vertex);
            d.fragmentFunction = library->makeFunction(fragment);
            d.colorPixelFormat = gpu::PixelFormat::rgba8Unorm;
            d.blending = blend;
            return device->makeRenderPipelineState(d);
        };
        const auto target = [&](int w, int h) {
            auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, w, h);
            // One usage set serves all three: the pattern is drawn and then sampled, and the
            // kernel writes to fill.
            d.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite;
            return device->makeTexture(d);
        };
        auto pattern = target(96, 64), quads = target(96, 64), fill = target(70, 33);
        auto cb = queue->makeCommandBuffer();
        {
            gpu::RenderPassDescriptor pass;
            pass.colorAttachment = {pattern, gpu::LoadAction::clear, gpu::StoreAction::store, {0, 0, 0, 0}};
            auto e = cb->makeRenderCommandEncoder(pass);
            e->setRenderPipelineState(pipeline("gpu_test_fullscreen_vertex", "gpu_test_pattern_fragment",
                                               gpu::BlendMode::off));
            // Value initialisation zeroes whatever is not set below, so both devices get the same
            // bytes.
            TestPatternUniforms u{};
            u.viewport = {96, 64};
            u.band = 17;
            u.cell = 5;
            u.left = {0.9f, 0.2f, 0.1f, 1};
            u.right = {0.1f, 0.3f, 0.8f, 0.6f};
            e->setFragmentBytes(&u, sizeof u, 0);
            e->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
            e->endEncoding();
        }
        {
            gpu::RenderPassDescriptor pass;
            pass.colorAttachment = {quads, gpu::LoadAction::clear, gpu::StoreAction::store, {0.1, 0.1, 0.1, 1}};
            auto e = cb->makeRenderCommandEncoder(pass);
            e->setRenderPipelineState(pipeline("gpu_test_quad_vertex", "gpu_test_quad_fragment",
                                               gpu::BlendMode::premultipliedOver));
            const TestQuad list[] = {{{5.5f, 3.25f, 40, 30}, {1, 0.5f, 0.25f, 0.75f}, {0, 0, 1, 1}},
                                     {{30, 20, 50.5f, 41}, {0.2f, 0.9f, 0.4f, 0.5f}, {0.25f, 0, 0.75f, 1}}};
            const TestQuadUniforms view{{96, 64}, {0, 0}};
            e->setVertexBytes(list, sizeof list, 0);
            e->setVertexBytes(&view, sizeof view, 1);
            // The quads sample what the first pass drew, so that pass has to be encoded earlier in
            // the same command buffer.
            e->setFragmentTexture(pattern, 0);
            // Four strip vertices for each of two instances, matching the two entries in list.
            e->drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4, 2);
            e->endEncoding();
        }
        {
            auto c = cb->makeComputeCommandEncoder();
            std::string error;
            c->setComputePipelineState(device->makeComputePipelineState(library->makeFunction("gpu_test_fill_kernel"), &error));
            c->setTexture(fill, 0);
            const TestFillUniforms fu{0.25f, 0.8f, {0, 0}};
            c->setBytes(&fu, sizeof fu, 0);
            // The size is no multiple of the 8 x 8 group: 70 is 8 * 8 + 6 and 33 is 4 * 8 + 1, so
            // the groups at the right and bottom edges are only partly filled.
            c->dispatchThreads({70, 33, 1}, {8, 8, 1});
            c->endEncoding();
        }
        cb->commit();
        // The textures may be read back only once the GPU has finished with them.
        cb->waitUntilCompleted();
        EXPECT_EQ(cb->error(), std::nullopt);
        return {pattern->readLevel(0), quads->readLevel(0), fill->readLevel(0)};
    }
};

TEST_F(SharesDrawLikeTheLibrary, ByteForByte) {
    const Drawn cut = draw(true), whole = draw(false);
    // Two failed draws would both be empty and compare equal, so this has to come before the
    // comparisons.
    ASSERT_FALSE(cut.pattern.empty());
    EXPECT_EQ(cut.pattern, whole.pattern);
    EXPECT_EQ(cut.quads, whole.quads);
    EXPECT_EQ(cut.fill, whole.fill);
    // The pictures are not empty.
    EXPECT_NE(cut.quads, std::vector<std::uint8_t>(cut.quads.size(), 0));
    EXPECT_NE(cut.fill, std::vector<std::uint8_t>(cut.fill.size(), 0));
}

// The lyrics passes over a full-screen triangle, their records filled with plain numbers and every
// texture slot holding a picture: through a share and through the whole library alike.
TEST(SharesDrawLikeTheLibraryLyrics, FullScreenPassesByteForByte) {
    const char* fragments[] = {"lyrics_bloom_down", "lyrics_bloom_up", "lyrics_pools", "lyrics_compose",
                               "lyrics_compose_half", "lyrics_compose_half_depth"};
    std::vector<float> record(96);
    // Cycles through seven values from 0.125 to 2.375 in steps of 0.375, so no float in the record
    // is zero, apart from the one set below.
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = 0.125f + float(i % 7) * 0.375f;
    // The float 0 has all bits clear and so reads as the integer 0 too; the 1.25 the loop put here
    // would read as 1067450368.
    record[3] = 0;  // the compose's mode (an integer): 0, the cover backdrop
    // Draws one fragment function into a 48 x 32 target on a new device. A missing device,
    // pipeline or texture, or a command buffer error, gives an empty result, which the size check
    // in the loop below turns into a failure.
    const auto draw = [&](bool cuts, const char* fragment) -> std::vector<std::uint8_t> {
        gpu::DeviceOptions options;
        options.cutsLibraries = cuts;
        auto device = gpu::Device::make(options);
        if (!device) return {};
        auto library = gpu_test::testLibrary(*device);
        gpu::RenderPipelineDescriptor d;
        d.vertexFunction = library->makeFunction("lyrics_fullscreen_vertex");
        d.fragmentFunction = library->makeFunction(fragment);
        d.colorPixelFormat = gpu::PixelFormat::rgba8Unorm;
        auto pipeline = device->makeRenderPipelineState(d);
        auto td = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 48, 32);
        td.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
        auto picture = device->makeTexture(td), out = device->makeTexture(td);
        if (!pipeline || !picture || !out) return {};
        std::vector<std::uint8_t> texels(48 * 32 * 4);
        // Bytes from 0 to 250 that repeat every 251 bytes. A row is 192 bytes, so neighbouring
        // rows differ and a read from the wrong place is likely to show.
        for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::uint8_t((i * 37) % 251);
        picture->replaceRegion(gpu::Region::make2D(0, 0, 48, 32), 0, texels.data(), 48 * 4);
        auto queue = device->makeCommandQueue("shares");
        auto cb = queue->makeCommandBuffer();
        gpu::RenderPassDescriptor pass;
        pass.colorAttachment = {out, gpu::LoadAction::clear, gpu::StoreAction::store, {0, 0, 0, 0}};
        auto e = cb->makeRenderCommandEncoder(pass);
        e->setRenderPipelineState(pipeline);
        // The same record goes to four slots of both stages, so one setup serves all the fragment
        // functions, whichever of these slots they read.
        for (int slot = 0; slot < 4; ++slot) {
            e->setVertexBytes(record.data(), record.size() * sizeof(float), slot);
            e->setFragmentBytes(record.data(), record.size() * sizeof(float), slot);
        }
        for (int slot = 0; slot < 6; ++slot) e->setFragmentTexture(picture, slot);
        e->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        e->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        if (cb->error()) return {};
        return out->readLevel(0);
    };
    for (const char* fragment : fragments) {
        SCOPED_TRACE(fragment);
        const auto cut = draw(true, fragment), whole = draw(false, fragment);
        // 6144 bytes. Checked first because two empty results would pass the comparison below.
        ASSERT_EQ(cut.size(), 48u * 32u * 4u);
        EXPECT_EQ(cut, whole);
        // The target is cleared to zero, so any other byte was written by the fragment function.
        EXPECT_NE(cut, std::vector<std::uint8_t>(cut.size(), 0)) << "nothing drawn";
    }
}

}  // namespace gpu_function_modules_test
