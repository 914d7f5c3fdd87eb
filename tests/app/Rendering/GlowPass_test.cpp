// The glow pass on the CPU driver: each style's picture, the cleared frame without presence, the
// frame glow over another renderer's picture, and a drawable given back when nothing was drawn.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "LyricsRendererSupport.h"
#include "app/Rendering/GlowRenderer.h"
#include "core/Glow/RunnerMotion.h"
#include "platform/gpu/ScaleUp.h"
#include "support/GpuFaults.h"

namespace glow_pass_test {
namespace {

using namespace lyrics_renderer_support;
using tolvin::GlowLook;
using tolvin::GlowRenderer;
using tolvin::GlowScreenShape;
using tolvin::GlowStyle;
using tolvin::GlowUniforms;
using tolvin::PaletteColor;

// Premultiplied pixels laid over a dark grey, so a person sees the glow as on a desktop.
void saveOverDark(const Picture& p, const std::string& name) {
    Picture shown = p;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const float4 c = p.at(x, y);
            const float rgba[4] = {c.x + 0.12f * (1 - c.w), c.y + 0.12f * (1 - c.w), c.z + 0.14f * (1 - c.w), 1};
            // Stored as BGRA, as the texture held it.
            std::uint8_t* px = shown.bytes.data() + (std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 4;
            px[0] = std::uint8_t(std::lround(std::clamp(rgba[2], 0.0f, 1.0f) * 255));
            px[1] = std::uint8_t(std::lround(std::clamp(rgba[1], 0.0f, 1.0f) * 255));
            px[2] = std::uint8_t(std::lround(std::clamp(rgba[0], 0.0f, 1.0f) * 255));
            px[3] = 255;
        }
    shown.save(name);
}

GlowLook lookOf(GlowStyle style, double pulse) {
    GlowLook l;
    l.style = style;
    l.first = PaletteColor(1, 0.70, 0.28);   // the default pair
    l.second = PaletteColor(1, 0.42, 0.24);
    l.thickness = 0.5;
    l.brightness = 0.8;
    l.motion = 0.5;
    l.time = 12.5;
    l.diduv = pulse;
    l.level = pulse * 0.6;
    l.presence = 1;
    l.runner = 0.3;
    l.swell = pulse;
    return l;
}

class GlowPass : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        auto library = tolvin::ShaderLibrary::library();
        ASSERT_TRUE(library);
        glow = GlowRenderer::make(device, *library);
        ASSERT_TRUE(glow);
    }

    Picture drawn(const GlowUniforms& record, int width, int height) {
        auto layer = std::make_shared<gpu::DrawableLayer>(device);
        layer->setDrawableSize(width, height);
        auto drawable = layer->nextDrawable();
        EXPECT_TRUE(drawable);
        std::atomic<double> shownAt{-1};
        drawable->addPresentedHandler([&](gpu::Drawable& d) { shownAt = d.presentedTime(); });
        auto texture = drawable->texture();
        EXPECT_TRUE(glow->draw(record, drawable, std::nullopt));
        drawable.reset();
        layer->waitForPresentations();
        EXPECT_GT(shownAt.load(), 0) << "the frame is presented";
        return Picture(*texture);
    }

    std::shared_ptr<GlowRenderer> glow;
};

