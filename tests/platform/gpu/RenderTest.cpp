// The rendered test pattern and the rules of rasterisation, checked at sample points.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "GPUTestSupport.h"
#include "LocalKernels.h"


namespace gpu_test {
namespace {

using tolvin::shaders::TestFillUniforms;
using tolvin::shaders::TestLevelUniforms;
using tolvin::shaders::TestPatternUniforms;
using tolvin::shaders::TestQuad;
using tolvin::shaders::TestQuadUniforms;

// Draws, blits and dispatches small scenes on the device and compares the texels read back with
// values worked out on the CPU. The usual path is to build textures and pipelines, encode passes
// into a command buffer, end each encoder, hand the buffer to run() and read the target after
// that. Mistakes in the encoded work show up in the string run() returns, so a test of refused
// work expects one there. The fixture adds shortcuts for the full-screen pattern and for raw
// vertices drawn through the tests' own shader library.
class RenderTest : public GPUTest {
protected:
    // Draws three vertices without binding a vertex buffer, as the positions do not come from one.
    // The format has to be that of the pass's target, because a pipeline is built for one colour
    // format. The caller opens and ends the encoder, so it can set a scissor first.
    void drawPattern(gpu::RenderCommandEncoder& enc, gpu::PixelFormat format, const TestPatternUniforms& u) {
        enc.setRenderPipelineState(renderPipeline("gpu_test_fullscreen_vertex", "gpu_test_pattern_fragment", format));
        enc.setFragmentBytes(&u, sizeof u, 0);
        enc.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    }

    // Makes the library anew at each call; a test that builds several pipelines keeps the result
    // instead.
    std::shared_ptr<gpu::Library> local() { return localLibrary(*device); }

    // Blending is off by default, so the target holds exactly what the fragment function returned,
    // alpha included.
    std::shared_ptr<gpu::RenderPipelineState> localPipeline(gpu::PixelFormat format, gpu::BlendMode blend = gpu::BlendMode::off) {
        auto lib = local();
        gpu::RenderPipelineDescriptor d;
        d.label = "local";
        d.vertexFunction = lib->makeFunction("local_buffer_vertex");
        d.fragmentFunction = lib->makeFunction("local_color_fragment");
        d.colorPixelFormat = format;
        d.blending = blend;
        return device->makeRenderPipelineState(d);
    }

    // The vertices drawn as triangles over a cleared target; the command buffer's error, if any.
    std::optional<std::string> drawLocal(const std::shared_ptr<gpu::Texture>& t,
                                         const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                                         const std::vector<LocalVertex>& v) {
        auto cb = queue->makeCommandBuffer();
        auto enc = cb->makeRenderCommandEncoder(clearPass(t));
        enc->setRenderPipelineState(pipeline);
        // The bytes and the vertex count both come from v: three vertices are 96 bytes and make
        // one triangle, and further triangles need three more vertices each.
        enc->setVertexBytes(v.data(), v.size() * sizeof(LocalVertex), 0);
        enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, std::uint32_t(v.size()));
        enc->endEncoding();
        return run(cb);
    }
};

// A horizontal blend from red to green with white checker cells of 10 pixels near the top. Samples
// at y = 5 and y = 15 meet the checker, those at y = 50 the plain blend. Neither red nor green has
// any blue, which lets a test use blue as its clear colour and recognise pixels that were not
// drawn.
TestPatternUniforms pattern(float w, float h) {
    TestPatternUniforms u;
    u.viewport = {w, h};
    u.band = 20;
    u.cell = 10;
    u.left = {1, 0, 0, 1};
    u.right = {0, 1, 0, 1};
    u.checker = {1, 1, 1, 1};
    return u;
}

TEST_F(RenderTest, FullScreenPatternCoversEveryPixelAndOnlyTheScissor) {
    auto t = target(gpu::PixelFormat::rgba8Unorm, 200, 100);
    auto cb = queue->makeCommandBuffer();
    auto enc = cb->makeRenderCommandEncoder(clearPass(t, {0, 0, 1, 1}));
    drawPattern(*enc, gpu::PixelFormat::rgba8Unorm, pattern(200, 100));
    enc->endEncoding();
    ASSERT_EQ(run(cb), std::nullopt);

    // The blend is taken at the pixel's centre: x = 0 gives 1 - 0.5 / 200 = 0.9975 red, and the
    // tolerance of 0.01 covers the difference from 1.
    EXPECT_COLOR_NEAR(t->readPixel(0, 50), 1.0, 0.0, 0, 1, 0.01);
    EXPECT_COLOR_NEAR(t->readPixel(199, 50), 0.0, 1.0, 0, 1, 0.01);
    EXPECT_COLOR_NEAR(t->readPixel(100, 50), 1 - 100.5 / 200, 100.5 / 200, 0, 1, 0.005);
    // Cells whose two indices add up to an odd number are white: 15 / 10 and 5 / 10 give cell (1,
    // 0), sum 1. Cell (0, 0) has an even sum and shows the blend.
    EXPECT_COLOR_NEAR(t->readPixel(15, 5), 1, 1, 1, 1, 0.001);   // checker cell (1, 0)
    EXPECT_COLOR_NEAR(t->readPixel(25, 15), 1, 1, 1, 1, 0.001);  // cell (2, 1)
    EXPECT_NEAR(t->readPixel(5, 5).z, 0.0, 0.001);                // cell (0, 0): the blend
    // Counts pixels still showing the clear colour, which has blue but no red. The test for red is
    // needed because white checker cells have full blue too.
    int untouched = 0;
    const Pixels all(*t);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) untouched += all.at(x, y).z > 0.5f && all.at(x, y).x < 0.5f;
    EXPECT_EQ(untouched, 0);

