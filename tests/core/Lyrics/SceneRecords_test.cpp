/*
 * Checks how scene instances are split, measured and laid out in memory, and how a frame's look is
 * compared with another and packed into uniform records. The splitting tests number their quads
 * through the red channel, run the split and read the numbers back, so an order shows up as a
 * short list of floats. The comparison tests start from looks that the same helper filled
 * identically and then change chosen fields. Most cases sit in tables whose name is printed on
 * failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/Lyrics/SceneRecords.h"

namespace scenerecords_test {

using namespace tolvin;

namespace {
// The kind travels in basis.z, between the turn (1, 0) and an opacity of 1. The tag goes into
// color.x, which lets a test follow one quad through a reordering.
SceneInstance quad(float kind, float x, float y, float hw, float hh, float tag = 0) {
    SceneInstance i;
    i.frame = {x, y, hw, hh};
    i.basis = {1, 0, kind, 1};
    i.color = {tag, 0, 0, 1};
    return i;
}
// Reads back the tags that quad stored, in the order given, so an expected order can be written as
// {2, 4, 1, 3}.
std::vector<float> tags(const std::vector<SceneInstance>& xs) {
    std::vector<float> out;
    for (const auto& x : xs) out.push_back(x.color.x);
    return out;
}
// Fills the same values on each call, so two results compare equal until a test changes one of
// them. The comparison and motion tests rely on that.
FrameLook someLook() {
    FrameLook l;
    l.mode = 0;
    l.tone = {0.1f, 0.2f, 0.3f, 1};
    l.accent = {1, 0.5f, 0.2f, 1};
    l.lens = {0.5f, 0.5f, 0.2f, 0};
    l.scene = {0, 0, 800, 600};
    l.time = 12;
    return l;
}
}  // namespace

TEST(SceneRecords, PlainAndPoseReadTheDocumentedLanes) {
    EXPECT_EQ(SceneInstance::plain, (GpuFloat4{0, 0, 0, 1000000}));
    SceneInstance i = quad(SceneKind::glyph, 10, 20, 3, 4);
    i.basis = {0, 1, SceneKind::glyph, 0.5f};
    i.c = {0, 0, 0.9f, 42};
    ElementPose p = i.pose();
    EXPECT_EQ(p.centre, (std::array<float, 2>{10, 20}));
    EXPECT_EQ(p.half, (std::array<float, 2>{3, 4}));
    EXPECT_EQ(p.turn, (std::array<float, 2>{0, 1}));
    EXPECT_EQ(p.kind, 3);
    EXPECT_EQ(p.opacity, 0.5f);
    EXPECT_EQ(p.clip, 42);
    // An instance is 24 floats in a row, as the vertex buffer is read.
    float raw[24];
    std::memcpy(raw, &i, sizeof raw);
    // The frame fills floats 0 to 3 and the basis 4 to 7, so index 6 is basis.z, the kind. Index
    // 23 is the last lane of c, which pose() reports as the clip. Reordering the members would
    // break these positions.
    EXPECT_EQ(raw[0], 10);
    EXPECT_EQ(raw[6], SceneKind::glyph);
    EXPECT_EQ(raw[23], 42);
}

TEST(SceneRecords, LightPoolsSplitMovesLargePoolsLastInOrder) {
    const GpuFloat2 scene{800, 400};  // a pool needs min(half sizes) >= 50
    struct Case {
        const char* name;
        std::vector<SceneInstance> in;
        std::vector<float> order;
        int pools;
    };
    // The smaller half size decides: 49 by 100 stays in place, while 50 by 80 just qualifies
    // because the limit is inclusive. Kind 6 stays put however large it is. In the third case tags
    // 1 and 3 move behind 2 and 4, and neither group changes its own order.
    std::vector<Case> cases = {
        {"no kind 5", {quad(3, 0, 0, 100, 100, 1), quad(6, 0, 0, 100, 100, 2)}, {1, 2}, 0},
        {"small pool stays in place", {quad(5, 0, 0, 49, 100, 1), quad(3, 0, 0, 1, 1, 2)}, {1, 2}, 0},
        {"pools behind the rest, in their order",
         {quad(5, 0, 0, 60, 60, 1), quad(3, 0, 0, 1, 1, 2), quad(5, 0, 0, 50, 80, 3), quad(0, 0, 0, 1, 1, 4)},
         {2, 4, 1, 3},
         2},
        {"empty", {}, {}, 0},
    };
    for (const auto& c : cases) {
        auto s = LightPools::split(c.in, scene);
        EXPECT_EQ(tags(s.ordered), c.order) << c.name;
        // Since the pools sit at the end, this count says how long the tail is: 2 means the last
        // two of {2, 4, 1, 3}.
        EXPECT_EQ(s.pools, c.pools) << c.name;
    }
}

TEST(SceneRecords, LightPoolBoundsClipToTheTarget) {
    struct Case {
        const char* name;
        std::vector<SceneInstance> pools;
        std::optional<PixelBox> box;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // First case: x runs from 80.5 to 120.5, which widens to 80 and 121, giving a width of 41; y
    // from 40.5 to 60.5 gives 40 and a height of 21. The second case joins both pools, reaching
    // from -90 to 440 across, and cuts the union to the target. An empty intersection or a
    // non-finite lane yields no box.
    std::vector<Case> cases = {
        {"inside, rounded outwards", {quad(5, 100.5f, 50.5f, 20, 10)}, PixelBox{80, 40, 41, 21}},
        {"past the edges", {quad(5, 10, 10, 100, 100), quad(5, 390, 290, 50, 50)}, PixelBox{0, 0, 400, 300}},
        {"wholly outside", {quad(5, -500, -500, 10, 10)}, std::nullopt},
        {"right of the target", {quad(5, 900, 100, 10, 10)}, std::nullopt},
        {"empty slice", {}, std::nullopt},
        {"NaN lane", {quad(5, nan, 10, 10, 10)}, std::nullopt},
        {"infinite lane", {quad(5, 10, 10, inf, 10)}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LightPools::bounds(c.pools, 400, 300), c.box) << c.name;
}

TEST(SceneRecords, DustSplitSeparatesKindNine) {
    auto none = DustDraws::split({quad(3, 0, 0, 1, 1, 1)});
    EXPECT_EQ(tags(none.rest), (std::vector<float>{1}));
    EXPECT_TRUE(none.dust.empty());
    // Both lists keep the order of the input, so the dust tags come back as 1, 3 although another
    // kind stood between them.
    auto some = DustDraws::split({quad(9, 0, 0, 1, 1, 1), quad(3, 0, 0, 1, 1, 2), quad(9, 0, 0, 1, 1, 3)});
    EXPECT_EQ(tags(some.rest), (std::vector<float>{2}));
    EXPECT_EQ(tags(some.dust), (std::vector<float>{1, 3}));
}

TEST(SceneRecords, SameExceptMotionIgnoresClockAndMeshGeometry) {
    FrameLook a = someLook(), b = someLook();
    b.time = 99;
    EXPECT_TRUE(a.sameExceptMotion(b));
    EXPECT_FALSE(a == b);

    // The two meshes are made from different arguments but share their colours, so only the
    // geometry may differ here. The clocks still differ from the step above.
    a.flow = FlowLook{FlowGradient::frame(1, false), {FlowGradient::Lab(0.5, 0.1, 0.1)}};
    b.flow = FlowLook{FlowGradient::frame(7, false), {FlowGradient::Lab(0.5, 0.1, 0.1)}};
    EXPECT_TRUE(a.sameExceptMotion(b));
    b.flow->colours[0].L = 0.6;
    EXPECT_FALSE(a.sameExceptMotion(b)) << "the colours of the flow count";
    b.flow.reset();
    EXPECT_FALSE(a.sameExceptMotion(b)) << "a flow appearing counts";
}

TEST(SceneRecords, MotionBetweenLooks) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(FrameLook&);
        float scale, height;
        FrameMotion expected;
    };
    // Pixels become points by dividing by the scale, which is at least 1: 3 px at 2x is 1.5, at
    // 0.5x still 3. Depth is multiplied by the height instead, 0.01 * 300 = 3. Words moving 360 px
    // at 2x cover 180 points, two steps of 90, and count as fade. A restructuring change reports
    // no points or fade beside its flag.
    std::vector<Case> cases = {
        {"clock only", [](FrameLook& l) { l.time += 1; }, 2, 300, {0, 0, false}},
        {"scene moved 3 px at 2x", [](FrameLook& l) { l.scene.x += 3; }, 2, 300, {1.5, 0, false}},
        {"scale below 1 counts as 1", [](FrameLook& l) { l.scene.x += 3; }, 0.5f, 300, {3, 0, false}},
        {"parallax by depth", [](FrameLook& l) { l.depth.y += 0.01f; }, 2, 300, {3, 0, false}},
        {"tone fades", [](FrameLook& l) { l.tone.x += 0.25f; }, 2, 300, {0, 0.25, false}},
        {"words measured in 90-point steps", [](FrameLook& l) { l.words.x += 360; }, 2, 300, {0, 2, false}},
        {"mode restructures", [](FrameLook& l) { l.mode = 3; }, 2, 300, {0, 0, true}},
        {"lens restructures", [](FrameLook& l) { l.lens.x += 0.1f; }, 2, 300, {0, 0, true}},
        {"glow appearing restructures", [](FrameLook& l) { l.frameGlow = GlowUniforms{}; }, 2, 300, {0, 0, true}},
    };
    for (const auto& c : cases) {
        // Fresh looks for each case, so the one change applied to the newer look is the whole
        // difference.
        FrameLook prev = someLook(), now = someLook();
        c.change(now);
        FrameMotion m = now.motion(prev, c.scale, c.height);
        EXPECT_EQ(m.restructured, c.expected.restructured) << c.name;
        EXPECT_NEAR(m.points, c.expected.points, 1e-4) << c.name;
        EXPECT_NEAR(m.fade, c.expected.fade, 1e-4) << c.name;
    }
}

TEST(SceneRecords, UniformRecordsCarryTheLook) {
    FrameLook l = someLook();
    l.scene = {10, 20, 0.5f, 100};  // collapsed: the whole output is the scene
    // The 0.77 is there to be replaced: the last lane comes out as 1 with a cover and 0 without
    // one, whatever the look held.
    l.secondary = {0.2f, 0.3f, 0.4f, 0.77f};
    l.depth = {1, 2, 3, 4};
    l.wordShade = 0.3f;
    l.pointScale = 2;
    l.flow = FlowLook{};
    const GpuFloat4 k{0.5f, 0.25f, 0.1f, 0.2f};

    auto s = SceneUniforms::make(l, 640, 480, {1024, 512}, 8, k);
    EXPECT_EQ(s.sceneSize, (GpuFloat2{640, 480}));
    EXPECT_EQ(s.cover, k) << "fallback scene starts at the origin";
    // With a usable scene the origin matters. The cover's offset grows by origin times cover
    // scale, 0.1 + 10 * 0.5 = 5.1 across and 0.2 + 20 * 0.25 = 5.2 down.
    l.scene = {10, 20, 300, 200};
    s = SceneUniforms::make(l, 640, 480, {1024, 512}, 8, k);
    EXPECT_EQ(s.sceneSize, (GpuFloat2{300, 200}));
    EXPECT_FLOAT_EQ(s.cover.z, 0.1f + 10 * 0.5f);
    EXPECT_FLOAT_EQ(s.cover.w, 0.2f + 20 * 0.25f);
    EXPECT_EQ(s.zero, 0);

    auto withCover = ComposeUniforms::make(l, 640, 480, k, true);
    EXPECT_EQ(withCover.secondary.w, 1);
    EXPECT_EQ(withCover.flowSwitch, (GpuFloat4{1, 0.45f, 0, 0}));
    EXPECT_EQ(withCover.depth, l.depth);
    EXPECT_EQ(withCover.pointWordShade, (GpuFloat4{2, 0, 0, 0.3f}));
    // Without a cover the flow switch is cleared even though the look has a flow, and the first
    // three depth lanes drop to 0 while the fourth is kept.
    auto bare = ComposeUniforms::make(l, 640, 480, k, false);
    EXPECT_EQ(bare.secondary.w, 0);
    EXPECT_EQ(bare.flowSwitch, GpuFloat4{});
    EXPECT_EQ(bare.depth, (GpuFloat4{0, 0, 0, 4}));
    l.glass.x = 0.6f;
    EXPECT_EQ(ComposeUniforms::make(l, 640, 480, k, true).flowSwitch, GpuFloat4{}) << "glass turns the flow off";

    EXPECT_EQ(BloomUniforms::down(200, 100, true).threshold, 0.9f);
    EXPECT_EQ(BloomUniforms::down(200, 100, false).threshold, 0);
    // Texels are reciprocals of the sizes: 50 by 25 gives 0.02 and 0.04, and the second size, 100
    // by 50, gives 0.01 and 0.02.
    auto up = BloomUniforms::up(50, 25, 100, 50);
    EXPECT_EQ(up.texel, (GpuFloat2{0.02f, 0.04f}));
    EXPECT_EQ(up.matching, (GpuFloat2{0.01f, 0.02f}));
    EXPECT_EQ(BloomUniforms::down(0, 0, true).texel, (GpuFloat2{1, 1})) << "no division by zero";

    // Several lanes move on the way into the dust record. The colour's alpha, 0.4, lands in
    // extent.z and the colour itself gets 1; the clip comes from c.w and the opacity from basis.w.
    // The 11 in b.w is dropped for 1.
    SceneInstance line = quad(9, 5, 6, 7, 8);
    line.color = {0.1f, 0.2f, 0.3f, 0.4f};
    line.a = {1, 2, 3, 4};
    line.b = {5, 6, 7, 11};
    line.c = {8, 9, 10, 12};
    line.basis.w = 0.7f;
    auto d = DustUniforms::make(line, {300, 200}, 4);
    EXPECT_EQ(d.centre, (GpuFloat2{5, 6}));
    EXPECT_EQ(d.extent, (GpuFloat4{7, 8, 0.4f, 4}));
    EXPECT_EQ(d.opacity, 0.7f);
    EXPECT_EQ(d.clip, 12);
    EXPECT_EQ(d.colour, (GpuFloat4{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(d.b, (GpuFloat4{5, 6, 7, 1}));
}

}  // namespace scenerecords_test