TEST_F(GlowPass, EachStyleLightsTheEdgesInItsColoursAndLeavesTheCentreClear) {
    const GlowScreenShape screen{{1280, 800}, 1, {0, 0}, 0};
    struct Row {
        GlowStyle style;
        // Pixels that must glow and pixels that must stay clear.
        std::vector<std::pair<int, int>> lit, clear;
    };
    const Row rows[] = {
        {GlowStyle::sides, {{2, 400}, {1277, 400}}, {{640, 400}, {640, 2}, {640, 797}}},
        {GlowStyle::corners, {{3, 3}, {1276, 3}, {3, 796}, {1276, 796}}, {{640, 400}}},
        {GlowStyle::edges, {{2, 400}, {1277, 400}, {640, 2}, {640, 797}}, {{640, 400}}},
        {GlowStyle::runner, {}, {{640, 400}}},
    };
    for (const Row& r : rows)
        for (double pulse : {0.0, 1.0}) {
            const std::string name = std::string("glow-") + tolvin::glowstyle::rawValue(r.style) +
                                     (pulse > 0 ? "-beat" : "-calm");
            SCOPED_TRACE(name);
            GlowUniforms record = GlowRenderer::uniforms(lookOf(r.style, pulse), screen);
            const Picture p = drawn(record, 1280, 800);
            saveOverDark(p, name);
            for (auto [x, y] : r.lit) {
                const float4 c = p.at(x, y);
                EXPECT_GT(c.w, 0.3f) << x << "," << y;
                // Warm colours: red leads, blue trails (premultiplied, so compare within the pixel).
                EXPECT_GE(c.x, c.y) << x << "," << y;
                EXPECT_GT(c.y, c.z) << x << "," << y;
            }
            for (auto [x, y] : r.clear) EXPECT_EQ(p.at(x, y).w, 0) << x << "," << y;
            if (r.style == GlowStyle::runner) {
                // The head at 0.3 of the way round the border (clockwise from the top-left).
                const auto [hx, hy] = tolvin::RunnerPath::point(record.runner[0], 1280, 800);
                const int x = std::clamp(int(hx), 2, 1277), y = std::clamp(int(hy), 2, 797);
                EXPECT_GT(p.at(x, y).w, 0.3f) << "head at " << x << "," << y;
                // Far ahead of the head only the faint base glow remains.
                const auto [ax, ay] = tolvin::RunnerPath::point(record.runner[0] + 0.4f * record.runner[1], 1280, 800);
                EXPECT_LT(p.at(std::clamp(int(ax), 2, 1277), std::clamp(int(ay), 2, 797)).w, 0.1f);
            }
        }
}

// Each style is drawn by a pipeline made for it alone. Its pictures are those of the function
// left to read the style from the record, byte for byte: at rest and at a beat, on a screen with a
// notch and rounded corners, and for style numbers the shader treats as the runner.
TEST_F(GlowPass, EachStylesOwnPipelineDrawsWhatTheGeneralFunctionDraws) {
    auto library = tolvin::ShaderLibrary::library();
    ASSERT_TRUE(library);
    gpu::RenderPipelineDescriptor d;
    d.label = "any style";
    d.vertexFunction = library->makeFunction("glow_vertex");
    d.fragmentFunction = library->makeFunction("glow_fragment");
    d.colorPixelFormat = gpu::PixelFormat::bgra8Unorm;
    d.blending = gpu::BlendMode::premultipliedOver;
    auto general = device->makeRenderPipelineState(d);
    ASSERT_TRUE(general);
    auto queue = device->makeCommandQueue("general glow");
    const int w = 320, h = 200;
    auto drawnByGeneral = [&](const GlowUniforms& record) {
        auto target = output(w, h);
        auto commands = queue->makeCommandBuffer();
        gpu::RenderPassDescriptor pass;
        pass.colorAttachment = {target, gpu::LoadAction::clear, gpu::StoreAction::store, {0, 0, 0, 0}};
        auto encoder = commands->makeRenderCommandEncoder(pass);
        encoder->setRenderPipelineState(general);
        encoder->setVertexBytes(&record, sizeof record, 0);
        encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, GlowRenderer::vertexCount);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        return Picture(*target);
    };
    const GlowScreenShape shapes[] = {{{double(w), double(h)}, 1, {0, 0}, 0}, {{160, 100}, 2, {50, 8}, 10}};
    for (GlowStyle style : {GlowStyle::sides, GlowStyle::corners, GlowStyle::edges, GlowStyle::runner})
        for (const GlowScreenShape& shape : shapes)
            for (double pulse : {0.0, 1.0}) {
                GlowUniforms record = GlowRenderer::uniforms(lookOf(style, pulse), shape);
                std::vector<int> numbers{record.style};
                if (style == GlowStyle::runner) numbers = {3, 7, -1};
                for (int number : numbers) {
                    SCOPED_TRACE(std::string(tolvin::glowstyle::rawValue(style)) + " as " + std::to_string(number) +
                                 " at scale " + std::to_string(shape.scale) + " pulse " + std::to_string(pulse));
                    record.style = number;
                    EXPECT_EQ(glow->pipeline(number)->fragmentFunction().name(), "glow_fragment");
                    const Picture own = drawn(record, w, h), any = drawnByGeneral(record);
                    int differ = 0, lit = 0;
                    for (std::size_t i = 0; i < own.bytes.size(); ++i) {
                        differ += own.bytes[i] != any.bytes[i];
                        lit += own.bytes[i] != 0;
                    }
                    EXPECT_EQ(differ, 0);
                    EXPECT_GT(lit, 0);
                }
            }
}