    // Scissored: inside drawn, outside keeps the clear colour, edges exact.
    auto cb2 = queue->makeCommandBuffer();
    auto enc2 = cb2->makeRenderCommandEncoder(clearPass(t, {0, 0, 1, 1}));
    // Covers columns 50 to 89 and rows 30 to 49. The pass clears the whole target, so the earlier
    // drawing is gone outside the rectangle as well.
    enc2->setScissorRect({50, 30, 40, 20});
    drawPattern(*enc2, gpu::PixelFormat::rgba8Unorm, pattern(200, 100));
    enc2->endEncoding();
    ASSERT_EQ(run(cb2), std::nullopt);
    struct Probe {
        int x, y;
        bool drawn;
    };
    const Pixels scissored(*t);
    // Pairs on both sides of the four edges: columns 49 and 50, 89 and 90, rows 29 and 30, 49 and
    // 50.
    for (Probe p : {Probe{49, 35, false}, {50, 35, true}, {89, 35, true}, {90, 35, false}, {60, 29, false},
                    {60, 30, true}, {60, 49, true}, {60, 50, false}}) {
        // The probes lie below the checker, in the blend without blue, so full blue means the
        // pixel was not drawn.
        bool blue = scissored.at(p.x, p.y).z > 0.99f;
        EXPECT_EQ(!blue, p.drawn) << p.x << "," << p.y;
    }
}

// The test pattern of the layer: a compute fill, mipmaps, a full-screen background, instanced
// textured quads blended over it, and a compute pass over the result.
TEST_F(RenderTest, TestPatternOfComputeMipmapsFullScreenAndBlendedQuads) {
    auto source = device->makeTexture([] {
        auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 64, 64, true);
        // Both uses are needed: the fill kernel writes the texture, and the quads' fragment
        // function samples it.
        d.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite;
        return d;
    }());
    ASSERT_TRUE(source);
    source->setLabel("source");
    // 64, 32, 16, 8, 4, 2 and 1 texels a side.
    ASSERT_EQ(source->mipmapLevelCount(), 7);
    auto t = target(gpu::PixelFormat::rgba8Unorm, 256, 128);

    auto cb = queue->makeCommandBuffer();
    cb->setLabel("pattern");
    {
        auto c = cb->makeComputeCommandEncoder();
        c->setComputePipelineState(computePipeline("gpu_test_fill_kernel"));
        c->setTexture(source, 0);
        // With these values the checks below expect texel (x, y) to hold (x / 63, y / 63, 0.5, 1),
        // so a colour read from the target tells which texel it came from.
        TestFillUniforms fu{0.5f, 1.0f, {0, 0}};
        c->setBytes(&fu, sizeof fu, 0);
        c->dispatchThreads({64, 64, 1}, {8, 8, 1});
        c->endEncoding();
    }
    {
        auto b = cb->makeBlitCommandEncoder();
        // Has to follow the fill, since the smaller levels are made from what level 0 holds at
        // this point, and come before the quads, one of which samples level 2.
        b->generateMipmaps(source);
        b->endEncoding();
    }
    {
        auto enc = cb->makeRenderCommandEncoder(clearPass(t));
        TestPatternUniforms bg{};
        bg.viewport = {256, 128};
        // Equal colours at both ends make the blend one flat colour, whatever the pixel's x.
        bg.left = bg.right = {0.2f, 0.4f, 0.6f, 1.0f};
        drawPattern(*enc, gpu::PixelFormat::rgba8Unorm, bg);
        enc->endEncoding();
    }
    {
        gpu::RenderPassDescriptor pass;
        pass.colorAttachment.texture = t;
        // Keeps the background of the pass before; a clear here would leave the quads nothing to
        // blend over.
        pass.colorAttachment.loadAction = gpu::LoadAction::load;
        auto enc = cb->makeRenderCommandEncoder(pass);
        enc->setRenderPipelineState(renderPipeline("gpu_test_quad_vertex", "gpu_test_quad_fragment",
                                                   gpu::PixelFormat::rgba8Unorm, gpu::BlendMode::premultipliedOver));
        const float corner = 63.5f / 64.0f;  // the centre of texel (63, 63): (1, 1, 0.5, 1)
        // Each row is a pixel rectangle, a premultiplied tint and the texture coordinates of two
        // corners. With both corners the same, the whole quad samples one texel, and the tint
        // multiplies it: {0, 0, 0.5, 0.5} times (1, 1, 0.5, 1) is blue 0.25 at alpha 0.5. The last
        // two quads cover columns 64 to 95 and 80 to 111, so columns 80 to 95 show which was
        // blended later.
        TestQuad quads[] = {
            {{0, 0, 64, 64}, {1, 1, 1, 1}, {0, 0, 1, 1}},                           // 1:1 copy
            {{128, 0, 16, 16}, {1, 1, 1, 1}, {0, 0, 1, 1}},                         // a quarter: level 2
            {{64, 64, 32, 32}, {0.5f, 0, 0, 0.5f}, {corner, corner, corner, corner}},  // half red
            {{80, 64, 32, 32}, {0, 0, 0.5f, 0.5f}, {corner, corner, corner, corner}},  // half blue, later
        };
        auto instances = device->makeBuffer(quads, sizeof quads);
        TestQuadUniforms qu{{256, 128}, {0, 0}};
        enc->setVertexBuffer(instances, 0, 0);
        enc->setVertexBytes(&qu, sizeof qu, 1);
        enc->setFragmentTexture(source, 0);
        // A strip of four vertices makes one quad, repeated for the four instances.
        enc->drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4, 4);
        enc->endEncoding();
    }
    {
        auto c = cb->makeComputeCommandEncoder();
        c->setComputePipelineState(computePipeline("gpu_test_invert_kernel"));
        c->setTexture(t, 0);
        c->dispatchThreadgroups({2, 2, 1}, {8, 8, 1});  // the top-left 16 x 16
        c->endEncoding();
    }
    ASSERT_EQ(run(cb), std::nullopt);
    EXPECT_EQ(cb->status(), gpu::CommandBufferStatus::completed);

    // One and a half steps of an 8-bit channel, for the rounding when a colour is stored.
    const double q = 1.5 / 255;
    // Compute fill seen through the 1:1 quad, and inverted in the top-left 16 x 16.
    EXPECT_COLOR_NEAR(t->readPixel(40, 20), 40 / 63.0, 20 / 63.0, 0.5, 1, q);
    // Pixel (10, 12) was inverted by the compute pass, while column 16 in the next check is the
    // first one beyond its 16 x 16 area. The pair shows where the dispatch stopped.
    EXPECT_COLOR_NEAR(t->readPixel(10, 12), 1 - 10 / 63.0, 1 - 12 / 63.0, 0.5, 1, q);
    EXPECT_COLOR_NEAR(t->readPixel(16, 12), 16 / 63.0, 12 / 63.0, 0.5, 1, q);
    // The quarter-size quad samples the 16 x 16 level: 4 x 4 averages of the fill.
    EXPECT_COLOR_NEAR(t->readPixel(128 + 5, 3), (4 * 5 + 1.5) / 63.0, (4 * 3 + 1.5) / 63.0, 0.5, 1, 2.5 / 255);
    // Texel 14 of level 2 averages columns 56 to 59 of level 0, whose mean is 57.5 = 4 * 14 + 1.5.
    // The tolerance is wider because the smaller 8-bit levels can be rounded too.
    EXPECT_COLOR_NEAR(t->readPixel(128 + 14, 9), (4 * 14 + 1.5) / 63.0, (4 * 9 + 1.5) / 63.0, 0.5, 1, 2.5 / 255);
    // Premultiplied over, in instance order, on the full-screen background (0.2, 0.4, 0.6, 1).
    EXPECT_COLOR_NEAR(t->readPixel(70, 70), 0.6, 0.2, 0.3, 1.0, q);
    // Pixel 85 lies under both quads. Half red over the background is (0.6, 0.2, 0.3), and half
    // blue over that gives 0.6 / 2 = 0.3, 0.2 / 2 = 0.1 and 0.25 + 0.3 / 2 = 0.4. The opposite
    // order would leave red at 0.55.
    EXPECT_COLOR_NEAR(t->readPixel(85, 70), 0.3, 0.1, 0.4, 1.0, q);
    EXPECT_COLOR_NEAR(t->readPixel(100, 70), 0.1, 0.2, 0.55, 1.0, q);
    EXPECT_COLOR_NEAR(t->readPixel(200, 100), 0.2, 0.4, 0.6, 1.0, q);
}

