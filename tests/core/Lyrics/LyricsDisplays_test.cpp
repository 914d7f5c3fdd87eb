/*
 * Checks which displays show the lyrics, from the stored choice to the windows that must open,
 * close or move. A choice is read from JSON bytes, and its entries are matched to the connected
 * displays by id and then by name. The planner turns choice and displays into target ids, falling
 * back to a home display when no pick is connected. Those targets then feed the stage lookup by
 * pointer, the diff against open windows, the footnote and the report. Displays, pointer and
 * frames are plain values here, so no real screen is needed.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Lyrics/LyricsDisplays.h"

namespace lyricsdisplays_test {

using namespace tolvin;
using Entry = LyricsDisplayChoice::Entry;

namespace {

// Copies byte for byte, so text that is not valid UTF-8 reaches the parser unchanged.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// By default a display is real, not the main one, and has an empty frame, which is enough for
// tests that match by id or name alone.
DisplayInfo display(std::string id, std::string name, Rect frame = {}, bool isMain = false, bool isFake = false) {
    DisplayInfo d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.frame = frame;
    d.isMain = isMain;
    d.isFake = isFake;
    return d;
}

// Built-in at the origin, a studio display to its right, a projector above the built-in one.
const DisplayInfo builtIn = display("uuid:B", "Built-in", {0, 0, 1512, 982}, true);
const DisplayInfo studio = display("uuid:S", "Studio", {1512, 0, 2560, 1440});
const DisplayInfo projector = display("name:Projector", "Projector", {0, 982, 1920, 1080});
const DisplayInfo fake = display("fake:1", "Simulated", {-800, 0, 800, 600}, false, true);

}  // namespace

// ---- Stored form --------------------------------------------------------------------------------

TEST(LyricsDisplayChoiceStored, WritesEveryKeyAndReadsItBack) {
    const LyricsDisplayChoice choice(false, {{"uuid:S", "Studio", true}, {"name:Projector", "Projector", false}});
    // Compares the exact text, so key order and the lack of spaces are part of the check. Entries
    // keep the order in which they were given.
    EXPECT_EQ(text(choice.data()),
              R"({"all":false,"entries":[{"id":"uuid:S","name":"Studio","shown":true},)"
              R"({"id":"name:Projector","name":"Projector","shown":false}]})");
    EXPECT_EQ(LyricsDisplayChoice(choice.data()), choice);
    EXPECT_EQ(text(LyricsDisplayChoice::allDisplays().data()), R"({"all":true,"entries":[]})");
    EXPECT_EQ(LyricsDisplayChoice(LyricsDisplayChoice::allDisplays().data()), LyricsDisplayChoice::allDisplays());
    // Entries stay stored while every display shows the words.
    const LyricsDisplayChoice allWithPicks(true, {{"uuid:S", "Studio", false}});
    EXPECT_EQ(LyricsDisplayChoice(allWithPicks.data()), allWithPicks);
}

TEST(LyricsDisplayChoiceStored, ReadsAnyKeyOrderSpacingAndIgnoresOtherKeys) {
    // The name holds a slash and a curly quote, each of which has an escaped and a plain form in
    // JSON. Both forms must read as the same name.
    const LyricsDisplayChoice want(false, {{"uuid:S", "Studio/2 \xE2\x80\x9C", true}});
    const std::vector<std::string> texts = {
        R"({"entries":[{"shown":true,"name":"Studio\/2 \u201c","id":"uuid:S"}],"all":false})",
        "{\n  \"all\" : false,\n  \"entries\" : [ { \"id\" : \"uuid:S\", \"name\" : \"Studio/2 \xE2\x80\x9C\", "
        "\"shown\" : true } ]\n}\n",
        R"({"version":3,"all":false,"entries":[{"id":"uuid:S","name":"Studio/2 \u201c","shown":true,"x":[1]}]})",
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        EXPECT_EQ(LyricsDisplayChoice(bytes(t)), want);
    }
}

TEST(LyricsDisplayChoiceStored, AnythingMissingOrMistypedReadsAsEveryDisplay) {
    // A sound entry that hides its display. It stands in front of the broken part in several
    // texts, so a reader that kept what it had parsed so far would return a different choice and
    // fail the comparison.
    const char* entry = R"({"id":"uuid:S","name":"Studio","shown":false})";
    // Reading is all or nothing, and types are not converted: 0 and "false" are not accepted as a
    // boolean. The last text nests 100000 arrays, which a parser without a depth limit could
    // answer by running out of stack.
    const std::vector<std::string> texts = {
        "",
        "null",
        "[]",
        "\"all\"",
        R"({"all":false})",
        R"({"entries":[]})",
        R"({"all":"false","entries":[]})",
        R"({"all":0,"entries":[]})",
        R"({"all":null,"entries":[]})",
        R"({"all":false,"entries":{}})",
        R"({"all":false,"entries":null})",
        std::string(R"({"all":false,"entries":[)") + entry + R"(,{"name":"Studio","shown":true}]})",
        std::string(R"({"all":false,"entries":[)") + entry + R"(,{"id":"a","shown":true}]})",
        std::string(R"({"all":false,"entries":[)") + entry + R"(,{"id":"a","name":"b"}]})",
        R"({"all":false,"entries":[{"id":1,"name":"Studio","shown":false}]})",
        R"({"all":false,"entries":[{"id":"a","name":null,"shown":false}]})",
        R"({"all":false,"entries":[{"id":"a","name":"b","shown":"false"}]})",
        R"({"all":false,"entries":[{"id":"a","name":"b","shown":0}]})",
        R"({"all":false,"entries":[{"id":"a","name":"b","shown":1e400}]})",
        R"({"all":false,"entries":["uuid:S"]})",
        R"({"all":false,"entries":[[]]})",
        R"({"all":false,"entries":[{"id":"a","name":"\ud800","shown":false}]})",  // lone surrogate
        "{\"all\":false,\"entries\":[{\"id\":\"a\",\"name\":\"\xC3(\",\"shown\":false}]}",  // not UTF-8
        std::string(R"({"all":false,"entries":[)") + entry,                            // cut short
        std::string(R"({"all":false,"entries":[)") + entry + "]} trailing",
        std::string(R"({"all":false,"entries":[)") + entry + "],}",
        std::string(100000, '['),
    };
    for (const auto& t : texts) {
        // The trace is cut to 120 characters to keep the very long nested text out of a failure
        // message.
        SCOPED_TRACE(t.substr(0, 120));
        EXPECT_EQ(LyricsDisplayChoice(bytes(t)), LyricsDisplayChoice::allDisplays());
    }
    EXPECT_EQ(LyricsDisplayChoice(std::nullopt), LyricsDisplayChoice::allDisplays());
}

TEST(LyricsDisplayChoiceStored, ANameThatIsNotUTF8IsWrittenReadablyAndKeepsTheRest) {
    // The literal is split after \xFF because a hex escape takes as many hex digits as follow, and
    // the d of "dio" is one of them.
    const LyricsDisplayChoice choice(false, {{"uuid:S", "Stu\xFF" "dio", false}, {"uuid:B", "Built-in", true}});
    const auto stored = choice.data();
    ASSERT_FALSE(stored.empty());
    const LyricsDisplayChoice back(stored);
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_FALSE(back.all);
    // The bad byte becomes U+FFFD, stored as EF BF BD. Were the write to fail instead, every pick
    // would be lost because of one odd name.
    EXPECT_EQ(back.entries[0].name, "Stu\xEF\xBF\xBD" "dio");
    EXPECT_EQ(back.entries[1], (Entry{"uuid:B", "Built-in", true}));
}

// ---- Matching and picking -----------------------------------------------------------------------

TEST(LyricsDisplayChoiceMatching, EntriesAreFoundByIdThenByUnclaimedName) {
    // The same display name under a new id, as after a reconnection that changed the id.
    const DisplayInfo studioRenamedId = display("uuid:S2", "Studio");
    const DisplayInfo twinA = display("uuid:T1", "Twin"), twinB = display("uuid:T2", "Twin");
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        DisplayInfo display;
        std::vector<DisplayInfo> screens;
        std::optional<std::size_t> index;
    };
    // Screens claim entries in list order. An id match wins, and a name match works only for an
    // entry whose own id is not connected. In the case where the first twin has its own entry, T1
    // takes entry 0 by id, which leaves the "uuid:gone" entry for T2 at index 1. With a single
    // such entry the first twin takes it and the second gets nothing.
    const std::vector<Case> cases = {
        {"by id", {{"uuid:B", "Built-in", true}, {"uuid:S", "Old name", false}}, studio, {builtIn, studio}, 1},
        {"first of two by id", {{"uuid:S", "a", true}, {"uuid:S", "b", false}}, studio, {studio}, 0},
        {"id changed on reconnection", {{"uuid:S", "Studio", false}}, studioRenamedId, {builtIn, studioRenamedId}, 0},
        {"name entry whose id is connected", {{"uuid:B", "Studio", false}}, studioRenamedId, {builtIn, studioRenamedId},
         std::nullopt},
        {"no entry", {{"uuid:B", "Built-in", true}}, studio, {builtIn, studio}, std::nullopt},
        {"first twin takes the name", {{"uuid:gone", "Twin", true}}, twinA, {twinA, twinB}, 0},
        {"second twin matches nothing", {{"uuid:gone", "Twin", true}}, twinB, {twinA, twinB}, std::nullopt},
        {"second twin when the first has its own", {{"uuid:T1", "Twin", false}, {"uuid:gone", "Twin", true}}, twinB,
         {twinA, twinB}, 1},
        {"display not in the list walks every screen", {{"uuid:gone", "Twin", true}}, twinB, {twinA}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LyricsDisplayChoice choice(false, c.entries);
        EXPECT_EQ(choice.entryIndex(c.display, c.screens), c.index);
        // A display without an entry is hidden when the choice is not set to every display.
        const bool shown = c.index && c.entries[*c.index].shown;
        EXPECT_EQ(choice.shows(c.display, c.screens), shown);
        // With the flag for every display set, the same entries have no say in what is shown.
        EXPECT_TRUE(LyricsDisplayChoice(true, c.entries).shows(c.display, c.screens));
    }
}

TEST(LyricsDisplayChoicePicking, TheLastShownDisplayCannotBeHidden) {
    const std::vector<DisplayInfo> two = {builtIn, studio};
    LyricsDisplayChoice one(false, {{"uuid:B", "Built-in", true}, {"uuid:S", "Studio", false}});
    EXPECT_FALSE(one.canHide(builtIn, two));
    // The setter makes the check itself, so a caller that skips canHide still cannot hide the last
    // display; the call changes nothing.
    one.set(builtIn, false, two);
    EXPECT_EQ(one, LyricsDisplayChoice(false, {{"uuid:B", "Built-in", true}, {"uuid:S", "Studio", false}}));
    // Even in every-display mode a display cannot be hidden when no other is connected to take the
    // words.
    EXPECT_FALSE(LyricsDisplayChoice::allDisplays().canHide(builtIn, {}));
    EXPECT_FALSE(LyricsDisplayChoice::allDisplays().canHide(builtIn, {builtIn}));

    LyricsDisplayChoice both(false, {{"uuid:B", "Built-in", true}, {"uuid:S", "Studio", true}});
    EXPECT_TRUE(both.canHide(builtIn, two));
    // Hiding one of two is allowed, and it makes studio the last one shown, which the next check
    // relies on.
    both.set(builtIn, false, two);
    EXPECT_EQ(both.entries, (std::vector<Entry>{{"uuid:B", "Built-in", false}, {"uuid:S", "Studio", true}}));
    EXPECT_FALSE(both.canHide(studio, two));
}

TEST(LyricsDisplayChoicePicking, SetRewritesAnEntryFoundByNameWithTheCurrentId) {
    const DisplayInfo studioNewId = display("uuid:S2", "Studio");
    const std::vector<DisplayInfo> screens = {builtIn, studioNewId};
    LyricsDisplayChoice choice(false, {{"uuid:B", "Built-in", true}, {"uuid:S", "Studio", false}});
    // The entry is found by name, since its old id is not connected. It keeps its place in the
    // list and takes the new id, so later lookups match by id directly.
    choice.set(studioNewId, true, screens);
    EXPECT_EQ(choice.entries, (std::vector<Entry>{{"uuid:B", "Built-in", true}, {"uuid:S2", "Studio", true}}));
    // A display without an entry is appended.
    choice.set(projector, true, {builtIn, studioNewId, projector});
    EXPECT_EQ(choice.entries.back(), (Entry{"name:Projector", "Projector", true}));
    EXPECT_EQ(choice.entries.size(), 3u);
}

TEST(LyricsDisplayChoicePicking, LeavingEveryDisplayModeKeepsTheWordsWhereTheyWere) {
    const std::vector<DisplayInfo> three = {builtIn, studio, projector};
    struct Case {
        const char* name;
        LyricsDisplayChoice before;
        std::vector<Entry> after;
    };
    // Connected displays without an entry are added as shown, after the existing ones. If that
    // still leaves no connected display shown, all connected ones are switched on. In the last
    // case the only shown entry is "uuid:gone", which is not connected and so does not count: the
    // other three are turned on and it stays as it was.
    const std::vector<Case> cases = {
        {"no entries: all three shown",
         LyricsDisplayChoice::allDisplays(),
         {{"uuid:B", "Built-in", true}, {"uuid:S", "Studio", true}, {"name:Projector", "Projector", true}}},
        {"every entry hidden: all shown again",
         {true, {{"uuid:B", "Built-in", false}, {"uuid:S", "Studio", false}, {"name:Projector", "Projector", false}}},
         {{"uuid:B", "Built-in", true}, {"uuid:S", "Studio", true}, {"name:Projector", "Projector", true}}},
        {"one kept hidden while another shows",
         {true, {{"uuid:S", "Studio", false}}},
         {{"uuid:S", "Studio", false}, {"uuid:B", "Built-in", true}, {"name:Projector", "Projector", true}}},
        {"disconnected entries stay",
         {true, {{"uuid:gone", "Old", true}, {"uuid:B", "Built-in", false}, {"uuid:S", "Studio", false},
                 {"name:Projector", "Projector", false}}},
         {{"uuid:gone", "Old", true}, {"uuid:B", "Built-in", true}, {"uuid:S", "Studio", true},
          {"name:Projector", "Projector", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LyricsDisplayChoice choice = c.before;
        choice.setAll(false, three);
        EXPECT_FALSE(choice.all);
        EXPECT_EQ(choice.entries, c.after);
        // Only studio may be hidden here, because one case starts with it switched off while the
        // others stay visible.
        for (const auto& d : three) EXPECT_TRUE(choice.shows(d, three) || d.id == "uuid:S") << d.name;
    }
    // Back to every display: the picks stay stored; no screens: only the flag moves.
    LyricsDisplayChoice choice(false, {{"uuid:S", "Studio", false}});
    choice.setAll(true, three);
    EXPECT_EQ(choice, LyricsDisplayChoice(true, {{"uuid:S", "Studio", false}}));
    LyricsDisplayChoice empty = LyricsDisplayChoice::allDisplays();
    empty.setAll(false, {});
    EXPECT_EQ(empty, LyricsDisplayChoice(false, {}));
    // Picking one display in every-display mode leaves that mode with the others still shown.
    LyricsDisplayChoice pick = LyricsDisplayChoice::allDisplays();
    // The entries are filled in for all three displays in screen order before studio is switched
    // off. Storing only the studio entry would have hidden the other two as well.
    pick.set(studio, false, three);
    EXPECT_EQ(pick.entries, (std::vector<Entry>{{"uuid:B", "Built-in", true}, {"uuid:S", "Studio", false},
                                                {"name:Projector", "Projector", true}}));
}

// ---- Planner ------------------------------------------------------------------------------------

TEST(LyricsDisplayPlannerTargets, Cases) {
    // Studio with the main flag set, for the case where two displays both claim to be main.
    const DisplayInfo studioMain = display("uuid:S", "Studio", {1512, 0, 2560, 1440}, true);
    struct Case {
        const char* name;
        std::vector<DisplayInfo> screens;
        LyricsDisplayChoice choice;
        bool primaryOnly;
        LyricsDisplayTargets want;
    };
    // Home is the first real display marked main, or the first real one if none is. It is the
    // target when only the primary is wanted, without counting as a fallback, and also when no
    // pick is connected, this time with the fallback flag set. Targets follow the order of the
    // screens and not that of the picks: projector is picked first but built-in is listed first.
    const std::vector<Case> cases = {
        {"every display, the fake one left out", {fake, builtIn, studio}, LyricsDisplayChoice::allDisplays(), false,
         {{"uuid:B", "uuid:S"}, false}},
        {"no real display", {fake}, LyricsDisplayChoice::allDisplays(), false, LyricsDisplayTargets::none()},
        {"nothing connected", {}, LyricsDisplayChoice(false, {{"uuid:B", "Built-in", false}}), false,
         LyricsDisplayTargets::none()},
        {"primary only", {builtIn, studio}, LyricsDisplayChoice::allDisplays(), true, {{"uuid:B"}, false}},
        {"picks in display order", {builtIn, studio, projector},
         LyricsDisplayChoice(false, {{"name:Projector", "Projector", true}, {"uuid:B", "Built-in", true}}), false,
         {{"uuid:B", "name:Projector"}, false}},
        {"only a disconnected display picked", {builtIn, studio},
         LyricsDisplayChoice(false, {{"uuid:gone", "Cinema", true}}), false, {{"uuid:B"}, true}},
        {"every entry off", {builtIn, studio},
         LyricsDisplayChoice(false, {{"uuid:B", "Built-in", false}, {"uuid:S", "Studio", false}}), false,
         {{"uuid:B"}, true}},
        {"two mains: the first is home", {projector, studioMain, display("uuid:M", "Main", {}, true)},
         LyricsDisplayChoice(false, {}), false, {{"uuid:S"}, true}},
        {"no main: the first real one is home", {fake, studio, projector}, LyricsDisplayChoice(false, {}), false,
         {{"uuid:S"}, true}},
        {"a fake main is never home", {display("fake:2", "Sim", {}, true, true), studio},
         LyricsDisplayChoice(false, {}), true, {{"uuid:S"}, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LyricsDisplayPlanner::targets(c.screens, c.choice, c.primaryOnly), c.want);
    }
}

TEST(LyricsDisplayPlannerStageScreen, EdgesAndNonTargets) {
    const std::vector<DisplayInfo> screens = {builtIn, studio, projector};
    // Studio comes first in this list although built-in is the first screen. When the pointer
    // settles nothing the answer is the first target, so the two outcomes can be told apart.
    const LyricsDisplayTargets both{{"uuid:S", "uuid:B"}, false};
    const LyricsDisplayTargets studioOnly{{"uuid:S"}, false};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Point pointer;
        LyricsDisplayTargets targets;
        std::optional<std::string> want;
    };
    // The left and top edges belong to a display, the right and bottom ones do not, so a shared
    // edge has one owner: y 982 is built-in's top and not the projector's bottom. A pointer at
    // (100, 1500) is on the projector, which is not a target, so the first target, studio, is
    // returned. NaN lies inside no frame and ends the same way.
    const std::vector<Case> cases = {
        {"inside the built-in display", {700, 500}, both, "uuid:B"},
        {"left edge belongs", {0, 500}, both, "uuid:B"},
        {"top edge belongs", {700, 982}, both, "uuid:B"},
        {"right edge goes to the next display", {1512, 500}, both, "uuid:S"},
        {"bottom edge is outside", {700, 0}, both, "uuid:S"},
        {"the projector's bottom edge is the built-in's top", {100, 982}, both, "uuid:B"},
        {"inside the projector, not a target", {100, 1500}, both, "uuid:S"},
        {"on no display", {-50, -50}, both, "uuid:S"},
        {"not a number", {nan, nan}, both, "uuid:S"},
        {"a non-target stops the walk", {700, 500}, studioOnly, "uuid:S"},
        {"no targets", {700, 500}, LyricsDisplayTargets::none(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LyricsDisplayPlanner::stageScreen(c.pointer, screens, c.targets), c.want);
    }
    // Mirrored displays share a frame: the first one under the pointer decides, even when it is
    // not a target and the second one is.
    const DisplayInfo mirror = display("uuid:M", "Mirror", builtIn.frame);
    // Both calls use the same pointer and targets and differ only in screen order. Built-in first
    // is not a target, so the answer is the first target; mirror first is a target and is chosen.
    EXPECT_EQ(LyricsDisplayPlanner::stageScreen({700, 500}, {builtIn, mirror, studio}, {{"uuid:S", "uuid:M"}, false}),
              "uuid:S");
    EXPECT_EQ(LyricsDisplayPlanner::stageScreen({700, 500}, {mirror, builtIn, studio}, {{"uuid:S", "uuid:M"}, false}),
              "uuid:M");
}

TEST(LyricsDisplayPlannerDiff, AddRemoveAndRefit) {
    // The moved frame has the size of a and the larger one its origin, so a change in position and
    // a change in size are tested apart.
    const Rect a{0, 0, 100, 100}, b{100, 0, 100, 100}, moved{0, 50, 100, 100}, larger{0, 0, 200, 100};
    using Map = std::map<std::string, Rect>;
    struct Case {
        const char* name;
        Map shown;
        std::vector<std::string> targets;
        Map frames;
        LyricsDisplayDiff want;
    };
    // Additions and refits keep the order of the targets, while removals are sorted by id: z and b
    // are gone and come back as b, z. A window is refitted when its frame differs from the shown
    // one, and also when no new frame is given, as for c.
    const std::vector<Case> cases = {
        {"nothing open", {}, {"z", "a"}, {{"a", a}, {"z", b}}, {{"z", "a"}, {}, {}}},
        {"unchanged", {{"a", a}}, {"a"}, {{"a", a}}, {}},
        {"gone displays sorted by id", {{"z", a}, {"b", a}, {"m", b}}, {"m"}, {{"m", b}}, {{}, {"b", "z"}, {}}},
        {"moved, resized, frame missing", {{"a", a}, {"b", a}, {"c", a}}, {"c", "b", "a"}, {{"a", moved}, {"b", larger}},
         {{}, {}, {"c", "b", "a"}}},
        {"everything at once", {{"a", a}, {"old", b}}, {"new", "a"}, {{"a", moved}, {"new", b}},
         {{"new"}, {"old"}, {"a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = LyricsDisplayPlanner::diff(c.shown, c.targets, c.frames);
        EXPECT_EQ(d, c.want);
        // Derived from the expected lists, so a diff with an entry in just one of them must not
        // count as empty.
        EXPECT_EQ(d.isEmpty(), c.want.add.empty() && c.want.remove.empty() && c.want.refit.empty());
    }
    EXPECT_TRUE(LyricsDisplayPlanner::diff({}, {}, {}).isEmpty());
}

TEST(LyricsDisplayPlannerNote, FallbackFootnotes) {
    const std::vector<DisplayInfo> screens = {builtIn, studio};
    struct Case {
        const char* name;
        LyricsDisplayChoice choice;
        std::optional<std::string> want;
    };
    // The footnote names the picks that are shown but not connected. The hidden entry in the
    // second case is skipped, which leaves two names and the verb "are". When no pick is shown at
    // all, the text says so instead of blaming a connection.
    const std::vector<Case> cases = {
        {"one missing", LyricsDisplayChoice(false, {{"uuid:gone", "Cinema", true}}),
         "Cinema is not connected; the words show on Built-in meanwhile."},
        {"two missing", LyricsDisplayChoice(false, {{"uuid:x", "Cinema", true}, {"uuid:y", "Dell", false},
                                                    {"uuid:z", "Projector", true}}),
         "Cinema, Projector are not connected; the words show on Built-in meanwhile."},
        {"all off", LyricsDisplayChoice(false, {{"uuid:B", "Built-in", false}, {"uuid:S", "Studio", false}}),
         "No display is picked; the words show on Built-in."},
        {"no entries", LyricsDisplayChoice(false, {}), "No display is picked; the words show on Built-in."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The targets come from the planner and not from a literal, so this also checks that its
        // fallback flag and home id are what the note expects.
        const auto targets = LyricsDisplayPlanner::targets(screens, c.choice, false);
        ASSERT_TRUE(targets.fallback);
        EXPECT_EQ(LyricsDisplayPlanner::note(targets, c.choice, screens), c.want);
    }
    // No fallback, no display, or a home display missing from the list: no footnote.
    const LyricsDisplayChoice off(false, {{"uuid:gone", "Cinema", true}});
    EXPECT_EQ(LyricsDisplayPlanner::note({{"uuid:B"}, false}, off, screens), std::nullopt);
    EXPECT_EQ(LyricsDisplayPlanner::note(LyricsDisplayPlanner::targets({fake}, off, false), off, {fake}), std::nullopt);
    // The note has to name the home display, and an id absent from the screens has no name to
    // give.
    EXPECT_EQ(LyricsDisplayPlanner::note({{"uuid:elsewhere"}, true}, off, screens), std::nullopt);
}

TEST(LyricsDisplayPlannerReport, FiveLines) {
    const std::vector<DisplayInfo> screens = {fake, builtIn, studio};
    const LyricsDisplayChoice choice(false, {{"uuid:S", "Studio", true}, {"uuid:gone", "Cinema", false}});
    // Picks and connected displays are listed by name but targets by id. The fake display is not
    // reported as connected, while the pick for the disconnected display still is.
    EXPECT_EQ(LyricsDisplayPlanner::report(LyricsDisplayPlanner::targets(screens, choice, false), choice, screens),
              (std::vector<std::string>{"lyricsDisplays.all=false", "lyricsDisplays.picks=Studio=on,Cinema=off",
                                        "lyricsDisplays.connected=Built-in,Studio", "lyricsDisplays.targets=uuid:S",
                                        "lyricsDisplays.fallback=false"}));
    const auto none = LyricsDisplayChoice(false, {});
    // With no picks the words fall back to built-in, the main display, and the last line reports
    // the fallback.
    EXPECT_EQ(LyricsDisplayPlanner::report(LyricsDisplayPlanner::targets(screens, none, false), none, screens),
              (std::vector<std::string>{"lyricsDisplays.all=false", "lyricsDisplays.picks=none",
                                        "lyricsDisplays.connected=Built-in,Studio", "lyricsDisplays.targets=uuid:B",
                                        "lyricsDisplays.fallback=true"}));
    // Only an empty list of picks is written as "none"; the connected and target lists stay blank
    // after the equals sign. With no display there is no home, so this is not reported as a
    // fallback.
    EXPECT_EQ(LyricsDisplayPlanner::report(LyricsDisplayTargets::none(), LyricsDisplayChoice::allDisplays(), {}),
              (std::vector<std::string>{"lyricsDisplays.all=true", "lyricsDisplays.picks=none",
                                        "lyricsDisplays.connected=", "lyricsDisplays.targets=",
                                        "lyricsDisplays.fallback=false"}));
}

}  // namespace lyricsdisplays_test
