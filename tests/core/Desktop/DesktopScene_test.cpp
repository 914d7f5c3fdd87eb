/*
 * Checks the desktop scene's pure logic: geometry, stored placement, drop targets, animation and
 * colours, with no window or clock involved. A style fixes the object and window sizes; a
 * placement keeps the window's centre as fractions of a screen frame and turns them back into a
 * window rectangle held inside that frame. Motion works by inputs setting spring targets and a
 * time step moving the values towards them, after which the settled state and the frame rate are
 * read from the result. Most tests are tables of rows, with the expected numbers worked out from
 * the rule under test.
 */
#include "core/Desktop/DesktopScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvin {
namespace {

using Styles = DesktopSceneStyle;
namespace S = DesktopSceneStyles;

TEST(DesktopSceneStyle, TableRawValuesAndStoredStyle) {
    // The sizes hang together: a window is its object plus the margin on both sides, so 300 + 2 ×
    // 40 = 380 for the turntable and 184 + 2 × 76 = 336 for the aura. Changing one of the three
    // means changing another.
    struct Row {
        Styles style;
        const char *raw, *title, *symbol;
        Size object, window;
        double margin;
    } rows[] = {
        {Styles::turntable, "turntable", "Vinyl", "record.circle", {300, 232}, {380, 312}, 40},
        {Styles::sleeve, "sleeve", "Jacket", "opticaldisc", {300, 196}, {380, 276}, 40},
        {Styles::aura, "aura", "Halo", "sparkles", {184, 184}, {336, 336}, 76},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.raw);
        EXPECT_EQ(S::rawValue(r.style), r.raw);
        EXPECT_EQ(S::fromRawValue(r.raw), r.style);
        EXPECT_EQ(S::title(r.style), r.title);
        EXPECT_EQ(S::symbol(r.style), r.symbol);
        EXPECT_EQ(S::objectSize(r.style), r.object);
        EXPECT_EQ(S::windowSize(r.style), r.window);
        EXPECT_EQ(S::margin(r.style), r.margin);
        EXPECT_EQ(S::storedStyle(std::string(r.raw)), r.style);
    }
    // Raw values match exactly: case, a trailing space and the displayed title all count as
    // unknown. storedStyle() turns such a value, or none, into the turntable instead of failing.
    for (const char* bad : {"", "Turntable", "vinyl", "aura "}) EXPECT_EQ(S::fromRawValue(bad), std::nullopt) << bad;
    EXPECT_EQ(S::storedStyle(std::string("halo")), Styles::turntable);
    EXPECT_EQ(S::storedStyle(std::nullopt), Styles::turntable);
}