TEST_F(RenderTest, SharedEdgesAreDrawnOnceAndPixelCentresDecide) {
    auto t = target(gpu::PixelFormat::rgba32Float, 80, 60);
    auto cb = queue->makeCommandBuffer();
    auto enc = cb->makeRenderCommandEncoder(clearPass(t));
    enc->setRenderPipelineState(renderPipeline("gpu_test_quad_vertex", "gpu_test_quad_fragment",
                                               gpu::PixelFormat::rgba32Float, gpu::BlendMode::premultipliedOver));
    // Two quads of white: one at fractional edges, one on whole pixels.
    enc->setFragmentTexture(solid({1, 1, 1, 1}), 0);
    // The first rectangle spans x from 10.3 to 60.7 and y from 7.7 to 40.8, so its edges fall
    // inside pixels and the centre of each pixel decides.
    TestQuad quads[] = {{{10.3f, 7.7f, 50.4f, 33.1f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 1, 1}},
                        {{62, 44, 10, 10}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 1, 1}}};
    TestQuadUniforms qu{{80, 60}, {0, 0}};
    enc->setVertexBytes(quads, sizeof quads, 0);
    enc->setVertexBytes(&qu, sizeof qu, 1);
    enc->drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4, 2);
    enc->endEncoding();
    ASSERT_EQ(run(cb), std::nullopt);
    // A pixel belongs to a quad if its centre lies in the half-open rectangle. Column 10 has its
    // centre at 10.5, past 10.3, and is in; row 7 has its centre at 7.5, short of 7.7, and is out.
    auto inside = [](double x, double y) {
        return (x + 0.5 >= 10.3 && x + 0.5 < 60.7 && y + 0.5 >= 7.7 && y + 0.5 < 40.8) ||
               (x >= 62 && x < 72 && y >= 44 && y < 54);
    };
    int wrong = 0;
    const Pixels all(*t);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            float a = all.at(x, y).w;
            // The two triangles of a quad meet along a diagonal, and a pixel there must go to
            // exactly one of them. Missed by both it would stay 0. 0.5 is exact in a float, so the
            // values are compared without a tolerance.
            float expected = inside(x, y) ? 0.5f : 0.0f;  // twice would be 0.75
            if (a != expected) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(RenderTest, LargeDrawsBlendInInstanceOrder) {
    // 3,000 quads over the same pixels: the result is that of blending them one after another
    // in instance order.
    auto t = target(gpu::PixelFormat::rgba32Float, 8, 8);
    std::vector<TestQuad> quads(3000);
    float r = 0, g = 0, b = 0, a = 0;
    for (std::size_t i = 0; i < quads.size(); ++i) {
        // (i * 7) % 11 runs through 0 to 10, which spreads alpha from 0.1 to 0.9: i = 0 gives 0.1
        // and i = 3 gives 21 % 11 = 10, so 0.9.
        float alpha = 0.1f + 0.8f * float((i * 7) % 11) / 10.0f;
        // Premultiplied, as the blend mode expects, with the colour in one channel chosen by i %
        // 3. Neighbouring instances differ in colour, so swapping two of them changes the result.
        float4 tint{alpha * float(i % 3 == 0), alpha * float(i % 3 == 1), alpha * float(i % 3 == 2), alpha};
        quads[i] = {{0, 0, 8, 8}, tint, {0, 0, 1, 1}};
        float k = 1.0f - tint.w;
        // The same sum the blend mode performs, source plus destination times one minus source
        // alpha, starting from the zeros the target is cleared to. It has to run in the order of
        // the instances.
        r = tint.x + r * k;
        g = tint.y + g * k;
        b = tint.z + b * k;
        a = tint.w + a * k;
    }
    auto cb = queue->makeCommandBuffer();
    auto enc = cb->makeRenderCommandEncoder(clearPass(t));
    enc->setRenderPipelineState(renderPipeline("gpu_test_quad_vertex", "gpu_test_quad_fragment",
                                               gpu::PixelFormat::rgba32Float, gpu::BlendMode::premultipliedOver));
    enc->setVertexBuffer(device->makeBuffer(quads.data(), quads.size() * sizeof(TestQuad)), 0, 0);
    enc->setFragmentTexture(solid({1, 1, 1, 1}), 0);
    TestQuadUniforms qu{{8, 8}, {0, 0}};
    enc->setVertexBytes(&qu, sizeof qu, 1);
    enc->drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4, std::uint32_t(quads.size()));
    enc->endEncoding();
    ASSERT_EQ(run(cb), std::nullopt);
    // The quads cover the whole target evenly, so one pixel stands for all. The tolerance allows
    // for small differences in float rounding over the long chain.
    EXPECT_COLOR_NEAR(t->readPixel(3, 5), r, g, b, a, 1e-5);
}