// The edges style's middles, shaded by pipelines that work out only the one edge near enough to
// light them, hold the picture the style's own pipeline draws over the whole band, byte for byte
// (the other edges' factors are exactly 1 there): on the glow window's quarter-size picture, a
// notched screen with rounded corners, a small one and one too small to cut (where the middles
// stay empty), at rest and on a beat, thin to thick.
TEST_F(GlowPass, TheEdgesMiddlesDrawWhatTheWholeBandsShadingDraws) {
    auto queue = device->makeCommandQueue("whole band");
    // Vertices [first, first + count) of the band drawn by the edges style's own pipeline.
    auto drawnWhole = [&](const GlowUniforms& record, int w, int h, std::uint32_t first, std::uint32_t count) {
        auto target = output(w, h);
        auto commands = queue->makeCommandBuffer();
        gpu::RenderPassDescriptor pass;
        pass.colorAttachment = {target, gpu::LoadAction::clear, gpu::StoreAction::store, {0, 0, 0, 0}};
        auto encoder = commands->makeRenderCommandEncoder(pass);
        encoder->setRenderPipelineState(glow->pipeline(int(GlowStyle::edges)));
        encoder->setVertexBytes(&record, sizeof record, 0);
        encoder->drawPrimitives(gpu::PrimitiveType::triangle, first, count);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        return Picture(*target);
    };
    struct Screen {
        const char* name;
        GlowScreenShape shape;
        int by;  // drawn this many times smaller per side
        bool cut;
    } screens[] = {{"window", {{1920, 1080}, 1, {0, 0}, 0}, 4, true},
                   {"notched", {{1512, 982}, 2, {185, 32}, 10}, 4, true},
                   {"notched-full", {{756, 491}, 2, {92, 16}, 10}, 1, true},
                   {"tiny", {{90, 60}, 1, {30, 8}, 4}, 1, false}};
    for (const Screen& screen : screens)
        for (double thickness : {0.0, 0.5, 1.0})
            for (double pulse : {0.0, 1.0}) {
                GlowLook look = lookOf(GlowStyle::edges, pulse);
                look.thickness = thickness;
                const GlowUniforms screenRecord = GlowRenderer::uniforms(look, screen.shape);
                const int w = (int(screenRecord.size[0]) + screen.by - 1) / screen.by;
                const int h = (int(screenRecord.size[1]) + screen.by - 1) / screen.by;
                const GlowUniforms record = tolvin::glowFitted(screenRecord, w, h);
                SCOPED_TRACE(std::string(screen.name) + " thickness " + std::to_string(thickness) + " pulse " +
                             std::to_string(pulse));
                const Picture cut = drawn(screenRecord, w, h);
                const Picture whole = drawnWhole(record, w, h, 0, GlowRenderer::vertexCount);
                int differ = 0, most = 0, lit = 0, litPixels = 0;
                for (std::size_t i = 0; i < cut.bytes.size(); ++i) {
                    const int d = std::abs(int(cut.bytes[i]) - int(whole.bytes[i]));
                    differ += d != 0;
                    most = std::max(most, d);
                    lit += whole.bytes[i] != 0;
                    litPixels += i % 4 == 3 && whole.bytes[i] != 0;
                }
                EXPECT_GT(lit, 0);
                EXPECT_EQ(differ, 0) << "at most " << most << " apart";
                // The middles hold most of the band where it can be cut, and nothing where not.
                const Picture middles = drawnWhole(record, w, h, 48, GlowRenderer::vertexCount - 48);
                int inMiddles = 0;
                for (std::size_t i = 3; i < middles.bytes.size(); i += 4) inMiddles += middles.bytes[i] != 0;
                std::printf("%-12s thickness %.1f pulse %.0f: %d of %d lit bytes differ, the middles %.0f %% of the lit pixels\n",
                            screen.name, thickness, pulse, differ, lit, 100.0 * inMiddles / std::max(litPixels, 1));
                if (!screen.cut)
                    EXPECT_EQ(inMiddles, 0);
                else if (thickness <= 0.5)  // the thickest band on the smaller screen leaves no middle
                    EXPECT_GT(inMiddles, litPixels / 2);
            }
}

