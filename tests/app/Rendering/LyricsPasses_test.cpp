// The passes a lyrics frame records: when bloom runs and where it shades, when the half-size
// backdrop does, the pool scissor, the instance ring, and every fault path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "LyricsRendererSupport.h"
#include "support/GpuFaults.h"
#include "platform/gpu/Layer.h"
#include "platform/gpu/PassRecorder.h"

namespace lyrics_passes_test {

using namespace tolvin;
using namespace lyrics_renderer_support;

class LyricsPasses : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        if (HasFatalFailure()) return;
        recorder = std::make_shared<gpu::PassRecorder>();
        device->setPassRecorder(recorder);
    }
    void TearDown() override {
        if (device) device->setPassRecorder(nullptr);
        RendererTest::TearDown();
    }
    int count(const std::string& needle) const {
        const auto lines = recorder->lines();
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
    }
    std::shared_ptr<gpu::PassRecorder> recorder;
};

// The flowing colours drawn whole at each of their frames while it lives.
struct FlowCellsOff {
    FlowCellsOff() { LyricsRenderer::useFlowCells(false); }
    ~FlowCellsOff() { LyricsRenderer::useFlowCells(true); }
};

FrameLook look(int mode = 4) {
    FrameLook l;
    l.mode = mode;
    return l;
}

TEST_F(LyricsPasses, BloomRunsEveryOtherFrameAt60AndAfterAResize) {
    auto layer = std::make_shared<gpu::DrawableLayer>(device, clock);
    layer->setDrawableSize(64, 48);
    std::vector<int> bloomed;
    FrameLook l = look();
    // A box that moves every frame: each scene is new (the same one would keep its bloom).
    const auto moving = [](int i) { return std::vector<SceneInstance>{box(10.0f + float(i), 10, 3, 3, {1, 1, 1, 1})}; };
    for (int i = 0; i < 8; ++i) {
        clock->advance(1.0 / 60);
        auto drawable = layer->nextDrawable();
        ASSERT_TRUE(drawable);
        if (i == 5) l.scene = {0, 0, 32, 24};  // a new scene size
        recorder->clear();
        ASSERT_TRUE(renderer->render(moving(i), l, drawable->texture(), drawable, clock->mediaTime(), false));
        layer->waitForPresentations();
        bloomed.push_back(count("render 'Lyrics bloom down'"));
    }
    EXPECT_EQ(bloomed, (std::vector<int>{4, 0, 4, 0, 4, 4, 0, 4}));

    // Offscreen frames (no drawable to time) always recompute it.
    auto out = output(64, 48);
    for (int i = 0; i < 2; ++i) {
        recorder->clear();
        ASSERT_TRUE(frame(moving(10 + i), l, out));
        EXPECT_EQ(count("render 'Lyrics bloom down'"), 4);
        EXPECT_EQ(count("render 'Lyrics bloom up'"), 3);
    }
}

