/*
 * Draws headphone models into an off-screen texture and judges the pixels read back. The fixture
 * sets up a device, shader library, renderer and command queue afresh for each test; a test then
 * fills a stage, encodes it, commits the command buffer, waits for it and copies the bytes out.
 * The wait must come before the read, because the device runs on its own time. The checks look at
 * coverage, brightness and depth, not at exact colours, so they leave room for small shading
 * changes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Headphones/HeadphoneModelRenderer.h"
#include "app/Headphones/HeadphoneModels.h"
#include "platform/graphics/Image.h"

namespace tolvin::headphone_model_render_test {

namespace gpu = platform::gpu;

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // premultiplied
    // Rows are packed without padding: at a width of 336, pixel (2, 1) starts at byte (336 + 2) *
    // 4 = 1352. The range is not checked, so x and y must lie inside the picture.
    const std::uint8_t* at(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

class HeadphoneModelRender : public ::testing::Test {
protected:
    void SetUp() override {
        device = gpu::Device::make();
        // A failed ASSERT in SetUp makes gtest skip the test body, so the tests can use the
        // device, library and renderer without asking again.
        ASSERT_TRUE(device);
        std::string error;
        library = device->makeLibrary(VANTOR_SHADER_LIBRARY, &error);
        ASSERT_TRUE(library) << error;
        renderer = HeadphoneModelRenderer::make(device, library, &error);
        ASSERT_TRUE(renderer) << error;
        queue = device->makeCommandQueue("headphones");
    }

    // Returns a value, so it has to use EXPECT: the ASSERT macros only compile in functions
    // returning void. After a failed encode it still commits and reads back, which is why the
    // caller checks the size of the result.
    Picture render(HeadphoneModelKind kind, double angle, int w = 336, int h = 256) {
        auto stage = HeadphoneStage::make();
        stage.pivot->addChild(HeadphoneModels::node(kind));
        stage.turn(angle);
        auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, w, h);
        d.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
        auto target = device->makeTexture(d);
        auto cb = queue->makeCommandBuffer();
        EXPECT_TRUE(renderer->encode(stage, *cb, target));
        cb->commit();
        cb->waitUntilCompleted();
        EXPECT_FALSE(cb->error()) << *cb->error();
        return {w, h, target->readLevel(0)};
    }

    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Library> library;
    std::shared_ptr<HeadphoneModelRenderer> renderer;
    std::shared_ptr<gpu::CommandQueue> queue;
};

// Each kind at rest and half-way through the peek turn: a lit silhouette on a transparent ground.
TEST_F(HeadphoneModelRender, EachKindAtRestAndHalfWayThroughTheTurn) {
    std::filesystem::create_directories(HEADPHONE_RENDERS);
    for (auto kind : HeadphoneModelKinds::allCases)
        for (const auto& [when, angle] : {std::pair{"rest", HeadphoneTurn::restAngle},
                                          std::pair{"half", HeadphoneTurn::peekAngle(HeadphoneTurn::peekTurn / 2)}}) {
            const std::string name = HeadphoneModelKinds::rawValue(kind) + "-" + when;
            SCOPED_TRACE(name);
            const Picture p = render(kind, angle);
            // Must stop the test on failure, since the loops below index straight into these
            // bytes.
            ASSERT_EQ(p.rgba.size(), std::size_t(336 * 256 * 4));
            // Written before the pixel checks, so the picture is there to look at when one of them
            // fails.
            EXPECT_TRUE(platform::writeSnapshotPNG(*platform::Image::make(p.width, p.height, p.rgba),
                                                   std::string(HEADPHONE_RENDERS) + "/" + name + ".png"));
            // Transparent round the edge, opaque somewhere inside, premultiplied throughout.
            for (int x = 0; x < p.width; ++x) {
                EXPECT_EQ(p.at(x, 0)[3], 0);
                EXPECT_EQ(p.at(x, p.height - 1)[3], 0);
            }
            std::size_t covered = 0;
            // Starts inside out, so the first covered pixel sets both ends. With nothing covered
            // the width comes to 0 - 336 and fails the last check.
            int minX = p.width, maxX = 0;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    const auto* px = p.at(x, y);
                    // Premultiplied colour can't exceed its alpha. ASSERT ends the test at the
                    // first bad pixel instead of reporting up to 86016 of them.
                    ASSERT_LE(std::max({px[0], px[1], px[2]}), px[3]);
                    // Only fully opaque pixels count, which leaves out the ground and any soft
                    // edges.
                    if (px[3] < 255) continue;
                    ++covered;
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
            // Of 336 * 256 = 86016 pixels, between 3441 and 51609 must be opaque: neither an
            // almost empty picture nor a nearly filled one passes.
            const double share = double(covered) / (p.width * p.height);
            EXPECT_GT(share, 0.04);
            EXPECT_LT(share, 0.6);
            // Lit, not flat: the brightest part of the model is far brighter than the darkest.
            double darkest = 255, brightest = 0;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    const auto* px = p.at(x, y);
                    if (px[3] < 255) continue;
                    // The weights add up to 1, so l stays within 0 to 255. At full alpha the
                    // premultiplied colour is the plain colour, and no division is needed.
                    const double l = 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
                    darkest = std::min(darkest, l);
                    brightest = std::max(brightest, l);
                }
            EXPECT_GT(brightest - darkest, 100);
            // Integer division gives 112, so the opaque part must span at least 113 columns from
            // first to last.
            EXPECT_GT(maxX - minX, p.width / 3);
        }
}

// A white ball under the stage's lights: the side towards the key light (upper left, in front)
// is brighter than the far side, so the light-weighted centre lies up and left of the shape's.
TEST_F(HeadphoneModelRender, TheKeyLitSideIsBrighterThanTheFarSide) {
    auto stage = HeadphoneStage::make();
    auto ball = platform::scene::Node::make();
    ball->geometry = platform::scene::Geometry::sphere(0.8, 48);
    ball->geometry->materials = {HeadphoneModels::material("silicone")};
    stage.pivot->addChild(ball);
    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 160, 120);
    d.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
    auto target = device->makeTexture(d);
    auto cb = queue->makeCommandBuffer();
    ASSERT_TRUE(renderer->encode(stage, *cb, target));
    cb->commit();
    cb->waitUntilCompleted();
    const Picture p{160, 120, target->readLevel(0)};
    // cx and cy sum the positions of the opaque pixels, lx and ly the same positions weighted by
    // brightness; n and lsum are the divisors.
    double cx = 0, cy = 0, n = 0, lx = 0, ly = 0, lsum = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const auto* px = p.at(x, y);
            if (px[3] < 255) continue;
            const double l = 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
            cx += x, cy += y, n += 1;
            lx += l * x, ly += l * y, lsum += l;
        }
    // Keeps the divisions below away from zero and asks for enough pixels to make a centre
    // meaningful.
    ASSERT_GT(n, 100);
    // Even brightness would make both centres equal. Two pixels at x = 10 and 20 with brightness
    // 200 and 100 give a weighted centre of 4000 / 300 = 13.3 against a plain one of 15, which
    // passes the one-pixel margin.
    EXPECT_LT(lx / lsum, cx / n - 1);
    EXPECT_LT(ly / lsum, cy / n - 1);
}

TEST_F(HeadphoneModelRender, DepthHidesTheFarSideAndIsReusedWhileTheSizeStays) {
    // A grey ball in front of a white one: where they overlap the near ball shows.
    auto stage = HeadphoneStage::make();
    auto dark = std::make_shared<platform::scene::Material>();
    dark->diffuse = platform::scene::RGBA::white(0.1);
    auto light = std::make_shared<platform::scene::Material>();
    light->diffuse = platform::scene::RGBA::white(1);
    // The centres differ only in z, so the balls overlap in the middle of the picture.
    const std::pair<std::shared_ptr<platform::scene::Material>, double> balls[] = {{dark, 1.0}, {light, -1.0}};
    for (const auto& [material, z] : balls) {
        auto n = platform::scene::Node::make();
        n->geometry = platform::scene::Geometry::sphere(0.5, 24);
        n->geometry->materials = {material};
        n->position = {0, 0, z};
        // Drawn near first, far second: without depth the far ball would cover the near one.
        stage.pivot->addChild(n);
    }
    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 64, 48);
    d.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
    auto target = device->makeTexture(d);
    auto cb = queue->makeCommandBuffer();
    ASSERT_TRUE(renderer->encode(stage, *cb, target));
    const auto depth = renderer->depthTexture(64, 48);
    cb->commit();
    cb->waitUntilCompleted();
    ASSERT_FALSE(cb->error()) << *cb->error();
    // Lies close to the middle of the 64 by 48 target, where both balls are in line.
    const auto centre = target->readPixel(32, 26);
    EXPECT_NEAR(centre.w, 1, 1e-6);
    // Halfway between the two greys is enough to tell 0.1 from 1 under the lights, and one channel
    // will do because neither ball has a hue.
    EXPECT_LT(centre.x, 0.5);
    EXPECT_EQ(renderer->depthTexture(64, 48), depth);
    // One more column is already another size and must give another texture.
    EXPECT_NE(renderer->depthTexture(65, 48), depth);
}

}  // namespace tolvin::headphone_model_render_test
