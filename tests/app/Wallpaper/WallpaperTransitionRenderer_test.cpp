// The transition renderer on the real device (lavapipe here): pictures decoded to BGRA with their
// ink origin, textures uploaded, and each effect drawn into a drawable and read back from its
// presentation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/Rendering/ShaderLibrary.h"
#include "app/Wallpaper/WallpaperTransitionRenderer.h"
#include "support/GpuFaults.h"
#include "platform/runtime/RunLoop.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"

namespace wallpaper_transition_renderer_test {

using namespace tolvin;
namespace gpu = platform::gpu;
using Rgb = std::array<int, 3>;

// Four flat quadrants (opaque), top-left first, then top-right, bottom-left, bottom-right.
platform::ImageRef quadrants(int w, int h, std::array<Rgb, 4> colours) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb& c = colours[std::size_t((y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0))];
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            p[0] = std::uint8_t(c[0]), p[1] = std::uint8_t(c[1]), p[2] = std::uint8_t(c[2]), p[3] = 255;
        }
    return platform::Image::make(w, h, std::move(px));
}

const std::array<Rgb, 4> oldColours = {Rgb{200, 30, 40}, Rgb{30, 180, 60}, Rgb{40, 60, 210}, Rgb{230, 200, 30}};
const std::array<Rgb, 4> newColours = {Rgb{250, 250, 250}, Rgb{10, 10, 10}, Rgb{120, 20, 160}, Rgb{20, 160, 170}};

TEST(WallpaperTransitionFillScale, KeepsProportionsAndCentres) {
    struct Row {
        int tw, th, vw, vh;
        float x, y;
    } rows[] = {
        {2560, 1600, 2560, 1600, 1, 1},     // same size
        {1000, 1000, 2000, 1000, 1, 0.5f},  // taller picture: rows cut
        {2000, 1000, 1000, 1000, 0.5f, 1},  // wider picture: columns cut
        {4000, 2500, 4001, 2500, 1, 1},     // within 0.0005 of each other
        {100, 0, 100, 100, 0.01f, 1},       // height 0 counts as 1: a = 100, v = 1
        {100, 100, 100, 0, 1, 0.01f},       // the view's height 0 too: a = 1, v = 100
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.tw << "x" << r.th << " in " << r.vw << "x" << r.vh);
        const auto s = WallpaperTransitionRenderer::Params::fillScale(r.tw, r.th, r.vw, r.vh);
        EXPECT_NEAR(s[0], r.x, 1e-6);
        EXPECT_NEAR(s[1], r.y, 1e-6);
    }
}

