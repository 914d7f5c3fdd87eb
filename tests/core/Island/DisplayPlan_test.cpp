/*
 * Checks how a set of displays and a rule become a plan: one display holds the island, others may
 * rest as passive ones, and a note tells when a picked display could not be used. The plan refers
 * to displays by id, so summary, report and hit testing are handed the screen list again to look
 * them up. The tests go from stable ids through home and match to whole plans, and then to the
 * text and the geometry derived from them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Island/DisplayPlan.h"

namespace displayplan_test {

using namespace tolvin;
namespace DP = DisplayPlanner;
using Lines = std::vector<std::string>;
using Ids = std::vector<std::string>;

namespace {

// The flag marks a real notch; DisplayInfo::hasNotch reports true for a screen built with this
// one.
const NotchSpec notch200{{200, 32}, true};
const NotchSpec drawn24{{190, 24}, false};

// Builds a display whose notch follows from `notched`: the real 200 x 32 one or the drawn 190 x 24
// one. Frames have their origin at the bottom left, so the top edge is at y plus height.
DisplayInfo screen(std::string id, std::string name, bool notched, bool main, Rect frame, bool fake = false) {
    return DisplayInfo{std::move(id), std::move(name), notched ? notch200 : drawn24, main, fake, frame};
}

// A laptop with a notch on the left, not the main display, a main studio display and a TV.
const DisplayInfo laptop = screen("uuid:L", "Built-in", true, false, Rect(-1512, 0, 1512, 982));
const DisplayInfo studio = screen("uuid:S", "Studio", false, true, Rect(0, 0, 2560, 1440));
const DisplayInfo tv = screen("name:TV", "TV", false, false, Rect(2560, 0, 1920, 1080));
// Has a notch but is marked as fake, which sets two rules against each other: it is no home by its
// notch, yet it survives the primary-only filter.
const DisplayInfo fakeNotched = screen("fake:1", "Fake", true, false, Rect(0, 2000, 1512, 982), true);

}  // namespace

// A display is identified by its UUID when there is one and by its name otherwise; an empty UUID
// counts as missing.
TEST(DisplayInfo, StableIdentity) {
    EXPECT_EQ(DisplayInfo::stableID("37D8-AB", "Studio"), "uuid:37D8-AB");
    EXPECT_EQ(DisplayInfo::stableID("", "Studio"), "name:Studio");
    EXPECT_EQ(DisplayInfo::stableID(std::nullopt, "Studio"), "name:Studio");
    EXPECT_TRUE(laptop.hasNotch());
    EXPECT_EQ(studio.ref(), (DisplayRef{"uuid:S", "Studio"}));

    // Repeated ids are numbered in list order: the first keeps its id and later ones get "#2" and
    // "#3". Order and names stay as they were, which the check on the third entry confirms.
    auto same = DP::uniquingIDs({screen("uuid:X", "A", false, true, {}), screen("uuid:Y", "B", false, false, {}),
                                 screen("uuid:X", "C", false, false, {}), screen("uuid:X", "D", false, false, {})});
    Ids ids;
    for (const auto& s : same) ids.push_back(s.id);
    EXPECT_EQ(ids, (Ids{"uuid:X", "uuid:Y", "uuid:X#2", "uuid:X#3"}));
    EXPECT_EQ(same[2].name, "C");
    EXPECT_TRUE(DP::uniquingIDs({}).empty());
}

// Home is tried in a fixed order: a real notch, then the main display, then the first in the list,
// and nothing for an empty list. A match looks for the id first and falls back to the name.
TEST(DisplayPlanner, HomeAndMatch) {
    EXPECT_EQ(DP::home({studio, tv, laptop})->id, laptop.id);  // the notch wins wherever it is
    EXPECT_EQ(DP::home({tv, studio})->id, studio.id);          // else the main display
    EXPECT_EQ(DP::home({tv})->id, tv.id);                      // else the first
    EXPECT_FALSE(DP::home({}));
    EXPECT_EQ(DP::home({fakeNotched, studio})->id, studio.id);  // a fake notch is no home by the notch
    auto fakeMain = fakeNotched;
    fakeMain.isMain = true;
    EXPECT_EQ(DP::home({tv, fakeMain})->id, fakeMain.id);  // but it can be by being main

    // The id decides even though the name in the reference differs.
    EXPECT_EQ(DP::match({"uuid:S", "Other"}, {tv, studio})->id, studio.id);
    EXPECT_EQ(DP::match({"uuid:gone", "TV"}, {studio, tv})->id, tv.id);  // id went stale, name stayed
    EXPECT_FALSE(DP::match({"uuid:gone", "Gone"}, {studio, tv}));
}

TEST(DisplayPlanner, PlansForOneToFourScreens) {
    const std::optional<std::string> none;
    // `active` is the display the island was last brought to, and it matters under the rule
    // `every`. `expected` lists the island, the passive displays and the note, in that order.
    struct Case {
        const char* name;
        std::vector<DisplayInfo> screens;
        DisplayRule rule;
        std::optional<std::string> active;
        bool primaryOnly;
        DisplayPlan expected;
        std::string summary;
    };
    using N = DisplayPlan::Note;
    // Passive ids keep the order of the screen list with the island's own taken out: for studio,
    // laptop, tv with tv active, studio and laptop are left. An active id that is gone falls back
    // to home. A picked display that is missing also falls back to home, but leaves a note. The
    // primary-only filter runs before the rule: laptop and tv go first, and then studio wins as
    // main, because the notch of the remaining fake screen does not count.
    const std::vector<Case> cases = {
        {"one screen, notched", {studio}, DisplayRule::notched(), none, false, {studio.id, {}, {}},
         "The island is on Studio."},
        {"one screen, every", {studio}, DisplayRule::every(), none, false, {studio.id, {}, {}},
         "The island is on Studio."},
        {"two screens, notched picks the notch", {studio, laptop}, DisplayRule::notched(), none, false,
         {laptop.id, {}, {}}, "The island is on Built-in."},
        {"two screens, main", {laptop, studio}, DisplayRule::main(), none, false, {studio.id, {}, {}},
         "The island is on Studio."},
        {"main without a main screen takes the first", {tv, laptop}, DisplayRule::main(), none, false,
         {tv.id, {}, {}}, "The island is on TV."},
        {"three screens, every from home", {studio, laptop, tv}, DisplayRule::every(), none, false,
         {laptop.id, {studio.id, tv.id}, {}},
         "The island is on Built-in. Resting on Studio, TV; point at one to bring the island there."},
        {"every follows the active display", {studio, laptop, tv}, DisplayRule::every(), tv.id, false,
         {tv.id, {studio.id, laptop.id}, {}},
         "The island is on TV. Resting on Studio, Built-in; point at one to bring the island there."},
        {"every with a gone active display", {studio, laptop, tv}, DisplayRule::every(), std::string("uuid:gone"),
         false, {laptop.id, {studio.id, tv.id}, {}},
         "The island is on Built-in. Resting on Studio, TV; point at one to bring the island there."},
        {"picked nothing yet", {studio, laptop}, DisplayRule::picked(std::nullopt), none, false,
         {laptop.id, {}, N::nothingPicked()}, "No display picked yet. The island is on Built-in."},
        {"picked and found", {studio, laptop, tv}, DisplayRule::picked(tv.ref()), none, false, {tv.id, {}, {}},
         "The island is on TV."},
        {"picked with a stale id", {studio, laptop, tv}, DisplayRule::picked(DisplayRef{"uuid:old", "TV"}), none,
         false, {tv.id, {}, {}}, "The island is on TV."},
        {"picked but missing", {studio, laptop}, DisplayRule::picked(DisplayRef{"uuid:P", "Projector"}), none, false,
         {laptop.id, {}, N::pickedMissing("Projector")}, "Projector is not connected. The island is on Built-in."},
        {"four screens, primary only keeps main and fake", {laptop, studio, tv, fakeNotched}, DisplayRule::every(),
         none, true, {studio.id, {fakeNotched.id}, {}},
         "The island is on Studio. Resting on Fake; point at one to bring the island there."},
        {"primary only without main or fake", {laptop, tv}, DisplayRule::notched(), none, true, DisplayPlan::empty(),
         "The island is on no display."},
    };
    // The summary gets the full screen list, not the filtered one, since it uses the list just to
    // turn ids into names.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = DP::plan(c.screens, c.rule, c.active, c.primaryOnly);
        EXPECT_EQ(plan, c.expected);
        EXPECT_EQ(DP::summary(plan, c.screens), c.summary);
    }
    // Without screens the plan is empty under each kind of rule. Even picked(nullopt) leaves no
    // note then, unlike the "picked nothing yet" row above.
    for (const auto& rule : {DisplayRule::notched(), DisplayRule::main(), DisplayRule::every(),
                             DisplayRule::picked(std::nullopt), DisplayRule::picked(studio.ref())}) {
        EXPECT_EQ(DP::plan({}, rule, studio.id, false), DisplayPlan::empty()) << DP::describe(rule);
    }
    EXPECT_EQ(DP::summary(DisplayPlan::empty(), {}), "The island is on no display.");
    // Ids without a screen read as no display.
    EXPECT_EQ(DP::summary(DisplayPlan{"uuid:x", {"uuid:y"}, {}}, {studio}),
              "The island is on no display. Resting on no display; point at one to bring the island there.");
}

TEST(DisplayPlanner, ReportLines) {
    auto screens = std::vector<DisplayInfo>{laptop, studio, tv, fakeNotched};
    // Fractions in the frame show that the report cuts towards zero: 2560.9 prints as 2560 and
    // -0.5 as 0, where rounding down would give -1.
    screens[2].frame = Rect(2560.9, -0.5, 1920.99, 1080.2);
    auto rule = DisplayRule::picked(DisplayRef{"uuid:P", "Projector"});
    auto plan = DP::plan(screens, rule, std::string("uuid:S"), false);
    // The line order is fixed: rule, counts, island and active, passive, note, then one line for
    // each screen. The active id is printed as given, although the picked rule makes no use of it
    // and the island is on the laptop.
    EXPECT_EQ(DP::report(plan, screens, rule, std::string("uuid:S"), false),
              (Lines{
                  "rule=picked:uuid:P",
                  "primaryOnly=false fakes=1 screens=4",
                  "island=uuid:L active=uuid:S",
                  "passive=",
                  "note=pickedMissing(\"Projector\")",
                  "screen uuid:L name=Built-in main=false notch=true fake=false frame=-1512,0,1512x982",
                  "screen uuid:S name=Studio main=true notch=false fake=false frame=0,0,2560x1440",
                  "screen name:TV name=TV main=false notch=false fake=false frame=2560,0,1920x1080",
                  "screen fake:1 name=Fake main=false notch=true fake=true frame=0,2000,1512x982",
              }));

    // The report describes its input as well as the result: TV is filtered out of the plan by
    // primaryOnly, yet it is still counted and listed.
    auto every = DP::plan({studio, tv}, DisplayRule::every(), std::nullopt, true);
    EXPECT_EQ(DP::report(every, {studio, tv}, DisplayRule::every(), std::nullopt, true),
              (Lines{"rule=every", "primaryOnly=true fakes=0 screens=2", "island=uuid:S active=none", "passive=",
                     "note=none",
                     "screen uuid:S name=Studio main=true notch=false fake=false frame=0,0,2560x1440",
                     "screen name:TV name=TV main=false notch=false fake=false frame=2560,0,1920x1080"}));
    auto three = DP::plan({studio, laptop, tv}, DisplayRule::every(), std::nullopt, false);
    auto lines = DP::report(three, {studio, laptop, tv}, DisplayRule::every(), std::nullopt, false);
    // Index 3 is the passive line; the ids are joined by commas in screen order.
    EXPECT_EQ(lines[3], "passive=uuid:S,name:TV");
    EXPECT_EQ(DP::report(DisplayPlan::empty(), {}, DisplayRule::picked(std::nullopt), std::nullopt, false),
              (Lines{"rule=picked:none", "primaryOnly=false fakes=0 screens=0", "island=none active=none", "passive=",
                     "note=none"}));
    // Frames beyond any real screen still print.
    auto odd = studio;
    // NaN, infinity and 1e300 print as 0, and -7.9 is cut to -7. Converting a double that does not
    // fit to an integer is undefined in C++, so such values have to be caught before the
    // conversion.
    odd.frame = Rect(std::nan(""), 1e300, INFINITY, -7.9);
    EXPECT_EQ(DP::report(DisplayPlan::empty(), {odd}, DisplayRule::main(), std::nullopt, false).back(),
              "screen uuid:S name=Studio main=true notch=false fake=false frame=0,0,0x-7");
}

// The canvas of a passive island is sized for its live form with room around it. For the 200 x 32
// notch the width is 200 + 2 * 40 + 68 = 348 and the height 32 + 32 + 34 = 98; for the drawn one
// the ears shrink to 32 each, which gives 322 x 82.
TEST(DisplayPlanner, PassiveCanvasFrameAndHits) {
    EXPECT_EQ(DP::passiveCanvas(notch200), (Size{348, 98}));
    EXPECT_EQ(DP::passiveCanvas(drawn24), (Size{190 + 64 + 68, 82}));
    // The frame is centred on the screen and hangs from its top edge: the laptop's middle is -1512
    // + 756 = -756, and half of 348 is 174.
    EXPECT_EQ(DP::passiveFrame(laptop), Rect(-756 - 174, 982 - 98, 348, 98));

    auto screens = std::vector<DisplayInfo>{studio, laptop, tv};
    // Studio is active and holds the island, so the other two displays are the passive ones that
    // can be hit.
    auto plan = DP::plan(screens, DisplayRule::every(), studio.id, false);  // passive: laptop, tv
    ASSERT_EQ(plan.passive, (Ids{laptop.id, tv.id}));

    // A closed passive island on the laptop's 200 × 32 notch: 212 wide, 38 high, from the top edge down.
    const double mid = -756;
    struct Hit {
        const char* name;
        Point point;
        IslandMode mode;
        std::optional<std::string> expected;
    };
    // The left and bottom edges belong to the area and the right edge does not, so mid - 106 hits
    // and mid + 106 misses. The point at mid + 140 hits because the live area is 296 wide, 148 to
    // each side; in closed mode it would miss. The last point lies in studio's own notch area, but
    // studio holds the island and is not passive.
    const Hit hits[] = {
        {"inside", {mid, 970}, IslandMode::closed(), laptop.id},
        {"left edge", {mid - 106, 970}, IslandMode::closed(), laptop.id},
        {"right edge is outside", {mid + 106, 970}, IslandMode::closed(), std::nullopt},
        {"lowest row", {mid, 982 - 38}, IslandMode::closed(), laptop.id},
        {"below", {mid, 982 - 38.01}, IslandMode::closed(), std::nullopt},
        {"live is wider", {mid + 140, 970}, IslandMode::live(), laptop.id},
        {"tv drawn notch", {2560 + 960, 1075}, IslandMode::closed(), tv.id},
        {"not on the island's own screen", {1280, 1430}, IslandMode::closed(), std::nullopt},
    };
    for (const auto& h : hits) {
        SCOPED_TRACE(h.name);
        EXPECT_EQ(DP::passiveHit(h.point, plan, screens, h.mode), h.expected);
    }
    // Ids without a screen are skipped.
    DisplayPlan stale{studio.id, {"uuid:gone", tv.id}, {}};
    EXPECT_EQ(DP::passiveHit({2560 + 960, 1075}, stale, screens, IslandMode::closed()), tv.id);
}

// The description carries the id of a picked display but not its name, whereas equality compares
// both: two rules with id "a" and different names print alike and are still unequal.
TEST(DisplayRule, DescribeAndEquality) {
    EXPECT_EQ(DP::describe(DisplayRule::notched()), "notched");
    EXPECT_EQ(DP::describe(DisplayRule::main()), "main");
    EXPECT_EQ(DP::describe(DisplayRule::every()), "every");
    EXPECT_EQ(DP::describe(DisplayRule::picked(std::nullopt)), "picked:none");
    EXPECT_EQ(DP::describe(DisplayRule::picked(DisplayRef{"uuid:A", "A"})), "picked:uuid:A");
    EXPECT_EQ(DisplayRule::picked(std::nullopt), DisplayRule::picked(std::nullopt));
    EXPECT_NE(DisplayRule::picked(DisplayRef{"a", "A"}), DisplayRule::picked(DisplayRef{"a", "B"}));
    EXPECT_NE(DisplayRule::picked(std::nullopt), DisplayRule::notched());
}

}  // namespace displayplan_test
