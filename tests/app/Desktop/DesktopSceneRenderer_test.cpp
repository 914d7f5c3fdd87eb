// The desktop scene's renderer on the real device (lavapipe here): textures, pipelines, slots,
// and each style drawn, probed, and gathered in desktop-styles.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/Desktop/DesktopSceneRenderer.h"
#include "app/Rendering/ShaderLibrary.h"

namespace desktop_renderer_test {

using namespace tolvin;
namespace gpu = platform::gpu;

// Gives each test a renderer of its own, so upload and pipeline counts start at zero, over the
// device and library that ShaderLibrary hands out.
struct RendererFixture : ::testing::Test {
    std::shared_ptr<DesktopSceneRenderer> renderer;

    void SetUp() override {
        // The resources directory has to be set before library() is asked for, since the shaders
        // are looked up there.
        ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" /
                                                      "Resources");
        renderer = DesktopSceneRenderer::make(ShaderLibrary::device(), ShaderLibrary::library());
        // A fatal failure in SetUp keeps the test body from running, so the tests can use renderer
        // without a null check.
        ASSERT_TRUE(renderer) << "no device or shader library";
    }
    // The directory is set on ShaderLibrary itself, not on the fixture, so it must be cleared or
    // it would carry over into later tests.
    void TearDown() override { ShaderLibrary::testing::setResourcesDirectory(std::nullopt); }
};

// A cover of four quadrants: red, green (top), blue, yellow (bottom).
platform::ImageRef quadrants(int w, int h) {
    // The cast comes first so that the product is worked out in size_t and not in int. The bytes
    // are RGBA, four to a pixel, with the top row first.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            // Integer halves: with an odd width or height the middle column or row belongs to the
            // right or bottom quadrant.
            const bool right = x >= w / 2, bottom = y >= h / 2;
            const std::array<std::uint8_t, 3> c = !bottom ? (right ? std::array<std::uint8_t, 3>{30, 200, 60}
                                                                   : std::array<std::uint8_t, 3>{220, 30, 40})
                                                          : (right ? std::array<std::uint8_t, 3>{240, 210, 30}
                                                                   : std::array<std::uint8_t, 3>{30, 60, 220});
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    return platform::Image::make(w, h, std::move(px));
}

TEST(DesktopSceneRendererSizes, CoverTexturesAreAtMost512) {
    // The longer side is brought down to 512 and the other follows in proportion; smaller covers
    // keep their size. Fractions are cut off: 513x7 gives 7 * 512 / 513 = 6.99, so 6. No side goes
    // below 1: 1x2000 would give 0.256, and 0x0 becomes 1x1.
    struct Row {
        int w, h, tw, th;
    } rows[] = {{1000, 500, 512, 256}, {300, 200, 300, 200}, {1, 2000, 1, 512}, {512, 512, 512, 512},
                {2000, 1, 512, 1},     {0, 0, 1, 1},         {513, 7, 512, 6}};
    for (const Row& r : rows)
        EXPECT_EQ(DesktopSceneRenderer::textureSize(r.w, r.h), (std::pair{r.tw, r.th})) << r.w << "x" << r.h;
    // The key joins the style's name and a number for the pixel format, so one style drawn to two
    // formats gets two keys.
    EXPECT_EQ(DesktopSceneRenderer::pipelineKey(DesktopSceneStyle::sleeve, gpu::PixelFormat::bgra8Unorm), "sleeve-4");
    EXPECT_EQ(DesktopSceneRenderer::pipelineKey(DesktopSceneStyle::aura, gpu::PixelFormat::rgba8Unorm), "aura-3");
}