TEST_F(RenderTest, EveryPixelFormatStoresAndReadsBackTheColour) {
    struct Case {
        gpu::PixelFormat format;
        float4 expected;
        double tolerance;
    };
    const float4 c{0.25f, 0.5f, 0.75f, 0.5f};
    // A format without some channels reads back 0 for a missing colour and 1 for a missing alpha,
    // hence {0.25, 0, 0, 1} for the single-channel ones. The tolerance follows the storage: one
    // 8-bit step, 1e-3 for halves and 1e-6 for floats.
    for (Case k : {Case{gpu::PixelFormat::rgba8Unorm, c, 1.0 / 255}, Case{gpu::PixelFormat::bgra8Unorm, c, 1.0 / 255},
                   Case{gpu::PixelFormat::r8Unorm, {0.25f, 0, 0, 1}, 1.0 / 255},
                   Case{gpu::PixelFormat::rg8Unorm, {0.25f, 0.5f, 0, 1}, 1.0 / 255},
                   Case{gpu::PixelFormat::rgba16Float, c, 1e-3}, Case{gpu::PixelFormat::rgba32Float, c, 1e-6},
                   Case{gpu::PixelFormat::rg16Float, {0.25f, 0.5f, 0, 1}, 1e-3},
                   Case{gpu::PixelFormat::r16Float, {0.25f, 0, 0, 1}, 1e-3}}) {
        auto t = target(k.format, 8, 8);
        auto cb = queue->makeCommandBuffer();
        auto enc = cb->makeRenderCommandEncoder(clearPass(t));
        TestPatternUniforms u{};
        // One flat colour, so the pixel read afterwards does not depend on its position.
        u.left = u.right = c;
        drawPattern(*enc, k.format, u);
        enc->endEncoding();
        ASSERT_EQ(run(cb), std::nullopt);
        SCOPED_TRACE(int(k.format));
        EXPECT_COLOR_NEAR(t->readPixel(3, 4), k.expected.x, k.expected.y, k.expected.z, k.expected.w, k.tolerance);
    }
    // BGRA keeps blue first in memory, drawn and written.
    auto t = target(gpu::PixelFormat::bgra8Unorm, 1, 1);
    auto cb = queue->makeCommandBuffer();
    auto enc = cb->makeRenderCommandEncoder(clearPass(t));
    TestPatternUniforms red{};
    red.left = red.right = {1, 0, 0, 1};
    drawPattern(*enc, gpu::PixelFormat::bgra8Unorm, red);
    enc->endEncoding();
    ASSERT_EQ(run(cb), std::nullopt);
    // readLevel() returns the bytes as they lie in memory, blue, green, red, alpha, so red comes
    // out as 0, 0, 255, 255. readPixel() puts the channels back in RGBA order.
    EXPECT_EQ(t->readLevel(0), (std::vector<std::uint8_t>{0, 0, 255, 255}));
    // The upload takes bytes in memory order as well, so 255 in first place is blue.
    const std::uint8_t blue[4] = {255, 0, 0, 255};
    ASSERT_TRUE(t->replaceRegion(gpu::Region::make2D(0, 0, 1, 1), 0, blue, 4));
    EXPECT_COLOR_NEAR(t->readPixel(0, 0), 0, 0, 1, 1, 0);
}