TEST_F(LyricsPasses, TheHalfSizeBackdropRule) {
    auto cover = solid(600, 600, {90, 90, 90, 255});
    renderer->setCover(cover, cover, false);
    FlowLook flow;
    flow.colours.assign(16, FlowGradient::Lab{0.5, 0.1, 0.0});
    struct Case {
        int mode;
        float width, height;
        bool flowing;
        bool backdrop;
    };
    const Case cases[] = {
        {0, 2400, 1600, false, true},  {0, 1000, 800, false, false}, {0, 1000, 800, true, true},
        {0, 1200, 1200, false, true},  {0, 1199, 1100, false, false},
        {2, 2400, 1600, true, false}, {3, 2400, 1600, true, false},  {4, 2400, 1600, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.flowing ? " flowing" : ""));
        FrameLook l = look(c.mode);
        if (c.flowing) l.flow = flow;
        EXPECT_EQ(renderer->usesBackdrop(l, c.width, c.height), c.backdrop);
    }
    FrameLook glass = look(0);
    glass.flow = flow;
    glass.glass.x = 1;  // glass turns the flowing colours off
    EXPECT_FALSE(renderer->usesBackdrop(glass, 1000, 800));

    // Drawn: the backdrop pass, then the half compose (its depth form with depth on).
    auto small = solid(16, 16, {90, 90, 90, 255});
    renderer->setCover(small, small, false);
    auto out = output(64, 48);
    for (bool depth : {false, true}) {
        FrameLook l = look(0);
        l.depth.x = depth ? 1 : 0;
        renderer->setCover(small, small, false);  // nothing kept from the frame before
        recorder->clear();
        ASSERT_TRUE(frame({}, l, out));
        EXPECT_EQ(count("draw 'Lyrics backdrop' lyrics_backdrop_vertex/lyrics_backdrop_half triangles start=0 count=3840"), 1);
        EXPECT_EQ(count(depth ? "lyrics_compose_half_depth triangles" : "lyrics_compose_half triangles"), 1);
        EXPECT_EQ(count("render 'Lyrics backdrop' target='Lyrics backdrop' load=dontCare"), 1);
    }
    for (int mode : {2, 3, 4}) {
        recorder->clear();
        FrameLook l = look(mode);
        l.flow = flow;
        ASSERT_TRUE(frame({}, l, out));
        EXPECT_EQ(count("Lyrics backdrop"), 0) << mode;
        EXPECT_EQ(count("lyrics_compose_half"), 0) << mode;
        EXPECT_EQ(count("render 'Lyrics compose'"), 1) << mode;
    }
}

// Each bloom step shades only around the frame's quads and clears the rest of its level (what the
// step computes there); with dust, whose particles lie anywhere, every level is shaded whole.
TEST_F(LyricsPasses, BloomStepsShadeOnlyAroundTheQuads) {
    auto out = output(256, 128);
    const auto bloomDraws = [&] {
        std::vector<gpu::RecordedCommand> draws;
        for (const auto& c : recorder->commands())
            if (c.kind == gpu::RecordedCommand::Kind::draw && c.label.find("bloom") != std::string::npos)
                draws.push_back(c);
        return draws;
    };
    // A box over (32, 24) to (48, 36): at half size around (16, 12) to (24, 18).
    const std::vector<SceneInstance> one{box(40, 30, 6, 4, {1, 1, 1, 1})};
    ASSERT_TRUE(frame(one, look(), out));
    // The scene and the seven bloom steps (the compose clears what its quads do not reach).
    EXPECT_EQ(count("load=clear store=store") - count("target='output' load=clear"), 1 + 7);
    auto draws = bloomDraws();
    ASSERT_EQ(draws.size(), 7u);
    ASSERT_TRUE(draws[0].scissor);
    const auto first = *draws[0].scissor;
    EXPECT_LE(first.x, 14);
    EXPECT_LE(first.y, 10);
    EXPECT_GE(first.x + first.width, 26);
    EXPECT_GE(first.y + first.height, 20);
    EXPECT_LT(first.width * first.height, 128 * 64 / 4);
    for (const auto& d : draws) EXPECT_TRUE(d.scissor) << d.line();

    // The box moved on: each level keeps what it holds and shades again around where the box was
    // and where it is, and no more.
    recorder->clear();
    const std::vector<SceneInstance> moved{box(72, 30, 6, 4, {1, 1, 1, 1})};
    ASSERT_TRUE(frame(moved, look(), out));
    EXPECT_EQ(count("load=clear store=store") - count("target='output' load=clear"), 0);
    EXPECT_EQ(count("render 'Lyrics bloom down' target='Lyrics bloom down' load=load"), 4);
    draws = bloomDraws();
    ASSERT_EQ(draws.size(), 7u);
    ASSERT_TRUE(draws[0].scissor);
    EXPECT_LE(draws[0].scissor->x, 14);
    EXPECT_GE(draws[0].scissor->x + draws[0].scissor->width, 42);
    EXPECT_LT(draws[0].scissor->width, 128 / 2);

    // No quads on a renderer that keeps nothing: the levels are cleared and nothing is shaded.
    renderer = LyricsRenderer::make(clock);
    recorder->clear();
    ASSERT_TRUE(frame({}, look(), out));
    EXPECT_EQ(count("render 'Lyrics bloom"), 7);
    EXPECT_TRUE(bloomDraws().empty());

    // Dust: whole levels, nothing cleared first.
    SceneInstance dust;
    dust.basis = {1, 0, SceneKind::dust, 1};
    dust.b.w = 987654;  // a line the bank does not hold
    const std::vector<SceneInstance> withDust{one[0], dust};
    recorder->clear();
    ASSERT_TRUE(frame(withDust, look(), out));
    draws = bloomDraws();
    ASSERT_EQ(draws.size(), 7u);
    for (const auto& d : draws) EXPECT_FALSE(d.scissor) << d.line();
    EXPECT_EQ(count("render 'Lyrics bloom down' target='Lyrics bloom down' load=dontCare"), 4);
}

