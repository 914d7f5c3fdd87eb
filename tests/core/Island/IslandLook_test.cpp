/*
 * Pins down the island's appearance choices and the arithmetic behind its surface, level bar,
 * spinning record and note. Choices are stored under exact names, while separate lookups accept
 * looser spellings. IslandSurfaceStyle::resolve combines mode, look, notch, shape and geometry
 * into an outline and a shadow, and the body size and hot rectangle are then derived from that
 * outline. The level and spin cases also feed in NaN, negative and oversized numbers, since the
 * results must stay within the drawable range.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Island/IslandLook.h"
#include "core/Island/IslandNote.h"
#include "platform/foundation/Date.h"

namespace islandlook_test {

using namespace tolvin;
using Kind = IslandMode::Kind;
using Outline = IslandSurfaceStyle::Outline;

TEST(IslandLook, ChoicesTitlesAndStoredNames) {
    // Saving and loading must give back the same choice, so rawValue and its reader have to change
    // together. Walking allIslandLooks brings a look added to that list under the check too.
    for (auto look : allIslandLooks) EXPECT_EQ(islandLookFromRawValue(rawValue(look)), look);
    EXPECT_EQ(title(IslandLook::liquid), "Liquid Glass");
    EXPECT_EQ(summary(IslandLook::frosted), "Milky glass: your wallpaper, softly blurred.");
    EXPECT_EQ(summary(IslandLook::floating), "Solid black, hanging just below the top with a soft shadow.");
    EXPECT_TRUE(isGlass(IslandLook::liquid));
    EXPECT_TRUE(isGlass(IslandLook::frosted));
    EXPECT_FALSE(isGlass(IslandLook::floating));
    EXPECT_FALSE(islandLookFromRawValue("Classic"));  // stored names are exact

    EXPECT_EQ(title(NotchlessShape::pill), "Pill under the top edge");
    EXPECT_EQ(title(NotchlessShape::tab), "Tab from the top edge");
    EXPECT_EQ(notchlessShapeFromRawValue("tab"), NotchlessShape::tab);
    EXPECT_EQ(title(IdleWing::off), "Nothing");
    EXPECT_EQ(title(IdleWing::weather), "Temperature");
    EXPECT_EQ(idleWingFromRawValue("headphones"), IdleWing::headphones);
    EXPECT_FALSE(idleWingFromRawValue("none"));
    EXPECT_EQ(title(IslandSize::big), "Big");
    EXPECT_EQ(title(IslandPlayerCover::vinyl), "Record");
    EXPECT_EQ(rawValue(IslandPlayerCover::vinyl), "vinyl");
    EXPECT_EQ(islandPlayerCoverDefaultsKey, "island.playerCover");
    EXPECT_EQ(islandSizeDefaultsKey, "island.size");
}

// Loose lookup ignores case and outer whitespace and takes a few aliases, such as GLASS for
// liquid. Whitespace inside a word still counts, so "b ig" finds no size, and an unknown name
// gives nothing rather than a default.
TEST(IslandLook, LooseNames) {
    struct LookCase {
        const char* name;
        std::optional<IslandLook> look;
    };
    for (const auto& c : {LookCase{"Liquid Glass", IslandLook::liquid}, LookCase{"liquid-glass", IslandLook::liquid},
                          LookCase{"GLASS", IslandLook::liquid}, LookCase{"Floating", IslandLook::floating},
                          LookCase{" frosted ", IslandLook::frosted}, LookCase{"solid", std::nullopt},
                          LookCase{"", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(islandLookNamed(c.name), c.look);
    }
    EXPECT_EQ(islandSizeNamed("  Big\n"), IslandSize::big);
    EXPECT_EQ(islandSizeNamed("COMPACT"), IslandSize::compact);
    EXPECT_FALSE(islandSizeNamed("b ig"));
    struct CoverCase {
        const char* name;
        std::optional<IslandPlayerCover> cover;
    };
    for (const auto& c : {CoverCase{" Record ", IslandPlayerCover::vinyl}, CoverCase{"disc", IslandPlayerCover::vinyl},
                          CoverCase{"Vinyl", IslandPlayerCover::vinyl}, CoverCase{"Artwork", IslandPlayerCover::cover},
                          CoverCase{"art", IslandPlayerCover::cover}, CoverCase{"picture", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(islandPlayerCoverNamed(c.name), c.cover);
    }
    // Opening big takes both the big size and a true second argument.
    EXPECT_TRUE(opensBig(IslandSize::big, true));
    EXPECT_FALSE(opensBig(IslandSize::big, false));
    EXPECT_FALSE(opensBig(IslandSize::compact, true));
}

TEST(IslandSurfaceStyle, ResolveTable) {
    const NotchSpec notched{{200, 32}, true};
    const NotchSpec drawn{{190, 24}, false};
    auto geometry = [](Kind kind, const NotchSpec& notch) { return IslandLayout::geometry(kind, notch, 3); };

    struct Case {
        const char* name;
        Kind kind;
        IslandLook look;
        NotchSpec notch;
        NotchlessShape shape;
        Outline outline;
        double shadow;
    };
    // On the notched screen floating detaches for open and big, while closed and live stay
    // attached with a 0.35 shadow. Its gap of 38 there is 6 more than the notch height of 32; the
    // screen without a notch uses 6. The pill stays attached when closed and detaches in its live,
    // peek and big rows, even with the classic look. In live and peek its radius is half the
    // height, up to 22: 24 high gives 12, and 54 high would give 27 but is held to 22. The big
    // pill has 32.
    const Case cases[] = {
        {"notch, classic, live", Kind::live, IslandLook::classic, notched, NotchlessShape::pill, Outline::attached(), 0},
        {"notch, liquid, open", Kind::open, IslandLook::liquid, notched, NotchlessShape::pill, Outline::attached(), 0.5},
        {"notch, floating, closed", Kind::closed, IslandLook::floating, notched, NotchlessShape::pill,
         Outline::attached(), 0.35},
        {"notch, floating, live", Kind::live, IslandLook::floating, notched, NotchlessShape::pill, Outline::attached(),
         0.35},
        {"notch, floating, open", Kind::open, IslandLook::floating, notched, NotchlessShape::pill,
         Outline::detached(38, 28), 0.5},
        {"notch, floating, big", Kind::big, IslandLook::floating, notched, NotchlessShape::tab,
         Outline::detached(38, 32), 0.5},
        {"tab, floating, open", Kind::open, IslandLook::floating, drawn, NotchlessShape::tab, Outline::detached(6, 28),
         0.5},
        {"tab, frosted, hud", Kind::hud, IslandLook::frosted, drawn, NotchlessShape::tab, Outline::attached(), 0},
        {"pill, classic, closed", Kind::closed, IslandLook::classic, drawn, NotchlessShape::pill, Outline::attached(),
         0},
        {"pill, floating, closed", Kind::closed, IslandLook::floating, drawn, NotchlessShape::pill,
         Outline::attached(), 0.35},
        {"pill, classic, live (24 high)", Kind::live, IslandLook::classic, drawn, NotchlessShape::pill,
         Outline::detached(6, 12), 0.3},
        {"pill, floating, peek (54 high: capped)", Kind::peek, IslandLook::floating, drawn, NotchlessShape::pill,
         Outline::detached(6, 22), 0.35},
        {"pill, liquid, big", Kind::big, IslandLook::liquid, drawn, NotchlessShape::pill, Outline::detached(6, 32),
         0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto style = IslandSurfaceStyle::resolve(c.kind, c.look, c.notch, c.shape, geometry(c.kind, c.notch));
        EXPECT_EQ(style.outline, c.outline);
        EXPECT_EQ(style.look, c.look);
        EXPECT_EQ(style.shadowOpacity, c.shadow);
        EXPECT_LE(style.gap(), IslandSurfaceStyle::maxGap(c.notch));
    }

    // A HUD 40 high on a pill gets radius 20; 60 high is capped at 22.
    IslandGeometry hud40{{300, 40}, 6, 12}, hud60{{300, 60}, 6, 12};
    // The expected radius is 20 although the geometry carries 12, so a pill HUD's corner comes
    // from its height.
    EXPECT_EQ(IslandSurfaceStyle::resolve(Kind::hud, IslandLook::classic, drawn, NotchlessShape::pill, hud40).outline,
              Outline::detached(6, 20));
    EXPECT_EQ(IslandSurfaceStyle::resolve(Kind::hud, IslandLook::classic, drawn, NotchlessShape::pill, hud60).outline,
              Outline::detached(6, 22));
}

TEST(IslandSurfaceStyle, BodyAndHotRectangle) {
    IslandGeometry g{{548, 170}, 14, 28};
    IslandSurfaceStyle attached{Outline::attached(), IslandLook::classic, 0};
    IslandSurfaceStyle hanging{Outline::detached(38, 28), IslandLook::floating, 0.5};
    EXPECT_EQ(attached.bodySize(g), (Size{548, 170}));
    // Detached, the body loses 14 on both sides: 548 - 2 * 14 = 520. The height stays 170.
    EXPECT_EQ(hanging.bodySize(g), (Size{520, 170}));
    EXPECT_EQ(attached.gap(), 0);
    EXPECT_EQ(hanging.gap(), 38);

    const Rect top(482, 810, 552, 172);
    EXPECT_EQ(attached.hotRect(top), top);
    // The hot rectangle grows downwards by the gap, with y pointing up: 810 - 38 = 772 and 172 +
    // 38 = 210. The top edge stays at 982, so the strip above the hanging body still belongs to
    // it.
    EXPECT_EQ(hanging.hotRect(top), Rect(482, 772, 552, 210));
    EXPECT_EQ(hanging.hotRect(top).maxY(), top.maxY());
    IslandSurfaceStyle zeroGap{Outline::detached(0, 10), IslandLook::floating, 0};
    EXPECT_EQ(zeroGap.hotRect(top), top);
}

TEST(LevelSteps, LitSegmentsAndPercent) {
    struct Case {
        double level;
        int lit, percent;
    };
    // The bar has 16 segments, so 0.5 lights 8. A level above zero lights at least one, which is
    // why 0.0001 gives one segment at 0 percent. Percent rounds to the nearest number, with 12.5
    // becoming 13. Levels outside 0 to 1 are clamped, and NaN counts as 0.
    const Case cases[] = {{0, 0, 0},          {-0.2, 0, 0},  {0.03, 1, 3},     {0.5, 8, 50},  {1, 16, 100},
                          {1.7, 16, 100},     {0.125, 2, 13}, {0.0001, 1, 0},  {0.96875, 16, 97},
                          {std::nan(""), 0, 0}, {INFINITY, 16, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(LevelSteps::lit(c.level), c.lit);
        EXPECT_EQ(LevelSteps::percent(c.level), c.percent);
    }
}

TEST(RecordSpin, AdvanceAndTurning) {
    struct Case {
        double angle, dt, expected;
    };
    // The record turns 200 degrees a second, so 0.05 s adds 10. One step counts for at most 0.1 s:
    // from 350, a step of 0.5 s adds 20 and wraps to 10, which keeps a late frame from making the
    // record jump. The angle is brought into 0 up to 360, so -30 + 10 gives 340. A negative or NaN
    // step adds nothing, and a NaN angle starts again from 0.
    const Case cases[] = {{0, 0.05, 10},  {350, 0.5, 10},    {359, 0.1, 19}, {10, 0, 10},
                          {10, -1, 10},   {-30, 0.05, 340},  {720, 0.0, 0},  {10, std::nan(""), 10},
                          {std::nan(""), 0.05, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " by " << c.dt);
        EXPECT_DOUBLE_EQ(RecordSpin::advanced(c.angle, c.dt), c.expected);
    }
    // Turning needs vinyl, both middle flags true and the last flag false; the four checks below
    // break one condition each.
    EXPECT_TRUE(RecordSpin::shouldTurn(IslandPlayerCover::vinyl, true, true, false));
    EXPECT_FALSE(RecordSpin::shouldTurn(IslandPlayerCover::cover, true, true, false));
    EXPECT_FALSE(RecordSpin::shouldTurn(IslandPlayerCover::vinyl, false, true, false));
    EXPECT_FALSE(RecordSpin::shouldTurn(IslandPlayerCover::vinyl, true, false, false));
    EXPECT_FALSE(RecordSpin::shouldTurn(IslandPlayerCover::vinyl, true, true, true));
}

TEST(IslandNote, CurrentNote) {
    struct Note {
        std::string id;
        std::string text;
        platform::Date modified;
    };
    EXPECT_EQ(IslandNote::placeholder, "Jot something down");
    EXPECT_EQ(IslandNote::saveDelay, 0.5);
    EXPECT_FALSE(IslandNote::current(std::vector<Note>{}));
    std::vector<Note> notes = {{"a", "", {100}}, {"b", "", {300}}, {"c", "", {300}}, {"d", "", {200}}};
    EXPECT_EQ(IslandNote::current(notes)->id, "b");  // same instant: the earlier one in the list
}

}  // namespace islandlook_test