TEST_F(RendererFixture, ArtworkUploadsOncePerTrackAndSlotsFollowTheUniforms) {
    // The blank is a single opaque grey pixel of value 40. It fills a texture slot whenever there
    // is no cover to show, so both slots always hold a texture.
    const auto blank = renderer->blank();
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->width(), 1);
    const auto px = blank->readPixel(0, 0);
    EXPECT_NEAR(px.x * 255, 40, 0.5);
    EXPECT_NEAR(px.w * 255, 255, 0.5);

    renderer->setArtwork(quadrants(1000, 500), "a", false);
    ASSERT_TRUE(renderer->art());
    EXPECT_EQ(renderer->art()->width(), 512);
    EXPECT_EQ(renderer->art()->height(), 256);
    EXPECT_GT(renderer->art()->mipmapLevelCount(), 1);
    EXPECT_EQ(renderer->uploads(), 1);
    // Kept to compare by identity: the same key must leave this very texture in place, and a
    // crossfade must move it to outgoing.
    const auto first = renderer->art();
    renderer->setArtwork(quadrants(1000, 500), "a", true);  // same key, an image again: nothing
    EXPECT_EQ(renderer->uploads(), 1);
    EXPECT_EQ(renderer->art(), first);
    EXPECT_FALSE(renderer->outgoing());

    renderer->setArtwork(nullptr, "b", true);  // a track without a cover, crossfading
    EXPECT_FALSE(renderer->art());
    EXPECT_EQ(renderer->outgoing(), first);
    // The flags alone are not enough. slot0 gives the cover only if hasArt is set and a texture
    // exists, otherwise the blank; slot1 does the same with outgoingHasArt and the outgoing cover.
    DesktopUniforms u;
    u.hasArt = true;
    u.outgoingHasArt = true;
    EXPECT_EQ(renderer->slot0(u), renderer->blank());
    EXPECT_EQ(renderer->slot1(u), first);

    renderer->setArtwork(quadrants(300, 200), "c", false);
    // Without a crossfade the outgoing cover is let go at once, so slot1 falls back to the blank
    // below even with its flag set.
    EXPECT_FALSE(renderer->outgoing());
    EXPECT_EQ(renderer->art()->width(), 300);
    u.hasArt = false;  // a cover exists, but the uniforms say none is shown
    EXPECT_EQ(renderer->slot0(u), renderer->blank());
    u.hasArt = true;
    EXPECT_EQ(renderer->slot0(u), renderer->art());
    u.outgoingHasArt = true;
    EXPECT_EQ(renderer->slot1(u), renderer->blank());
}

TEST_F(RendererFixture, PipelinesAreCachedPerStyleAndFormat) {
    const auto sleeve = renderer->pipeline(DesktopSceneStyle::sleeve, gpu::PixelFormat::bgra8Unorm);
    ASSERT_TRUE(sleeve);
    EXPECT_EQ(sleeve->label(), "desktop sleeve");
    // Asking again returns the same object and adds no entry; the count grows only with a new
    // style or format.
    EXPECT_EQ(renderer->pipeline(DesktopSceneStyle::sleeve, gpu::PixelFormat::bgra8Unorm), sleeve);
    EXPECT_EQ(renderer->pipelineCount(), 1u);
    EXPECT_TRUE(renderer->pipeline(DesktopSceneStyle::turntable, gpu::PixelFormat::bgra8Unorm));
    EXPECT_TRUE(renderer->pipeline(DesktopSceneStyle::aura, gpu::PixelFormat::bgra8Unorm));
    EXPECT_EQ(renderer->pipelineCount(), 3u);
}

