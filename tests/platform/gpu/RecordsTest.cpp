// Records shared by separately built binaries (the device and the shader library) keep their
// byte layout.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/gpu/ShaderABI.h"
#include "shaders/TestPasses.h"

namespace {

using namespace platform::gpu::shader;
using namespace tolvin::shaders;

// Pins the sizes and member offsets of the shader records to numbers written by hand, and checks
// what the binding accessors return for a buffer or texture that is absent or too short. The first
// test walks a table of Layout rows and names the row that differs. The second fills one buffer
// slot itself and reads it on the CPU, with no device.
struct Layout {
    const char* name;
    std::size_t actual;
    std::size_t expected;
};

TEST(GPURecords, SizesAndOffsetsAreFixed) {
    // The parts of Bindings add up: 16 * 31 = 496 is where textures start, 24 * 31 = 744 more
    // gives 1240 for samplers, and 16 * 16 = 256 more gives the whole, 1496.
    const Layout layouts[] = {
        {"float4", sizeof(float4), 16},
        {"Bindings", sizeof(Bindings), 16 * 31 + 24 * 31 + 16 * 16},
        {"Bindings.textures", offsetof(Bindings, textures), 496},
        {"Bindings.samplers", offsetof(Bindings, samplers), 1240},
        {"TextureBinding.levels", offsetof(TextureBinding, levels), 16},
        {"SamplerDesc", sizeof(SamplerDesc), 16},
        {"VertexIn.bindings", offsetof(VertexIn, bindings), 8},
        {"VertexOut", sizeof(VertexOut), 160},
        {"VertexOut.flat", offsetof(VertexOut, flat), 144},
        {"FragmentIn", sizeof(FragmentIn), 80},
        {"FragmentIn.lod", offsetof(FragmentIn, lod), 64},
        {"FragmentIn.planes", offsetof(FragmentIn, planes), 40},
        {"FragmentIn.discarded", offsetof(FragmentIn, discarded), 57},
        {"ComputeIn", sizeof(ComputeIn), 72},
        {"ComputeIn.bindings", offsetof(ComputeIn, bindings), 64},
        {"FunctionEntry", sizeof(FunctionEntry), 24},
        {"ShaderLibraryTable", sizeof(ShaderLibraryTable), 32},
        {"TestPatternUniforms", sizeof(TestPatternUniforms), 64},
        {"TestPatternUniforms.checker", offsetof(TestPatternUniforms, checker), 48},
        {"TestQuad", sizeof(TestQuad), 48},
        {"TestQuad.uv", offsetof(TestQuad, uv), 32},
        {"TestQuadUniforms", sizeof(TestQuadUniforms), 16},
        {"TestLevelUniforms", sizeof(TestLevelUniforms), 16},
        {"TestFillUniforms.gain", offsetof(TestFillUniforms, gain), 4},
    };
    for (const Layout& l : layouts) EXPECT_EQ(l.actual, l.expected) << l.name;
}

TEST(GPURecords, ShortOrMissingBindingsReadAsZeros) {
    Bindings b{};
    float two[2] = {1, 2};
    // Two floats fill bytes 0 to 7, so element 1 is the last one there and element 2 would start
    // at the end.
    b.buffers[3] = {two, sizeof two};
    EXPECT_EQ(bytesAt<float4>(b, 3).x, 0.0f);  // 8 bytes bound, 16 asked
    EXPECT_EQ(bytesAt<float>(b, 3), 1.0f);
    EXPECT_EQ(elementAt<float>(b, 3, 1), 2.0f);
    EXPECT_EQ(elementAt<float>(b, 3, 2), 0.0f);
    EXPECT_EQ(bytesAt<float>(b, 99), 0.0f);
    EXPECT_EQ(read(b.textures[0], 0, 0).w, 0.0f);
}

}  // namespace