TEST(WallpaperTransitionPicture, DecodesToPremultipliedBGRAWithTheInkOrigin) {
    // Black with a bright top-left quarter: the origin lies in that quarter.
    std::array<Rgb, 4> corner = {Rgb{255, 255, 255}, Rgb{0, 0, 0}, Rgb{0, 0, 0}, Rgb{0, 0, 0}};
    auto bright = WallpaperTransitionPicture::decode(*quadrants(320, 200, corner));
    ASSERT_TRUE(bright);
    EXPECT_LT(bright->inkOrigin[0], 0.5f);
    EXPECT_LT(bright->inkOrigin[1], 0.5f);
    auto black = WallpaperTransitionPicture::decode(*quadrants(320, 200, {Rgb{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
    ASSERT_TRUE(black);
    EXPECT_EQ(black->inkOrigin, (WallpaperInkPoint{0.5f, 0.5f}));

    // Half-transparent red stays premultiplied, in B G R A order.
    std::vector<std::uint8_t> px = {200, 0, 0, 128};
    auto translucent = WallpaperTransitionPicture::decode(*platform::Image::make(1, 1, px));
    ASSERT_TRUE(translucent);
    EXPECT_EQ(translucent->bytes, (std::vector<std::uint8_t>{0, 0, 200, 128}));
}

TEST(WallpaperTransitionPicture, FilesTheImageLayerCannotReadHaveNoPicture) {
    testsupport::TempDir dir;
    const auto png = dir.path() / "old.png";
    ASSERT_TRUE(platform::writePNG(*quadrants(64, 40, oldColours), png.string()));
    auto decoded = WallpaperTransitionPicture::decode(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 64);
    EXPECT_EQ(decoded->height, 40);
    EXPECT_EQ(decoded->bytes.size(), 64u * 40 * 4);

    // A vector picture and GNOME's slideshow description are desktop pictures we cannot draw.
    const auto svg = dir.path() / "picture.svg";
    std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
    const auto xml = dir.path() / "slideshow.xml";
    std::ofstream(xml) << "<background><static><file>/x.png</file></static></background>";
    EXPECT_FALSE(WallpaperTransitionPicture::decode(svg));
    EXPECT_FALSE(WallpaperTransitionPicture::decode(xml));
    EXPECT_FALSE(WallpaperTransitionPicture::decode(dir.path() / "missing.png"));
    // A picture of no pixels (its header says 0 x 0) is none too.
    const auto empty = dir.path() / "empty.png";
    const auto header = imagefixtures::pngHeaderOnly(0, 0);
    std::ofstream(empty, std::ios::binary).write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    EXPECT_FALSE(WallpaperTransitionPicture::decode(empty));
}

struct RendererFixture : ::testing::Test {
    std::shared_ptr<WallpaperTransitionRenderer> renderer;
    std::shared_ptr<gpu::Texture> older, newer;

    void SetUp() override {
        ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" /
                                                      "Resources");
        renderer = WallpaperTransitionRenderer::make(ShaderLibrary::device(), ShaderLibrary::library());
        ASSERT_TRUE(renderer) << "no device or shader library";
        const auto uploader = renderer->uploader();
        // The old picture has the screen's size; the new one is wider and is cut at both sides.
        older = uploader.texture(*WallpaperTransitionPicture::decode(*quadrants(256, 160, oldColours)), false);
        newer = uploader.texture(*WallpaperTransitionPicture::decode(*quadrants(320, 160, newColours)), true);
        ASSERT_TRUE(older && newer);
    }
    void TearDown() override { ShaderLibrary::testing::setResourcesDirectory(std::nullopt); }

    struct Read {
        std::vector<std::uint8_t> bgra;
        int width = 0;
        std::array<int, 4> at(int x, int y) const {
            const std::uint8_t* p = &bgra[(std::size_t(y) * width + x) * 4];
            return {p[2], p[1], p[0], p[3]};  // r g b a
        }
    };

    // Draws one frame at 256 x 160 and reads it back as it was presented.
    Read draw(const WallpaperTransitionFrame& frame) { return draw(frame, older, newer, 256, 160); }
    Read draw(const WallpaperTransitionFrame& frame, const std::shared_ptr<gpu::Texture>& from,
              const std::shared_ptr<gpu::Texture>& to, int width, int height) {
        auto layer = std::make_shared<gpu::DrawableLayer>(renderer->device());
        layer->setDrawableSize(width, height);
        auto read = std::make_shared<Read>();
        auto lock = std::make_shared<std::mutex>();
        layer->setPresentationHandler([read, lock](const gpu::PresentedFrame& f) {
            std::lock_guard guard(*lock);
            read->width = f.width;
            read->bgra.resize(std::size_t(f.width) * f.height * 4);
            for (int y = 0; y < f.height; ++y)
                std::memcpy(&read->bgra[std::size_t(y) * f.width * 4], f.pixels + std::size_t(y) * f.bytesPerRow,
                            std::size_t(f.width) * 4);
        });
        renderer->draw(frame, from, to, layer->nextDrawable());
        layer->waitForPresentations();
        std::lock_guard guard(*lock);
        return *read;
    }
};

// Probes in each quadrant of the screen, away from the edges between them.
constexpr std::array<std::array<int, 2>, 4> probes = {{{40, 40}, {210, 30}, {50, 130}, {220, 120}}};

void expectNear(std::array<int, 4> got, Rgb want, int alpha) {
    EXPECT_NEAR(got[0], want[0], 2);
    EXPECT_NEAR(got[1], want[1], 2);
    EXPECT_NEAR(got[2], want[2], 2);
    EXPECT_NEAR(got[3], alpha, 2);
}

TEST_F(RendererFixture, EveryEffectStartsAtTheOldPictureAndEndsAtTheNewOne) {
    for (auto effect : WallpaperTransitionEffects::allCases())
        for (bool simple : {false, true}) {
            SCOPED_TRACE(testing::Message() << name(effect) << (simple ? " simple" : " full"));
            WallpaperTransitionFrame frame{effect, 0, 1, simple, {0.2f, 0.3f}, 17.5f};
            const Read start = draw(frame);
            ASSERT_EQ(start.width, 256);
            for (std::size_t i = 0; i < probes.size(); ++i) expectNear(start.at(probes[i][0], probes[i][1]), oldColours[i], 255);

            frame.progress = 1;
            const Read end = draw(frame);
            // The new picture is 320 wide in a 256 wide screen: centred, 32 columns cut each side,
            // so its quadrants still meet at the screen's centre.
            for (std::size_t i = 0; i < probes.size(); ++i) expectNear(end.at(probes[i][0], probes[i][1]), newColours[i], 255);

            // Half way the picture is neither: it moves.
            frame.progress = 0.5f;
            const Read middle = draw(frame);
            EXPECT_NE(middle.bgra, start.bgra);
            EXPECT_NE(middle.bgra, end.bgra);

            // Half alpha halves the premultiplied output.
            frame.progress = 1, frame.alpha = 0.5f;
            const Read faded = draw(frame);
            const auto p = faded.at(40, 40);
            EXPECT_NEAR(p[3], 128, 2);
            EXPECT_NEAR(p[0], 125, 2);
        }
}

// Each effect and form has a pipeline of its own that leaves the other effects out; a frame drawn
// with it is the general pipeline's frame, byte for byte, at the ends, mid-way and half faded.
TEST_F(RendererFixture, EachEffectsOwnPipelineDrawsWhatTheGeneralOneDraws) {
    // Here the full dissolve filters mid-way too (its level copies: below).
    renderer->setUsesLevelCopies(false);
    // None is built before a frame of its effect asks for it.
    renderer->setUsesOwnPipelines(false);
    EXPECT_FALSE(renderer->waitForOwnPipeline(WallpaperTransitionEffect::brush, true, 0));
    renderer->setUsesOwnPipelines(true);
    for (auto effect : WallpaperTransitionEffects::allCases())
        for (bool simple : {false, true}) {
            SCOPED_TRACE(testing::Message() << name(effect) << (simple ? " simple" : " full"));
            ASSERT_TRUE(renderer->waitForOwnPipeline(effect, simple, 60));
            const auto own = renderer->pipeline(effect, simple);
            ASSERT_TRUE(own);
            EXPECT_NE(own, renderer->pipeline());
            for (float progress : {0.0f, 0.37f, 0.5f, 1.0f})
                for (float alpha : {1.0f, 0.5f}) {
                    const WallpaperTransitionFrame frame{effect, progress, alpha, simple, {0.2f, 0.3f}, 17.5f};
                    renderer->setUsesOwnPipelines(false);
                    const Read general = draw(frame);
                    renderer->setUsesOwnPipelines(true);
                    const Read mine = draw(frame);
                    ASSERT_EQ(general.width, 256);
                    EXPECT_TRUE(general.bgra == mine.bgra) << "progress " << progress << " alpha " << alpha;
                }
        }
    renderer->setUsesOwnPipelines(false);
    EXPECT_EQ(renderer->pipeline(WallpaperTransitionEffect::ink, false), renderer->pipeline());
}

// Pixels of no pattern: a read that takes anything of a neighbouring texel changes the frame.
platform::ImageRef grain(int w, int h, unsigned salt) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    unsigned v = salt * 2654435761u + 1;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            v = v * 1664525u + 1013904223u;
            px[i + c] = std::uint8_t(v >> 24);
        }
        px[i + 3] = 255;
    }
    return platform::Image::make(w, h, std::move(px));
}