TEST_F(RenderTest, ShortOrMissingBindingsReadAsZeros) {
    auto t = target(gpu::PixelFormat::rgba32Float, 4, 4);
    TestPatternUniforms u = pattern(4, 4);
    // 16 bytes hold viewport, band and cell and end just where left begins; 0 stands for no
    // binding at all.
    for (std::size_t bytes : {std::size_t(16), std::size_t(0)}) {
        auto cb = queue->makeCommandBuffer();
        // Cleared to white, so the zeros expected below can only come from the draw and not from
        // an untouched target.
        auto enc = cb->makeRenderCommandEncoder(clearPass(t, {1, 1, 1, 1}));
        enc->setRenderPipelineState(renderPipeline("gpu_test_fullscreen_vertex", "gpu_test_pattern_fragment",
                                                   gpu::PixelFormat::rgba32Float));
        if (bytes > 0) enc->setFragmentBytes(&u, bytes, 0);  // the colours are past the end
        enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        enc->endEncoding();
        ASSERT_EQ(run(cb), std::nullopt);
        SCOPED_TRACE(bytes);
        EXPECT_COLOR_NEAR(t->readPixel(2, 2), 0, 0, 0, 0, 0);
    }
}

TEST(HalfFloat, RoundTripsAndRounds) {
    using gpu::shader::floatToHalf;
    using gpu::shader::halfToFloat;
    // 65504 is the largest finite half, 6.103515625e-05 the smallest normal one and
    // 5.960464477539063e-08 the smallest above zero. The comparison cannot tell -0 from 0; the
    // loop over bit patterns below can.
    for (float v : {0.0f, -0.0f, 1.0f, -2.5f, 0.333251953125f, 65504.0f, 6.103515625e-05f, 5.960464477539063e-08f})
        EXPECT_EQ(halfToFloat(floatToHalf(v)), v) << v;
    EXPECT_EQ(floatToHalf(1e6f), 0x7C00);             // beyond the range: infinity
    EXPECT_EQ(floatToHalf(1.0f + 1.0f / 4096), 0x3C00);  // ties to even
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(NAN))));
    int mismatches = 0;  // every half that is a number survives a trip through float
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        // An exponent of all ones with a nonzero fraction is not a number and is skipped. The two
        // infinities, 0x7C00 and 0xFC00, have a zero fraction and stay in the check.
        if ((h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0) continue;
        mismatches += floatToHalf(halfToFloat(std::uint16_t(h))) != h;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(RenderTest, MipmapsAverageEveryLevel) {
    auto tex = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba32Float, 4, 2, true));
    ASSERT_TRUE(tex);
    ASSERT_EQ(tex->mipmapLevelCount(), 3);  // 4x2, 2x1, 1x1
    std::vector<float> pixels;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) pixels.insert(pixels.end(), {float(x), float(y), 1.0f, 1.0f});
    // The last argument is the length of a row in bytes: 4 texels of four floats, 16 bytes each.
    ASSERT_TRUE(tex->replaceRegion(gpu::Region::make2D(0, 0, 4, 2), 0, pixels.data(), 4 * 16));
    // An odd-sized chain is made too, each level within the range of the one above.
    auto odd = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba32Float, 5, 3, true));
    // Sizes are halved and rounded down, but not below 1: 5 becomes 2, and 3 becomes 1.
    ASSERT_EQ(odd->mipmapLevelCount(), 3);  // 5x3, 2x1, 1x1
    // A constant image keeps its value under any weighted average, so the check does not depend on
    // how odd rows and columns are weighted.
    std::vector<float> oddPixels(5 * 3 * 4, 0.75f);
    ASSERT_TRUE(odd->replaceRegion(gpu::Region::make2D(0, 0, 5, 3), 0, oddPixels.data(), 5 * 16));
    auto cb = queue->makeCommandBuffer();
    auto b = cb->makeBlitCommandEncoder();
    b->generateMipmaps(tex);
    b->generateMipmaps(odd);
    b->endEncoding();
    ASSERT_EQ(run(cb), std::nullopt);
    // Red holds the column and green the row. Texel 0 of level 1 averages columns 0 and 1 to 0.5,
    // texel 1 averages columns 2 and 3 to 2.5, and the last level has the mean of all four, 1.5.
    EXPECT_COLOR_NEAR(tex->readPixel(0, 0, 1), 0.5, 0.5, 1, 1, 1e-6);
    EXPECT_COLOR_NEAR(tex->readPixel(1, 0, 1), 2.5, 0.5, 1, 1, 1e-6);
    EXPECT_COLOR_NEAR(tex->readPixel(0, 0, 2), 1.5, 0.5, 1, 1, 1e-6);
    EXPECT_COLOR_NEAR(odd->readPixel(1, 0, 1), 0.75, 0.75, 0.75, 0.75, 1e-6);
    EXPECT_COLOR_NEAR(odd->readPixel(0, 0, 2), 0.75, 0.75, 0.75, 0.75, 1e-6);

    // A sampled level: the level probe reads level 1 at lod 1, nearest texel and level.
    auto t = target(gpu::PixelFormat::rgba32Float, 2, 1);
    auto cb2 = queue->makeCommandBuffer();
    auto enc = cb2->makeRenderCommandEncoder(clearPass(t));
    enc->setRenderPipelineState(renderPipeline("gpu_test_fullscreen_vertex", "gpu_test_level_fragment", gpu::PixelFormat::rgba32Float));
    TestLevelUniforms lu{1.0f, {0, 0, 0}};
    enc->setFragmentBytes(&lu, sizeof lu, 0);
    enc->setFragmentTexture(tex, 0);
    gpu::SamplerDescriptor nearest;
    // Keeps neighbouring levels from being mixed, so the result comes from one level alone.
    nearest.mipFilter = gpu::MipFilter::nearest;
    enc->setFragmentSamplerState(device->makeSamplerState(nearest), 0);
    enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    enc->endEncoding();
    ASSERT_EQ(run(cb2), std::nullopt);
    // The target is 2 x 1 like level 1, so the centre of pixel 1 falls on the centre of texel 1,
    // which holds 2.5.
    EXPECT_COLOR_NEAR(t->readPixel(1, 0), 2.5, 0.5, 1, 1, 1e-6);
}