// The compose shades the box the frame's quads and bloom reach with its usual pipeline and the
// rest of the output, once, with the form that reads neither (mode 0) or clears it to the
// backdrop's colour (modes 1 to 4); content everywhere, dust, or the split turned off: one draw.
TEST_F(LyricsPasses, TheComposeIsSplitWhereTheContentReaches) {
    constexpr int width = 480, height = 320;
    auto out = output(width, height);
    const auto composeDraws = [&] {
        std::vector<gpu::RecordedCommand> draws;
        for (const auto& c : recorder->commands())
            if (c.kind == gpu::RecordedCommand::Kind::draw && c.target == "output") draws.push_back(c);
        return draws;
    };
    const auto area = [](const gpu::ScissorRect& r) { return std::int64_t(r.width) * r.height; };
    const std::vector<SceneInstance> corner{box(30, 24, 10, 6, {1, 1, 1, 1})};

    recorder->clear();
    ASSERT_TRUE(frame(corner, look(0), out));
    auto draws = composeDraws();
    ASSERT_EQ(draws.size(), 3u);  // the box at the top-left corner: below it, and to its right
    EXPECT_EQ(draws[0].label, "Lyrics compose");
    ASSERT_TRUE(draws[0].scissor);
    const gpu::ScissorRect inside = *draws[0].scissor;
    EXPECT_EQ(inside.x, 0);
    EXPECT_EQ(inside.y, 0);
    EXPECT_GE(inside.width, 30 + 12 + 12);  // the box's quad and its pools' margin, and the bloom
    EXPECT_LT(inside.width, width * 2 / 3);
    EXPECT_LT(inside.height, height * 2 / 3);
    std::int64_t covered = area(inside);
    for (std::size_t i = 1; i < draws.size(); ++i) {
        SCOPED_TRACE(draws[i].line());
        EXPECT_EQ(draws[i].label, "Lyrics compose outside");
        ASSERT_TRUE(draws[i].scissor);
        covered += area(*draws[i].scissor);
        for (std::size_t j = 0; j < i; ++j) {
            const auto &a = *draws[i].scissor, &b = *draws[j].scissor;
            EXPECT_TRUE(a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                        b.y + b.height <= a.y)
                << "overlaps draw " << j;
        }
    }
    EXPECT_EQ(covered, std::int64_t(width) * height);
    EXPECT_EQ(count("render 'Lyrics compose' target='output' load=dontCare"), 1);

    // Modes 1 to 4: cleared, and the box drawn over it; nothing drawn without quads.
    for (int mode : {1, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        for (bool quads : {true, false}) {
            recorder->clear();
            ASSERT_TRUE(frame(quads ? std::span<const SceneInstance>(corner) : std::span<const SceneInstance>(), look(mode), out));
            draws = composeDraws();
            EXPECT_EQ(count("render 'Lyrics compose' target='output' load=clear"), 1);
            ASSERT_EQ(draws.size(), quads ? 1u : 0u);
            if (quads) EXPECT_EQ(draws[0].scissor, inside);
        }
    }

    // Content that reaches every pixel, or dust (anywhere), or the split off: one draw of all of it.
    SceneInstance dust;
    dust.basis = {1, 0, SceneKind::dust, 1};
    dust.b.w = 987654;
    const std::vector<SceneInstance> withDust{corner[0], dust};
    const std::vector<SceneInstance> spanning{corner[0], box(width / 2.0f, height / 2.0f, width / 2.0f, height / 2.0f, {0.2f, 0.2f, 0.2f, 1})};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        LyricsRenderer::useComposeSplit(i != 2);
        recorder->clear();
        ASSERT_TRUE(frame(i == 0 ? withDust : i == 1 ? spanning : corner, look(i == 2 ? 2 : 0), out));
        LyricsRenderer::useComposeSplit(true);
        draws = composeDraws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_FALSE(draws[0].scissor);
        EXPECT_EQ(draws[0].label, "Lyrics compose");
        EXPECT_EQ(count("render 'Lyrics compose' target='output' load=dontCare"), 1);
    }

    // A scene pass that could not be encoded leaves its target as it was: composed whole.
    std::vector<SceneInstance> moved = corner;
    moved[0].frame.x += 1;
    {
        gpu::ScopedFaults faults({.encoderFailures = 1});
        recorder->clear();
        ASSERT_TRUE(frame(moved, look(0), out));
    }
    EXPECT_EQ(count("render 'Lyrics scene'"), 0);
    draws = composeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FALSE(draws[0].scissor);
}