// Draws one frame of a style into a BGRA texture and reads it back as RGBA rows.
struct Picture {
    // Size in pixels, not points; the rows follow one another without padding, which the index in
    // at() relies on.
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    // Takes points and the scale the picture was drawn at, and cuts down to a whole pixel: 10.3
    // points at scale 2 is pixel 20. Positions outside are clamped to the nearest edge.
    std::array<int, 4> at(double xPoints, double yPoints, double scale) const {
        const int x = std::clamp(int(xPoints * scale), 0, width - 1), y = std::clamp(int(yPoints * scale), 0, height - 1);
        const std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Encodes straight into a texture through a queue of its own, not through the renderer's draw().
// Nothing here orders this frame after work on the renderer's queue, so a caller that needs that
// work finished has to wait for it first.
Picture render(DesktopSceneRenderer& r, DesktopSceneStyle style, const DesktopUniforms& u) {
    const double scale = u.scale;
    const int w = int(u.size.width * scale), h = int(u.size.height * scale);
    auto desc = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::bgra8Unorm, w, h);
    desc.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget;
    auto target = r.device()->makeTexture(desc);
    auto queue = r.device()->makeCommandQueue("test.desktop");
    auto commands = queue->makeCommandBuffer();
    auto pipeline = r.pipeline(style, gpu::PixelFormat::bgra8Unorm);
    EXPECT_TRUE(pipeline);
    r.encode(pipeline, u, target, *commands);
    commands->commit();
    // The pixels may be read only once the GPU has finished; before that readLevel() could see a
    // half-drawn frame.
    commands->waitUntilCompleted();
    EXPECT_EQ(commands->error(), std::nullopt);
    Picture p{w, h, target->readLevel(0)};
    // The target stores blue first, so bytes 0 and 2 of each pixel change places to give RGBA.
    for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4) std::swap(p.rgba[i], p.rgba[i + 2]);
    return p;
}