// Pictures of the screen's size with one level are read texel for texel by pipelines of their own:
// the frames are the filtered reads' byte for byte, for every effect and form at sizes odd and even.
// Pictures of another size or with mipmaps are filtered.
TEST_F(RendererFixture, PicturesOfTheScreensSizeAreReadTexelForTexel) {
    const auto uploader = renderer->uploader();
    for (auto [w, h] : {std::pair{640, 400}, std::pair{331, 207}}) {
        const auto from = uploader.texture(*WallpaperTransitionPicture::decode(*grain(w, h, 1)), false);
        const auto to = uploader.texture(*WallpaperTransitionPicture::decode(*grain(w, h, 2)), false);
        ASSERT_TRUE(from && to);
        EXPECT_TRUE(WallpaperTransitionRenderer::Params::fetchesTexels(from.get(), to.get(), w, h));
        for (auto effect : WallpaperTransitionEffects::allCases())
            for (bool simple : {false, true}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " " << name(effect) << (simple ? " simple" : " full"));
                renderer->setUsesOwnPipelines(true);
                ASSERT_TRUE(renderer->waitForOwnPipeline(effect, simple, 60, WallpaperTransitionReads::texels));
                EXPECT_NE(renderer->pipeline(effect, simple, WallpaperTransitionReads::texels), renderer->pipeline(effect, simple));
                for (float progress : {0.0f, 0.3f, 0.7f, 1.0f})
                    for (float alpha : {1.0f, 0.5f}) {
                        const WallpaperTransitionFrame frame{effect, progress, alpha, simple, {0.2f, 0.3f}, 17.5f};
                        renderer->setUsesOwnPipelines(false);
                        const Read filtered = draw(frame, from, to, w, h);
                        renderer->setUsesOwnPipelines(true);
                        const Read fetched = draw(frame, from, to, w, h);
                        ASSERT_EQ(filtered.width, w);
                        EXPECT_TRUE(filtered.bgra == fetched.bgra) << "progress " << progress << " alpha " << alpha;
                    }
            }
    }
    renderer->setUsesOwnPipelines(false);
    using P = WallpaperTransitionRenderer::Params;
    EXPECT_FALSE(P::fetchesTexels(older.get(), newer.get(), 256, 160));  // wider, with mipmaps
    EXPECT_FALSE(P::fetchesTexels(older.get(), older.get(), 255, 160));
    EXPECT_FALSE(P::fetchesTexels(older.get(), nullptr, 256, 160));
    EXPECT_TRUE(P::fetchesTexels(older.get(), older.get(), 256, 160));
}