// Two texels, red 0 then 1, read at the centres of four pixels (u = 1/8, 3/8, 5/8, 7/8): a linear
// sampler blends them (the outer pixels clamp to the edge texels), a nearest one picks one.
TEST_F(RenderTest, LinearSamplersBlendNeighbouringTexels) {
    struct Case {
        gpu::PixelFormat format;
        // If true, the test insists that the device filters the format; if false, a device that
        // does not filter it skips the case.
        bool required;  // every Vulkan device filters these
        std::vector<std::uint8_t> bytes;
    };
    // Lays the values out as the bytes to upload: 8 floats become 32 bytes, one row of two texels.
    auto floats = [](std::initializer_list<float> v) {
        std::vector<std::uint8_t> b(v.size() * sizeof(float));
        std::memcpy(b.data(), std::data(v), b.size());
        return b;
    };
    // The same for 16-bit floats, converted one by one: 8 values become 16 bytes.
    auto halves = [](std::initializer_list<float> v) {
        std::vector<std::uint16_t> h;
        for (float f : v) h.push_back(gpu::shader::floatToHalf(f));
        std::vector<std::uint8_t> b(h.size() * 2);
        std::memcpy(b.data(), h.data(), b.size());
        return b;
    };
    // The first texel is (0, 1, 0, 1) and the second (1, 0, 0, 1). Green runs against red, which
    // lets the check below expect 1 minus the red value for it.
    const Case cases[] = {
        {gpu::PixelFormat::rgba8Unorm, true, {0, 255, 0, 255, 255, 0, 0, 255}},
        {gpu::PixelFormat::rgba16Float, true, halves({0, 1, 0, 1, 1, 0, 0, 1})},
        {gpu::PixelFormat::rgba32Float, false, floats({0, 1, 0, 1, 1, 0, 0, 1})},
    };
    EXPECT_FALSE(device->filtersLinearly(gpu::PixelFormat::depth32Float));
    EXPECT_FALSE(device->filtersLinearly(gpu::PixelFormat::invalid));
    // Built once for all cases, since it depends on the target's format and not on that of the
    // sampled texture.
    auto pipeline = renderPipeline("gpu_test_fullscreen_vertex", "gpu_test_level_fragment", gpu::PixelFormat::rgba32Float);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.format));
        if (c.required) EXPECT_TRUE(device->filtersLinearly(c.format));
        if (!device->filtersLinearly(c.format)) continue;
        auto tex = device->makeTexture(gpu::TextureDescriptor::texture2D(c.format, 2, 1));
        ASSERT_TRUE(tex);
        // There is a single row, so its length in bytes is that of the whole upload.
        ASSERT_TRUE(tex->replaceRegion(gpu::Region::make2D(0, 0, 2, 1), 0, c.bytes.data(), c.bytes.size()));
        for (gpu::Filter filter : {gpu::Filter::linear, gpu::Filter::nearest}) {
            gpu::SamplerDescriptor d;
            d.minFilter = d.magFilter = filter;
            auto t = target(gpu::PixelFormat::rgba32Float, 4, 1);
            auto cb = queue->makeCommandBuffer();
            auto enc = cb->makeRenderCommandEncoder(clearPass(t));
            enc->setRenderPipelineState(pipeline);
            TestLevelUniforms lu{0.0f, {0, 0, 0}};
            enc->setFragmentBytes(&lu, sizeof lu, 0);
            enc->setFragmentTexture(tex, 0);
            enc->setFragmentSamplerState(device->makeSamplerState(d), 0);
            enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
            enc->endEncoding();
            ASSERT_EQ(run(cb), std::nullopt);
            const bool linear = filter == gpu::Filter::linear;
            // The texel centres lie at u = 0.25 and 0.75. Pixel 1 at u = 0.375 is (0.375 - 0.25) /
            // 0.5 = 0.25 of the way from the first to the second; the nearest sampler gives it the
            // first texel, 0.
            const double expected[4] = {0, linear ? 0.25 : 0, linear ? 0.75 : 1, 1};
            const Pixels all(*t);
            for (int x = 0; x < 4; ++x) {
                SCOPED_TRACE(std::to_string(x) + (linear ? " linear" : " nearest"));
                EXPECT_COLOR_NEAR(all.at(x, 0), expected[x], 1 - expected[x], 0, 1, 2e-3);
            }
        }
    }
}