TEST_F(RendererFixture, EachStyleDrawnWithAndWithoutACoverPlayingAndPaused) {
    renderer->setArtwork(quadrants(256, 256), "cover", false);
    const DesktopScenePalette palette{{0.28, 0.12, 0.1}, {0.95, 0.35, 0.2},
                                      {{0.95, 0.35, 0.2}, {0.2, 0.45, 0.95}, {0.3, 0.85, 0.4}}};
    struct Cell {
        DesktopSceneStyle style;
        bool art, playing;
        Picture picture;
    };
    // Filled style by style, four pictures each: cover playing, cover paused, no cover playing, no
    // cover paused. The sheet below finds them as row * 4 + column, so the order of the loops
    // matters.
    std::vector<Cell> cells;
    const double scale = 2;
    for (DesktopSceneStyle style : DesktopSceneStyles::allCases)
        for (bool art : {true, false})
            for (bool playing : {true, false}) {
                SCOPED_TRACE(testing::Message() << DesktopSceneStyles::rawValue(style) << " art " << art << " playing " << playing);
                DesktopUniforms u;
                u.size = DesktopSceneStyles::windowSize(style);
                u.scale = scale;
                u.motion = DesktopMotion::settledFor({playing, 0.4, false, true});
                // Turn and phase are set after settling, to fixed values, so that the probes below
                // meet the same picture on every run.
                u.motion.turn = 0.1;
                u.motion.phase = 0.3;
                u.palette = art ? palette : DesktopScenePalette::neutral();
                u.hasArt = art;
                u.margin = DesktopSceneStyles::margin(style);
                Picture p = render(*renderer, style, u);
                const double W = u.size.width, H = u.size.height, m = u.margin;
                // Clear corners, premultiplied: nothing at all outside the object there.
                for (auto [x, y] : {std::pair{1.0, 1.0}, {W - 1, 1.0}, {1.0, H - 1}, {W - 1, H - 1}})
                    EXPECT_EQ(p.at(x, y, scale), (std::array<int, 4>{0, 0, 0, 0})) << x << "," << y;
                // Premultiplied: no channel above alpha.
                bool premultiplied = true;
                // The 1 allows for rounding when colour and alpha are each turned into a byte.
                for (std::size_t i = 0; i < p.rgba.size(); i += 4)
                    premultiplied &= p.rgba[i] <= p.rgba[i + 3] + 1 && p.rgba[i + 1] <= p.rgba[i + 3] + 1 &&
                                     p.rgba[i + 2] <= p.rgba[i + 3] + 1;
                EXPECT_TRUE(premultiplied);
                if (style == DesktopSceneStyle::sleeve && art) {
                    // The jacket's top-left quadrant is the cover's red, its bottom-right yellow.
                    const auto red = p.at(m + 40, m + 40, scale), yellow = p.at(m + 156, m + 156, scale);
                    // The cover's red is 220, 30, 40 and its yellow 240, 210, 30; the limits leave
                    // room for shading but still tell the quadrants apart.
                    EXPECT_GT(red[0], 180);
                    EXPECT_LT(red[2], 90);
                    EXPECT_GT(yellow[0], 180);
                    EXPECT_GT(yellow[1], 160);
                }
                if (style == DesktopSceneStyle::aura) {
                    // The cover fills the square; the halo beside it carries the palette's colours.
                    if (art) EXPECT_GT(p.at(W / 2 - 50, H / 2 - 50, scale)[0], 180);
                    // Twelve points outside the square's left edge, at half height, so only the
                    // halo can be seen there.
                    const auto halo = p.at(m - 12, H / 2, scale);
                    EXPECT_GT(halo[3], 30) << "the halo reaches into the margin";
                    if (art) EXPECT_NE(halo[0], halo[2]) << "tinted, not grey";
                }
                if (style == DesktopSceneStyle::turntable) {
                    // The label at the record's centre (38 points left of the object's centre).
                    const auto label = p.at(W / 2 - 38 - 14, H / 2 - 14, scale);
                    // The cover's red and yellow have 220 and 240 in this channel, green and blue
                    // only 30, so 150 separates them.
                    if (art) EXPECT_GT(label[0], 150);
                    else EXPECT_NEAR(label[0], 40, 12);  // the blank grey
                    EXPECT_EQ(p.at(W / 2, H / 2, scale)[3], 255);
                }
                // The picture is moved away here, so probes of p have to come before this line.
                cells.push_back({style, art, playing, std::move(p)});
            }
    // The sheet: one row per style, four pictures across.
    int sheetW = 0, sheetH = 0;
    // The 3 and the 4 must match the number of styles and of pictures per style; with fewer cells
    // the index would run past the end.
    for (std::size_t row = 0; row < 3; ++row) {
        int w = 0, h = 0;
        for (std::size_t c = 0; c < 4; ++c) w += cells[row * 4 + c].picture.width, h = std::max(h, cells[row * 4 + c].picture.height);
        // The sheet is as wide as its widest row and as high as the rows' tallest pictures
        // together.
        sheetW = std::max(sheetW, w);
        sheetH += h;
    }
    std::vector<std::uint8_t> sheet(std::size_t(sheetW) * sheetH * 4, 128);
    for (std::size_t i = 3; i < sheet.size(); i += 4) sheet[i] = 255;
    int y0 = 0;
    for (std::size_t row = 0; row < 3; ++row) {
        int x0 = 0, h = 0;
        for (std::size_t c = 0; c < 4; ++c) {
            const Picture& p = cells[row * 4 + c].picture;
            for (int y = 0; y < p.height; ++y) {
                // Over a mid grey, so that the transparent parts show.
                for (int x = 0; x < p.width; ++x) {
                    const std::uint8_t* s = &p.rgba[(std::size_t(y) * p.width + x) * 4];
                    std::uint8_t* d = &sheet[(std::size_t(y0 + y) * sheetW + x0 + x) * 4];
                    // The source is premultiplied, so only the grey is weighted: alpha 0 leaves
                    // 128, alpha 255 the pixel itself, and a value of 100 at alpha 127 gives 100 +
                    // 64 = 164.
                    for (int k = 0; k < 3; ++k) d[k] = std::uint8_t(s[k] + 128 * (255 - s[3]) / 255);
                    d[3] = 255;
                }
            }
            x0 += p.width;
            h = std::max(h, p.height);
        }
        y0 += h;
    }
    const std::string dir = VANTOR_BINARY_DIR "/screenshots/desktop";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(platform::writeSnapshotPNG(*platform::Image::make(sheetW, sheetH, std::move(sheet)),
                                           dir + "/desktop-styles.png"));
}