// The window's shape without a compositor: the object's body with its rounded corners cut, the
// margin outside, and the sleeve's record once it has slid out of the jacket.
TEST(DesktopSceneStyle, OutlinesCoverTheBodyAndLeaveTheMarginClear) {
    // An outline is a union of rectangles, so a point is covered as soon as one of them contains
    // it.
    auto covers = [](const std::vector<Rect>& outline, Point p) {
        return std::any_of(outline.begin(), outline.end(), [&](const Rect& r) { return r.contains(p); });
    };
    // The sleeve rows use a window 312 high, taller than the sleeve's own 276, so they also rely
    // on the object being centred in whatever window it is given. A slide of NaN has to act like a
    // record still inside the jacket, leaving x 300 clear.
    struct Row {
        Styles style;
        Size window;
        double slide;
        Point p;
        bool covered;
    } rows[] = {
        {Styles::turntable, {380, 312}, 0, {190, 156}, true},
        {Styles::turntable, {380, 312}, 0, {40.5, 156}, true},     // the plinth's left edge
        {Styles::turntable, {380, 312}, 0, {39.5, 156}, false},    // the margin
        {Styles::turntable, {380, 312}, 0, {40.5, 40.5}, false},   // a rounded corner
        {Styles::turntable, {380, 312}, 0, {46, 46}, true},        // inside the corner's curve
        {Styles::turntable, {380, 312}, 0, {339.5, 271.5}, false},
        {Styles::aura, {336, 336}, 0, {168, 168}, true},
        {Styles::aura, {336, 336}, 0, {76.5, 76.5}, false},
        {Styles::aura, {336, 336}, 0, {70, 168}, false},  // the ring beyond the cover
        {Styles::aura, {336, 336}, 0, {76.5, 168}, true},
        // The jacket spans x 40..236; the record in it leaves the object's right part clear ...
        {Styles::sleeve, {380, 312}, 0, {100, 156}, true},
        {Styles::sleeve, {380, 312}, 0, {300, 156}, false},
        // ... until it slides out, to x 336 at most.
        {Styles::sleeve, {380, 312}, 1, {300, 156}, true},
        {Styles::sleeve, {380, 312}, 1, {335.5, 156}, true},
        {Styles::sleeve, {380, 312}, 1, {337, 156}, false},
        {Styles::sleeve, {380, 312}, 1, {300, 70}, false},  // beside the round record
        {Styles::sleeve, {380, 312}, std::numeric_limits<double>::quiet_NaN(), {300, 156}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << S::rawValue(r.style) << " slide " << r.slide << " at " << r.p.x << "," << r.p.y);
        EXPECT_EQ(covers(S::outline(r.style, r.window, r.slide), r.p), r.covered);
    }
    // Rows, not a pixel each: a few dozen rectangles.
    for (Styles style : S::allCases) EXPECT_LT(S::outline(style, S::windowSize(style), 1).size(), 240u);
}

TEST(DesktopSceneStyle, HitShapes) {
    // The sleeve is 196 high, so in a window of 312 it starts at (312 − 196) / 2 = 58 and ends
    // before 254. The aura's corner has radius 20 about (96, 96), which puts the curve's diagonal
    // point at 96 − 20/√2, about 81.86; the last two rows probe 0.01 to either side of it.
    struct Row {
        Styles style;
        Size window;
        Point p;
        bool hits;
    } rows[] = {
        // Both rectangles 300 wide and centred; the sleeve's 36 points shorter.
        {Styles::turntable, {380, 312}, {40, 40}, true},
        {Styles::turntable, {380, 312}, {339.999, 271.999}, true},
        {Styles::turntable, {380, 312}, {340, 100}, false},  // max edges are outside
        {Styles::turntable, {380, 312}, {100, 272}, false},
        {Styles::turntable, {380, 312}, {39.9, 100}, false},
        {Styles::sleeve, {380, 312}, {100, 57.9}, false},
        {Styles::sleeve, {380, 312}, {100, 58}, true},
        {Styles::sleeve, {380, 312}, {100, 253.9}, true},
        {Styles::sleeve, {380, 312}, {100, 254}, false},
        // The halo's rounded square: its corners miss.
        {Styles::aura, {336, 336}, {76, 76}, false},
        {Styles::aura, {336, 336}, {168, 168}, true},
        {Styles::aura, {336, 336}, {76, 168}, true},
        {Styles::aura, {336, 336}, {76 + 20 - 20 / std::sqrt(2.0) + 0.01, 76 + 20 - 20 / std::sqrt(2.0) + 0.01}, true},
        {Styles::aura, {336, 336}, {76 + 20 - 20 / std::sqrt(2.0) - 0.01, 76 + 20 - 20 / std::sqrt(2.0) - 0.01}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << S::rawValue(r.style) << " " << r.p.x << "," << r.p.y);
        EXPECT_EQ(S::hitsObject(r.style, r.p, r.window), r.hits);
    }
}

