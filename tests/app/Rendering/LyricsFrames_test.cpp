// Whole lyrics frames drawn on the CPU driver and probed: the backdrop modes, words from a real
// atlas, bloom, pool lights, dust, the subject in front, the cover cross-fade, and the mends
// (a frame without an atlas, faults reported as not drawn).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "LyricsRendererSupport.h"
#include "app/Lyrics/AtlasTextures.h"
#include "app/Lyrics/GlyphAtlasBuild.h"
#include "core/Lock/FlowGradient.h"
#include "core/Lyrics/DustBank.h"
#include "core/Lyrics/StyleScenes.h"
#include "support/GpuFaults.h"
#include "platform/gpu/Layer.h"
#include "platform/gpu/PassRecorder.h"

namespace lyrics_frames_test {

using namespace tolvin;
using namespace lyrics_renderer_support;

constexpr float tolerance = 2.5f / 255;

FrameLook lookOf(int mode) {
    FrameLook look;
    look.mode = mode;
    look.time = 1;
    return look;
}

void expectNear(float4 got, float4 want, float within, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, within) << what;
    EXPECT_NEAR(got.y, want.y, within) << what;
    EXPECT_NEAR(got.z, want.z, within) << what;
    EXPECT_NEAR(got.w, want.w, within) << what;
}

// The largest difference between two pictures' bytes, in levels of 255.
int worstDifference(const Picture& a, const Picture& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.bytes.size() && i < b.bytes.size(); ++i)
        worst = std::max(worst, std::abs(int(a.bytes[i]) - int(b.bytes[i])));
    return worst;
}

// A picture whose neighbouring pixels all differ (a wrong read shows), and flowing colours held still.
LyricsRenderer::Pixels patterned(int width, int height, int seed) {
    LyricsRenderer::Pixels p{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        p.bytes.insert(p.bytes.end(), {std::uint8_t(i * 37 + seed), std::uint8_t(i * 11 + 2 * seed),
                                       std::uint8_t(255 - i * 5), 255});
    return p;
}
FlowLook stillFlow() {
    FlowLook flow;
    for (int i = 0; i < 16; ++i) flow.colours.push_back({0.3 + 0.03 * i, 0.5, 0.2 + 0.02 * i});
    flow.frame = FlowGradient::frame(FlowGradient::stillTime, true);
    return flow;
}

class LyricsFrames : public RendererTest {};

TEST_F(LyricsFrames, EachModeDrawsItsBackdropWithAndWithoutInstances) {
    renderer->setCover(solid(8, 8, {200, 40, 20, 255}), solid(8, 8, {200, 40, 20, 255}), false);
    const std::vector<SceneInstance> one{box(20, 20, 6, 6, {0, 0, 1, 1})};
    struct Case {
        int mode;
        float4 backdrop;
    };
    const Case cases[] = {
        {0, {200 / 255.f, 40 / 255.f, 20 / 255.f, 1}},
        {2, {0, 0, 0, 1}},
        {3, {1, 1, 1, 1}},
        {4, {0, 0, 0, 0}},
    };
    auto out = output(96, 64);
    for (const auto& c : cases) {
        for (const auto* instances : {&one, static_cast<const std::vector<SceneInstance>*>(nullptr)}) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + (instances ? " with a box" : " empty"));
            const std::span<const SceneInstance> list = instances ? std::span(*instances) : std::span<const SceneInstance>();
            ASSERT_TRUE(frame(list, lookOf(c.mode), out));
            const Picture p(*out);
            if (c.mode == 0 && instances) p.save("mode0-box");
            expectNear(p.at(80, 50), c.backdrop, tolerance, "backdrop away from the box");
            if (instances) {
                const float4 inside = p.at(20, 20);
                EXPECT_GT(inside.z, 0.9f);
                EXPECT_LT(inside.x, 0.15f);
            }
        }
    }
}

class Words : public LyricsFrames {
protected:
    void SetUp() override {
        LyricsFrames::SetUp();
        AtlasKeySet keys = wordKeys({"Hello", "bright", "world"});
        auto atlas = std::make_shared<GlyphAtlas>(glyph_atlas::build(keys, GlyphAtlas::Face::text, LyricsFont::system));
        atlasTexture = atlas_textures::make(*device, *atlas);
        ASSERT_TRUE(atlasTexture);
        frameIn.atlas = atlas;
        std::vector<ScriptWord> line{{"Hello", 0, 0.5, 0, true}, {"bright", 0.5, 1, 0, true}, {"world", 1, 1.5, 0, true}};
        frameIn.timeline = std::make_shared<const LyricsTimeline>(std::vector<std::vector<ScriptWord>>{line});
        frameIn.size = {320, 160};
        frameIn.scale = 1;
        frameIn.look.style = LyricsStyle::lines;
        frameIn.time = 0.7;
        frameIn.colours.text = {0.2f, 0.8f, 0.4f};
        frameIn.colours.accent = {0.2f, 0.8f, 0.4f};
        frameIn.colours.glows = false;
    }
    std::vector<SceneInstance> lines() {
        StyleMotion motion;
        auto list = StyleScenes::instances(frameIn, motion, 0);
        EXPECT_FALSE(list.empty());
        return list;
    }
    // Seven lines of the three words, white with a warm accent and glowing: a column to scroll.
    void sevenLinesInWhite() {
        renderer->setAtlas(atlasTexture, 10);
        std::vector<std::vector<ScriptWord>> song;
        for (int i = 0; i < 7; ++i)
            song.push_back({{"Hello", i + 0.0, i + 0.3, i, true}, {"bright", i + 0.3, i + 0.6, i, true},
                            {"world", i + 0.6, i + 0.9, i, true}});
        frameIn.timeline = std::make_shared<const LyricsTimeline>(song);
        frameIn.size = {480, 400};
        frameIn.colours.text = {1, 1, 1};
        frameIn.colours.accent = {1, 0.9f, 0.6f};
        frameIn.colours.glows = true;
    }
    std::shared_ptr<gpu::Texture> atlasTexture;
    StyleFrame frameIn;
};

TEST_F(Words, AWordsInkIsInTheTextColour) {
    renderer->setAtlas(atlasTexture, 10);
    auto out = output(320, 160);
    const auto list = lines();
    ASSERT_TRUE(frame(list, lookOf(4), out));
    const Picture p(*out);
    p.save("lines-mode4");
    float4 best{};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, y).w > best.w) best = p.at(x, y);
    ASSERT_GT(best.w, 0.95f) << "no solid ink";
    EXPECT_NEAR(best.x / best.w, 0.2f, 0.05f);
    EXPECT_NEAR(best.y / best.w, 0.8f, 0.05f);
    EXPECT_NEAR(best.z / best.w, 0.4f, 0.05f);
    // Between the lines nothing is drawn in the transparent mode.
    EXPECT_LT(p.at(4, 4).w, tolerance);
}

// A word's c.z puts the cover in its ink; a frame where no word asks for it draws with shading that
// does not read the cover, and either way the picture is the general pipeline's.
TEST_F(Words, TheCoverShowsInTheInkOnlyWhereAWordAsksForIt) {
    renderer->setAtlas(atlasTexture, 10);
    auto red = solid(8, 8, {255, 0, 0, 255});
    renderer->setCover(red, red, false);
    auto out = output(320, 160);
    for (float cover : {0.0f, 1.0f}) {
        SCOPED_TRACE(cover);
        auto list = lines();
        for (auto& q : list)
            if (q.basis.z == SceneKind::glyph || q.basis.z == SceneKind::glyphAlt) q.c.z = cover;
        ASSERT_TRUE(frame(list, lookOf(4), out));
        const Picture p(*out);
        float4 best{};
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.at(x, y).w > best.w) best = p.at(x, y);
        ASSERT_GT(best.w, 0.95f) << "no solid ink";
        if (cover > 0) {
            EXPECT_GT(best.x / best.w, 0.7f);
            EXPECT_LT(best.y / best.w, 0.1f);
        } else {
            EXPECT_NEAR(best.y / best.w, 0.8f, 0.05f);  // the text colour
        }
        LyricsRenderer::useFrameVariants(false);
        ASSERT_TRUE(frame(list, lookOf(4), out));
        LyricsRenderer::useFrameVariants(true);
        EXPECT_EQ(worstDifference(p, Picture(*out)), 0) << "largest difference in levels of 255";
    }
}