// The turntable's label is drawn apart, in a quad of its own over the rest: the frame is the one
// draw of the whole, byte for byte, at either scale, entering, turned, mid-fade, with a wide cover.
TEST_F(RendererFixture, TheTurntableDrawnInTwoPiecesIsTheWholeDrawnAtOnce) {
    renderer->setArtwork(quadrants(300, 120), "old", false);
    // The second cover comes with a crossfade, so the wide 300x120 one stays as the outgoing cover
    // for the cases with a fade below 1.
    renderer->setArtwork(quadrants(256, 256), "new", true);
    // The covers' mipmaps are made on the renderer's queue; a frame there waits for them.
    DesktopUniforms warm;
    warm.size = DesktopSceneStyles::windowSize(DesktopSceneStyle::turntable);
    auto layer = std::make_shared<gpu::DrawableLayer>(renderer->device());
    layer->setDrawableSize(8, 8);
    // Only draw() goes through the renderer's queue, so this small throwaway frame and the wait
    // after it make sure that the mipmaps are finished before render() samples them from another
    // queue.
    ASSERT_TRUE(renderer->draw(DesktopSceneStyle::turntable, warm, layer->nextDrawable(), std::nullopt));
    layer->waitForPresentations();
    struct Case {
        double scale, appear, turn, fade;
    };
    for (const Case c : {Case{2, 1, 0.1, 1}, Case{1, 1, 0.37, 1}, Case{2, 0.3, 0.6, 1}, Case{2, 1, 0.8, 0.4},
                         Case{3, 0.8, 0.25, 0.7}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " appear " << c.appear << " turn " << c.turn << " fade " << c.fade);
        DesktopUniforms u;
        u.size = DesktopSceneStyles::windowSize(DesktopSceneStyle::turntable);
        u.scale = c.scale;
        u.motion = DesktopMotion::settledFor({true, 0.4, false, true});
        u.motion.turn = c.turn;
        u.motion.appear.value = c.appear;
        u.hasArt = true;
        u.fade = c.fade;
        // At fade 1 the crossfade is over and the old cover is left out; 0.4 and 0.7 mix the two.
        u.outgoingHasArt = c.fade < 1;
        // Everything else stays the same between the two frames, so any differing byte comes from
        // drawing the label apart.
        renderer->setDrawsLabelApart(false);
        const Picture whole = render(*renderer, DesktopSceneStyle::turntable, u);
        renderer->setDrawsLabelApart(true);
        const Picture pieces = render(*renderer, DesktopSceneStyle::turntable, u);
        EXPECT_TRUE(whole.rgba == pieces.rgba);
        // The label is there: the cover's colours (two of them mixed at most) near the record's
        // centre, not the vinyl or the blank grey. The entrance shrinks and fades the object
        // (premultiplied).
        const double s = 0.6 + 0.4 * c.appear;
        // The offsets shrink with the object: at appear 0.3, s is 0.72 and the record's centre
        // lies 27.36 points left of the middle instead of 38.
        const auto label = pieces.at(u.size.width / 2 - 38 * s, u.size.height / 2 - 12 * s, c.scale);
        EXPECT_GT(label[3], 0);
        // Measured against alpha because the entrance fades colour and alpha together. On an
        // opaque pixel the limit is 102, which the blank's 40 does not reach.
        EXPECT_GT(std::max({label[0], label[1], label[2]}), 0.4 * label[3]);
    }
}

// Only the turn differs between the two frames, so a change at the probed point can come from
// nothing else.
TEST_F(RendererFixture, AMovingPictureChanges) {
    DesktopUniforms u;
    u.size = DesktopSceneStyles::windowSize(DesktopSceneStyle::turntable);
    u.motion = DesktopMotion::settledFor({true, 0.4, false, true});
    u.motion.turn = 0;
    renderer->setArtwork(quadrants(64, 64), "x", false);
    u.hasArt = true;
    const Picture a = render(*renderer, DesktopSceneStyle::turntable, u);
    u.motion.turn = 0.25;
    const Picture b = render(*renderer, DesktopSceneStyle::turntable, u);
    // The label turned: the same point shows another quadrant.
    const auto pa = a.at(u.size.width / 2 - 38 - 14, u.size.height / 2 - 14, 2);
    const auto pb = b.at(u.size.width / 2 - 38 - 14, u.size.height / 2 - 14, 2);
    EXPECT_NE(pa, pb);
}

}  // namespace desktop_renderer_test