TEST_F(LyricsPasses, PoolsDrawAtQuarterSizeAndCopyBackInsideTheirBox) {
    auto out = output(200, 120);
    const std::vector<SceneInstance> list{pool(60, 50, 10, {1, 1, 1, 1}), box(10, 10, 3, 3, {1, 1, 1, 1}),
                                          pool(-10, 100, 10, {1, 1, 1, 1})};
    ASSERT_TRUE(frame(list, look(), out));
    const auto commands = recorder->commands();
    std::vector<std::string> order;
    std::optional<gpu::ScissorRect> scissor;
    for (const auto& c : commands) {
        if (c.kind == gpu::RecordedCommand::Kind::renderPass) order.push_back(c.target);
        if (c.kind == gpu::RecordedCommand::Kind::draw && c.fragmentFunction == "lyrics_pools") scissor = c.scissor;
        if (c.kind == gpu::RecordedCommand::Kind::draw && c.target == "Lyrics pools") EXPECT_EQ(c.instanceCount, 2u);
    }
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "Lyrics pools");
    EXPECT_EQ(order[1], "Lyrics scene");
    ASSERT_TRUE(scissor);
    // Pools of 26-pixel half size at (60, 50) and (-10, 100), clipped to the scene.
    EXPECT_EQ(*scissor, (gpu::ScissorRect{0, 24, 86, 96}));
}

TEST_F(LyricsPasses, TheInstanceRingCyclesAndGrowsOnlyTheSlotItWrites) {
    auto out = output(32, 32);
    std::vector<SceneInstance> few(10, box(5, 5, 1, 1, {1, 1, 1, 1}));
    std::vector<int> positions;
    for (int i = 0; i < 4; ++i) {
        few[0].frame.x = 5.0f + float(i);  // a new scene each frame: the same one is kept, not written
        ASSERT_TRUE(frame(few, look(), out));
        positions.push_back(renderer->ringPosition());
    }
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(renderer->ringLengths(), (std::vector<std::size_t>{98304, 98304, 98304}));

    const std::vector<SceneInstance> many(2000, box(5, 5, 1, 1, {1, 1, 1, 1}));
    ASSERT_TRUE(frame(many, look(), out));
    EXPECT_EQ(renderer->ringLengths(), (std::vector<std::size_t>{98304, 192000, 98304}));
    EXPECT_EQ(renderer->ringPosition(), 2);
    ASSERT_TRUE(frame({}, look(), out));  // no instances: the ring is left alone
    EXPECT_EQ(renderer->ringPosition(), 2);
}