TEST_F(RenderTest, ComputeCoversTheGridExactlyAndRefusesBadThreadgroups) {
    // Larger than the grid dispatched below, so that writes beyond the grid have somewhere to land
    // and be counted.
    auto tex = target(gpu::PixelFormat::rgba8Unorm, 80, 40);
    auto cb = queue->makeCommandBuffer();
    auto c = cb->makeComputeCommandEncoder();
    c->setComputePipelineState(computePipeline("gpu_test_fill_kernel"));
    c->setTexture(tex, 0);
    TestFillUniforms fu{1.0f, 1.0f, {0, 0}};
    c->setBytes(&fu, sizeof fu, 0);
    // Neither side is a multiple of 16. It takes 5 x 3 groups to cover the grid, and whole groups
    // would reach 80 x 48, so the threads beyond 70 x 33 have to be left out.
    c->dispatchThreads({70, 33, 1}, {16, 16, 1});
    c->endEncoding();
    ASSERT_EQ(run(cb), std::nullopt);
    int written = 0;
    const Pixels all(*tex);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) written += all.at(x, y).w > 0.5f;
    EXPECT_EQ(written, 70 * 33);

    auto bad = queue->makeCommandBuffer();
    auto c2 = bad->makeComputeCommandEncoder();
    c2->setComputePipelineState(computePipeline("gpu_test_fill_kernel"));
    c2->dispatchThreads({8, 8, 1}, {64, 32, 1});  // 2048 threads in a group
    c2->endEncoding();
    // The dispatch call returns nothing; the refusal arrives as the command buffer's error, whose
    // text must name the threadgroup.
    auto error = run(bad);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("threadgroup"), std::string::npos);
}

// The library's kernels are 8 x 8 but this one: each keeps its own local size.
TEST_F(RenderTest, KernelsOfOtherLocalSizesCoverTheirWholeGrid) {
    auto pipeline = computePipeline("gpu_test_wide_kernel");
    ASSERT_TRUE(pipeline);
    EXPECT_EQ(pipeline->function().localSize().x, 32u);
    EXPECT_EQ(pipeline->function().localSize().y, 2u);
    auto tex = target(gpu::PixelFormat::rgba8Unorm, 80, 40);
    auto cb = queue->makeCommandBuffer();
    auto c = cb->makeComputeCommandEncoder();
    c->setComputePipelineState(pipeline);
    c->setTexture(tex, 0);
    // 70 / 32 rounds up to 3 groups and 33 / 2 to 17, which would reach 96 x 34, so the last group
    // is cut short in both directions.
    c->dispatchThreads({70, 33, 1}, {32, 2, 1});
    c->endEncoding();
    ASSERT_EQ(run(cb), std::nullopt);
    // Counted apart, so that a stray write outside the grid cannot make up for a missing one
    // inside it.
    int written = 0, stray = 0;
    const Pixels all(*tex);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) (x < 70 && y < 33 ? written : stray) += all.at(x, y).w > 0.5f;
    EXPECT_EQ(written, 70 * 33);
    EXPECT_EQ(stray, 0);
}

TEST_F(RenderTest, CopiesBetweenTexturesAndBuffersHonourRowPitch) {
    auto tex = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rg8Unorm, 3, 2));
    // A row holds 3 texels of 2 bytes, so 6 bytes, and is padded to the 8 given as row length.
    // 0xEE marks the padding and must not turn up in the texture.
    std::vector<std::uint8_t> padded = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    ASSERT_TRUE(tex->replaceRegion(gpu::Region::make2D(0, 0, 3, 2), 0, padded.data(), 8));
    EXPECT_EQ(tex->readLevel(0), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_FALSE(tex->replaceRegion(gpu::Region::make2D(1, 0, 3, 2), 0, padded.data(), 8));  // past the edge
    EXPECT_FALSE(tex->replaceRegion(gpu::Region::make2D(0, 0, 3, 2), 0, padded.data(), 4));  // short rows

    auto buffer = device->makeBuffer(32);
    auto back = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rg8Unorm, 3, 2));
    auto cb = queue->makeCommandBuffer();
    auto b = cb->makeBlitCommandEncoder();
    // Starts at byte 4 with rows 10 bytes apart: the first row fills bytes 4 to 9 and the second
    // 14 to 19, which is why bytes 4 and 14 are checked below.
    b->copyFromTexture(tex, 0, {0, 0, 0}, {3, 2, 1}, buffer, 4, 10);
    // Reads what the copy just before it wrote, in the same encoder, so it relies on the copies
    // taking effect in the order they were encoded.
    b->copyFromBuffer(buffer, 4, 10, {3, 2, 1}, back, 0, {0, 0, 0});
    b->endEncoding();
    ASSERT_EQ(run(cb), std::nullopt);
    auto* bytes = static_cast<const std::uint8_t*>(buffer->contents());
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[14], 7);
    EXPECT_EQ(back->readLevel(0), tex->readLevel(0));

    auto overflow = queue->makeCommandBuffer();
    auto b2 = overflow->makeBlitCommandEncoder();
    // One full row step plus the 6 bytes of the last row make 16, which from byte 20 would end at
    // 36 in a buffer of 32.
    b2->copyFromTexture(tex, 0, {0, 0, 0}, {3, 2, 1}, buffer, 20, 10);  // needs 16 bytes from 20
    b2->endEncoding();
    EXPECT_TRUE(run(overflow));
}

