// The oil passes on the CPU driver: the plan's bands and the record's moving entries seen through
// the pass recorder, a missing function, a texture fault, the Kuwahara kernel against the
// processor's reference, and a painted cover for a person to look at.
#include <gtest/gtest.h>

#include <cstring>

#include "WallpaperRenderSupport.h"
#include "app/Wallpaper/OilPaintRenderer.h"
#include "core/Wallpaper/OilPaint.h"
#include "support/GpuFaults.h"
#include "shaders/Wallpaper.h"
#include "support/TempDir.h"

namespace oil_paint_renderer_test {
namespace {

using namespace wallpaper_render_support;
using tolvin::OilPaintFraming;
using tolvin::OilPaintLook;
using tolvin::OilPaintPlan;
using tolvin::OilPaintRenderer;
using tolvin::WallpaperJob;

WallpaperJob oilJob(ImageRef cover) {
    WallpaperJob j;
    j.function = "wallpaper_cover_oil";
    j.seed = 11;
    j.grain = 0.006f;
    j.artwork = std::move(cover);
    return j;
}

ImageRef flatCover(RGB c) {
    return Image::filled(128, 128, platform::Color(c.r, c.g, c.b, 1));
}

using OilPaintRendererTest = WallpaperRenderTest;

TEST_F(OilPaintRendererTest, PassesBandsAndTheCoverAt640x400) {
    auto recorder = record();
    const ImageRef painted = renderer->renderAndWait(oilJob(quadrantCover()), 640, 400).image;
    ASSERT_TRUE(painted);

    struct Seen {
        std::string buffer;
        std::string function;
        unsigned rows;
        float row, axis;
    };
    std::vector<Seen> seen;
    for (const auto& c : recorder->commands()) {
        if (c.kind != gpu::RecordedCommand::Kind::dispatch) continue;
        ASSERT_EQ(c.bytes.count(0), 1u);
        ASSERT_EQ(c.bytes.at(0).size(), 160u);
        float values[40];
        std::memcpy(values, c.bytes.at(0).data(), sizeof values);
        seen.push_back({c.commandBuffer, c.computeFunction, c.grid.y, values[33], values[35]});
        EXPECT_EQ(c.grid.x, 640u);  // paint and output are one size here
    }
    // The plan at 640 x 400: every pass in one band but the Kuwahara's 218 + 182 rows.
    const std::vector<Seen> expected = {
        {"Oil paint source", "wallpaper_oil_source", 400, 0, 0},
        {"Oil paint tensor", "wallpaper_oil_tensor", 400, 0, 0},
        {"Oil paint blur", "wallpaper_oil_blur", 400, 0, 0},
        {"Oil paint blur", "wallpaper_oil_blur", 400, 0, 1},
        {"Oil paint orient", "wallpaper_oil_orient", 400, 0, 1},
        {"Oil paint kuwahara", "wallpaper_oil_kuwahara", 218, 0, 1},
        {"Oil paint kuwahara", "wallpaper_oil_kuwahara", 182, 218, 1},
        {"Oil paint strokes", "wallpaper_oil_strokes", 400, 0, 1},
        {"Oil paint light", "wallpaper_cover_oil", 400, 0, 1},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].buffer, expected[i].buffer);
        EXPECT_EQ(seen[i].function, expected[i].function);
        EXPECT_EQ(seen[i].rows, expected[i].rows);
        EXPECT_EQ(seen[i].row, expected[i].row);
        EXPECT_EQ(seen[i].axis, expected[i].axis);
    }

    // The cover square spans x 120...520. The vertical edge between the two upper quadrants
    // (x 320) stays sharp; the canvas around the square carries the cover's colours.
    EXPECT_TRUE(opaque(*painted));
    const RGB left = mean(*painted, 296, 40, 308, 60), right = mean(*painted, 332, 40, 344, 60);
    EXPECT_LT(distance(left, quadrantColour(0)), 0.25);
    EXPECT_LT(distance(right, quadrantColour(1)), 0.25);
    EXPECT_GT(distance(at(*painted, 314, 50), at(*painted, 326, 50)), 0.5) << "the edge went soft";
    const RGB outside = mean(*painted, 10, 150, 60, 250);
    EXPECT_GT(luma(outside), 0.1);
    EXPECT_GT(std::max({outside.r, outside.g, outside.b}) - std::min({outside.r, outside.g, outside.b}), 0.05)
        << "the canvas around the cover is grey";

    // A flat cover stays flat: fine strokes and relief, no shapes of their own (the middle, away
    // from the vignette's darkening).
    const RGB flat{0.75, 0.35, 0.25};
    const ImageRef plain = renderer->renderAndWait(oilJob(flatCover(flat)), 640, 400).image;
    EXPECT_LT(distance(mean(*plain, 200, 120, 440, 280), flat), 0.08);
    EXPECT_LT(lumaSpread(*plain, 200, 120, 440, 280), 0.05);
    EXPECT_GT(lumaSpread(*plain, 200, 120, 440, 280), 0.005) << "no paint texture at all";
    saveSheet({painted, plain}, 1, "oil-paint");
}

// A photo fills the canvas: its quadrants reach the picture's edges, each in its own corner.
TEST_F(OilPaintRendererTest, APhotoIsPaintedToFill) {
    testsupport::TempDir dir;
    const auto photo = dir.path() / "photo.png";
    ASSERT_TRUE(platform::writePNG(*quadrantCover(200), photo.string()));
    WallpaperJob j = oilJob(nullptr);
    j.photo = photo;
    const ImageRef painted = renderer->renderAndWait(j, 160, 160).image;
    ASSERT_TRUE(painted);
    EXPECT_TRUE(opaque(*painted));
    EXPECT_LT(distance(mean(*painted, 8, 8, 24, 24), quadrantColour(0)), 0.25);
    EXPECT_LT(distance(mean(*painted, 136, 136, 152, 152), quadrantColour(3)), 0.25);
}