TEST_F(LyricsPasses, FaultsAreReportedAsNotDrawnAndGiveTheSlotBack) {
    auto out = output(48, 32);
    const std::vector<SceneInstance> list{box(10, 10, 3, 3, {1, 1, 1, 1})};
    const auto slotsFree = [&] {
        int n = 0;
        while (renderer->inFlight().try_acquire()) ++n;
        for (int i = 0; i < n; ++i) renderer->inFlight().release();
        return n;
    };
    ASSERT_TRUE(frame(list, look(), out));
    {
        SCOPED_TRACE("no command buffer");
        gpu::ScopedFaults f({.commandBufferFailures = 1});
        bool completed = false;
        recorder->clear();
        EXPECT_FALSE(renderer->render(list, look(), out, nullptr, std::nullopt, false, [&] { completed = true; }));
        EXPECT_FALSE(completed);
        EXPECT_EQ(slotsFree(), 3);
        EXPECT_TRUE(recorder->lines().empty());
    }
    {
        SCOPED_TRACE("no scene target");
        gpu::ScopedFaults f({.textureAllocationFailures = -1});
        FrameLook l = look();
        l.scene = {0, 0, 40, 30};  // a new size: the targets are made again, and fail
        EXPECT_FALSE(renderer->render(list, l, out));
        EXPECT_EQ(slotsFree(), 3);
    }
    {
        SCOPED_TRACE("a scene rectangle no texture can hold");
        FrameLook l = look();
        l.scene = {0, 0, 1e30f, 3e9f};
        EXPECT_FALSE(renderer->render(list, l, out));
        EXPECT_EQ(slotsFree(), 3);
    }
    {
        SCOPED_TRACE("no encoder for the scene pass: the frame goes on");
        gpu::ScopedFaults f({.encoderFailures = 1});
        recorder->clear();
        EXPECT_TRUE(frame(list, look(), out));
        EXPECT_EQ(count("render 'Lyrics scene'"), 0);
        EXPECT_EQ(count("render 'Lyrics compose'"), 1);
    }
    {
        SCOPED_TRACE("no encoder at all: no compose, nothing presented");
        auto layer = std::make_shared<gpu::DrawableLayer>(device, clock);
        layer->setDrawableSize(48, 32);
        auto drawable = layer->nextDrawable();
        ASSERT_TRUE(drawable);
        gpu::ScopedFaults f({.encoderFailures = -1});
        recorder->clear();
        std::promise<void> done;
        auto finished = done.get_future();
        EXPECT_FALSE(renderer->render(list, look(), drawable->texture(), drawable, clock->mediaTime(), false,
                                      [&done] { done.set_value(); }));
        finished.wait();  // committed all the same, so that the slot comes back
        EXPECT_EQ(count("present"), 0);
    }
    EXPECT_EQ(slotsFree(), 3);  // the last frame's slot came back on completion
}

TEST(LyricsRendererMaking, NoDeviceOrAMissingFunctionGivesNoRenderer) {
    ShaderLibrary::testing::setResourcesDirectory(bundleResources());
    {
        gpu::ScopedFaults f({.missingFunctions = {"lyrics_dust_vertex"}});
        EXPECT_EQ(LyricsRenderer::make(), nullptr);
    }
    {
        ShaderLibrary::testing::reset();
        gpu::ScopedFaults f({.noDevice = true});
        EXPECT_EQ(LyricsRenderer::make(), nullptr);
    }
    ShaderLibrary::testing::reset();
    EXPECT_NE(LyricsRenderer::make(), nullptr);
    ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
}