TEST_F(RenderTest, ClippingKeepsHugeTrianglesAndDropsThoseBehindOrNotANumber) {
    auto t = target(gpu::PixelFormat::rgba32Float, 40, 30);
    auto pipeline = localPipeline(gpu::PixelFormat::rgba32Float);
    ASSERT_TRUE(pipeline);
    // Draws one set of vertices and counts the pixels it reached. drawLocal() clears the target at
    // the start, so a count never includes an earlier triangle. 1200 is the whole target, 40 x 30.
    auto draw = [&](std::vector<LocalVertex> v) {
        EXPECT_EQ(drawLocal(t, pipeline, v), std::nullopt);
        int drawn = 0;
        const Pixels all(*t);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) drawn += all.at(x, y).w > 0;
        return drawn;
    };
    const float4 white{1, 1, 1, 1};
    EXPECT_EQ(draw({{{-1e6f, -1e6f, 0, 1}, white}, {{1e6f, -1e6f, 0, 1}, white}, {{0, 1e6f, 0, 1}, white}}), 1200);
    // With w = -1 at all three corners, dividing by w alone would mirror the triangle back onto
    // the screen. It has to be dropped before the division.
    EXPECT_EQ(draw({{{-1, -1, 0, -1}, white}, {{1, -1, 0, -1}, white}, {{0, 1, 0, -1}, white}}), 0);
    EXPECT_EQ(draw({{{NAN, -1, 0, 1}, white}, {{1, -1, 0, 1}, white}, {{0, 1, 0, 1}, white}}), 0);
    // One vertex behind the eye: the part in front is drawn, nothing crosses over.
    int partial = draw({{{-0.5f, -1, 0, 1}, white}, {{0.5f, -1, 0, 1}, white}, {{0, 1, 0, -0.5f}, white}});
    // The edges to the third vertex run from w = 1 to w = -0.5 and pass zero two thirds of the way
    // along. What remains must be more than nothing and less than the full target.
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, 1200);
}

TEST_F(RenderTest, VaryingsInterpolatePerspectiveCorrect) {
    auto t = target(gpu::PixelFormat::rgba32Float, 64, 64);
    auto pipeline = localPipeline(gpu::PixelFormat::rgba32Float);
    // The same screen triangle, its third vertex at w = 3.
    std::vector<LocalVertex> v = {{{-1, -1, 0, 1}, {0, 0, 0, 1}}, {{1, -1, 0, 1}, {0, 0, 0, 1}}, {{-3, 3, 0, 3}, {1, 0, 0, 1}}};
    // The third vertex, (-3, 3) at w = 3, divides to (-1, 1), the top left corner, so the outline
    // is the same as with w = 1 and only the interpolation differs.
    ASSERT_EQ(drawLocal(t, pipeline, v), std::nullopt);
    // At pixel (10, 20): barycentric weight of the third vertex (screen (0, 0)) is l2.
    double px = 10.5, py = 20.5;
    // The other two vertices lie on the bottom edge, so the weight depends on the row alone: (64 -
    // 20.5) / 64 is about 0.68.
    double l2 = (64 - py) / 64;  // vertices at screen (0, 64), (64, 64), (0, 0)
    // Each weight is divided by its vertex's w and the sum brought back to 1: 0.2266 / (0.3203 +
    // 0.2266) is about 0.414. The first two vertices have red 0, so this weight is the red
    // expected.
    double expected = (l2 / 3) / ((1 - l2) / 1 + l2 / 3);
    EXPECT_NEAR(t->readPixel(10, 20).x, expected, 1e-4);
    EXPECT_GT(std::abs(expected - l2), 0.1);  // an affine result would be far off
    (void)px;
}

// The fragment function's specialization constants reach it by id; without values it keeps its
// defaults, and a value for an id it does not declare changes nothing.
TEST_F(RenderTest, FragmentConstantsSpecialiseTheFunction) {
    auto t = target(gpu::PixelFormat::rgba32Float, 8, 8);
    auto lib = local();
    const float4 grey{0.5f, 0.5f, 0.5f, 1};
    // One triangle reaching past the corners covers the whole target, and equal colours at its
    // vertices leave nothing to interpolate.
    std::vector<LocalVertex> v = {{{-1, -1, 0, 1}, grey}, {{3, -1, 0, 1}, grey}, {{-1, 3, 0, 1}, grey}};
    // A value's place in the list is its id. The expected colours treat id 0 as the channel to
    // replace and id 1 as its new value out of 255: {2, 51} sets blue to 51 / 255 = 0.2. In {1, 0,
    // 7} the 7 belongs to id 2, which the function does not declare.
    const struct {
        std::vector<std::int32_t> constants;
        float4 expected;
    } rows[] = {
        {{}, grey},
        {{0}, {1, 0.5f, 0.5f, 1}},
        {{2, 51}, {0.5f, 0.5f, 0.2f, 1}},
        {{1, 0, 7}, {0.5f, 0, 0.5f, 1}},
    };
    for (const auto& row : rows) {
        // The lists have 0, 1, 2 and 3 entries, so the size is enough to tell which row failed.
        SCOPED_TRACE(row.constants.size());
        gpu::RenderPipelineDescriptor d;
        d.label = "constants";
        d.vertexFunction = lib->makeFunction("local_buffer_vertex");
        d.fragmentFunction = lib->makeFunction("local_constant_fragment");
        d.colorPixelFormat = gpu::PixelFormat::rgba32Float;
        // The constants are part of the pipeline's description, so each row builds a pipeline of
        // its own from the same two functions.
        d.fragmentConstants = row.constants;
        auto pipeline = device->makeRenderPipelineState(d);
        ASSERT_TRUE(pipeline);
        ASSERT_EQ(drawLocal(t, pipeline, v), std::nullopt);
        EXPECT_COLOR_NEAR(t->readPixel(3, 4), row.expected.x, row.expected.y, row.expected.z, row.expected.w, 1e-6);
    }
}

}  // namespace
}  // namespace gpu_test