TEST_F(OilPaintRendererTest, AMissingFunctionStopsBeforeAnyPassAndOnlyItIsCompiledLater) {
    auto recorder = record();
    {
        gpu::ScopedFaults faults({.missingFunctions = {"wallpaper_oil_strokes"}});
        try {
            renderer->renderAndWait(oilJob(quadrantCover(64)), 64, 40);
            ADD_FAILURE() << "painted without its stroke pass";
        } catch (const tolvin::WallpaperRenderError& e) {
            EXPECT_EQ(e.kind(), tolvin::WallpaperRenderError::Kind::noShader);
            EXPECT_STREQ(e.what(), "shader wallpaper_oil_strokes is missing");
        }
    }
    for (const auto& c : recorder->commands()) EXPECT_EQ(c.commandBuffer.rfind("Oil paint", 0), std::string::npos) << c.line();
    // The five pipelines compiled before the failure are kept: with them missing from the
    // library now, the painting still runs, compiling only the two it lacks.
    gpu::ScopedFaults faults({.missingFunctions = {"wallpaper_oil_source", "wallpaper_oil_tensor", "wallpaper_oil_blur",
                                                   "wallpaper_oil_orient", "wallpaper_oil_kuwahara"}});
    EXPECT_TRUE(renderer->renderAndWait(oilJob(quadrantCover(64)), 64, 40).image);
}

TEST_F(OilPaintRendererTest, ATextureFaultNamesThatTexturesSize) {
    auto queue = device->makeCommandQueue("oil test");
    OilPaintRenderer oil(device, queue, library);
    auto made = [&](int w, int h) {
        return device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, w, h));
    };
    auto art = made(32, 32), aura = made(8, 8);
    // At 16 x 2000 the paint area is 16 x 1600: the first working picture is of that size.
    gpu::ScopedFaults faults({.textureAllocationFailures = 1});
    try {
        oil.paint(art, aura, 16, 2000, 1, 0, OilPaintLook::standard, OilPaintFraming::fill);
        ADD_FAILURE() << "painted without its texture";
    } catch (const tolvin::WallpaperRenderError& e) {
        EXPECT_STREQ(e.what(), "the GPU failed: out of memory for 16\u00d71600");
    }
}

// The kernel with a round orientation (angle 0, anisotropy 0) and a small radius visits every
// texel of the circle, as the reference does: the two agree within half-float precision.
TEST_F(OilPaintRendererTest, KuwaharaAgreesWithTheReference) {
    constexpr int w = 24, h = 20;
    std::vector<double> values(std::size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = (x < 11) == (y < 9) ? 0.25 : 0.8;  // four blocks
            v += 0.12 * std::sin(x * 1.7 + y * 0.9) * std::cos(y * 2.3);  // and texture
            values[std::size_t(y * w + x)] = v;
        }
    auto queue = device->makeCommandQueue("kuwahara test");
    std::string error;
    auto kernel = device->makeComputePipelineState(library->makeFunction("wallpaper_oil_kuwahara"), &error);
    ASSERT_TRUE(kernel) << error;
    auto texture = [&](gpu::PixelFormat f) {
        auto d = gpu::TextureDescriptor::texture2D(f, w, h);
        d.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite;
        return device->makeTexture(d);
    };
    auto source = texture(gpu::PixelFormat::rgba16Float), orientation = texture(gpu::PixelFormat::rg16Float),
         filtered = texture(gpu::PixelFormat::rgba16Float);
    std::vector<std::uint16_t> halves(std::size_t(w * h) * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint16_t v = gpu::shader::floatToHalf(float(values[i]));
        halves[i * 4] = halves[i * 4 + 1] = halves[i * 4 + 2] = v;
        halves[i * 4 + 3] = gpu::shader::floatToHalf(1);  // all cover
    }
    ASSERT_TRUE(source->replaceRegion(gpu::Region::make2D(0, 0, w, h), 0, halves.data(), std::size_t(w) * 8));

    for (double radius : {2.5, 3.0}) {
        SCOPED_TRACE(radius);
        const auto plan = OilPaintPlan::make(w, h, OilPaintLook::standard, OilPaintFraming::fill);
        auto record = plan.uniforms(3, 0, 32, 32);
        const double zeta = std::clamp(2 / radius, 0.12, 0.35);
        record[10] = float(radius);
        record[16] = float(zeta);
        record[17] = float(OilPaintPlan::etaFor(zeta, 8));
        auto commands = queue->makeCommandBuffer();
        auto e = commands->makeComputeCommandEncoder();
        e->setComputePipelineState(kernel);
        e->setTexture(source, 0);
        e->setTexture(orientation, 1);
        e->setTexture(filtered, 2);
        e->setBytes(record.data(), sizeof record, 0);
        e->dispatchThreads({w, h, 1}, kernel->function().localSize());
        e->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        ASSERT_NE(commands->status(), gpu::CommandBufferStatus::error) << commands->error().value_or("");
        const auto reference = tolvin::OilPaintReference::kuwahara(values, w, h, radius, OilPaintLook::standard.sharpness,
                                                                   OilPaintLook::standard.hardness);
        double worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto got = filtered->readPixel(x, y);
                worst = std::max(worst, std::abs(double(got.x) - reference[std::size_t(y * w + x)]));
                EXPECT_EQ(got.x, got.z);
            }
        EXPECT_LT(worst, 4e-3);
    }
}

}  // namespace
}  // namespace oil_paint_renderer_test