// The frames a glow surface leaves undrawn as unchanged really are: along a beat's pulse and the
// colours' drift at 60 frames a second, each skipped frame's picture is within a step of 8 bits
// of the one shown, and frames are skipped between beats.
TEST_F(GlowPass, FramesLeftUndrawnAsUnchangedAreWithinAStep) {
    const GlowScreenShape screen{{320, 200}, 1, {60, 12}, 8};
    for (GlowStyle style : {GlowStyle::sides, GlowStyle::corners, GlowStyle::edges}) {
        SCOPED_TRACE(tolvin::glowstyle::rawValue(style));
        GlowLook look = lookOf(style, 0);
        std::optional<GlowUniforms> shown;
        Picture shownPicture(*output(1, 1));
        int skipped = 0, checked = 0;
        for (int frame = 0; frame < 60; ++frame) {
            look.time = 20 + frame / 60.0;
            look.diduv = std::exp(-(frame / 60.0) / 0.2);  // a beat at the first frame, fading
            const GlowUniforms next = GlowRenderer::uniforms(look, screen);
            if (shown && tolvin::glowLightChange(*shown, next) < 1.0 / 255) {
                ++skipped;
                if (checked++ % 3 != 0) continue;  // a third of them is enough to see the bound hold
                const Picture p = drawn(next, 320, 200);
                int most = 0;
                for (std::size_t i = 0; i < p.bytes.size(); ++i)
                    most = std::max(most, std::abs(int(p.bytes[i]) - int(shownPicture.bytes[i])));
                EXPECT_LE(most, 1) << "frame " << frame;
                continue;
            }
            shown = next;
            shownPicture = drawn(next, 320, 200);
        }
        EXPECT_GT(skipped, 10);
        std::printf("%s: %d of 60 frames skipped\n", tolvin::glowstyle::rawValue(style), skipped);
    }
}

TEST_F(GlowPass, NoPresenceClearsTheDrawableAndStillPresentsIt) {
    const GlowScreenShape screen{{320, 200}, 1, {0, 0}, 0};
    for (double presence : {0.0, std::numeric_limits<double>::quiet_NaN(), -1.0}) {
        SCOPED_TRACE(presence);
        GlowLook l = lookOf(GlowStyle::edges, 1);
        l.presence = presence;
        const Picture p = drawn(GlowRenderer::uniforms(l, screen), 320, 200);
        bool clear = true;
        for (int y = 0; y < 200 && clear; y += 3)
            for (int x = 0; x < 320 && clear; x += 3) clear = p.at(x, y).w == 0;
        EXPECT_TRUE(clear);
    }
}