// A frame of the same quads and record as the one before keeps the scene target and the bloom made
// from it (no pool, scene or bloom pass) and shows what a renderer drawing it afresh shows; moved
// quads, a new cover or a frame that failed on the device draw the scene again.
TEST_F(LyricsPasses, TheSameQuadsKeepTheirSceneAndBloomWhileTheBackdropFlows) {
    // Byte for byte: the whole backdrop at each frame (its cells have their own test below).
    const FlowCellsOff whole;
    auto cover = solid(64, 64, {120, 60, 160, 255});
    renderer->setCover(cover, cover, false);
    FlowLook flow;
    flow.colours.assign(16, FlowGradient::Lab{0.5, 0.1, 0.0});
    const std::vector<SceneInstance> quads{box(100, 60, 30, 10, {1, 1, 1, 1}), pool(200, 120, 60, {0.6f, 0.5f, 0.3f, 1})};
    const auto lookAt = [&](double t) {
        FrameLook l = look(0);
        l.flow = flow;
        l.flow->frame = FlowGradient::frame(t, false);
        l.time = float(t);
        return l;
    };
    auto out = output(320, 200);
    const auto scenePasses = [&] { return count("render 'Lyrics scene'") + count("render 'Lyrics pool lights'"); };
    ASSERT_TRUE(frame(quads, lookAt(1), out));
    recorder->clear();
    ASSERT_TRUE(frame(quads, lookAt(1.1), out));
    EXPECT_EQ(scenePasses(), 0);
    EXPECT_EQ(count("render 'Lyrics bloom"), 0);
    EXPECT_EQ(count("render 'Lyrics compose'"), 1);
    EXPECT_EQ(renderer->scenesKept(), 1);
    const Picture kept(*out);

    auto keeping = std::move(renderer);
    renderer = LyricsRenderer::make(clock);
    renderer->setCover(cover, cover, false);
    auto afresh = output(320, 200);
    ASSERT_TRUE(frame(quads, lookAt(1.1), afresh));
    EXPECT_EQ(Picture(*afresh).bytes, kept.bytes);
    renderer = std::move(keeping);

    std::vector<SceneInstance> moved = quads;
    moved[0].frame.x += 1;
    recorder->clear();
    ASSERT_TRUE(frame(moved, lookAt(1.2), out));
    EXPECT_EQ(scenePasses(), 2);
    renderer->setCover(cover, cover, false);
    recorder->clear();
    ASSERT_TRUE(frame(moved, lookAt(1.3), out));
    EXPECT_EQ(scenePasses(), 2);
    {
        gpu::ScopedFaults faults({.executionFailures = 1});
        ASSERT_TRUE(frame(moved, lookAt(1.4), out));
    }
    recorder->clear();
    ASSERT_TRUE(frame(moved, lookAt(1.5), out));
    EXPECT_EQ(scenePasses(), 2);
    recorder->clear();
    ASSERT_TRUE(frame(moved, lookAt(1.6), out));
    EXPECT_EQ(scenePasses(), 0);
}