// The third lane of a word is its weight (0.5 the atlas's own edge, up to 0.9 bolder), the
// fourth a blur in pixels; an echo's third lane is its smear, never an edge.
TEST_F(Words, WeightBlurAndSmearShapeTheInk) {
    renderer->setAtlas(atlasTexture, 10);
    auto out = output(320, 160);
    const auto list = lines();
    const auto word = std::find_if(list.begin(), list.end(), [](const SceneInstance& q) { return q.basis.z == SceneKind::glyph; });
    ASSERT_NE(word, list.end());
    struct Ink {
        float sum = 0;
        int solid = 0, partial = 0;
    };
    const auto inkOf = [&](SceneInstance q, const char* name) {
        q.basis.w = 1;
        q.b.y = 0;  // no halo
        const std::vector<SceneInstance> one{q};
        EXPECT_TRUE(frame(one, lookOf(4), out));
        const Picture p(*out);
        p.save(name);
        Ink ink;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const float a = p.at(x, y).w;
                ink.sum += a;
                ink.solid += a > 0.95f ? 1 : 0;
                ink.partial += a > 0.05f && a <= 0.95f ? 1 : 0;
            }
        return ink;
    };
    SceneInstance q = *word;
    float previous = 0;
    for (float weight : {0.5f, 0.7f, 0.9f}) {
        SCOPED_TRACE(weight);
        q.b.z = weight;
        const Ink ink = inkOf(q, weight < 0.6f ? "weight-0.5" : weight < 0.8f ? "weight-0.7" : "weight-0.9");
        EXPECT_GT(ink.solid, 40);
        EXPECT_GT(ink.sum, previous * 1.05f);
        previous = ink.sum;
    }
    q.b.z = 0.5f;
    const Ink sharp = inkOf(q, "blur-0");
    q.b.w = 6;
    const Ink blurred = inkOf(q, "blur-6");
    EXPECT_GT(blurred.partial, sharp.partial * 2);

    // An echo with a large smear still draws the word.
    SceneInstance echo = *word;
    echo.basis.z = SceneKind::smear;
    echo.b = {word->b.x, 2, 6, 0};
    echo.c = {0, 8, 0, 0};
    EXPECT_GT(inkOf(echo, "echo").sum, sharp.sum * 0.3f);
}

// Words and a bright box in one corner: the compose shades the rest without reading the scene or
// the bloom (or clears it to the backdrop's colour), and the picture is, byte for byte, the one
// composed whole. Each mode, both cover reads, the half-size backdrop (flowing, and the subject in
// front), the soft edge, a scene rectangle inside the output, and a bloom computed for words that
// have since moved.
TEST_F(Words, TheSplitComposeDrawsWhatTheWholeComposeDraws) {
    renderer->setAtlas(atlasTexture, 10);
    const auto picture = [&](int side, int seed) { return renderer->texture(patterned(side, side, seed)); };
    const FlowLook flow = stillFlow();
    DepthMask::Image mask{16, 16, std::vector<std::uint8_t>(16 * 16 * 2, 0), 0.5};
    for (int i = 0; i < 16 * 8; ++i) mask.bytes[std::size_t(i) * 2] = 255;
    // The line moved into the top-left corner, a white box under it and a pool beside it.
    std::vector<SceneInstance> corner = lines();
    float left = INFINITY, top = INFINITY;
    for (const auto& q : corner) left = std::min(left, q.frame.x - q.frame.z), top = std::min(top, q.frame.y - q.frame.w);
    for (auto& q : corner) q.frame.x -= left - 6, q.frame.y -= top - 4;
    corner.push_back(box(60, 40, 24, 3, {1, 1, 1, 1}));
    corner.push_back(pool(150, 30, 12, {1, 0.9f, 0.5f, 1}));
    constexpr int width = 480, height = 300;
    struct Case {
        const char* name;
        int mode;
        float sharpness = 0;
        int coverSide = 256;  // 6: drawn large enough for the half-size backdrop
        bool flowing = false;
        bool subject = false;
        float fade = 0;
        GpuFloat4 scene = {};  // none: the whole output
    };
    const Case cases[] = {
        {"mode 0, soft cover", 0},
        {"mode 0, sharp cover, soft edge", 0, 1, 256, false, false, 30},
        {"mode 0, both covers", 0, 0.4f},
        {"mode 1", 1},
        {"mode 2", 2},
        {"mode 3", 3, 0.5f},
        {"mode 4, soft edge", 4, 1, 256, false, false, 30},
        {"half backdrop", 0, 0, 6},
        {"half backdrop, flowing", 0, 0, 6, true},
        {"half backdrop, the subject in front", 0, 1, 6, false, true},
        {"a scene inside the output", 0, 0, 256, false, false, 12, {160.5f, 90, 300, 200}},
        {"a scene inside the output, mode 2", 2, 0, 256, false, false, 0, {160.5f, 90, 300, 200}},
        {"a scene inside the output, half backdrop", 0, 1, 6, false, false, 0, {140, 70, 320, 220}},
    };
    auto out = output(width, height);
    const auto composed = [&](bool split, std::span<const SceneInstance> list, const FrameLook& look) {
        LyricsRenderer::useComposeSplit(split);
        const bool drawn = frame(list, look, out);
        LyricsRenderer::useComposeSplit(true);
        EXPECT_TRUE(drawn);
        return Picture(*out);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->setCover(picture(c.coverSide, 3), picture(c.coverSide, 90), false);
        renderer->setSubject(c.subject ? &mask : nullptr);
        FrameLook look = lookOf(c.mode);
        look.glass.y = c.sharpness;
        look.tone = {0.1f, 0.1f, 0.2f, 0.3f};
        if (c.flowing) look.flow = flow;
        look.depth = {c.subject ? 1.0f : 0.0f, 0, 0, 0};
        look.sceneFade = c.fade;
        look.scene = c.scene;
        ASSERT_EQ(renderer->usesBackdrop(look, width, height), c.coverSide == 6);
        const Picture split = composed(true, corner, look);
        if (c.mode == 0 && c.coverSide == 256 && c.sharpness == 0) split.save("split-compose-corner");
        EXPECT_EQ(worstDifference(split, composed(false, corner, look)), 0) << "largest difference in levels of 255";
    }

    // On screen the bloom is computed on every other frame: the frame between shows the bloom of
    // words that have since moved to the other corner, and its compose reaches that light too.
    std::vector<SceneInstance> moved = corner;
    for (auto& q : moved) q.frame.x += 300, q.frame.y += 220;
    renderer->setCover(picture(256, 3), picture(256, 90), false);
    renderer->setSubject(nullptr);
    auto layer = std::make_shared<gpu::DrawableLayer>(device, clock);
    layer->setDrawableSize(width, height);
    std::vector<Picture> between;
    for (bool split : {true, false}) {
        LyricsRenderer::useComposeSplit(split);
        for (int i = 0; i < 2; ++i) {
            clock->advance(1.0 / 60);
            auto drawable = layer->nextDrawable();
            ASSERT_TRUE(drawable);
            auto done = std::make_shared<std::promise<void>>();
            auto finished = done->get_future();
            ASSERT_TRUE(renderer->render(i == 0 ? std::span<const SceneInstance>(corner) : std::span<const SceneInstance>(moved),
                                         lookOf(4), drawable->texture(), drawable, clock->mediaTime(), false,
                                         [done] { done->set_value(); }));
            finished.wait();
            if (i == 1) between.emplace_back(*drawable->texture());
            drawable.reset();
            layer->waitForPresentations();
        }
        clock->advance(1.0 / 60);  // the next pair starts on a frame that computes the bloom
    }
    LyricsRenderer::useComposeSplit(true);
    ASSERT_EQ(between.size(), 2u);
    between[0].save("split-compose-stale-bloom");
    EXPECT_GT(between[0].at(60, 48).w, 4.0f / 255) << "the bloom of the words' last place";
    EXPECT_EQ(worstDifference(between[0], between[1]), 0) << "largest difference in levels of 255";
}

// A star's quad is drawn only as far as its light reaches, however large the style makes it: stars
// of several radii (one turned) in quads eight times their radius give the picture of the same
// stars in quads that end where their light does, within a level of 255 (the quad's corners move,
// and with them the rounding of the distance each pixel is given).
TEST_F(LyricsFrames, AStarsQuadEndsWhereItsLightDoes) {
    const auto star = [](float x, float y, float radius, float half, float turn) {
        SceneInstance s;
        s.frame = {x, y, half, half};
        s.basis = {std::cos(turn), std::sin(turn), SceneKind::star, 0.9f};
        s.color = {0.9f, 0.95f, 1.0f, 0};
        s.a = {radius, radius * 5, 1, 0};
        return s;
    };
    const auto reach = [](float r) { return std::max(r, 0.5f) + std::max(std::max(r, 0.5f) * 0.6f, 0.75f); };
    std::vector<SceneInstance> large, tight;
    const float radii[] = {0.3f, 2, 7.5f, 12};
    for (int i = 0; i < 4; ++i) {
        const float r = radii[i], x = 24 + 40 * float(i), y = 40 + 3 * float(i), turn = i == 2 ? 0.6f : 0;
        large.push_back(star(x, y, r, 8 * std::max(r, 2.0f), turn));
        tight.push_back(star(x, y, r, reach(r), turn));
    }
    auto out = output(180, 80);
    ASSERT_TRUE(frame(large, lookOf(4), out));
    const Picture cut(*out);
    ASSERT_TRUE(frame(tight, lookOf(4), out));
    const Picture whole(*out);
    EXPECT_GT(cut.at(24 + 40 * 2, 46).w, 0.5f) << "the large star's core";
    EXPECT_LE(worstDifference(cut, whole), 1) << "largest difference in levels of 255";
}