TEST(DesktopPlacement, FractionsFromCentresAndFrames) {
    const Rect frame{100, 50, 1000, 500};
    // A fraction is the distance from the frame's origin over its length: (600 − 100) / 1000 =
    // 0.5. For x −400 the result would be −0.5, which is clamped to 0.
    struct Row {
        Point centre;
        double x, y;
    } rows[] = {
        {{600, 300}, 0.5, 0.5}, {{100, 50}, 0, 0}, {{1100, 550}, 1, 1},
        {{-400, 300}, 0, 0.5},  // outside the frame: clamped, never beyond 0...1
        {{5000, -9}, 1, 0},
    };
    for (const Row& r : rows) {
        const DesktopPlacement p(Styles::sleeve, "Built-in", r.centre, frame);
        EXPECT_DOUBLE_EQ(p.x, r.x) << r.centre.x;
        EXPECT_DOUBLE_EQ(p.y, r.y) << r.centre.y;
    }
    // A degenerate axis gives the middle.
    const DesktopPlacement flat(Styles::aura, std::nullopt, Point{10, 70}, Rect{0, 50, 0, 40});
    // The frame has no width, so dividing by it is impossible and x falls back to 0.5. Its height
    // of 40 is usable, and y comes out as (70 − 50) / 40 = 0.5 by the normal rule.
    EXPECT_EQ(flat.x, 0.5);
    EXPECT_DOUBLE_EQ(flat.y, 0.5);
    // The field constructor clamps too.
    const DesktopPlacement clamped(Styles::turntable, std::nullopt, 1.7, -0.2);
    EXPECT_EQ(clamped.x, 1);
    EXPECT_EQ(clamped.y, 0);
    // NaN passes through an ordinary clamp unnoticed, so it needs its own rule and becomes the
    // middle.
    EXPECT_EQ(DesktopPlacement(Styles::turntable, std::nullopt, std::nan(""), 0.3).x, 0.5);

    const DesktopPlacement standard = DesktopPlacement::standard(Styles::aura, "Screen");
    EXPECT_EQ(standard, DesktopPlacement(Styles::aura, "Screen", 0.8, 0.26));
    // The centre is 100 + 0.8 × 1000 = 900 and 50 + 0.26 × 500 = 180. A window 336 high about it
    // would start at 180 − 168 = 12, below the frame's 50, which is why the rectangle expected
    // next starts at 50.
    EXPECT_EQ(standard.center(frame), (Point{900, 180}));
    // The window about that centre, kept inside the frame.
    EXPECT_EQ(standard.frame(frame), (Rect{900 - 168, 50, 336, 336}));  // kept above the bottom edge
}