// The half-size backdrop is kept while its inputs are the same; while only the flowing colours move
// it is drawn again at its own rate (due three quarters of a tenth of a second on), and at once
// when anything else it reads changes. (Whole, here: this palette of one colour never moves a cell
// by a step, and the cells have their own test below.)
TEST_F(LyricsPasses, TheFlowingBackdropIsDrawnAtItsOwnRate) {
    const FlowCellsOff whole;
    auto cover = solid(16, 16, {120, 60, 160, 255});
    renderer->setCover(cover, cover, false);
    FlowLook flow;
    flow.colours.assign(16, FlowGradient::Lab{0.5, 0.1, 0.0});
    auto layer = std::make_shared<gpu::DrawableLayer>(device, clock);
    layer->setDrawableSize(160, 100);
    FrameLook l = look(0);
    l.flow = flow;
    std::vector<int> drawn;
    const auto step = [&](bool flows) {
        clock->advance(0.02);
        if (flows) l.flow->frame = FlowGradient::frame(clock->mediaTime(), false);
        auto drawable = layer->nextDrawable();
        ASSERT_TRUE(drawable);
        recorder->clear();
        ASSERT_TRUE(renderer->render({}, l, drawable->texture(), drawable, clock->mediaTime(), false));
        layer->waitForPresentations();
        drawn.push_back(count("render 'Lyrics backdrop'"));
    };
    for (int i = 0; i < 9; ++i) step(true);
    EXPECT_EQ(drawn, (std::vector<int>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    drawn.clear();
    step(false);  // nothing moved: kept, however long
    clock->advance(1);
    step(false);
    l.tone.w = 0.5f;  // darker
    step(false);
    EXPECT_EQ(drawn, (std::vector<int>{0, 0, 1}));
    EXPECT_GE(renderer->backdropsKept(), 8);
}

// While nothing else moves the scene draws the flowing colours 10 times a second: frames that far
// apart, over a palette of strong colours, differ by a few steps of 8 bits where they differ most
// and are alike to over 40 dB.
TEST_F(LyricsPasses, FlowingColoursATenthOfASecondApartDifferByAFewSteps) {
    auto cover = solid(64, 64, {120, 60, 160, 255});
    renderer->setCover(cover, cover, false);
    FlowLook flow;
    for (int i = 0; i < 16; ++i)
        flow.colours.emplace_back(0.25 + 0.5 * ((i * 7) % 16) / 15.0, 0.3 * std::sin(i * 1.7), 0.3 * std::cos(i * 2.3));
    auto out = output(640, 400);
    const auto at = [&](double t) {
        FrameLook l = look(0);
        l.flow = flow;
        l.flow->frame = FlowGradient::frame(t, false);
        EXPECT_TRUE(frame({}, l, out));
        return Picture(*out);
    };
    for (double t : {3.0, 47.0, 311.0}) {
        SCOPED_TRACE(t);
        const Picture a = at(t), b = at(t + 1.0 / LyricsRenderer::backdropRate);
        const auto [most, psnr] = bytesApart(a, b);
        std::printf("flowing colours 1/%g s apart: at most %d of 255, %.1f dB\n", LyricsRenderer::backdropRate, most,
                    psnr);
        EXPECT_LE(most, 14);
        EXPECT_GE(psnr, 40);
    }
}

// Where the flowing colours' cells are 32 pixels or more to a side, they are drawn at a quarter of
// each side and are the ones drawn at half within a few steps of 8 bits (the colours change
// linearly across a cell); in smaller pictures they stay at half.
TEST_F(LyricsPasses, FlowingColoursAtAQuarterAreTheColoursAtHalf) {
    auto cover = solid(64, 64, {120, 60, 160, 255});
    FlowLook flow;
    for (int i = 0; i < 16; ++i)
        flow.colours.emplace_back(0.25 + 0.5 * ((i * 7) % 16) / 15.0, 0.3 * std::sin(i * 1.7), 0.3 * std::cos(i * 2.3));
    struct Size {
        int width, height;
        bool quarter;
    };
    for (const Size size : {Size{1280, 800, true}, Size{1024, 640, true}, Size{1023, 800, false}, Size{640, 400, false}}) {
        for (double t : {3.0, 47.0, 311.0}) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << " at " << t);
            const auto at = [&](bool quarter) {
                LyricsRenderer::useQuarterFlowingBackdrop(quarter);
                renderer = LyricsRenderer::make(clock);
                renderer->setCover(cover, cover, false);
                auto out = output(size.width, size.height);
                FrameLook l = look(0);
                l.flow = flow;
                l.flow->frame = FlowGradient::frame(t, false);
                EXPECT_TRUE(frame({}, l, out));
                return Picture(*out);
            };
            const Picture half = at(false), quarter = at(true);
            const auto [most, psnr] = bytesApart(half, quarter);
            std::printf("flowing colours at a quarter against half, %d x %d: at most %d of 255, %.1f dB\n", size.width,
                        size.height, most, psnr);
            if (size.quarter) {
                EXPECT_GT(most, 0) << "drawn at a quarter";
                EXPECT_LE(most, 4);
                EXPECT_GE(psnr, 58);
            } else {
                EXPECT_EQ(most, 0);
            }
        }
    }
    LyricsRenderer::useQuarterFlowingBackdrop(true);
}