// A scene inside the output at a whole pixel (a preview's words inset in their card) is read pixel
// for pixel, as one that fills the output. The picture is the one read filtered within a level of
// 255: the filtered read at a texel's centre weighs its neighbours by a rounding's worth, which
// the pixel's own value leaves out. The record the compose is given says which read it took.
TEST_F(Words, AWholePixelSceneInsideTheOutputIsReadPixelForPixel) {
    renderer->setAtlas(atlasTexture, 10);
    const auto picture = [&](int side, int seed) { return renderer->texture(patterned(side, side, seed)); };
    auto recorder = std::make_shared<gpu::PassRecorder>();
    std::vector<SceneInstance> words = lines();
    words.push_back(box(60, 40, 24, 3, {1, 1, 1, 1}));
    words.push_back(pool(150, 30, 12, {1, 0.9f, 0.5f, 1}));
    constexpr int width = 480, height = 300;
    struct Case {
        const char* name;
        int mode;
        float sharpness;
        int coverSide;  // 6: the half-size backdrop
        float fade;
        GpuFloat4 scene;
        bool fetched;
    };
    const Case cases[] = {
        {"mode 0, soft cover, soft edge", 0, 0, 256, 12, {37, 23, 320, 200}, true},
        {"mode 0, both covers", 0, 0.4f, 256, 0, {40, 20, 400, 260}, true},
        {"mode 2", 2, 0, 256, 0, {37, 23, 320, 200}, true},
        {"mode 3, soft edge", 3, 0, 256, 30, {1, 0, 479, 300}, true},
        {"half backdrop", 0, 1, 6, 0, {140, 70, 320, 220}, true},
        {"half a pixel off", 0, 0, 256, 0, {160.5f, 90, 300, 200}, false},
    };
    auto out = output(width, height);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->setCover(picture(c.coverSide, 3), picture(c.coverSide, 90), false);
        FrameLook look = lookOf(c.mode);
        look.glass.y = c.sharpness;
        look.tone = {0.1f, 0.1f, 0.2f, 0.3f};
        look.sceneFade = c.fade;
        look.scene = c.scene;
        device->setPassRecorder(recorder);
        recorder->clear();
        ASSERT_TRUE(frame(words, look, out));
        device->setPassRecorder(nullptr);
        const Picture fetched(*out);
        float read = -1;
        for (const auto& command : recorder->commands()) {
            const auto record = command.bytes.find(LyricsBindings::composeUniforms);
            if (command.kind != gpu::RecordedCommand::Kind::draw || command.label.rfind("Lyrics compose", 0) != 0 ||
                record == command.bytes.end() || record->second.size() < sizeof(ComposeUniforms))
                continue;
            ComposeUniforms u;
            std::memcpy(&u, record->second.data(), sizeof u);
            read = u.sceneFade.y;
            break;
        }
        EXPECT_EQ(read, c.fetched ? 1.0f : 0.0f) << "the compose's read of the scene";
        LyricsRenderer::useInsideSceneFetch(false);
        const bool drawn = frame(words, look, out);
        LyricsRenderer::useInsideSceneFetch(true);
        ASSERT_TRUE(drawn);
        EXPECT_LE(worstDifference(fetched, Picture(*out)), c.fetched ? 1 : 0) << "largest difference in levels of 255";
    }
}

TEST_F(Words, ABackdropFrameWithoutAnAtlasStillShowsTheCover) {
    renderer->setCover(solid(8, 8, {30, 90, 220, 255}), solid(8, 8, {30, 90, 220, 255}), false);
    auto out = output(160, 80);
    const auto list = lines();  // words the renderer cannot show yet
    ASSERT_TRUE(frame(list, lookOf(0), out));
    const Picture p(*out);
    p.save("no-atlas-cover");
    for (auto [x, y] : {std::pair{2, 2}, std::pair{80, 40}, std::pair{150, 70}})
        expectNear(p.at(x, y), {30 / 255.f, 90 / 255.f, 220 / 255.f, 1}, tolerance, "the cover");
}

TEST_F(LyricsFrames, BloomSpreadsOnlyFromBrightLight) {
    auto out = output(160, 96);
    float reach[2];
    for (int bright = 0; bright < 2; ++bright) {
        const float v = bright ? 1.0f : 0.5f;
        const std::vector<SceneInstance> list{box(80, 48, 10, 10, {v, v, v, 1})};
        ASSERT_TRUE(frame(list, lookOf(2), out));
        const Picture p(*out);
        if (bright) p.save("bloom");
        reach[bright] = p.at(80, 48 + 22).x;  // 12 pixels past the box's edge
    }
    EXPECT_LT(reach[0], tolerance);
    EXPECT_GT(reach[1], 4.0f / 255);
}

// The bloom steps shade only the part of each level the frame's bright quads can reach; a frame
// whose quads span the whole scene shades all of it. Light at the far ends of what a quad covers (a
// turned bar's ends, a leaning box's corners, a pool's enlarged picture at the edge) and a pool
// just bright enough to bloom bloom the same either way.
TEST_F(LyricsFrames, TheBloomIsTheSameWhereverTheQuadsLie) {
    SceneInstance turned = box(160, 96, 60, 2, {1, 1, 1, 1});
    turned.basis.x = turned.basis.y = 0.7071f;  // 45 degrees: its ends 42 pixels above and below
    SceneInstance leaning = box(160, 96, 4, 30, {1, 1, 1, 1});
    leaning.c.x = 1;  // its top 30 pixels to the right, its bottom 30 to the left
    const SceneInstance small = box(40, 40, 6, 6, {1, 1, 1, 1});
    struct Case {
        const char* name;
        std::vector<SceneInstance> lights;
    };
    // Light at or below 0.75 (the first step's smoothstep begins there) never blooms; a pool a
    // little brighter does.
    const Case cases[] = {
        {"a box", {box(160, 96, 10, 10, {1, 1, 1, 1})}},
        {"a turned bar", {turned}},
        {"a leaning box", {leaning}},
        {"a pool at the edge", {pool(310, 182, 8, {1, 1, 1, 1})}},
        {"a box and a dim pool", {small, pool(240, 120, 20, {0.74f, 0.5f, 0.2f, 1})}},
        {"a box and a pool a little brighter", {small, pool(240, 120, 20, {0.8f, 0.5f, 0.2f, 1})}},
    };
    SceneInstance unseen = box(0, 0, 1, 1, {1, 1, 1, 1});
    unseen.basis.w = 0;  // opacity 0: draws nothing, but its quads reach the scene's corners
    SceneInstance unseenToo = unseen;
    unseenToo.frame.x = 320, unseenToo.frame.y = 192;
    auto out = output(320, 192);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SceneInstance> alone = c.lights, spanning = c.lights;
        spanning.insert(spanning.end(), {unseen, unseenToo});
        ASSERT_TRUE(frame(alone, lookOf(2), out));
        const Picture tight(*out);
        ASSERT_TRUE(frame(spanning, lookOf(2), out));
        EXPECT_EQ(worstDifference(tight, Picture(*out)), 0) << "largest difference in levels of 255";
    }
}

