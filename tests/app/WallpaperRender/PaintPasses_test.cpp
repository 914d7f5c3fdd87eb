// What the compute-pass styles share: compiled pipelines by name, mipmaps, the finish of a pass,
// and the cover painter's two-argument paint, which paints a cover square.
#include <gtest/gtest.h>

#include "WallpaperRenderSupport.h"
#include "app/Wallpaper/PaintPasses.h"
#include "support/GpuFaults.h"

namespace paint_passes_test {
namespace {

using namespace wallpaper_render_support;
using tolvin::OilPaintFraming;
using tolvin::PaintCanvas;
using tolvin::PaintPasses;
using tolvin::WallpaperRenderError;

using PaintPassesTest = WallpaperRenderTest;

// The name given to the passes labels their command buffers, while errors name the shader or step
// that failed. Each injected fault lives in its own block, so it is lifted before the next step
// runs.
TEST_F(PaintPassesTest, PipelinesMipmapsAndFailuresUnderThePassName) {
    auto queue = device->makeCommandQueue("paint passes test");
    PaintPasses passes("Swirl", device, queue, library);
    {
        gpu::ScopedFaults faults({.missingFunctions = {"wallpaper_oil_blur"}});
        try {
            passes.pipeline("wallpaper_oil_blur");
            ADD_FAILURE() << "a missing function compiled";
        } catch (const WallpaperRenderError& e) {
            EXPECT_STREQ(e.what(), "shader wallpaper_oil_blur is missing");
        }
    }
    // Nothing was kept for the failure; once compiled, the pipeline is kept.
    const auto first = passes.pipeline("wallpaper_oil_blur");
    ASSERT_TRUE(first);
    {
        // The function is made missing again, so a second compilation would throw; getting the
        // same pointer back proves that the stored pipeline was used.
        gpu::ScopedFaults faults({.missingFunctions = {"wallpaper_oil_blur"}});
        EXPECT_EQ(passes.pipeline("wallpaper_oil_blur"), first);
    }
    // A fragment function is no kernel: the driver's reason follows the name.
    try {
        passes.pipeline("wallpaper_mesh");
        ADD_FAILURE() << "a fragment function compiled as a kernel";
    } catch (const WallpaperRenderError& e) {
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix and leaves the driver's own wording open.
        EXPECT_EQ(std::string(e.what()).rfind("shader wallpaper_mesh: ", 0), 0u) << e.what();
    }

    // The last argument asks for mip levels: 8, 4, 2 and 1 texels wide, which makes level 3 the
    // single texel read below. Averaging white gives white, so exactly 1.0 is expected there.
    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 8, 8, true);
    auto texture = device->makeTexture(d);
    std::vector<std::uint8_t> white(8 * 8 * 4, 255);
    ASSERT_TRUE(texture->replaceRegion(gpu::Region::make2D(0, 0, 8, 8), 0, white.data(), 32));
    // Recording starts after the upload, so the first command seen comes from the mipmap pass.
    auto recorder = record();
    passes.mipmaps(texture);
    EXPECT_EQ(texture->readPixel(0, 0, 3).x, 1.0f);  // the 1 x 1 level is filled
    ASSERT_FALSE(recorder->commands().empty());
    EXPECT_EQ(recorder->commands().front().commandBuffer, "Swirl mipmaps");
    {
        // This fault strikes when the commands execute, whereas the one after it concerns the
        // command buffer itself. Both must surface as a render error rather than leave the levels
        // silently unfilled.
        gpu::ScopedFaults faults({.executionFailures = 1});
        try {
            passes.mipmaps(texture);
            ADD_FAILURE() << "a failed blit passed";
        } catch (const WallpaperRenderError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("the GPU failed: mipmaps: ", 0), 0u) << e.what();
        }
    }
    {
        gpu::ScopedFaults faults({.commandBufferFailures = 1});
        EXPECT_THROW(passes.mipmaps(texture), WallpaperRenderError);
    }
}

// A painter of one colour that remembers its framing.
class FlatPainter : public tolvin::CoverPainter {
public:
    explicit FlatPainter(std::shared_ptr<gpu::Device> device) : device_(std::move(device)) {}
    PaintCanvas canvas(int width, int height, OilPaintFraming framing) const override {
        return PaintCanvas::make(width, height, 1200, 0.9, framing);
    }
    // The two input textures are ignored, which is why the test may pass null for them. The result
    // is a blank texture of the requested size, enough to show that the call came through.
    std::shared_ptr<gpu::Texture> paint(const std::shared_ptr<gpu::Texture>&, const std::shared_ptr<gpu::Texture>&,
                                        int width, int height, std::uint32_t, float,
                                        OilPaintFraming framing) override {
        framings.push_back(framing);
        return device_->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, width, height));
    }
    std::vector<OilPaintFraming> framings;

private:
    std::shared_ptr<gpu::Device> device_;
};

TEST_F(PaintPassesTest, TheCoverCallPaintsACoverSquare) {
    FlatPainter painter(device);
    // The call goes through the base type because this painter declares paint with all seven
    // parameters and no defaults, and that declaration hides the shorter form from calls on the
    // painter itself.
    tolvin::CoverPainter& asPainter = painter;
    EXPECT_EQ(asPainter.paint(nullptr, nullptr, 32, 20, 1, 0)->width(), 32);
    asPainter.paint(nullptr, nullptr, 32, 20, 1, 0, OilPaintFraming::fill);
    // The framings are kept in call order: the call that names none arrives as a cover square, and
    // an explicit fill is passed on unchanged.
    EXPECT_EQ(painter.framings, (std::vector<OilPaintFraming>{OilPaintFraming::coverSquare, OilPaintFraming::fill}));
}

}  // namespace
}  // namespace paint_passes_test
