/*
 * Checks the pieces that decide how one wallpaper changes into the next, all of them free of
 * screens and real time. A stored style and a wallpaper kind are resolved into a plan, which gives
 * the effect and its durations. The clock then turns a plan and a media time into a phase:
 * covering until begin() is called, then running, holding, fading and done. Further cases cover
 * what to do for each screen around the set, and the point from which the ink effect spreads. The
 * tables also pin the raw values, since stored settings and JSON depend on them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>

#include "core/Wallpaper/CoverWallpaperKind.h"
#include "core/Wallpaper/WallpaperTransition.h"

namespace wallpapertransition_test {

using namespace tolvin;
using Style = WallpaperTransitionStyle;
using Effect = WallpaperTransitionEffect;
using Kind = CoverWallpaperKind;
using Phase = WallpaperTransitionPhase;
using Plan = WallpaperTransitionPlan;

TEST(CoverWallpaperKind, IdsTitlesFunctionsAndTheirJson) {
    struct Row {
        Kind kind;
        const char *id, *title;
        bool painting, artwork;
    };
    // The rows stand in the order of allCases(), which is compared index by index below. Painting
    // and artwork are separate traits: the plain cover uses the artwork without being a painting.
    const std::vector<Row> rows = {
        {Kind::cover, "cover", "Cover", false, true},          {Kind::aura, "aura", "Aura", false, false},
        {Kind::gradient, "gradient", "Gradient", false, false}, {Kind::oil, "oil", "Oil Paint", true, true},
        {Kind::swirl, "swirl", "Corvane Swirl", true, true},    {Kind::watercolour, "watercolour", "Watercolour", true, true},
        {Kind::chrome, "chrome", "Holographic Chrome", true, true}};
    ASSERT_EQ(CoverWallpaperKinds::allCases().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(CoverWallpaperKinds::allCases()[i], r.kind);
        EXPECT_EQ(rawValue(r.kind), r.id);
        EXPECT_EQ(title(r.kind), r.title);
        EXPECT_EQ(function(r.kind), std::string("wallpaper_cover_") + r.id);
        EXPECT_EQ(isPainting(r.kind), r.painting);
        EXPECT_EQ(usesArtwork(r.kind), r.artwork);
        EXPECT_EQ(nlohmann::json(r.kind), r.id);
        EXPECT_EQ(nlohmann::json(r.id).get<Kind>(), r.kind);
    }
    // Matching is exact: a capital letter, another spelling, an empty string and a trailing space
    // all fail.
    for (const char* bad : {"Cover", "watercolor", "", "oil "}) {
        EXPECT_EQ(CoverWallpaperKinds::fromRawValue(bad), std::nullopt) << bad;
        EXPECT_THROW(nlohmann::json(bad).get<Kind>(), nlohmann::json::exception) << bad;
    }
    // Kinds are stored as strings, so a number is refused and not taken as an index.
    EXPECT_THROW(nlohmann::json(3).get<Kind>(), nlohmann::json::exception);
}

TEST(WallpaperTransitionStyle, RawValuesTextsAndTheStoredForm) {
    const std::vector<std::tuple<Style, const char*, const char*, const char*>> rows = {
        {Style::automatic, "automatic", "Automatic", "Brush for painted styles, Dissolve for the rest"},
        {Style::brush, "brush", "Brush", "Painted on in strokes"},
        {Style::dissolve, "dissolve", "Dissolve", "A soft crossfade"},
        {Style::ink, "ink", "Ink", "Spreads from the brightest part"},
        {Style::off, "off", "Off", "Changes at once"}};
    ASSERT_EQ(WallpaperTransitionStyles::allCases().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [style, raw, t, sub] = rows[i];
        EXPECT_EQ(WallpaperTransitionStyles::allCases()[i], style);
        EXPECT_EQ(rawValue(style), raw);
        EXPECT_EQ(title(style), t);
        EXPECT_EQ(subtitle(style), sub);
        EXPECT_EQ(WallpaperTransitionStyles::stored(std::string(raw)), style);
    }
    EXPECT_EQ(WallpaperTransitionStyles::key, "wallpaper.transition");
    EXPECT_EQ(WallpaperTransitionStyles::fromRawValue("Off"), std::nullopt);
    // stored() always yields a usable style: a missing or unknown setting becomes automatic, where
    // fromRawValue() would give nullopt.
    EXPECT_EQ(WallpaperTransitionStyles::stored(std::nullopt), Style::automatic);
    EXPECT_EQ(WallpaperTransitionStyles::stored(std::string("OFF")), Style::automatic);

    // Effects have the numbers 0 to 3 as raw values. The checks below try the first number outside
    // on either side.
    for (int raw = 0; raw < 4; ++raw) EXPECT_EQ(rawValue(*WallpaperTransitionEffects::fromRawValue(raw)), raw);
    EXPECT_EQ(WallpaperTransitionEffects::fromRawValue(-1), std::nullopt);
    EXPECT_EQ(WallpaperTransitionEffects::fromRawValue(4), std::nullopt);
    EXPECT_EQ(name(Effect::brush), "brush");
    EXPECT_EQ(name(Effect::crossfade), "crossfade");
}

TEST(WallpaperTransitionPlan, ResolvedFromStyleKindMotionAndSaving) {
    struct Row {
        const char* what;
        Style style;
        std::optional<Kind> kind;
        bool reduceMotion, saving;
        std::optional<Plan> plan;
    };
    // A run of 1.2 s, a settle of 2.5 s and a fade of 0.3 s. The clock test below uses the same
    // numbers.
    const Plan dissolve{Effect::dissolve, 1.2, false, 2.5, 0.3};
    // Off wins over everything, even reduced motion. Reduced motion then turns any other style
    // into a 0.4 s crossfade, whether or not saving is on. Saving alone keeps the effect but cuts
    // the run from 1.2 to 0.7 s. Automatic gives brush for paintings and dissolve for other kinds
    // or none, while a style named outright is kept whatever the kind.
    const std::vector<Row> rows = {
        {"off", Style::off, Kind::oil, false, false, std::nullopt},
        {"off under reduce motion", Style::off, std::nullopt, true, true, std::nullopt},
        {"automatic, no kind", Style::automatic, std::nullopt, false, false, dissolve},
        {"automatic, oil", Style::automatic, Kind::oil, false, false, Plan{Effect::brush, 1.2, false, 2.5, 0.3}},
        {"automatic, chrome", Style::automatic, Kind::chrome, false, false, Plan{Effect::brush, 1.2, false, 2.5, 0.3}},
        {"automatic, gradient", Style::automatic, Kind::gradient, false, false, dissolve},
        {"automatic, cover", Style::automatic, Kind::cover, false, false, dissolve},
        {"ink, reduce motion", Style::ink, Kind::aura, true, false, Plan{Effect::crossfade, 0.4, true, 2.5, 0.3}},
        {"ink, reduce motion, saving", Style::ink, std::nullopt, true, true, Plan{Effect::crossfade, 0.4, true, 2.5, 0.3}},
        {"brush, saving", Style::brush, std::nullopt, false, true, Plan{Effect::brush, 0.7, true, 2.5, 0.3}},
        {"dissolve for a painting", Style::dissolve, Kind::oil, false, false, dissolve},
        {"ink", Style::ink, std::nullopt, false, false, Plan{Effect::ink, 1.2, false, 2.5, 0.3}},
    };
    for (const auto& r : rows) EXPECT_EQ(Plan::resolve(r.style, r.kind, r.reduceMotion, r.saving), r.plan) << r.what;

    // 2.5 s up to a count of 1, then half a second more for each further one: 2.5 + 0.5 * (3 - 1)
    // = 3.5. A count of 0 does not go below 2.5.
    EXPECT_EQ(Plan::settleFor(0), 2.5);
    EXPECT_EQ(Plan::settleFor(1), 2.5);
    EXPECT_EQ(Plan::settleFor(2), 3.0);
    EXPECT_EQ(Plan::settleFor(3), 3.5);
    EXPECT_EQ(dissolve.settled(2).settle, 3.0);
    Plan slow = dissolve;
    slow.settle = 4;
    // settled() only ever lengthens: 3 would ask for 3.5, but the plan already has 4.
    EXPECT_EQ(slow.settled(3), slow);
}

TEST(WallpaperTransitionClock, PhasesAtMediaTimes) {
    WallpaperTransitionClock clock(Plan{Effect::dissolve, 1.2, false, 2.5, 0.3});
    // Before begin() the given time has no meaning, so any time is covering and no end is known.
    EXPECT_EQ(clock.phase(100), Phase::covering());
    EXPECT_EQ(clock.fadeStart(), std::nullopt);
    EXPECT_EQ(clock.end(), std::nullopt);
    // Set beforehand to show that begin() clears it. A flag left over from an earlier transition
    // would otherwise keep the new one from fading.
    clock.held = true;
    clock.begin(10);
    EXPECT_FALSE(clock.held);
    struct Row {
        double t;
        Phase::Kind kind;
        double value;
    };
    // Traced from begin(10): the run ends at 10 + 1.2 = 11.2, the fade starts at 10 + 2.5 = 12.5
    // and ends at 12.8. The settle counts from the start, not from the end of the run. A time
    // before the start gives progress 0. Halfway through the fade, at 12.65, the value is (1 -
    // 0.5)^2 = 0.25, so opacity drops fastest at first.
    const std::vector<Row> rows = {
        {9, Phase::Kind::running, 0},       {10, Phase::Kind::running, 0},   {10.6, Phase::Kind::running, 0.5},
        {11.2, Phase::Kind::holding, 0},    {12.49, Phase::Kind::holding, 0}, {12.5, Phase::Kind::fading, 1},
        {12.65, Phase::Kind::fading, 0.25}, {12.8, Phase::Kind::done, 0},     {500, Phase::Kind::done, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.t);
        const auto p = clock.phase(r.t);
        EXPECT_EQ(p.kind, r.kind);
        // Differences such as 12.65 - 12.5 are not exact in binary, hence the tolerance.
        EXPECT_NEAR(p.value, r.value, 1e-9);
    }
    EXPECT_DOUBLE_EQ(*clock.fadeStart(), 12.5);
    EXPECT_DOUBLE_EQ(*clock.end(), 12.8);

    // Held: the effect runs to its end, then holds for as long as the flag stays.
    clock.held = true;
    EXPECT_EQ(clock.phase(10.6).kind, Phase::Kind::running);
    // Without the flag this time, far beyond 12.8, would be done.
    EXPECT_EQ(clock.phase(110), Phase::holding());
    // A new begin restarts with the new plan.
    clock.begin(200, Plan{Effect::crossfade, 0.4, true, 0.1, 0});
    EXPECT_FALSE(clock.held);
    EXPECT_EQ(clock.plan().effect, Effect::crossfade);
    // A settle shorter than the run holds for no time; a fade of 0 lasts 0.001 s and ends where it starts.
    EXPECT_EQ(clock.phase(200.4), Phase::fading(1));
    // The fade starts at 200 + max(0.4, 0.1) = 200.4, and 0.0011 s later its shortest length of
    // 0.001 s has passed.
    EXPECT_EQ(clock.phase(200.4011), Phase::done());
    // end() adds the plan's own fade of 0, not the 0.001 s that phase() uses.
    EXPECT_EQ(clock.end(), clock.fadeStart());

    // Both curves clamp their input to 0..1, and ease() takes NaN as 0, so a bad time shows the
    // start of the effect and not garbage.
    EXPECT_EQ(WallpaperTransitionClock::ease(-1), 0);
    EXPECT_NEAR(WallpaperTransitionClock::ease(0.5), 0.5, 1e-12);
    EXPECT_EQ(WallpaperTransitionClock::ease(7), 1);
    EXPECT_EQ(WallpaperTransitionClock::ease(std::nan("")), 0);
    EXPECT_EQ(WallpaperTransitionClock::easeOut(-1), 0);
    // 1 - (1 - 0.5)^2 = 0.75.
    EXPECT_EQ(WallpaperTransitionClock::easeOut(0.5), 0.75);
    EXPECT_EQ(WallpaperTransitionClock::easeOut(2), 1);
}

TEST(WallpaperTransitionOrder, StepsAfterCoveringAndAfterTheSet) {
    using S = WallpaperTransitionOrder::Step;
    // The first flag alone is enough for play. The second matters only when the first is false,
    // where it decides between release and plain.
    EXPECT_EQ(WallpaperTransitionOrder::step(true, true), S::play);
    EXPECT_EQ(WallpaperTransitionOrder::step(true, false), S::play);
    EXPECT_EQ(WallpaperTransitionOrder::step(false, true), S::release);
    EXPECT_EQ(WallpaperTransitionOrder::step(false, false), S::plain);
    EXPECT_EQ(WallpaperTransitionOrder::steps({{"A", {true, false}}, {"B", {false, true}}, {"C", {false, false}}}),
              (std::map<std::string, S>{{"A", S::play}, {"B", S::release}, {"C", S::plain}}));
    // The two sets are split three ways: B is in both, A only in the first and C only in the
    // second.
    EXPECT_EQ(WallpaperTransitionOrder::afterSet({"A", "B"}, {"B", "C"}),
              (WallpaperTransitionOrder::AfterSet{{"B"}, {"A"}, {"C"}}));
    EXPECT_EQ(WallpaperTransitionOrder::afterSet({"A"}, {}), (WallpaperTransitionOrder::AfterSet{{}, {"A"}, {}}));
}

TEST(WallpaperTransitionInk, TheBrightestNeighbourhood) {
    using O = WallpaperTransitionInk::Origin;
    // Cells are stored row by row, and each lit entry is column, row, value. All others stay 0.
    auto grid = [](int w, int h, std::vector<std::tuple<int, int, double>> lit) {
        std::vector<double> g(std::size_t(w) * h, 0);
        for (auto [c, r, v] : lit) g[std::size_t(r) * w + c] = v;
        return g;
    };
    // The answer is the centre of a cell as a fraction of the grid, hence 31.5 / 32. At an edge
    // only existing cells are averaged: the corner's mean is 1/4 and beats 1/6 and 1/9 around it.
    // Counting cells beyond the edge as 0 would make a tie, which column 30 would win.
    EXPECT_EQ(WallpaperTransitionInk::origin(grid(32, 20, {{31, 0, 1}}), 32, 20), (O{31.5 / 32, 0.5 / 20}));
    // Nine cells share the mean 1/9; the first in scan order wins.
    EXPECT_EQ(WallpaperTransitionInk::origin(grid(32, 20, {{5, 5, 1}}), 32, 20), (O{4.5 / 32, 4.5 / 20}));
    // Flat, nearly flat, empty, malformed, or not a number: the middle.
    EXPECT_EQ(WallpaperTransitionInk::origin(std::vector<double>(640, 0.7), 32, 20), O{});
    // The best mean is only 0.15 / 9, about 0.017 above the rest, too little to count as a bright
    // spot. With a value of 1 it was 1/9, about 0.11.
    EXPECT_EQ(WallpaperTransitionInk::origin(grid(32, 20, {{5, 5, 0.15}}), 32, 20), O{});
    EXPECT_EQ(WallpaperTransitionInk::origin({}, 0, 0), O{});
    // 10 values cannot fill 32 * 20 = 640 cells.
    EXPECT_EQ(WallpaperTransitionInk::origin(std::vector<double>(10, 1), 32, 20), O{});
    EXPECT_EQ(WallpaperTransitionInk::origin({1}, 1, 0), O{});
    EXPECT_EQ(WallpaperTransitionInk::origin(std::vector<double>(4, std::nan("")), 2, 2), O{});
    EXPECT_EQ(WallpaperTransitionInk::origin({0, 1, 0, 0}, 2, 2), O{});  // every cell sees every value
    // The middle cell averages all three values, 1/3, while the last one averages two, 1/2, and
    // wins.
    EXPECT_EQ(WallpaperTransitionInk::origin(grid(3, 1, {{2, 0, 1}}), 3, 1), (O{2.5 / 3, 0.5}));
}

}  // namespace wallpapertransition_test