// Stars too dim to bloom twinkle around and over a bright box, frame after frame on one picture:
// the bloom is shaded again only where a star meets brighter light, and the picture continued where
// it changed is, byte for byte, each frame drawn afresh (a star over the box dims what blooms).
TEST_F(LyricsFrames, TwinklingDimStarsChangeTheBloomOnlyWhereTheyMeetBrighterLight) {
    const auto star = [](float x, float y, float r, float opacity) {
        SceneInstance s;
        s.frame = {x, y, r * 4.5f, r * 4.5f};
        s.basis = {1, 0, SceneKind::star, opacity};
        s.color = {0.7f, 0.7f, 0.65f, 1};
        s.a = {r, 0, 0, 0};
        return s;
    };
    const int picture = 0;
    std::vector<std::uint8_t> shown;
    auto keeping = std::move(renderer);
    int parts = 0;
    // Frames 8 to 11: only the stars far from the box twinkle.
    for (int i = 0; i < 12; ++i) {
        const float twinkle = 0.55f + 0.15f * std::sin(float(i) * 1.7f), other = 0.5f + 0.2f * std::cos(float(i));
        const float near = i < 8 ? twinkle : 0.6f;
        std::vector<SceneInstance> list{box(160 + (i >= 5 ? 3.0f : 0.0f), 96, 30, 10, {1, 1, 1, 1}),
                                        star(40, 40, 2, twinkle),  star(270, 150, 3, other),
                                        star(150, 96, 2, i < 8 ? other : 0.6f),  // over the box
                                        star(196, 96, 2, near),                  // at its edge
                                        star(250, 60, 1.5f, twinkle)};
        auto out = output(320, 192, "twinkle-continued");
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        ASSERT_TRUE(keeping->render(list, lookOf(2), out, nullptr, std::nullopt, false, [done] { done->set_value(); },
                                    &picture));
        finished.wait();
        const Picture p(*out);
        const auto part = keeping->lastChanged();
        const bool first = shown.empty();
        const std::size_t laid = layOver(p, *keeping, shown);
        if (!first && part) {
            ++parts;
            const auto [x, y, w, h] = *part;
            // Where the far stars lie, and no further: the bloom's light round the box is not redrawn;
            // each star apart, not the box round them.
            if (i >= 9) {
                EXPECT_TRUE(y > 0 && y + h < 192) << i << ": " << y << " " << h;
                EXPECT_EQ(keeping->lastChangedParts().size(), 3u) << i;
                EXPECT_LT(laid, std::size_t(w) * std::size_t(h) / 4) << i;
                // Each as small as its star's light (3 pixels past a radius of at most 3), not its
                // quad (13.5 pixels each way): the filtered reads' and rounding's pixels round it.
                for (const auto& r : keeping->lastChangedParts())
                    EXPECT_TRUE(r.width <= 22 && r.height <= 22) << i << ": " << r.width << " x " << r.height;
            }
        }
        renderer = LyricsRenderer::make(clock);
        ASSERT_TRUE(frame(list, lookOf(2), out));
        EXPECT_EQ(Picture(*out).bytes, shown) << i;
    }
    renderer = std::move(keeping);
    EXPECT_GE(parts, 10);
}

// The lines look easing after a line change: every line moves and the lines' light eases, but the
// lines far from the sung one stay too dim to bloom. Frame after frame on one picture, with the dim
// words' rule and without it, each continued picture is, byte for byte, the frame drawn afresh;
// with the rule the bloom's change stays round the bright lines, so less of the output is drawn
// again, and a far line whose light steps alone changes only its own row's pixels.
TEST_F(Words, DimLinesChangeTheBloomOnlyWhereTheyMeetBrighterLight) {
    sevenLinesInWhite();
    const auto columnAt = [this](StyleMotion& motion, double time, double dt) {
        frameIn.time = time;
        return StyleScenes::instances(frameIn, motion, dt);
    };
    const int picture = 0;
    std::size_t laidWith[2] = {0, 0};
    for (const bool dim : {false, true}) {
        SCOPED_TRACE(dim ? "dim words" : "every word light");
        LyricsRenderer::useDimWords(dim);
        auto keeping = LyricsRenderer::make(clock);
        keeping->setAtlas(atlasTexture, 10);
        std::vector<std::uint8_t> shown;
        StyleMotion motion;
        columnAt(motion, 2.5, 0);  // the column at rest on line 2
        // Line 3 takes over at 2.65 s: the column eases up for half a second.
        for (int i = 0; i < 10; ++i) {
            const double t = 2.6 + i / 15.0;
            const auto list = columnAt(motion, t, i == 0 ? 0.1 : 1 / 15.0);
            auto out = output(480, 400, "eased-continued");
            auto done = std::make_shared<std::promise<void>>();
            auto finished = done->get_future();
            ASSERT_TRUE(keeping->render(list, lookOf(2), out, nullptr, std::nullopt, false,
                                        [done] { done->set_value(); }, &picture));
            finished.wait();
            const std::size_t laid = layOver(Picture(*out), *keeping, shown);
            if (i > 0) laidWith[dim] += laid;
            if (dim && i == 9) Picture(*out).save("lines-eased");
            auto fresh = LyricsRenderer::make(clock);
            fresh->setAtlas(atlasTexture, 10);
            renderer.swap(fresh);
            ASSERT_TRUE(frame(list, lookOf(2), out));
            renderer.swap(fresh);
            EXPECT_EQ(Picture(*out).bytes, shown) << i;
        }
        // At rest, then the top line alone steps its light (as a line's fade does): only its row
        // is drawn again when it cannot bloom.
        auto list = columnAt(motion, 3.4, 1.0);
        auto top = std::min_element(list.begin(), list.end(),
                                    [](const auto& a, const auto& b) { return a.frame.y < b.frame.y; });
        ASSERT_NE(top, list.end());
        const float row = top->frame.y, halfHeight = top->frame.w;
        auto out = output(480, 400, "dim-step");
        for (int step = 0; step < 2; ++step) {
            for (auto& q : list)
                if (q.frame.y == row) q.basis.w = step ? 0.5f : 0.45f;
            auto done = std::make_shared<std::promise<void>>();
            auto finished = done->get_future();
            ASSERT_TRUE(keeping->render(list, lookOf(2), out, nullptr, std::nullopt, false,
                                        [done] { done->set_value(); }, &picture));
            finished.wait();
        }
        const auto part = keeping->lastChanged();
        ASSERT_TRUE(part);
        const auto [x, y, w, h] = *part;
        if (dim) {
            // The row's quads with a pixel or two for rounding (a word is drawn at its own size,
            // not into the pools' enlarged picture) and the filtered read's pixels round them.
            EXPECT_GE(y, int(row - halfHeight) - 6);
            EXPECT_LE(y + h, int(std::ceil(row + halfHeight)) + 6);
        } else {
            EXPECT_GT(y + h, int(std::ceil(row + halfHeight)) + 16) << "the bloom's change reaches past the row";
        }
    }
    LyricsRenderer::useDimWords(true);
    EXPECT_LT(laidWith[1], laidWith[0]);
    std::printf("pixels drawn again over the ease: %zu with the dim words' rule, %zu without\n", laidWith[1],
                laidWith[0]);
}

// The kinetic look's words alone (no light pool or echo): a bright phrase, its dim base copy in the
// same box, and dim neighbours above and below that touch the box. Frame after frame as the phrase enters on its spring, each continued
// picture is, byte for byte, the frame drawn afresh; and a neighbour that moves alone changes the
// bloom only where it comes near the phrase's light, not round the whole of its own box.
TEST_F(Words, DimNeighboursOfABrightPhraseChangeTheBloomOnlyNearItsLight) {
    const std::vector<std::vector<ScriptWord>> song{{{"Hello", 0, 0.3, 0, true}},
                                                    {{"bright", 1.0, 1.3, 1, true}, {"world", 1.3, 1.6, 1, true}},
                                                    {{"world", 3.0, 3.3, 2, true}}};
    frameIn.timeline = std::make_shared<const LyricsTimeline>(song);
    frameIn.look.style = LyricsStyle::kinetic;
    frameIn.size = {1280, 800};
    frameIn.colours.text = {1, 1, 1};
    frameIn.colours.glows = true;
    auto atlas = std::make_shared<GlyphAtlas>(glyph_atlas::build(
        StyleScenes::extraWords(LyricsStyle::kinetic, *frameIn.timeline), GlyphAtlas::Face::kinetic,
        LyricsFont::system));
    const auto texture = atlas_textures::make(*device, *atlas);
    frameIn.atlas = atlas;
    const int picture = 0;
    auto keeping = LyricsRenderer::make(clock);
    keeping->setAtlas(texture, float(GlyphAtlas::spread));
    std::vector<std::uint8_t> shown;
    auto out = output(1280, 800, "kinetic-continued");
    const auto continued = [&](const std::vector<SceneInstance>& list) {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        EXPECT_TRUE(keeping->render(list, lookOf(2), out, nullptr, std::nullopt, false, [done] { done->set_value(); },
                                    &picture));
        finished.wait();
        layOver(Picture(*out), *keeping, shown);
        renderer = LyricsRenderer::make(clock);
        renderer->setAtlas(texture, float(GlyphAtlas::spread));
        EXPECT_TRUE(frame(list, lookOf(2), out));
        return Picture(*out);
    };
    StyleMotion motion;
    frameIn.time = 0.9;
    StyleScenes::instances(frameIn, motion, 0);
    std::vector<SceneInstance> list;
    for (int i = 0; i < 12; ++i) {
        frameIn.time = 1.0 + i / 60.0;
        list = StyleScenes::instances(frameIn, motion, 1 / 60.0);
        std::erase_if(list, [](const SceneInstance& q) {
            const long kind = std::lround(q.basis.z);
            return kind == SceneKind::pool || kind == SceneKind::smear;
        });
        const Picture fresh = continued(list);
        EXPECT_EQ(fresh.bytes, shown) << i;
        if (i == 11) fresh.save("kinetic-continued");
    }
    // The neighbour above: a dim word of its own, whose box reaches the phrase's.
    const auto phrase = std::max_element(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return std::max({a.color.x, a.color.y, a.color.z}) * a.basis.w <
               std::max({b.color.x, b.color.y, b.color.z}) * b.basis.w;
    });
    ASSERT_NE(phrase, list.end());
    const float phraseTop = phrase->frame.y - phrase->frame.w;
    auto above = std::min_element(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.frame.y < b.frame.y; });
    ASSERT_NE(above, list.end());
    ASSERT_LT(above->frame.y, phraseTop);
    ASSERT_GT(above->frame.y + above->frame.w, phraseTop - 8) << "the neighbour comes near the phrase's light";
    const float top = above->frame.y - above->frame.w;
    ASSERT_GT(top, 90) << "room above it for the bloom's reach";
    above->frame.y += 2;
    EXPECT_EQ(continued(list).bytes, shown);
    const auto part = keeping->lastChanged();
    ASSERT_TRUE(part);
    // The bloom's reach through its levels (about a hundred pixels) starts only where the neighbour
    // comes near the phrase's light, not at the neighbour's own top.
    EXPECT_GT((*part)[1], int(top) - 50) << "top " << top << ", the phrase's " << phraseTop;
    std::printf("a dim neighbour moved: drawn again from %d, its top at %.0f, the phrase's at %.0f\n", (*part)[1],
                top, phraseTop);
    renderer = std::move(keeping);
}

