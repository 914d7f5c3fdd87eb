/*
 * Draws gradient frames with LivingCoverPass on a GPU device and compares them with the picture
 * the core computes on the processor from the same frame and colours. `coverColours` supplies the
 * control colours, `render` draws one frame into a texture and reads it back, and `save` keeps a
 * copy on disk. The other tests pin the layout shared by the shader and the core, and the error
 * when a shader function is absent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <string>

#include "app/Lock/LivingCoverPass.h"
#include "core/Lock/FlowGradient.h"
#include "platform/graphics/Image.h"
#include "shaders/LivingCover.h"
#include "support/GpuFaults.h"

namespace livingcoverpasstests_test {

namespace gpu = platform::gpu;
namespace fg = tolvin::FlowGradient;
using tolvin::PaletteColor;

// The core and the shader each declare this record. If one of them changes size alone, the build
// stops here.
static_assert(sizeof(tolvin::shaders::LivingCoverUniforms) == sizeof(fg::Uniforms));

namespace {

std::vector<fg::Lab> coverColours() {
    // A cover with four strong quadrants, so the picture has real structure.
    std::vector<PaletteColor> s;
    const PaletteColor q[4] = {{0.9, 0.2, 0.1}, {0.1, 0.5, 0.9}, {0.95, 0.85, 0.2}, {0.2, 0.7, 0.3}};
    // Row by row, 24 x 24 samples. The index picks the quadrant: y = 13, x = 5 gives 1 * 2 + 0 =
    // 2, the yellow at the lower left.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) s.push_back(q[(y / 12) * 2 + x / 12]);
    return fg::controls(s);
}

struct Rendered {
    std::vector<std::uint8_t> bgra;
    int width, height;
};

// Builds its own device, library and pass on each call, so the frames of one test share no GPU
// state. It returns a value, which rules out gtest's ASSERT macros here.
Rendered render(const fg::Frame& frame, const std::vector<fg::Lab>& colours, int w, int h) {
    auto device = gpu::Device::make();
    std::string error;
    auto library = device->makeLibrary(VANTOR_SHADER_LIBRARY, &error);
    EXPECT_TRUE(library) << error;
    auto pass = tolvin::LivingCoverPass::make(*device, *library, &error);
    EXPECT_TRUE(pass) << error;
    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, w, h);
    d.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
    auto target = device->makeTexture(d);
    auto queue = device->makeCommandQueue("living cover test");
    auto cb = queue->makeCommandBuffer();
    EXPECT_TRUE(pass->encode(*cb, target, frame, colours));
    cb->commit();
    // Commit only hands the work over. The texture may be read only after the GPU has finished.
    cb->waitUntilCompleted();
    EXPECT_FALSE(cb->error());
    return {target->readLevel(0), w, h};
}

// Saved as an RGBA PNG under the build folder, for a person to look at (and to set beside another
// build's).
void save(const Rendered& r, const std::string& name) {
    std::vector<std::uint8_t> rgba(r.bgra.size());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        // The target is BGRA and the PNG writer takes RGBA, so red and blue trade places.
        rgba[i] = r.bgra[i + 2];
        rgba[i + 1] = r.bgra[i + 1];
        rgba[i + 2] = r.bgra[i];
        rgba[i + 3] = r.bgra[i + 3];
    }
    const auto dir = std::filesystem::path(VANTOR_BINARY_DIR) / "screenshots" / "living-cover";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(platform::writePNG(*platform::Image::make(r.width, r.height, std::move(rgba)), (dir / (name + ".png")).string()));
}

}  // namespace

TEST(LivingCoverPass, RecordLayoutMatchesTheCore) {
    // Checked while compiling; the vertex counts below are compared at run time.
    static_assert(sizeof(tolvin::shaders::LivingCoverUniforms) == 528);
    static_assert(offsetof(fg::Uniforms, row) == 0);
    EXPECT_EQ(tolvin::shaders::livingCoverVertexCount, int(tolvin::LivingCoverPass::vertexCount));
}

TEST(LivingCoverPass, AgreesWithTheProcessorPicture) {
    const int w = 640, h = 400;
    auto colours = coverColours();
    for (double t : {0.0, 41.0, 133.7}) {
        SCOPED_TRACE(t);
        auto frame = fg::frame(t, false);
        auto gpuPicture = render(frame, colours, w, h);
        auto cpuPicture = fg::image(colours, w, h, frame);
        // The name carries the time in tenths of a second, so t = 41 is saved as living-cover-410.
        // Saving before the checks leaves the picture to look at when they fail.
        save(gpuPicture, "living-cover-" + std::to_string(int(t * 10)));
        ASSERT_EQ(gpuPicture.bgra.size(), cpuPicture.size());
        double sum = 0;
        int worst = 0;
        for (std::size_t i = 0; i < cpuPicture.size(); i += 4) {
            // BGRA against RGBA.
            for (int c = 0; c < 3; ++c) {
                // For c = 0 this sets the GPU's byte i + 2 against the processor's byte i, both
                // red; for c = 2 it is the other way round, both blue.
                int d = std::abs(int(gpuPicture.bgra[i + 2 - c]) - int(cpuPicture[i + c]));
                sum += d;
                worst = std::max(worst, d);
            }
            EXPECT_EQ(gpuPicture.bgra[i + 3], 255);
        }
        // Averaged over 640 * 400 * 3 = 768000 channel values, so the differences may add up to
        // just under 192000. The mean catches a slight shift of the whole picture, the worst value
        // a local error.
        double mean = sum / (double(w) * h * 3);
        EXPECT_LT(mean, 0.25) << "mean difference in 8-bit steps";
        EXPECT_LE(worst, 8) << "largest difference in 8-bit steps";
    }
}

TEST(LivingCoverPass, MissingFunctionsGiveNoPass) {
    auto device = gpu::Device::make();
    ASSERT_TRUE(device);
    auto library = device->makeLibrary(VANTOR_SHADER_LIBRARY);
    ASSERT_TRUE(library);
    gpu::Faults f;
    f.missingFunctions = {"living_cover_fragment"};
    // The library is made before the fault is set, so the failure must come from building the pass
    // and not from loading the library.
    gpu::ScopedFaults faults(f);
    std::string error;
    EXPECT_EQ(tolvin::LivingCoverPass::make(*device, *library, &error), nullptr);
    EXPECT_EQ(error, "the pipeline has no fragment function");
}

}  // namespace livingcoverpasstests_test