// The rectangles a frame says it drew in hold every lit pixel the pass really drew, for each
// style, on a screen with a notch and at a beat; they stay a thin share of the frame where the
// light runs along the edges, thinner than the band at rest; no presence draws nothing and a record without a bound says none.
TEST_F(GlowPass, TheDrawnRectanglesHoldEveryLitPixel) {
    struct Row {
        const char* name;
        GlowStyle style;
        GlowScreenShape shape;
        int width, height;
        double pulse, thickness;
        double maxShare;  // of the frame's area
    };
    const Row rows[] = {
        // A 640 x 400 screen is mostly band at the middle thickness: containment only.
        {"edges", GlowStyle::edges, {{640, 400}, 1, {0, 0}, 0}, 640, 400, 1.0, 0.5, 1.0},
        {"edges with a notch at scale 2", GlowStyle::edges, {{640, 400}, 2, {100, 16}, 10}, 1280, 800, 0.0, 0.5, 1.0},
        {"sides", GlowStyle::sides, {{640, 400}, 1, {0, 0}, 0}, 640, 400, 1.0, 0.5, 1.0},
        {"corners", GlowStyle::corners, {{640, 400}, 1, {0, 0}, 0}, 640, 400, 1.0, 0.5, 1.0},
        {"runner", GlowStyle::runner, {{640, 400}, 1, {0, 0}, 0}, 640, 400, 1.0, 0.5, 1.0},
        // The band 34 px deep: strips of 36 px, 14 % of the frame.
        {"thin edges at 1280 x 800", GlowStyle::edges, {{1280, 800}, 1, {0, 0}, 0}, 1280, 800, 0.5, 0.0, 0.15},
        {"thick sides at 1280 x 800", GlowStyle::sides, {{1280, 800}, 1, {0, 0}, 0}, 1280, 800, 1.0, 0.5, 0.25},
        // At rest the light reaches about three quarters of the band: strips of 27 px, 11 %.
        {"thin edges at rest at 1280 x 800", GlowStyle::edges, {{1280, 800}, 1, {0, 0}, 0}, 1280, 800, 0.0, 0.0, 0.115},
        {"the runner at rest at 1280 x 800", GlowStyle::runner, {{1280, 800}, 1, {0, 0}, 0}, 1280, 800, 0.0, 0.5, 1.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GlowLook look = lookOf(r.style, r.pulse);
        look.thickness = r.thickness;
        const GlowUniforms record = GlowRenderer::uniforms(look, r.shape);
        const auto rects = GlowRenderer::drawnRects(record, r.width, r.height);
        ASSERT_TRUE(rects);
        ASSERT_FALSE(rects->empty());
        double area = 0;
        for (const auto& q : *rects) area += double(q.width) * q.height;
        EXPECT_LE(area, r.maxShare * r.width * r.height);
        const Picture p = drawn(record, r.width, r.height);
        int lit = 0, outside = 0;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                if (p.at(x, y).w == 0) continue;
                ++lit;
                bool in = false;
                for (const auto& q : *rects) in = in || (x >= q.x && x < q.x + q.width && y >= q.y && y < q.y + q.height);
                if (!in && outside++ < 3) {
                    ADD_FAILURE() << "lit outside the rectangles at " << x << "," << y;
                }
            }
        EXPECT_GT(lit, 0);
        EXPECT_EQ(outside, 0);
    }

    const GlowScreenShape screen{{320, 200}, 1, {0, 0}, 0};
    // The frame it presents carries them, for the window's copy.
    {
        auto layer = std::make_shared<gpu::DrawableLayer>(device);
        layer->setDrawableSize(320, 200);
        auto drawable = layer->nextDrawable();
        ASSERT_TRUE(drawable);
        const GlowUniforms record = GlowRenderer::uniforms(lookOf(GlowStyle::edges, 1), screen);
        ASSERT_TRUE(glow->draw(record, drawable, std::nullopt));
        EXPECT_EQ(drawable->drawnRects(), GlowRenderer::drawnRects(record, 320, 200));
        drawable.reset();
        layer->waitForPresentations();
    }
    GlowUniforms none = GlowRenderer::uniforms(lookOf(GlowStyle::edges, 1), screen);
    none.presence = 0;
    EXPECT_EQ(GlowRenderer::drawnRects(none, 320, 200), std::optional<std::vector<gpu::PixelRect>>(std::vector<gpu::PixelRect>{}));
    GlowUniforms unbounded = GlowRenderer::uniforms(lookOf(GlowStyle::edges, 1), screen);
    unbounded.band = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(GlowRenderer::drawnRects(unbounded, 320, 200));
    EXPECT_FALSE(GlowRenderer::drawnRects(GlowRenderer::uniforms(lookOf(GlowStyle::edges, 1), screen), 0, 200));
}