// An ease after a change, built at 60 ticks a second for two seconds on the builder's own clock:
// the lines look's column after a line change, and the kinetic look's phrase on its spring after it
// entered (its words sung at once, so that only the spring moves it). With the settled tails each
// takes its place once the rest of its ease is under 0.15 of a pixel, so fewer ticks change the
// quads (each such tick is a frame of half the picture); and every picture it shows is within 40 dB
// of the one that eases to the end (sharp white ink on black, drawn on the CPU driver).
TEST_F(Words, AnEaseEndsOnceWhatIsLeftOfItCannotBeSeen) {
    sevenLinesInWhite();
    const auto kinetic = [this] {
        // One phrase sung in its first 0.3 s, the next 2.2 s after: it stays lit and in place.
        const std::vector<std::vector<ScriptWord>> song{
            {{"Hello", 0, 0.1, 0, true}, {"bright", 0.1, 0.2, 0, true}, {"world", 0.2, 0.3, 0, true}},
            {{"world", 2.5, 2.8, 1, true}}};
        frameIn.timeline = std::make_shared<const LyricsTimeline>(song);
        frameIn.look.style = LyricsStyle::kinetic;
        auto atlas = std::make_shared<GlyphAtlas>(glyph_atlas::build(
            StyleScenes::extraWords(LyricsStyle::kinetic, *frameIn.timeline), GlyphAtlas::Face::kinetic,
            LyricsFont::system));
        renderer->setAtlas(atlas_textures::make(*device, *atlas), float(GlyphAtlas::spread));
        frameIn.atlas = atlas;
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        double rest, from;  // the moment before the change, the first tick's
        int fewest;         // ticks of the ease itself, still drawn
        const char* saved;  // the last settled picture that differs from the ease's
    };
    const Case cases[] = {
        {"the lines column", [] {}, 2.5, 2.6, 10, "lines-settled"},
        {"the kinetic phrase", kinetic, -1, 0.05, 30, "kinetic-settled"},
    };
    constexpr int ticks = 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        std::vector<std::vector<SceneInstance>> built[2];
        int changes[2] = {0, 0};
        for (const bool settled : {false, true}) {
            StyleScenes::useSettledTails(settled);
            StyleMotion motion;
            frameIn.time = c.rest;
            StyleScenes::instances(frameIn, motion, 0);
            for (int i = 0; i < ticks; ++i) {
                frameIn.time = c.from + i / 60.0;
                built[settled].push_back(StyleScenes::instances(frameIn, motion, 1 / 60.0));
                if (i > 0 && built[settled][std::size_t(i)] != built[settled][std::size_t(i - 1)]) ++changes[settled];
            }
        }
        StyleScenes::useSettledTails(true);
        std::printf("%s: ticks that changed the quads in 2 s: %d settled, %d easing to the end\n", c.name, changes[1],
                    changes[0]);
        EXPECT_LT(changes[1], changes[0]);
        EXPECT_GT(changes[1], c.fewest) << "the ease itself is still drawn";
        auto out = output(480, 400);
        double least = INFINITY;
        int compared = 0;
        std::optional<Picture> last;
        for (int i = 0; i < ticks; ++i) {
            if (built[1][std::size_t(i)] == built[0][std::size_t(i)]) continue;
            ASSERT_TRUE(frame(built[0][std::size_t(i)], lookOf(2), out));
            const Picture easing(*out);
            ASSERT_TRUE(frame(built[1][std::size_t(i)], lookOf(2), out));
            last.emplace(*out);
            const BytesApart apart = bytesApart(easing, *last);
            least = std::min(least, apart.psnr);
            ++compared;
            EXPECT_GE(apart.psnr, 40.0) << i << ": largest difference " << apart.most;
        }
        if (last) last->save(c.saved);
        EXPECT_GT(compared, 0);
        std::printf("%s: settled against easing: %d ticks apart, at least %.1f dB\n", c.name, compared, least);
    }
}

// A scene pass of words alone (the lines look) is shaded with the form made for words, and draws
// what the form that weighs every kind draws, byte for byte; a pass with anything else among its
// quads, or a word with the cover in its ink, keeps the general forms (unless the words' run is
// given its kind's form, as it is when runs are shaded by kind).
TEST_F(Words, WordsAloneAreShadedAsWordsWithTheSamePicture) {
    sevenLinesInWhite();
    renderer->setCover(solid(8, 8, {200, 40, 20, 255}), solid(8, 8, {30, 90, 160, 255}), false);
    StyleMotion motion;
    frameIn.time = 2.5;
    StyleScenes::instances(frameIn, motion, 0);
    frameIn.time = 2.8;  // the column easing to line 3, the sung word lit
    const std::vector<SceneInstance> column = StyleScenes::instances(frameIn, motion, 0.2);
    ASSERT_GT(column.size(), 6u);
    std::vector<SceneInstance> coverInk = column, withBox = column;
    coverInk[2].c.z = 0.9f;
    withBox.push_back(box(240, 200, 30, 8, {0.2f, 0.6f, 1, 1}));
    struct Case {
        const char* name;
        const std::vector<SceneInstance>* list;
        bool asWords, asWordsByKind;
    };
    const Case cases[] = {
        {"the lines column", &column, true, true},
        {"a word with the cover in its ink", &coverInk, false, false},
        {"words and a box", &withBox, false, true},
    };
    auto recorder = std::make_shared<gpu::PassRecorder>();
    auto out = output(480, 400);
    for (const auto& c : cases)
        for (const bool byKind : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byKind ? ", runs shaded by kind" : ""));
            LyricsRenderer::useKindShading(byKind);
            // Each on a renderer of its own: one keeps the scene it drew for the same quads.
            renderer = LyricsRenderer::make(clock);
            renderer->setAtlas(atlasTexture, 10);
            renderer->setCover(solid(8, 8, {200, 40, 20, 255}), solid(8, 8, {30, 90, 160, 255}), false);
            device->setPassRecorder(recorder);
            recorder->clear();
            const bool drawn = frame(*c.list, lookOf(2), out);
            device->setPassRecorder(nullptr);
            ASSERT_TRUE(drawn);
            const Picture words(*out);
            bool shadedAsWords = false;
            for (const auto& command : recorder->commands())
                shadedAsWords = shadedAsWords || (command.kind == gpu::RecordedCommand::Kind::draw &&
                                                  command.label == "Lyrics scene words");
            EXPECT_EQ(shadedAsWords, byKind ? c.asWordsByKind : c.asWords);
            // A renderer of its own: this one keeps the scene it drew for the same quads.
            auto fresh = LyricsRenderer::make(clock);
            fresh->setAtlas(atlasTexture, 10);
            fresh->setCover(solid(8, 8, {200, 40, 20, 255}), solid(8, 8, {30, 90, 160, 255}), false);
            renderer.swap(fresh);
            LyricsRenderer::useWordsShading(false);
            LyricsRenderer::useKindShading(false);
            const bool general = frame(*c.list, lookOf(2), out);
            LyricsRenderer::useWordsShading(true);
            LyricsRenderer::useKindShading(byKind);
            renderer.swap(fresh);
            ASSERT_TRUE(general);
            EXPECT_EQ(worstDifference(words, Picture(*out)), 0) << "largest difference in levels of 255";
            if (c.asWords && byKind) words.save("lines-words-shading");
        }
    LyricsRenderer::useKindShading(true);
}