TEST(WallpaperTransitionLevels, TheTwoLevelsABlurLiesBetween) {
    struct Case {
        float level;
        int count;
        int lower, upper;
        float weight;
    };
    const Case cases[] = {
        {0, 12, 0, 0, 0},      {0.25f, 12, 0, 1, 0.25f}, {1, 12, 1, 1, 0},   {2.5f, 12, 2, 3, 0.5f},
        {2.5f, 3, 2, 2, 0},    {1.5f, 2, 1, 1, 0},       {0.5f, 1, 0, 0, 0}, {0.5f, 0, 0, 0, 0},
        {-1, 12, 0, 0, 0},     {1.75f, 3, 1, 2, 0.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " of " << c.count);
        const auto l = WallpaperTransitionRenderer::Params::levels(c.level, c.count);
        EXPECT_EQ(l.lower, c.lower);
        EXPECT_EQ(l.upper, c.upper);
        EXPECT_FLOAT_EQ(l.weight, c.weight);
    }
}

// Gradients under hard-edged blocks, as a rendered wallpaper has.
platform::ImageRef blocks(int w, int h, int salt) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            p[0] = std::uint8_t((x * 255 / w + salt * 70) & 0xff);
            p[1] = std::uint8_t(y * 255 / h);
            p[2] = std::uint8_t(((x / 16 + y / 16 + salt) % 2) ? 200 : 40);
            p[3] = 255;
        }
    return platform::Image::make(w, h, std::move(px));
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int& largest) {
    double sum = 0;
    largest = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = int(a[i]) - int(b[i]);
        sum += double(d) * d;
        largest = std::max(largest, std::abs(d));
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// Mid-way the full dissolve reads its pictures' two blur levels from copies at the screen's size,
// made once a change (at most two a frame): the frames are the trilinear reads' within rounding (at least 40 dB, no
// channel more than 2 levels off), for pictures of the screen's size, of other proportions and
// with one level. A frame without blur lets the copies go, and so do pictures that are gone.
TEST_F(RendererFixture, TheDissolveReadsItsBlurLevelsFromCopiesOfTheScreensSize) {
    const auto uploader = renderer->uploader();
    constexpr int w = 320, h = 200;
    auto make = [&](platform::ImageRef image, bool mipmapped) {
        return uploader.texture(*WallpaperTransitionPicture::decode(*image), mipmapped);
    };
    struct Pair {
        const char* name;
        std::shared_ptr<gpu::Texture> from, to;
        std::size_t copies;  // kept after a frame at progress 0.5 (level 2.5)
    };
    std::vector<Pair> pairs = {
        {"screen's size, noise", make(grain(w, h, 1), true), make(grain(w, h, 2), true), 4},
        {"screen's size, blocks", make(blocks(w, h, 0), true), make(blocks(w, h, 1), true), 4},
        {"wider and taller", make(blocks(400, 200, 0), true), make(grain(320, 260, 3), true), 4},
        {"one level and smaller", make(blocks(w, h, 2), false), make(blocks(97, 61, 1), true), 2},
    };
    ASSERT_TRUE(renderer->waitForOwnPipeline(WallpaperTransitionEffect::dissolve, false, 60));
    ASSERT_TRUE(renderer->waitForOwnPipeline(WallpaperTransitionEffect::dissolve, false, 60, WallpaperTransitionReads::levels));
    double lowest = 99;
    int largestOfAll = 0;
    for (const auto& pair : pairs) {
        ASSERT_TRUE(pair.from && pair.to);
        // At the ends (no blur) pictures of the screen's size are read at level 0 as they are.
        for (float progress : {0.0f, 0.02f, 0.131f, 0.3f, 0.5f, 0.71f, 0.97f, 1.0f})
            for (float alpha : {1.0f, 0.6f}) {
                SCOPED_TRACE(testing::Message() << pair.name << " progress " << progress << " alpha " << alpha);
                const WallpaperTransitionFrame frame{WallpaperTransitionEffect::dissolve, progress, alpha, false,
                                                     {0.2f, 0.3f}, 17.5f};
                renderer->setUsesLevelCopies(false);
                const Read filtered = draw(frame, pair.from, pair.to, w, h);
                renderer->setUsesLevelCopies(true);
                const Read copied = draw(frame, pair.from, pair.to, w, h);
                ASSERT_EQ(filtered.width, w);
                int largest = 0;
                const double db = psnr(filtered.bgra, copied.bgra, largest);
                EXPECT_GE(db, 40);
                EXPECT_LE(largest, 2);
                lowest = std::min(lowest, db);
                largestOfAll = std::max(largestOfAll, largest);
                // Copies are kept for the next frames of the change, and go at its end.
                const bool mid = progress > 0 && progress < 1;
                EXPECT_EQ(renderer->keptLevels() > 0, mid && pair.copies > 0);
            }
        // The end has no blur: the copies go. Half way the two levels about 2.5 are made.
        const WallpaperTransitionFrame end{WallpaperTransitionEffect::dissolve, 1, 1, false, {0.2f, 0.3f}, 17.5f};
        draw(end, pair.from, pair.to, w, h);
        EXPECT_EQ(renderer->keptLevels(), 0u) << pair.name;
        draw({WallpaperTransitionEffect::dissolve, 0.5f, 1, false, {0.2f, 0.3f}, 17.5f}, pair.from, pair.to, w, h);
        EXPECT_EQ(renderer->keptLevels(), pair.copies) << pair.name;
        draw(end, pair.from, pair.to, w, h);
        EXPECT_EQ(renderer->keptLevels(), 0u) << pair.name;
    }
    RecordProperty("lowest_psnr_db", std::to_string(lowest));
    RecordProperty("largest_difference", largestOfAll);

    // The frame a third of the way at 640 x 400 from the blocks: filtered, from copies, and their
    // difference 32 times over, side by side.
    {
        constexpr int W = 640, H = 400;
        const auto from = make(blocks(W, H, 0), true), to = make(blocks(W, H, 1), true);
        const WallpaperTransitionFrame third{WallpaperTransitionEffect::dissolve, 0.3f, 1, false, {0.2f, 0.3f}, 17.5f};
        renderer->setUsesLevelCopies(false);
        const Read filtered = draw(third, from, to, W, H);
        renderer->setUsesLevelCopies(true);
        const Read copied = draw(third, from, to, W, H);
        std::vector<std::uint8_t> sheet(std::size_t(W) * 3 * H * 4);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const auto a = filtered.at(x, y), b = copied.at(x, y);
                for (int panel = 0; panel < 3; ++panel) {
                    std::uint8_t* p = &sheet[(std::size_t(y) * W * 3 + std::size_t(panel) * W + x) * 4];
                    for (int c = 0; c < 3; ++c)
                        p[c] = std::uint8_t(panel == 0   ? a[c]
                                            : panel == 1 ? b[c]
                                                         : std::min(255, std::abs(a[c] - b[c]) * 32));
                    p[3] = 255;
                }
            }
        const auto shots = std::filesystem::path(VANTOR_BINARY_DIR) / "screenshots" / "wallpaper-transitions";
        std::filesystem::create_directories(shots);
        EXPECT_TRUE(platform::writePNG(*platform::Image::make(W * 3, H, std::move(sheet)),
                                       (shots / "dissolve-levels.png").string()));
    }

    // A change drawn in order: the first frame makes the two copies it reads, each frame after it
    // that needs none makes one the change will need later, so no frame makes two again (at levels
    // 1 and 2); the end lets them go.
    {
        const auto from = make(blocks(w, h, 0), true), to = make(blocks(w, h, 1), true);
        const std::size_t kept[] = {2, 3, 4, 5, 6, 6};
        for (int i = 1; i <= 72; ++i) {
            draw({WallpaperTransitionEffect::dissolve, float(i) / 72, 1, false, {0.2f, 0.3f}, 17.5f}, from, to, w, h);
            const std::size_t want = i == 72 ? 0 : kept[std::min(i, 6) - 1];
            EXPECT_EQ(renderer->keptLevels(), want) << "frame " << i;
        }
    }

    // Copies whose work failed on the device are made again by the next frame.
    {
        const auto from = make(blocks(w, h, 0), true), to = make(blocks(w, h, 1), true);
        const WallpaperTransitionFrame third{WallpaperTransitionEffect::dissolve, 0.3f, 1, false, {0.2f, 0.3f}, 17.5f};
        renderer->setUsesLevelCopies(false);
        const Read filtered = draw(third, from, to, w, h);
        renderer->setUsesLevelCopies(true);
        {
            gpu::ScopedFaults faults({.executionFailures = 1});
            draw(third, from, to, w, h);
        }
        const Read again = draw(third, from, to, w, h);
        int largest = 0;
        EXPECT_GE(psnr(filtered.bgra, again.bgra, largest), 40);
        EXPECT_LE(largest, 2);
        draw({WallpaperTransitionEffect::dissolve, 1, 1, false, {0.2f, 0.3f}, 17.5f}, from, to, w, h);
    }

    // Pictures dropped mid-way: their copies go at the next release.
    const WallpaperTransitionFrame middle{WallpaperTransitionEffect::dissolve, 0.5f, 1, false, {0.2f, 0.3f}, 17.5f};
    draw(middle, pairs[1].from, pairs[1].to, w, h);
    EXPECT_GT(renderer->keptLevels(), 0u);
    pairs.clear();
    renderer->releaseLevels();
    EXPECT_EQ(renderer->keptLevels(), 0u);
}