// A drawable used again clears only where it was lit and where the new frame may light: through
// a layer's drawables taking turns, thick and thin bands, a style whose strips differ, no
// presence and no bound, each frame is byte for byte the frame a whole clear gives.
TEST_F(GlowPass, ADrawableUsedAgainHoldsTheFrameAWholeClearGives) {
    const GlowScreenShape screen{{320, 200}, 1, {60, 12}, 8};
    auto record = [&](GlowStyle style, double pulse, double thickness) {
        GlowLook l = lookOf(style, pulse);
        l.thickness = thickness;
        return GlowRenderer::uniforms(l, screen);
    };
    GlowUniforms none = record(GlowStyle::edges, 1, 0.5), unbounded = none;
    none.presence = 0;
    unbounded.band = std::numeric_limits<float>::quiet_NaN();
    const std::pair<const char*, GlowUniforms> frames[] = {
        {"thick edges at a beat", record(GlowStyle::edges, 1, 1)},
        {"thin edges", record(GlowStyle::edges, 0, 0)},
        {"thick corners", record(GlowStyle::corners, 1, 1)},
        {"thin sides after thick edges", record(GlowStyle::sides, 0, 0)},
        {"no presence", none},
        {"runner", record(GlowStyle::runner, 0.5, 0.5)},
        {"no bound", unbounded},
        {"thin edges again", record(GlowStyle::edges, 0, 0)},
        {"thick edges", record(GlowStyle::edges, 1, 1)},
    };
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    layer->setDrawableSize(320, 200);
    for (const auto& [name, r] : frames) {
        SCOPED_TRACE(name);
        auto drawable = layer->nextDrawable();
        ASSERT_TRUE(drawable);
        auto texture = drawable->texture();
        ASSERT_TRUE(glow->draw(r, drawable, std::nullopt));
        drawable.reset();
        layer->waitForPresentations();
        const Picture reused(*texture);
        EXPECT_EQ(reused.bytes, drawn(r, 320, 200).bytes);
    }
}

TEST_F(GlowPass, NotchAndRoundedCornersShapeTheBand) {
    GlowScreenShape screen{{640, 400}, 2, {100, 16}, 10};
    const GlowUniforms record = GlowRenderer::uniforms(lookOf(GlowStyle::edges, 0), screen);
    const Picture p = drawn(record, 1280, 800);
    saveOverDark(p, "glow-edges-notch");
    // Just below the notch glows as the edge does; the glow follows the notch down.
    EXPECT_GT(p.at(640, 34).w, 0.3f);
    EXPECT_GT(p.at(640, 34).w, p.at(640, 150).w);
}

// Only the depth where the light can still show is shaded; past it the clear stands. A cut too
// shallow shows as a cliff: a visible pixel next to a cleared one. Walking in from the edges,
// the light must have faded to at most one step of 8 bits before it stops.
TEST_F(GlowPass, TheLightFadesOutBeforeTheShadedBandEnds) {
    const struct {
        const char* name;
        double brightness, pulse, level, thickness;
        GlowScreenShape shape;
    } rows[] = {
        {"strongest", 1, 1.5, 1, 1, {{640, 400}, 1, {0, 0}, 0}},
        {"calm", 0.8, 0, 0, 0.5, {{640, 400}, 1, {0, 0}, 0}},
        {"faint", 0.05, 0, 0, 0.2, {{640, 400}, 1, {0, 0}, 0}},
        {"notch and corners", 1, 1, 1, 1, {{640, 400}, 1, {120, 24}, 10}},
    };
    const int w = 640, h = 400;
    // Where the runner's head stands, as a share of the way round clockwise from the top-left
    // corner: on each walk that goes in from an edge (left and right at a third of the height, the
    // top and the bottom at a quarter of the width), as its light reaches deepest there.
    const double perimeter = 2.0 * (w + h);
    const double heads[] = {(2.0 * w + h + (h - h / 3.0)) / perimeter, (w + h / 3.0) / perimeter, (w / 4.0) / perimeter,
                            (w + h + (w - w / 4.0)) / perimeter};
    for (const auto& row : rows)
        for (GlowStyle style : {GlowStyle::sides, GlowStyle::corners, GlowStyle::edges, GlowStyle::runner})
            for (double head : heads) {
                if (style != GlowStyle::runner && head != heads[0]) continue;
                SCOPED_TRACE(std::string(row.name) + " " + tolvin::glowstyle::rawValue(style) + " head at " +
                             std::to_string(head));
                GlowLook l = lookOf(style, row.pulse);
                l.brightness = row.brightness;
                l.level = row.level;
                l.thickness = row.thickness;
                l.runner = head;
                const Picture p = drawn(GlowRenderer::uniforms(l, row.shape), w, h);
                const float step = 1.0f / 255.0f + 1e-4f;
                int lit = 0;
                // Rows and columns walked in from each edge: the left and right at a third of the
                // height, the top at a quarter of the width (beside the notch) and at the middle
                // (under it), the bottom at a quarter; the diagonal from each corner.
                auto walk = [&](int x0, int y0, int dx, int dy, int steps) {
                    float before = p.at(x0, y0).w;
                    for (int i = 1; i < steps; ++i) {
                        const float a = p.at(x0 + i * dx, y0 + i * dy).w;
                        if (a == 0 && before > step) {
                            ADD_FAILURE() << "cut at " << x0 + i * dx << "," << y0 + i * dy << " after alpha " << before;
                            return;
                        }
                        if (a > step) ++lit;
                        before = a;
                    }
                };
                walk(0, h / 3, 1, 0, w / 2);
                walk(w - 1, h / 3, -1, 0, w / 2);
                walk(w / 4, 0, 0, 1, h / 2);
                walk(w / 2, 0, 0, 1, h / 2);
                walk(w / 4, h - 1, 0, -1, h / 2);
                walk(0, 0, 1, 1, h / 2);
                walk(w - 1, h - 1, -1, -1, h / 2);
                if (row.brightness > 0.5) EXPECT_GT(lit, 0) << "the walks meet the light";
            }
}