// A constellation-like scene: runs of background stars, lines, the words' stars with the focus's
// halo and flare among them, a small pool, the labels and a box (as the kinetic look's bars). Each
// run of one kind is shaded with a form fixed to its kind, and the picture is the mixed form's byte
// for byte, drawn whole and drawn again in parts; a word with the cover in its ink keeps the words off their form.
TEST_F(Words, RunsOfOneKindAreShadedWithTheirKindsFormWithTheSamePicture) {
    sevenLinesInWhite();
    renderer->setCover(solid(8, 8, {200, 40, 20, 255}), solid(8, 8, {30, 90, 160, 255}), false);
    StyleMotion motion;
    frameIn.time = 2.8;
    const std::vector<SceneInstance> labels = StyleScenes::instances(frameIn, motion, 0);
    ASSERT_GT(labels.size(), 6u);
    const auto star = [](float x, float y, float d, float k, float light) {
        SceneInstance s;
        s.frame = {x, y, d * (3 + k), d * (3 + k)};
        s.basis = {1, 0, SceneKind::star, light};
        s.color = {0.8f, 0.85f, 1, 0};
        s.a = {d, d * k, 0.55f, 0};
        return s;
    };
    const auto link = [](float x, float y, float half, float turn, float alpha) {
        SceneInstance s;
        s.frame = {x, y, half + 8 * 0.6f, 10 * 0.6f};
        s.basis = {std::cos(turn), std::sin(turn), SceneKind::link, alpha};
        s.color = {0.6f, 0.7f, 1, 0.8f};
        s.a = {half, 0.6f, 0, 6};
        return s;
    };
    const auto mixedScene = [&](float twinkle, float haloX) {
        std::vector<SceneInstance> list;
        for (int i = 0; i < 40; ++i)
            list.push_back(star(float(i * 53 % 470), float(i * 97 % 390), 1 + float(i % 3), i % 4 ? 1.5f : 5,
                                i == 7 ? twinkle : 0.3f + 0.015f * float(i)));
        for (int i = 0; i < 6; ++i) list.push_back(link(80 + 60 * i, 120 + 20 * (i % 3), 24, 0.4f * float(i), 0.7f));
        list.push_back(star(100, 300, 3, 4.5f, 0.9f));
        SceneInstance halo = star(haloX, 260, 20, 0, 0.8f);
        halo.basis.z = SceneKind::halo;
        halo.color = {1, 0.9f, 0.6f, 1};
        halo.a = {18, 1, 0.5f, 0};
        list.push_back(halo);
        SceneInstance flare = star(haloX, 260, 2, 10, 0.7f);
        flare.basis = {0.8f, 0.6f, SceneKind::star, 0.7f};
        list.push_back(flare);
        list.push_back(star(300, 330, 3, 4.5f, 0.6f));
        list.push_back(pool(420, 60, 6, {0.3f, 0.2f, 0.1f, 0.2f}));
        list.insert(list.end(), labels.begin(), labels.end());
        list.push_back(box(40, 40, 10, 6, {0.2f, 0.6f, 1, 1}));
        return list;
    };
    const std::vector<SceneInstance> before = mixedScene(0.2f, 200), after = mixedScene(0.9f, 206);
    std::vector<SceneInstance> coverInk = after;
    for (auto& q : coverInk)
        if (q.basis.z == SceneKind::glyph) {
            q.c.z = 0.9f;
            break;
        }
    struct Case {
        const char* name;
        const std::vector<SceneInstance>* list;
        bool wordsForm;
    };
    const Case cases[] = {
        {"stars, lines, a halo and words", &after, true},
        {"a word with the cover in its ink", &coverInk, false},
    };
    auto recorder = std::make_shared<gpu::PassRecorder>();
    const int picture = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> shown[2][2];  // [by kind][in parts]
        for (const bool byKind : {true, false}) {
            LyricsRenderer::useKindShading(byKind);
            for (const bool inParts : {false, true}) {
                auto drawing = LyricsRenderer::make(clock);
                drawing->setAtlas(atlasTexture, 10);
                drawing->setCover(solid(8, 8, {200, 40, 20, 255}), solid(8, 8, {30, 90, 160, 255}), false);
                auto out = output(480, 400);
                std::vector<const std::vector<SceneInstance>*> lists;
                if (inParts) lists.push_back(&before);
                lists.push_back(c.list);
                for (const auto* list : lists) {
                    if (list == c.list) {
                        device->setPassRecorder(recorder);
                        recorder->clear();
                    }
                    auto done = std::make_shared<std::promise<void>>();
                    auto finished = done->get_future();
                    const bool drawn = drawing->render(
                        *list, lookOf(2), out, nullptr, std::nullopt, false, [done] { done->set_value(); }, &picture);
                    if (drawn) finished.wait();
                    device->setPassRecorder(nullptr);
                    ASSERT_TRUE(drawn);
                }
                if (inParts) EXPECT_TRUE(drawing->lastChanged()) << "the twinkle and the halo's step drawn in part";
                std::map<std::string, int> forms;
                for (const auto& command : recorder->commands())
                    if (command.kind == gpu::RecordedCommand::Kind::draw) ++forms[command.label];
                EXPECT_EQ(forms["Lyrics scene stars"] > 0, byKind);
                EXPECT_EQ(forms["Lyrics scene halos"] > 0, byKind);
                if (!inParts) EXPECT_EQ(forms["Lyrics scene links"] > 0, byKind);
                if (!inParts) EXPECT_EQ(forms["Lyrics scene words"] > 0, byKind && c.wordsForm);
                if (!inParts) EXPECT_EQ(forms["Lyrics scene boxes"] > 0, byKind);
                shown[byKind][inParts] = Picture(*out).bytes;
                if (byKind && !inParts && c.wordsForm) Picture(*out).save("mixed-kinds-shading");
            }
        }
        LyricsRenderer::useKindShading(true);
        for (const bool inParts : {false, true}) {
            SCOPED_TRACE(inParts ? "drawn again in parts" : "drawn whole");
            ASSERT_EQ(shown[1][inParts].size(), shown[0][inParts].size());
            int worst = 0;
            for (std::size_t i = 0; i < shown[1][inParts].size(); ++i)
                worst = std::max(worst, std::abs(int(shown[1][inParts][i]) - int(shown[0][inParts][i])));
            EXPECT_EQ(worst, 0) << "largest difference in levels of 255";
        }
    }
}

// A frame that draws part of the scene again clears those parts with the form that writes zeros
// without a read, and leaves the picture the pools' copy of an empty texture leaves, byte for byte.
TEST_F(Words, TheScenesPartsAreClearedWithoutARead) {
    sevenLinesInWhite();
    StyleMotion motion;
    frameIn.time = 2.5;
    const std::vector<SceneInstance> rest = StyleScenes::instances(frameIn, motion, 0);
    frameIn.time = 2.75;  // line 3 has taken over: the column eases up
    const std::vector<SceneInstance> eased = StyleScenes::instances(frameIn, motion, 0.1);
    ASSERT_NE(rest, eased);
    const int picture = 0;
    auto recorder = std::make_shared<gpu::PassRecorder>();
    std::vector<std::uint8_t> shown[2];
    for (const bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "cleared without a read" : "the pools' copy");
        LyricsRenderer::useSceneClear(clear);
        auto drawing = LyricsRenderer::make(clock);
        drawing->setAtlas(atlasTexture, 10);
        auto out = output(480, 400);
        for (const auto* list : {&rest, &eased}) {
            if (list == &eased) {
                device->setPassRecorder(recorder);
                recorder->clear();
            }
            auto done = std::make_shared<std::promise<void>>();
            auto finished = done->get_future();
            const bool drawn = drawing->render(*list, lookOf(2), out, nullptr, std::nullopt, false,
                                               [done] { done->set_value(); }, &picture);
            if (drawn) finished.wait();
            device->setPassRecorder(nullptr);
            ASSERT_TRUE(drawn);
        }
        ASSERT_TRUE(drawing->lastChanged()) << "the eased frame is drawn in part";
        int clears = 0, pools = 0;
        for (const auto& command : recorder->commands()) {
            if (command.kind != gpu::RecordedCommand::Kind::draw) continue;
            clears += command.label == "Lyrics scene clear";
            pools += command.label == "Lyrics pools";
        }
        EXPECT_EQ(clears > 0, clear);
        EXPECT_EQ(pools > 0, !clear);
        shown[clear] = Picture(*out).bytes;
    }
    LyricsRenderer::useSceneClear(true);
    EXPECT_EQ(shown[1], shown[0]);
}