TEST_F(RendererFixture, MipmapsOnlyWhenAskedAndNoCommandBufferMeansNoCallback) {
    EXPECT_EQ(older->mipmapLevelCount(), 1);
    EXPECT_GT(newer->mipmapLevelCount(), 1);

    auto layer = std::make_shared<gpu::DrawableLayer>(renderer->device());
    layer->setDrawableSize(64, 40);
    int calls = 0;
    bool onGlass = false;
    renderer->draw({WallpaperTransitionEffect::dissolve, 0, 1}, older, newer, layer->nextDrawable(), [&](bool shown) {
        ++calls;
        onGlass = shown;
    });
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return calls == 1; }, 10));
    EXPECT_TRUE(onGlass);

    {
        gpu::ScopedFaults faults({.commandBufferFailures = 1});
        renderer->draw({WallpaperTransitionEffect::dissolve, 0, 1}, older, newer, layer->nextDrawable(),
                       [&](bool) { ++calls; });
    }
    // A frame that did reach the screen after it shows the loop has delivered what it would have.
    renderer->draw({WallpaperTransitionEffect::dissolve, 0, 1}, older, newer, layer->nextDrawable(), [&](bool) { ++calls; });
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return calls >= 2; }, 10));
    layer->waitForPresentations();
    platform::RunLoop::main().runFor(0.01);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(layer->drawablesInUse(), 0);

    // A frame whose work failed on the device reaches no screen: told false.
    bool told = true;
    {
        gpu::ScopedFaults faults({.executionFailures = 1});
        renderer->draw({WallpaperTransitionEffect::ink, 0, 1}, older, newer, layer->nextDrawable(), [&](bool shown) {
            ++calls;
            told = shown;
        });
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return calls == 3; }, 10));
    }
    EXPECT_FALSE(told);
}

}  // namespace wallpaper_transition_renderer_test