TEST_F(GlowPass, FrameGlowOverAnotherPictureKeepsItsCentreAndSkipsOtherFormats) {
    const int w = 320, h = 200;
    auto picture = output(w, h);
    auto fill = [&](const std::shared_ptr<gpu::Texture>& t) {
        std::vector<std::uint8_t> bytes(std::size_t(w) * h * 4);
        for (std::size_t i = 0; i < bytes.size(); i += 4) bytes[i] = 200, bytes[i + 1] = 40, bytes[i + 2] = 20, bytes[i + 3] = 255;
        t->replaceRegion(gpu::Region::make2D(0, 0, w, h), 0, bytes.data(), std::size_t(w) * 4);
    };
    fill(picture);
    GlowUniforms record = GlowRenderer::uniforms(lookOf(GlowStyle::edges, 0.4), {{double(w), double(h)}, 1, {}, 0});
    record.bottom = 0.6f;
    record.keepOut = {100, 60, 220, 140};
    // The same look twice gives equal records, so a scene can skip unchanged frames.
    EXPECT_EQ(GlowRenderer::uniforms(lookOf(GlowStyle::edges, 0.4), {{double(w), double(h)}, 1, {}, 0}),
              GlowRenderer::uniforms(lookOf(GlowStyle::edges, 0.4), {{double(w), double(h)}, 1, {}, 0}));

    auto queue = device->makeCommandQueue("frame");
    auto commands = queue->makeCommandBuffer();
    ASSERT_TRUE(glow->encodeFrame(record, picture, *commands));
    commands->commit();
    commands->waitUntilCompleted();
    const Picture p(*picture);
    saveOverDark(p, "glow-frame-over-picture");
    const float4 centre = p.at(160, 100);
    EXPECT_NEAR(centre.z, 200 / 255.0, 1e-6);  // BGRA bytes: blue byte first
    EXPECT_NEAR(centre.x, 20 / 255.0, 1e-6);
    const float4 edge = p.at(1, 100);
    EXPECT_GT(edge.y, 0.3f) << "the glow adds light at the edge";

    // Another pixel format, or another device's command buffer: nothing encoded, picture unchanged.
    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, w, h);
    d.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
    auto rgba = device->makeTexture(d);
    fill(rgba);
    auto other = queue->makeCommandBuffer();
    EXPECT_FALSE(glow->encodeFrame(record, rgba, *other));
    auto foreign = gpu::Device::make();
    ASSERT_TRUE(foreign);
    ASSERT_NE(foreign, device);
    auto foreignCommands = foreign->makeCommandQueue("foreign")->makeCommandBuffer();
    EXPECT_FALSE(glow->encodeFrame(record, picture, *foreignCommands));
    other->commit();
    other->waitUntilCompleted();
    foreignCommands->commit();
    foreignCommands->waitUntilCompleted();
    const Picture unchanged(*rgba);
    EXPECT_NEAR(unchanged.at(1, 100).x, 200 / 255.0, 1e-6);
}