// A word whose reveal edge alone moves (a phrase being sung) is drawn again only between its old
// and new edge: each step of the edge, laid over the picture the renderer kept, is the frame drawn
// afresh byte for byte, forwards, backwards, from and to the whole word, and with its light changed
// too (its whole quad then); drawn whole each time, the same pictures from more pixels.
TEST_F(Words, ARevealEdgeThatMovesIsDrawnAgainOnlyBetweenItsEdges) {
    sevenLinesInWhite();
    StyleMotion motion;
    frameIn.time = 3.4;  // the column at rest on line 3
    std::vector<SceneInstance> list = StyleScenes::instances(frameIn, motion, 0);
    const auto widest = std::max_element(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return (a.basis.z == SceneKind::glyph ? a.frame.z : 0) < (b.basis.z == SceneKind::glyph ? b.frame.z : 0);
    });
    ASSERT_NE(widest, list.end());
    ASSERT_EQ(widest->basis.z, SceneKind::glyph);
    const std::size_t word = std::size_t(widest - list.begin());
    const float half = widest->frame.z;
    constexpr float whole = 1000000;
    struct Step {
        const char* name;
        float edge, light;  // the reveal lane and the opacity after the step
    };
    const Step steps[] = {
        {"the edge comes in at the left", -half * 0.6f, 1},
        {"it moves right by a few pixels", -half * 0.6f + 3.5f, 1},
        {"it moves across the middle", half * 0.2f, 1},
        {"it goes back left", -half * 0.3f, 1},
        {"it leaves the quad on the right", half + 40, 1},
        {"it comes back inside", half * 0.5f, 1},
        {"the whole word shows", whole, 1},
        {"the edge and the light change together", 0, 0.6f},
    };
    const int picture = 0;
    std::size_t laidWith[2] = {0, 0};
    for (const bool bands : {false, true}) {
        SCOPED_TRACE(bands ? "between the edges" : "the whole quad");
        LyricsRenderer::useRevealBands(bands);
        auto keeping = LyricsRenderer::make(clock);
        keeping->setAtlas(atlasTexture, 10);
        std::vector<std::uint8_t> shown;
        std::vector<SceneInstance> now = list;
        for (std::size_t i = 0; i <= std::size(steps); ++i) {
            if (i > 0) {
                now[word].c.w = steps[i - 1].edge;
                now[word].basis.w = steps[i - 1].light;
            }
            SCOPED_TRACE(i > 0 ? steps[i - 1].name : "first frame");
            auto out = output(480, 400, "reveal-continued");
            auto done = std::make_shared<std::promise<void>>();
            auto finished = done->get_future();
            ASSERT_TRUE(keeping->render(now, lookOf(2), out, nullptr, std::nullopt, false,
                                        [done] { done->set_value(); }, &picture));
            finished.wait();
            const std::size_t laid = layOver(Picture(*out), *keeping, shown);
            if (i > 0) laidWith[bands] += laid;
            if (bands && i == 3) Picture(*out).save("reveal-edge");
            auto fresh = LyricsRenderer::make(clock);
            fresh->setAtlas(atlasTexture, 10);
            renderer.swap(fresh);
            ASSERT_TRUE(frame(now, lookOf(2), out));
            renderer.swap(fresh);
            EXPECT_EQ(Picture(*out).bytes, shown);
        }
    }
    LyricsRenderer::useRevealBands(true);
    EXPECT_LT(laidWith[1], laidWith[0]);
    std::printf("pixels drawn again over the edge's steps: %zu between the edges, %zu over the quad\n",
                laidWith[1], laidWith[0]);
}

// A rounded box is filled whatever its colour's fourth lane, which is the glow around it (reaching
// b.x pixels, past the quad the builder gave); the highlighter's c.x leans its top to the right.
TEST_F(LyricsFrames, RoundedBoxesFillGlowAndLean) {
    struct Case {
        const char* name;
        float glow, reach, shear;
        int x, y;  // probe, from the box's centre
        bool lit;
    };
    const Case cases[] = {
        {"centre, no glow", 0, 0, 0, 0, 0, true},
        {"outside, no glow", 0, 0, 0, 0, 23, false},
        {"outside, glow", 1, 8, 0, 0, 23, true},
        {"past the glow's reach", 1, 8, 0, 0, 31, false},
        {"leaning: top right", 0, 0, 0.3f, 42, -17, true},
        {"leaning: bottom right", 0, 0, 0.3f, 42, 17, false},
        {"leaning: bottom left", 0, 0, 0.3f, -42, 17, true},
    };
    auto out = output(160, 96);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneInstance b = box(80, 48, 40, 20, {0.5f, 0.2f, 0.2f, 0});
        b.color.w = c.glow;
        b.b.x = c.reach;
        b.c.x = c.shear;
        const std::vector<SceneInstance> list{b};
        ASSERT_TRUE(frame(list, lookOf(4), out));
        const Picture p(*out);
        const float4 px = p.at(80 + c.x, 48 + c.y);
        if (c.lit && c.glow == 0) {
            EXPECT_GT(px.w, 0.95f);
            EXPECT_NEAR(px.x, 0.5f, 0.02f);
        } else if (c.lit) {
            EXPECT_GT(px.w, 0.05f);
            EXPECT_LT(px.w, 0.6f);
        } else {
            EXPECT_LT(px.w, tolerance);
        }
    }
}

TEST_F(LyricsFrames, PoolsLightInsideTheirBoxOnly) {
    auto out = output(240, 160);
    const std::vector<SceneInstance> list{pool(120, 80, 20, {1, 0.5f, 0, 1}), box(20, 20, 4, 4, {0, 1, 0, 1})};
    ASSERT_TRUE(frame(list, lookOf(4), out));
    const Picture p(*out);
    p.save("pool");
    const float4 centre = p.at(120, 80);
    EXPECT_GT(centre.w, 0.5f);
    EXPECT_GT(centre.x, centre.z);  // the pool's orange
    EXPECT_LT(p.at(120 + 60, 80).w, tolerance);  // past the pool's quad (52 pixels)
    EXPECT_GT(p.at(20, 20).y, 0.9f);             // the ordinary box still draws
}

TEST_F(LyricsFrames, DustDrawsTheBanksParticlesAndSkipsUnknownLines) {
    std::vector<DustParticle> particles;
    for (int i = 0; i < 2; ++i) particles.push_back({{i ? 40.f : -40.f, 0}, {0, 10}, {0.5f, 0.5f, 1, 0.5f}});
    const auto line = DustBank::shared().store(0xD057'0001, [&] { return DustBank::Made{particles, 4}; });
    SceneInstance dust;
    dust.frame = {120, 60, 4, 20};
    dust.basis = {1, 0, SceneKind::dust, 1};
    dust.color = {1, 0.5f, 0.1f, 5};  // five seconds into the line
    dust.a = {1, 1, 1, -1};      // before the break
    dust.b = {1, 1, 1, float(line->id)};
    dust.c = {1, 1, 1, 1};
    SceneInstance unknown = dust;
    unknown.b.w = float(line->id + 100000);
    unknown.frame.y = 20;

    auto out = output(240, 120);
    const std::vector<SceneInstance> list{dust, unknown};
    ASSERT_TRUE(frame(list, lookOf(4), out));
    const Picture p(*out);
    p.save("dust");
    EXPECT_GT(p.at(80, 60).w, 0.1f);
    EXPECT_GT(p.at(160, 60).w, 0.1f);
    EXPECT_LT(p.at(120, 60).w, tolerance);
    EXPECT_LT(p.at(80, 20).w, tolerance);  // the unknown line draws nothing
    EXPECT_EQ(renderer->dustBufferCount(), 1u);

    ASSERT_TRUE(frame({}, lookOf(4), out));
    EXPECT_EQ(renderer->dustBufferCount(), 0u);
}

TEST_F(LyricsFrames, TheSubjectStandsInFrontOfTheWordsUnderItsMask) {
    renderer->setCover(solid(16, 16, {200, 40, 20, 255}), solid(16, 16, {200, 40, 20, 255}), false);
    DepthMask::Image mask{16, 16, std::vector<std::uint8_t>(16 * 16 * 2, 0), 0.5};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) mask.bytes[std::size_t(y * 16 + x) * 2] = 255;
    renderer->setSubject(&mask);
    FrameLook look = lookOf(0);
    look.depth = {1, 0, 0, 0};
    auto out = output(160, 160);
    ASSERT_TRUE(renderer->usesBackdrop(look, 160, 160));
    const std::vector<SceneInstance> list{box(80, 80, 70, 20, {1, 1, 1, 1})};
    ASSERT_TRUE(frame(list, look, out));
    const Picture p(*out);
    p.save("depth-half-mask");
    expectNear(p.at(30, 80), {200 / 255.f, 40 / 255.f, 20 / 255.f, 1}, 6.0f / 255, "the subject over the words");
    EXPECT_GT(p.at(130, 80).x, 0.95f);  // the words over the backdrop
    EXPECT_GT(p.at(130, 80).y, 0.95f);
}