TEST(DesktopPlacement, FrameRuleKeepsTheWindowOnScreen) {
    const Rect frame{0, 0, 1440, 875};
    // Each axis is treated by itself. Where the window fits, its origin is clamped: 1440 × 1.7 =
    // 2448 would put x at 2258, and it becomes 1440 − 380 = 1060. Where it does not fit, it is
    // centred: 150 − 190 = −40. An empty frame offers nothing to clamp to, so the centre is used
    // as given.
    struct Row {
        const char* what;
        Size size;
        Point centre;
        Rect visible;
        Rect expected;
    } rows[] = {
        {"inside", {380, 312}, {720, 400}, frame, {530, 244, 380, 312}},
        {"past the right edge", {380, 312}, {1440 * 1.7, 400}, frame, {1060, 244, 380, 312}},
        {"below the bottom", {380, 312}, {100, -50}, frame, {0, 0, 380, 312}},
        {"wider than the frame: centred", {380, 312}, {50, 400}, {0, 0, 300, 875}, {-40, 244, 380, 312}},
        {"taller than the frame: centred", {336, 336}, {700, 10}, {0, 25, 1440, 200}, {532, -43, 336, 336}},
        {"empty frame: as given", {380, 312}, {-1000, 50}, {0, 0, 0, 0}, {-1190, -106, 380, 312}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(DesktopDrop::frame(r.size, r.centre, r.visible), r.expected) << r.what;
    }
    // A stored x of 1.7 is read as 1.7, and its frame touches the right edge.
    const auto read = DesktopPlacement::decode(std::string(R"({"style":"turntable","x":1.7,"y":0.5})"));
    // Stops the test when decoding fails, since the lines after it dereference the optional.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->x, 1.7);
    // Decoding keeps the value and only the frame rule pulls the window back, so a stored position
    // outside 0...1 survives being read without putting the window off screen.
    EXPECT_EQ(read->frame(frame).maxX(), 1440);
}

// Fields as stored, without the constructor's clamp.
DesktopPlacement stored(Styles style, std::optional<std::string> screen, double x, double y) {
    DesktopPlacement p;
    p.style = style;
    p.screen = std::move(screen);
    p.x = x;
    p.y = y;
    return p;
}

TEST(DesktopPlacement, JsonForm) {
    const DesktopPlacement p(Styles::sleeve, "DELL U2720Q", 0.25, 0.75);
    // The text is compared literally, so the key order is part of the expectation, and an absent
    // screen leaves its key out instead of writing null.
    ASSERT_TRUE(p.encoded());
    EXPECT_EQ(*p.encoded(), R"({"style":"sleeve","screen":"DELL U2720Q","x":0.25,"y":0.75})");
    EXPECT_EQ(DesktopPlacement::decode(p.encoded()), p);
    const DesktopPlacement none(Styles::aura, std::nullopt, 0.8, 0.26);
    EXPECT_EQ(*none.encoded(), R"({"style":"aura","x":0.8,"y":0.26})");
    EXPECT_EQ(DesktopPlacement::decode(none.encoded()), none);

    // Reading is looser than writing: keys may come in any order, unknown ones are ignored and a
    // null screen means none. A missing or wrongly typed field rejects the whole value, and so
    // does an unknown style, which storedStyle() would have replaced with the turntable.
    struct Row {
        const char* json;
        std::optional<DesktopPlacement> expected;
    } rows[] = {
        {R"({"y":0.1,"x":0.2,"screen":"A","style":"aura","extra":[1,2]})", DesktopPlacement(Styles::aura, "A", 0.2, 0.1)},
        {R"({"style":"turntable","screen":null,"x":1,"y":0})", DesktopPlacement(Styles::turntable, std::nullopt, 1, 0)},
        {R"({"style":"turntable","x":-3,"y":2})", stored(Styles::turntable, std::nullopt, -3, 2)},  // unchanged
        {R"({"style":"vinyl","x":0.5,"y":0.5})", std::nullopt},
        {R"({"style":"aura","x":"0.5","y":0.5})", std::nullopt},
        {R"({"style":"aura","y":0.5})", std::nullopt},
        {R"({"style":"aura","screen":3,"x":0.5,"y":0.5})", std::nullopt},
        {R"({"style":1,"x":0.5,"y":0.5})", std::nullopt},
        {R"([1,2])", std::nullopt},
        {R"({"style":"aura","x":0.5,"y":0.5)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.json);
        EXPECT_EQ(DesktopPlacement::decode(std::string(r.json)), r.expected);
    }
    EXPECT_EQ(DesktopPlacement::decode(std::nullopt), std::nullopt);
    // A screen name that is not UTF-8 cannot be written: no value rather than a throw.
    EXPECT_EQ(DesktopPlacement(Styles::aura, std::string("\xff\xfe"), 0.5, 0.5).encoded(), std::nullopt);
}

TEST(DesktopDrop, OpenDesktop) {
    // Here y grows downwards: the first frame begins at 25, and y 10 is on the menu bar above it.
    // In the placement tests, small y values are at the bottom, so points cannot be passed from
    // one to the other unconverted.
    const std::vector<Rect> frames{{0, 25, 1440, 850}, {1440, 0, 1920, 1080}};
    const Point p{500, 400};
    const std::int32_t own = 42, other = 7;
    // A window blocks the drop when it contains the point, belongs to another owner, has an alpha
    // above 0.01 and sits on a layer from 0 up to 19. Our own windows are skipped, not taken as an
    // answer, so one lying behind them still blocks, as the last row shows.
    struct Row {
        const char* what;
        std::vector<DesktopWindowInfo> windows;
        Point point;
        bool open;
    } rows[] = {
        {"nothing there", {}, p, true},
        {"on the menu bar", {}, {500, 10}, false},
        {"off every screen", {}, {-5, 400}, false},
        {"on the second screen", {}, {2000, 10}, true},
        {"a desktop element at a negative layer", {{{0, 0, 1440, 900}, -2147483623, 1, other}}, p, true},
        {"an overlay at layer 25", {{{0, 0, 1440, 900}, 25, 1, other}}, p, true},
        {"layer 20", {{{0, 0, 1440, 900}, 20, 1, other}}, p, true},
        {"an ordinary window", {{{400, 300, 200, 200}, 0, 1, other}}, p, false},
        {"a floating window at 19", {{{400, 300, 200, 200}, 19, 1, other}}, p, false},
        {"a nearly invisible one", {{{400, 300, 200, 200}, 0, 0.005, other}}, p, true},
        {"alpha just above 0.01", {{{400, 300, 200, 200}, 0, 0.011, other}}, p, false},
        {"our own window", {{{400, 300, 200, 200}, 0, 1, own}}, p, true},
        {"beside the window", {{{400, 300, 100, 100}, 0, 1, other}}, p, true},  // max edge excluded
        {"after our own, another's", {{{400, 300, 200, 200}, 0, 1, own}, {{450, 350, 100, 100}, 3, 1, other}}, p, false},
    };
    for (const Row& r : rows) EXPECT_EQ(DesktopDrop::isOpenDesktop(r.point, r.windows, frames, own), r.open) << r.what;
}

// MARK: springs and motion

TEST(DesktopSpring, StepsSettlesAndIgnoresNonPositiveTime) {
    DesktopSpring s(0, 0.95, 0.86);
    s.target = 1;
    for (double dt : {0.0, -0.5, std::nan("")}) {
        DesktopSpring same = s;
        same.step(dt);
        EXPECT_EQ(same, s) << dt;
    }
    double highest = 0;
    int frames = 0;
    // The exact comparison can end the loop only because step() snaps to the target once it is
    // close; a spring merely decaying towards it might never be equal. The limit of 600 frames
    // keeps a broken snap from hanging the test.
    while (!(s.value == 1 && s.velocity == 0) && frames < 600) {
        s.step(1.0 / 60);
        highest = std::max(highest, s.value);
        ++frames;
    }
    // For a damping ratio of 0.86 the theoretical overshoot is about 0.5 %, well inside the 5 %
    // allowed.
    EXPECT_GT(highest, 1.0);    // underdamped: overshoots a little
    EXPECT_LT(highest, 1.05);
    EXPECT_EQ(s.value, 1);      // and lands exactly
    EXPECT_EQ(s.velocity, 0);
    EXPECT_LT(frames, 240);

    // A long step advances 0.1 s in 24 sub-steps of 1/240 s: the same as four of 0.025 s.
    DesktopSpring a(0, 0.32, 1), b(0, 0.32, 1), c(0, 0.32, 1);
    a.target = b.target = c.target = 1;
    a.step(0.5);
    for (int i = 0; i < 4; ++i) b.step(0.025);
    c.step(0.1);
    // 0.5 s is cut to 0.1 s, so a and c do identical arithmetic and compare exactly. Four steps of
    // 0.025 s make six sub-steps each, the same 24 in total, but their length may round
    // differently, hence the tolerance for b.
    EXPECT_EQ(a, c);
    EXPECT_NEAR(a.value, b.value, 1e-12);
    EXPECT_NEAR(a.velocity, b.velocity, 1e-12);
    // Independently: k = (2π/0.32)², the first sub-step from rest moves by h²k.
    DesktopSpring one(0, 0.32, 1);
    one.target = 1;
    one.step(1.0 / 240);
    const double k = std::pow(2 * M_PI / 0.32, 2), h = 1.0 / 240;
    // The velocity is updated first and the value then moves by the new velocity, which gives h ×
    // hk; moving first would leave the value at 0. At rest there is nothing to damp, so the
    // damping ratio plays no part yet. With these numbers the velocity is about 1.606 and the
    // value about 0.0067.
    EXPECT_NEAR(one.velocity, h * k, 1e-12);
    EXPECT_NEAR(one.value, h * h * k, 1e-12);
}

// The third field is reduce motion and the fourth whether the scene is present, so these inputs
// describe a visible scene with full animation.
DesktopMotion::Inputs playing(bool on, double progress = 0.3) { return {on, progress, false, true}; }

TEST(DesktopMotion, NewMotionAndSettledMotion) {
    const DesktopMotion m;
    EXPECT_EQ(m.swing.response, 0.95);
    EXPECT_EQ(m.swing.dampingRatio, 0.86);
    EXPECT_EQ(m.appear.response, 0.55);
    EXPECT_EQ(m.appear.dampingRatio, 0.68);
    EXPECT_EQ(m.appear.value, 0);
    EXPECT_TRUE(m.flows);
    // A new motion has not appeared yet, but it counts as settled because its targets are also 0
    // until the first step() sets them.
    EXPECT_TRUE(m.isSettled());

    const auto s = DesktopMotion::settledFor(playing(true, 1.4));
    EXPECT_EQ(s.swing.value, 1);
    // A progress of 1.4 is clamped, so the groove ends at 1.
    EXPECT_EQ(s.groove.value, 1);
    EXPECT_EQ(s.appear.value, 1);
    EXPECT_EQ(s.lift.value, 0);
    EXPECT_EQ(s.lift.target, 0);
    EXPECT_EQ(s.speed, DesktopMotion::playingSpeed);
    // The two questions differ on purpose: springs can be at rest while the record still turns,
    // and only isSettled() takes the speed into account.
    EXPECT_TRUE(s.springsSettled());
    EXPECT_FALSE(s.isSettled());  // it turns
    const auto still = DesktopMotion::settledFor({true, 0.2, true, true});
    EXPECT_EQ(still.speed, 0);
    const auto paused = DesktopMotion::settledFor(playing(false));
    EXPECT_TRUE(paused.isSettled());
}

TEST(DesktopMotion, SpeedTurnAndDecay) {
    DesktopMotion m = DesktopMotion::settledFor(playing(false));
    for (int i = 0; i < 600; ++i) {
        m.step(1.0 / 60, playing(true));
        // The turn wraps within 0 up to but not including 1, however long playback lasts.
        ASSERT_GE(m.turn, 0);
        ASSERT_LT(m.turn, 1);
    }
    EXPECT_NEAR(m.speed, DesktopMotion::playingSpeed, 1e-9);
    EXPECT_GT(m.phase, 0);
    // Paused: the speed falls with τ 0.75 s, then snaps to 0 below 0.002.
    const double start = m.speed;
    for (int i = 0; i < 60; ++i) m.step(1.0 / 60, playing(false));
    // Each step multiplies the speed by exp(−dt / 0.75), so sixty short steps give the same result
    // as one second at once, about 26 % of the start. This keeps the run-down independent of the
    // frame rate.
    EXPECT_NEAR(m.speed, start * std::exp(-1 / 0.75), 1e-9);
    // Starts at 1 because the sixty steps above have already used up a second of the decay.
    double t = 1;
    while (m.speed > 0 && t < 10) {
        const double before = m.speed;
        m.step(1.0 / 60, playing(false));
        t += 1.0 / 60;
        if (m.speed > 0) ASSERT_GE(m.speed, 0.002) << "kept a speed below 0.002: " << before;
    }
    EXPECT_EQ(m.speed, 0);
    // Solving start × exp(−t / 0.75) = 0.002 for t gives the expected time. The snap can only
    // happen on a frame, so it may come up to one frame later.
    EXPECT_NEAR(t, 0.75 * std::log(start / 0.002), 1.0 / 60 + 1e-9);
    // The speed reaching 0 is not enough: the springs may still be travelling, so the loop runs on
    // until both are at rest.
    for (int i = 0; i < 600 && !m.isSettled(); ++i) m.step(1.0 / 60, playing(false));
    EXPECT_TRUE(m.isSettled());
    // A stalled frame counts as 0.1 s.
    DesktopMotion a = DesktopMotion::settledFor(playing(false)), b = a;
    a.step(3, playing(true));
    b.step(0.1, playing(true));
    EXPECT_EQ(a, b);
}

TEST(DesktopMotion, LiftRisesWhileSwingTravels) {
    DesktopMotion m = DesktopMotion::settledFor(playing(false));
    m.step(1.0 / 60, playing(true));
    EXPECT_EQ(m.lift.target, 1);
    bool lifted = false;
    for (int i = 0; i < 240; ++i) {
        // The lift's target is decided from the swing as it stood before the step, so the value
        // has to be saved here; reading it afterwards would disagree on the frame that crosses
        // 0.04.
        const double swingBefore = m.swing.value;
        m.step(1.0 / 60, playing(true));
        EXPECT_EQ(m.lift.target, std::abs(swingBefore - 1) > 0.04 ? 1 : 0) << i;
        lifted |= m.lift.value > 0.5;
    }
    EXPECT_TRUE(lifted);
    EXPECT_EQ(m.lift.target, 0);
}

TEST(DesktopMotion, ReduceMotionSettlesAtOnce) {
    DesktopMotion m;
    // With reduce motion the springs jump to their targets, the groove to the progress of 0.5, and
    // neither turning nor flowing goes on, so a single call leaves nothing to animate.
    m.step(0, {true, 0.5, true, true});  // dt 0 still sets the targets and snaps
    EXPECT_EQ(m.swing.value, 1);
    EXPECT_EQ(m.slide.value, 1);
    EXPECT_EQ(m.energy.value, 1);
    EXPECT_EQ(m.glow.value, 1);
    EXPECT_EQ(m.groove.value, 0.5);
    EXPECT_EQ(m.lift.value, 0);
    EXPECT_EQ(m.speed, 0);
    EXPECT_FALSE(m.flows);
    EXPECT_TRUE(m.isSettled());
    // dt 0 without reduce motion sets the targets and moves nothing.
    DesktopMotion n;
    n.step(0, playing(true));
    EXPECT_EQ(n.swing.target, 1);
    EXPECT_EQ(n.swing.value, 0);
    EXPECT_EQ(n.appear.target, 1);
}

TEST(DesktopMotion, LeavingAndRate) {
    DesktopMotion m = DesktopMotion::settledFor(playing(false));
    m.appear.value = 0.001;  // tiny, but still present
    EXPECT_FALSE(m.isGone());
    // Resets the scene to fully present, so the loop measures a whole departure and not one from
    // 0.001. It must be over within 90 frames, or 1.5 s.
    m = DesktopMotion::settledFor(playing(false));
    int frames = 0;
    while (!m.isGone() && frames < 600) {
        m.step(1.0 / 60, {false, 0, false, false});
        ++frames;
    }
    EXPECT_TRUE(m.isGone());
    EXPECT_LT(frames, 90);

    const auto restingPlaying = DesktopMotion::settledFor(playing(true));
    DesktopMotion moving = restingPlaying;
    moving.step(0, playing(false));
    moving.step(1.0 / 60, playing(false));
    // The motions are held by reference, so they must be locals that outlive the table.
    struct Row {
        Styles style;
        const DesktopMotion& motion;
        bool fading;
        int fps;
    } rows[] = {
        {Styles::turntable, restingPlaying, false, 60}, {Styles::sleeve, restingPlaying, false, 60},
        {Styles::aura, restingPlaying, false, 30},      {Styles::aura, restingPlaying, true, 60},
        {Styles::aura, moving, false, 60},
    };
    // Only the aura drops to 30 frames a second, and only with its springs at rest and no cover
    // fade running; a turning speed alone does not keep it at 60.
    for (const Row& r : rows) EXPECT_EQ(DesktopSceneRate::fps(r.style, r.motion, r.fading), r.fps) << S::rawValue(r.style);
}

// MARK: palette

TEST(DesktopScenePalette, BodyLuminanceClampAndLivelyColours) {
    const auto bodyOf = [](PaletteColor base) {
        return DesktopScenePalette(CoverPalette(base, {0.9, 0.2, 0.1}, {0.1, 0.3, 0.9}, PaletteColor::white, 21, 0)).body;
    };
    // Black: mixed 45 % to (0.30, 0.29, 0.28) is about 0.026; lightened in 8 % steps to ≥ 0.035.
    const PaletteColor dark = bodyOf({0, 0, 0});
    EXPECT_GE(dark.luminance(), 0.035);
    EXPECT_NEAR(dark.luminance(), 0.057, 0.003);
    // White: mixed is about 0.36; darkened in 8 % steps to ≤ 0.30.
    const PaletteColor light = bodyOf({1, 1, 1});
    EXPECT_LE(light.luminance(), 0.30);
    EXPECT_NEAR(light.luminance(), 0.29, 0.01);
    EXPECT_GT(light.luminance() / 0.92, 0.30);  // the first step that got there
    const PaletteColor mid = bodyOf({0.4, 0.3, 0.2});
    // The red channel is 0.4 × 0.55 + 0.30 × 0.45 = 0.355. Exact equality shows that no lightening
    // or darkening step was applied on top of the mix.
    EXPECT_EQ(mid, PaletteColor(0.4, 0.3, 0.2).mixed({0.30, 0.29, 0.28}, 0.45));  // already in range

    // Brightening comes first and scales the largest channel up to 0.62: 0.31 doubles, and the
    // others with it. A greyish result is then mixed 35 % towards a warm tone, so the 0.5 grey
    // ends with red at 0.62 + 0.35 × 0.33 = 0.7355. Black has no channel to scale and goes
    // straight to the mix.
    struct Row {
        PaletteColor in, out;
    } rows[] = {
        {{0.5, 0.5, 0.5}, PaletteColor(0.62, 0.62, 0.62).mixed({0.95, 0.72, 0.5}, 0.35)},
        {{0, 0, 0}, PaletteColor(0, 0, 0).mixed({0.95, 0.72, 0.5}, 0.35)},
        {{0.31, 0.1, 0}, {0.62, 0.2, 0}},           // brightened, lively
        {{0.9, 0.2, 0.1}, {0.9, 0.2, 0.1}},         // already lively
        {{0.9, 0.8, 0.7}, PaletteColor(0.9, 0.8, 0.7).mixed({0.95, 0.72, 0.5}, 0.35)},  // dull
    };
    for (const Row& r : rows) {
        const PaletteColor got = DesktopScenePalette::lively(r.in);
        EXPECT_NEAR(got.r, r.out.r, 1e-12) << r.in.description();
        EXPECT_NEAR(got.g, r.out.g, 1e-12) << r.in.description();
        EXPECT_NEAR(got.b, r.out.b, 1e-12) << r.in.description();
    }
    const CoverPalette cover({0.1, 0.2, 0.6}, {0.9, 0.2, 0.1}, {0.1, 0.7, 0.3}, PaletteColor::white, 21, 0);
    const DesktopScenePalette p(cover);
    // Guards the indexing below, which needs all three entries.
    ASSERT_EQ(p.aura.size(), 3u);
    EXPECT_EQ(p.accent, DesktopScenePalette::lively(cover.accent));
    EXPECT_EQ(p.aura[1], DesktopScenePalette::lively(cover.secondary));
    // The third colour is derived, not taken from the cover: base mixed 35 % towards the accent is
    // (0.38, 0.2, 0.425). Its largest channel is under 0.62, so it is brightened as well.
    EXPECT_EQ(p.aura[2], DesktopScenePalette::lively(cover.base.mixed(cover.accent, 0.35)));
    EXPECT_EQ(DesktopScenePalette::neutral().aura.size(), 3u);
}

}  // namespace
}  // namespace tolvin