// While only the flowing colours move, the backdrop is drawn again only in the cells of their grid
// whose corners moved by a step of 8 bits since those cells were last drawn, and the compose (so the
// read-back and the window's copy) only where those cells show. Laid over the picture before, each
// frame stays within a step or two of the frame drawn afresh at its moment, however many frames
// kept a cell; a drift under a step everywhere draws no cell and is no change of the picture.
TEST_F(LyricsPasses, TheFlowingColoursAreDrawnAgainOnlyInTheCellsThatMovedByAStep) {
    auto cover = solid(64, 64, {120, 60, 160, 255});
    FlowLook flow;
    for (int i = 0; i < 16; ++i)
        flow.colours.emplace_back(0.25 + 0.5 * ((i * 7) % 16) / 15.0, 0.3 * std::sin(i * 1.7), 0.3 * std::cos(i * 2.3));
    const std::vector<SceneInstance> words{box(640, 400, 200, 30, {1, 1, 1, 1})};
    const int width = 1280, height = 800;
    const auto lookAt = [&](double t) {
        FrameLook l = look(0);
        l.flow = flow;
        l.flow->frame = FlowGradient::frame(t, false);
        l.tone = {0.1f, 0.1f, 0.12f, 0.45f};
        return l;
    };
    const int picture = 0;
    std::vector<std::uint8_t> shown;
    renderer->setCover(cover, cover, false);
    auto out = output(width, height);
    const auto draw = [&](double t) {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        recorder->clear();
        EXPECT_TRUE(renderer->render(words, lookAt(t), out, nullptr, std::nullopt, false, [done] { done->set_value(); },
                                     &picture));
        finished.wait();
        return layOver(Picture(*out), *renderer, shown);
    };
    const auto afresh = [&](double t) {
        auto fresh = LyricsRenderer::make(clock);
        fresh->setCover(cover, cover, false);
        auto into = output(width, height);
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        EXPECT_TRUE(fresh->render(words, lookAt(t), into, nullptr, std::nullopt, false, [done] { done->set_value(); }));
        finished.wait();
        return Picture(*into);
    };
    // The backdrop's draws: each a run of cells, two triangles a cell.
    const auto cellsDrawn = [&] {
        int cells = 0;
        for (const auto& line : recorder->lines()) {
            if (line.find("draw 'Lyrics backdrop'") == std::string::npos) continue;
            const auto at = line.find("count=");
            if (at != std::string::npos) cells += std::atoi(line.c_str() + at + 6) / 6;
        }
        return cells;
    };

    const double start = 47.0;
    draw(start);
    EXPECT_EQ(cellsDrawn(), LyricsRenderer::flowCellCount) << "the first frame draws every cell";
    int cells = 0, frames = 0, framesDrawingAll = 0;
    std::size_t laid = 0;
    int most = 0;
    double least = 1e9;
    for (int i = 1; i <= 30; ++i) {
        const double t = start + i / LyricsRenderer::backdropRate;
        laid += draw(t);
        const int c = cellsDrawn();
        cells += c;
        ++frames;
        if (c == LyricsRenderer::flowCellCount) ++framesDrawingAll;
        if (i % 10 == 0) {
            SCOPED_TRACE(i);
            Picture kept(*out);
            kept.bytes = shown;
            const auto [m, psnr] = bytesApart(kept, afresh(t));
            most = std::max(most, m);
            least = std::min(least, psnr);
        }
    }
    const double share = double(laid) / (double(frames) * width * height);
    std::printf("flowing colours by cells, 1280 x 800, a tenth of a second apart: %.0f of %d cells a frame, "
                "%.0f %% of the output composed, against the frames drawn afresh at most %d of 255, %.1f dB\n",
                double(cells) / frames, LyricsRenderer::flowCellCount, 100 * share, most, least);
    EXPECT_LT(cells, frames * LyricsRenderer::flowCellCount * 3 / 4) << "cells that moved by no step are kept";
    EXPECT_LT(framesDrawingAll, frames / 2);
    EXPECT_LT(share, 0.8);
    EXPECT_LE(most, 3);
    EXPECT_GE(least, 45);

    // A drift under a step everywhere: no cell, nothing composed, and the scene is told so.
    const double t = start + 30 / LyricsRenderer::backdropRate + 1e-4;
    EXPECT_FALSE(renderer->flowShowsAStep(lookAt(t), width, height));
    EXPECT_TRUE(renderer->flowShowsAStep(lookAt(t + 1), width, height));
    draw(t);
    EXPECT_EQ(count("render 'Lyrics backdrop'"), 0);
    ASSERT_TRUE(renderer->lastChanged());
    EXPECT_EQ(renderer->lastChangedParts().size(), 0u);

    // Off: the whole backdrop and the whole output at each frame.
    const FlowCellsOff whole;
    draw(t + 1);
    EXPECT_EQ(cellsDrawn(), LyricsRenderer::flowCellCount);
    EXPECT_FALSE(renderer->lastChanged());
    EXPECT_TRUE(renderer->flowShowsAStep(lookAt(t + 1), width, height));
}

}  // namespace lyrics_passes_test