TEST_F(LyricsFrames, ACoverChangeCrossFadesFromWhatShows) {
    auto red = solid(8, 8, {255, 0, 0, 255});
    renderer->setCover(red, red, false);
    auto out = output(32, 32);
    ASSERT_TRUE(frame({}, lookOf(0), out));

    auto blue = solid(8, 8, {0, 0, 255, 255});
    renderer->setCover(blue, blue, true);
    ASSERT_TRUE(renderer->coverFade());
    const auto probe = [&] { return Picture(*renderer->coverSharp()).at(4, 4); };

    ASSERT_TRUE(frame({}, lookOf(0), out));
    expectNear(probe(), {1, 0, 0, 1}, tolerance, "at the change: the outgoing cover");
    clock->advance(0.3);
    ASSERT_TRUE(frame({}, lookOf(0), out));
    expectNear(probe(), {0.5f, 0, 0.5f, 1}, tolerance, "half-way: the half blend");
    Picture(*out).save("crossfade-half");
    clock->advance(0.3);
    ASSERT_TRUE(frame({}, lookOf(0), out));
    EXPECT_FALSE(renderer->coverFade());
    EXPECT_EQ(renderer->coverSharp(), blue);

    // A second change 0.2 s into a fade starts from the half-finished picture.
    renderer->setCover(red, red, true);
    clock->advance(0.2);
    ASSERT_TRUE(frame({}, lookOf(0), out));
    const float4 partway = probe();
    auto shown = renderer->coverSharp();
    auto green = solid(8, 8, {0, 255, 0, 255});
    renderer->setCover(green, green, true);
    ASSERT_TRUE(renderer->coverFade());
    EXPECT_EQ(renderer->coverFade()->last().sharp, shown);
    ASSERT_TRUE(frame({}, lookOf(0), out));
    expectNear(probe(), partway, tolerance, "the new fade's first frame");
    EXPECT_GT(partway.x, 0.05f);
    EXPECT_GT(partway.z, 0.5f);
}

// The flowing colours come from the half-size backdrop: close to the core's picture of the same
// frame (evaluated on a coarse grid, so within a few steps), never the flat cover.
TEST_F(LyricsFrames, FlowingColoursFollowTheCoresPicture) {
    auto grey = solid(8, 8, {128, 128, 128, 255});
    renderer->setCover(grey, grey, false);
    FrameLook look = lookOf(0);
    FlowLook flow;
    for (int i = 0; i < 16; ++i)
        flow.colours.push_back({0.55 + 0.02 * (i % 4), 0.06 * std::cos(i * 0.7), 0.06 * std::sin(i * 0.9)});
    flow.frame = FlowGradient::frame(FlowGradient::stillTime, true);
    look.flow = flow;
    auto out = output(128, 80);
    ASSERT_TRUE(renderer->usesBackdrop(look, 128, 80));
    ASSERT_TRUE(frame({}, look, out));
    const Picture p(*out);
    p.save("flowing-backdrop");
    const auto expected = FlowGradient::image(flow.colours, 128, 80, flow.frame);
    float worst = 0, sum = 0;
    int samples = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 128; ++x) {
            const float4 got = p.at(x, y);
            const std::uint8_t* want = &expected[(std::size_t(y) * 128 + std::size_t(x)) * 4];
            for (float d : {std::fabs(got.x - want[0] / 255.f), std::fabs(got.y - want[1] / 255.f),
                            std::fabs(got.z - want[2] / 255.f)}) {
                worst = std::max(worst, d);
                sum += d;
                ++samples;
            }
        }
    EXPECT_LT(sum / float(samples), 2.0f / 255) << "mean difference";
    EXPECT_LT(worst, 12.0f / 255) << "largest difference";
    EXPECT_GT(std::fabs(p.at(10, 10).x - p.at(118, 70).x) + std::fabs(p.at(10, 10).z - p.at(118, 70).z), 0.01f);
}

// The pipelines made for one mode, cover reading or flowing switch give, byte for byte, the picture
// of the general ones: a variant picked for the wrong frame shows here.
TEST_F(LyricsFrames, FrameVariantsDrawWhatTheGeneralPipelinesDraw) {
    const auto picture = [&](int width, int height, int seed) { return renderer->texture(patterned(width, height, seed)); };
    const FlowLook flow = stillFlow();
    struct Case {
        const char* name;
        int mode;
        float sharpness;
        bool flowing;
        int coverSide;  // 6: drawn large enough for the half-size backdrop
        GpuFloat4 scene = {};  // none: the whole output
        bool subject = false;
    };
    const Case cases[] = {
        {"mode 0, soft cover", 0, 0, false, 64},     {"mode 0, sharp cover", 0, 1, false, 64},
        {"mode 0, both covers", 0, 0.4f, false, 64}, {"mode 1", 1, 0, false, 64},
        {"mode 2", 2, 0, false, 64},                 {"mode 3", 3, 0.5f, false, 64},
        {"mode 4", 4, 1, false, 64},                 {"mode 7", 7, 0, false, 64},
        {"half backdrop, soft", 0, 0, false, 6},     {"half backdrop, sharp", 0, 1, false, 6},
        {"half backdrop, both", 0, 0.7f, false, 6},  {"half backdrop, flowing", 0, 0, true, 6},
        {"a scene inside the output", 0, 0, false, 64, {8.5f, 4, 80, 50}},
        {"a scene inside the output, half backdrop", 0, 1, false, 6, {6, 6, 70, 40}},
        {"the subject in front", 0, 0, false, 6, {}, true},
    };
    DepthMask::Image mask{16, 16, std::vector<std::uint8_t>(16 * 16 * 2, 0), 0.5};
    for (int i = 0; i < 16 * 8; ++i) mask.bytes[std::size_t(i) * 2] = 255;
    const std::vector<SceneInstance> scene{box(30, 20, 10, 6, {0.2f, 0.6f, 1, 1}), pool(60, 40, 9, {1, 0.9f, 0.5f, 1})};
    auto out = output(96, 64);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->setCover(picture(c.coverSide, c.coverSide, 3), picture(c.coverSide, c.coverSide, 90), false);
        FrameLook look = lookOf(c.mode);
        look.glass.y = c.sharpness;
        look.tone = {0.1f, 0.1f, 0.2f, 0.3f};
        if (c.flowing) look.flow = flow;
        look.scene = c.scene;
        look.depth = {c.subject ? 1.0f : 0.0f, 0, 0, 0};
        renderer->setSubject(c.subject ? &mask : nullptr);
        ASSERT_EQ(renderer->usesBackdrop(look, 96, 64), c.coverSide == 6);
        LyricsRenderer::useFrameVariants(true);
        ASSERT_TRUE(frame(scene, look, out));
        const Picture fixed(*out);
        LyricsRenderer::useFrameVariants(false);
        ASSERT_TRUE(frame(scene, look, out));
        const Picture general(*out);
        LyricsRenderer::useFrameVariants(true);
        EXPECT_EQ(worstDifference(fixed, general), 0) << "largest difference in levels of 255";
    }
}

TEST_F(LyricsFrames, NoCoverAndAFadeToNothingShowThePlaceholderAtOnce) {
    renderer->setCover(nullptr, nullptr, true);
    EXPECT_FALSE(renderer->hasCover());
    EXPECT_FALSE(renderer->coverFade());
    auto red = solid(8, 8, {255, 0, 0, 255});
    renderer->setCover(red, red, true);  // after no cover: no fade
    EXPECT_FALSE(renderer->coverFade());
    EXPECT_EQ(renderer->coverSharp(), red);
}

TEST(LyricsRendererPixels, ShrinksToTheLongerSideAndAveragesWhatItCovers) {
    struct Case {
        int width, height, maxSide;
        std::optional<std::pair<int, int>> size;
    };
    const Case cases[] = {
        {2048, 1024, 1024, std::pair{1024, 512}}, {300, 200, 1024, std::pair{300, 200}},
        {1000, 3, 100, std::pair{100, 1}},       {10, 10, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto image = platform::Image::filled(c.width, c.height, platform::Color(1, 0, 0));
        ASSERT_TRUE(image);
        const auto p = LyricsRenderer::pixels(*image, c.maxSide);
        ASSERT_EQ(p.has_value(), c.size.has_value());
        if (!p) continue;
        EXPECT_EQ(std::pair(p->width, p->height), *c.size);
        EXPECT_EQ(p->bytes.size(), std::size_t(p->width * p->height * 4));
        EXPECT_EQ(p->bytes[0], 255);
        EXPECT_EQ(p->bytes[3], 255);
    }
    // A 2 x 1 of black and white becomes one grey pixel.
    auto pair = platform::Image::make(2, 1, {0, 0, 0, 255, 255, 255, 255, 255});
    const auto grey = LyricsRenderer::pixels(*pair, 1);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->bytes, (std::vector<std::uint8_t>{128, 128, 128, 255}));
}

}  // namespace lyrics_frames_test