TEST_F(GlowPass, ADrawableWithoutACommandBufferGoesBackUnshown) {
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    layer->setDrawableSize(64, 64);
    layer->setMaximumDrawableCount(2);
    const GlowUniforms record = GlowRenderer::uniforms(lookOf(GlowStyle::edges, 1), {{64, 64}, 1, {}, 0});
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        auto drawable = layer->nextDrawable();
        ASSERT_TRUE(drawable);
        std::atomic<int> handled{0};
        drawable->addPresentedHandler([&](gpu::Drawable& d) {
            EXPECT_EQ(d.presentedTime(), 0);
            ++handled;
        });
        {
            gpu::ScopedFaults faults({.commandBufferFailures = 1});
            EXPECT_FALSE(glow->draw(record, drawable, 5.0));
        }
        drawable.reset();
        layer->waitForPresentations();
        EXPECT_EQ(handled.load(), 1);
        EXPECT_EQ(layer->drawablesInUse(), 0);
    }
}

// A glow window's drawables are smaller by `glowReduction` and scaled up on the way to the
// window. The scaled-up picture must hold the full-size one within 40 dB (over the pixels either
// lights, so the clear middle does not flatter it) for every style, at rest and at a beat, thin
// and thick, on a plain screen and on one with a notch and rounded corners; the usual screen at the
// middle thickness must be reduced at all.
TEST_F(GlowPass, ASmallerPictureScaledUpHoldsTheFullOne) {
    struct Screen {
        const char* name;
        GlowScreenShape shape;
    } screens[] = {{"plain", {{1920, 1080}, 1, {0, 0}, 0}}, {"notched", {{1512, 982}, 2, {185, 32}, 10}}};
    gpu::ScaleUp up;
    bool reducedAtTheMiddle = true;
    for (const Screen& screen : screens)
        for (GlowStyle style : {GlowStyle::sides, GlowStyle::corners, GlowStyle::edges, GlowStyle::runner})
            for (double thickness : {0.0, 0.15, 0.25, 0.46, 0.5, 1.0})
                for (double pulse : {0.0, 1.0}) {
                    GlowLook look = lookOf(style, pulse);
                    look.thickness = thickness;
                    const GlowUniforms record = GlowRenderer::uniforms(look, screen.shape);
                    const int k = tolvin::glowReduction(record);
                    const std::string name = std::string(screen.name) + "-" + tolvin::glowstyle::rawValue(style) +
                                             "-" + std::to_string(thickness).substr(0, 4) + (pulse > 0 ? "-beat" : "-calm");
                    SCOPED_TRACE(name + " reduced " + std::to_string(k));
                    if (screen.name == std::string("plain") && thickness == 0.5) reducedAtTheMiddle = reducedAtTheMiddle && k > 1;
                    // Both reductions are worked out and printed (what the choice weighs); the
                    // chosen one must hold.
                    const int W = int(record.size[0]), H = int(record.size[1]);
                    const Picture full = drawn(record, W, H);
                    for (int by : {2, 4}) {
                        const int w = (W + by - 1) / by, h = (H + by - 1) / by;
                        const Picture small = drawn(record, w, h);
                        Picture scaled = full;
                        ASSERT_TRUE(up.scale(small.bytes.data(), {0, 0, w, h}, {w, h}, {W, H}, {0, 0, W, H},
                                             scaled.bytes.data()));
                        // Through plain pointers and integers: test code is built without
                        // optimisation, where a vector's index is a call, and this loop visits
                        // 200 million bytes.
                        std::uint64_t squares = 0;
                        std::size_t lit = 0;
                        const std::uint8_t* a = full.bytes.data();
                        const std::uint8_t* b = scaled.bytes.data();
                        for (const std::uint8_t* end = a + full.bytes.size(); a != end; a += 4, b += 4) {
                            if (a[3] == 0 && b[3] == 0) continue;
                            ++lit;
                            const int d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2], d3 = a[3] - b[3];
                            squares += unsigned(d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3);
                        }
                        ASSERT_GT(lit, 0u);
                        const double mse = double(squares) / double(4 * lit);
                        const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
                        std::printf("%-30s by %d%s: %.1f dB over %zu lit pixels\n", name.c_str(), by,
                                    by == k ? " (chosen)" : "", psnr, lit);
                        if (by != k) continue;
                        EXPECT_GE(psnr, 40.0);
                        if (thickness == 0.5 && screen.name == std::string("plain"))
                            saveOverDark(scaled, "glow-" + std::string(tolvin::glowstyle::rawValue(style)) +
                                                     (pulse > 0 ? "-beat" : "-calm") + "-reduced");
                    }
                }
    EXPECT_TRUE(reducedAtTheMiddle);
}

}  // namespace
}  // namespace glow_pass_test
