// The lyrics placement store over real user defaults (fresh install, values of another kind, write
// counts, the lock screen's start step), and the lyrics screens on a headless window server.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "app/Lyrics/LyricsPlacement.h"
#include "app/Lyrics/LyricsScreens.h"
#include "platform/runtime/RunLoop.h"
#include "platform/windows/HeadlessWindowServer.h"

namespace lyricsplacement_test {

using namespace tolvin;
using platform::HeadlessWindowServer;
using platform::PlistValue;

namespace {

// Counts every write per key, also of an unchanged value (the defaults tell each one, at once).
struct WriteCounter {
    // The callback captures this, so a counter must stay where it was built and not be copied or
    // moved. The map is declared before the token, so it exists before the observer can run and
    // outlives the token on destruction.
    explicit WriteCounter(platform::UserDefaults& defaults)
        : token(defaults.addObserver([this](const std::string& key) { ++writes[key]; })) {}
    // Looking up a key with [] adds it with a count of 0, so a key never written compares equal to
    // 0. A check that the whole map is empty must therefore come before any such lookup.
    std::map<std::string, int> writes;
    platform::ObserverToken token;
};

// Wraps the text as raw bytes, the kind the display choice is read from. The same text passed
// straight to PlistValue is a string, and the cases below expect that to be refused.
PlistValue json(const std::string& text) { return PlistValue(platform::Data(text.begin(), text.end())); }

}  // namespace

// The counter is attached before the placement is built, so a write made by the constructor would
// be counted too, not just one made by the getters.
TEST(LyricsPlacement, AFreshInstallKeepsAwakeLeavesDesktopLyricsOffAndChoosesEveryDisplay) {
    auto defaults = platform::UserDefaults::ephemeral("test.placement.fresh");
    WriteCounter counter(*defaults);
    LyricsPlacement placement(defaults);
    EXPECT_TRUE(placement.keepScreenOn());
    EXPECT_FALSE(placement.desktop());
    EXPECT_EQ(placement.displays(), LyricsDisplayChoice::allDisplays());
    EXPECT_FALSE(placement.openOnLock());
    EXPECT_TRUE(counter.writes.empty()) << "reading writes nothing";
}

// A row stores one value under one key and leaves the other keys absent, so the two columns it
// does not touch expect the defaults: awake true, desktop false, every display.
TEST(LyricsPlacement, StoredValuesOfAnotherKindReadAsTheDefaultsAndStayStored) {
    struct Case {
        const char* name;
        const char* key;
        PlistValue value;
        bool keepScreenOn, desktop;
        LyricsDisplayChoice displays;
    };
    // The choice that the last row must read back. The row before it has the same JSON without
    // "shown" and expects every display, so one incomplete entry discards the whole stored choice,
    // its "all":false included.
    const LyricsDisplayChoice studio(false, {{"uuid:S", "Studio", true}});
    // Numbers are not taken for booleans in either direction: 0 does not turn keep awake off and 1
    // does not turn desktop lyrics on. Both rows use the number that would flip the default if it
    // were converted, so a lenient reader would fail here.
    const std::vector<Case> cases = {
        {"keep awake as a string", LyricsPlacement::keepScreenOnKey, PlistValue("false"), true, false,
         LyricsDisplayChoice::allDisplays()},
        {"keep awake as a number", LyricsPlacement::keepScreenOnKey, PlistValue(0), true, false,
         LyricsDisplayChoice::allDisplays()},
        {"keep awake off", LyricsPlacement::keepScreenOnKey, PlistValue(false), false, false,
         LyricsDisplayChoice::allDisplays()},
        {"desktop as a string", LyricsPlacement::desktopKey, PlistValue("true"), true, false,
         LyricsDisplayChoice::allDisplays()},
        {"desktop as a number", LyricsPlacement::desktopKey, PlistValue(1), true, false,
         LyricsDisplayChoice::allDisplays()},
        {"desktop on", LyricsPlacement::desktopKey, PlistValue(true), true, true, LyricsDisplayChoice::allDisplays()},
        {"displays as a string", LyricsPlacement::displaysKey,
         PlistValue(R"({"all":false,"entries":[{"id":"uuid:S","name":"Studio","shown":true}]})"), true, false,
         LyricsDisplayChoice::allDisplays()},
        {"displays missing a key", LyricsPlacement::displaysKey,
         json(R"({"all":false,"entries":[{"id":"uuid:S","name":"Studio"}]})"), true, false,
         LyricsDisplayChoice::allDisplays()},
        {"displays", LyricsPlacement::displaysKey,
         json(R"({"all":false,"entries":[{"id":"uuid:S","name":"Studio","shown":true}]})"), true, false, studio},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is the same on every pass, so the rows rely on getting empty defaults each
        // time. "keep awake off" stores false, and the row after it expects keep awake to be true
        // again.
        auto defaults = platform::UserDefaults::ephemeral("test.placement.kinds");
        defaults->set(c.key, c.value);
        LyricsPlacement placement(defaults);
        EXPECT_EQ(placement.keepScreenOn(), c.keepScreenOn);
        EXPECT_EQ(placement.desktop(), c.desktop);
        EXPECT_EQ(placement.displays(), c.displays);
        EXPECT_EQ(defaults->object(c.key), c.value) << "the stored value stays until a write replaces it";
    }
}

// Two rules are checked side by side: the boolean setters write even when the value stays, while
// the display choice is stored after a comparison. In both, observers are told of changed values
// and not of mere writes.
TEST(LyricsPlacement, BooleansAreWrittenAtEveryAssignmentTheChoiceOnlyWhenItChanges) {
    auto defaults = platform::UserDefaults::ephemeral("test.placement.writes");
    LyricsPlacement placement(defaults);
    // Attached after the placement exists, so the counts below come from the setters alone.
    WriteCounter counter(*defaults);
    // Raised by observation callbacks, while the counter above sees writes to the defaults.
    // Keeping the two apart is what lets the test tell "written" from "announced".
    int desktopChanges = 0, displayChanges = 0, keepChanges = 0;
    // Observers of the placement hear only real changes.
    platform::withObservationTracking([&] { return placement.desktop(); }, [&] { ++desktopChanges; });
    // A tracking reports one change and is then spent. The unchanged assignments below must not
    // use it up, or the real change after them would go unheard.
    platform::withObservationTracking([&] { return placement.keepScreenOn(); }, [&] { ++keepChanges; });

    placement.setDesktop(false);  // unchanged: written, not announced
    placement.setDesktop(false);
    EXPECT_EQ(counter.writes[LyricsPlacement::desktopKey], 2);
    EXPECT_EQ(desktopChanges, 0);
    // The third write but the first change: the two earlier calls stored false over the default
    // false, so the write count goes from 2 to 3 and the change count from 0 to 1.
    placement.setDesktop(true);
    EXPECT_EQ(counter.writes[LyricsPlacement::desktopKey], 3);
    EXPECT_EQ(desktopChanges, 1);
    EXPECT_EQ(defaults->boolValue(LyricsPlacement::desktopKey), true);

    // True is already the default and the key is still absent. The call stores it all the same, so
    // the value becomes explicit in the defaults without anyone being notified.
    placement.setKeepScreenOn(true);
    EXPECT_EQ(counter.writes[LyricsPlacement::keepScreenOnKey], 1);
    EXPECT_EQ(keepChanges, 0);
    EXPECT_EQ(defaults->boolValue(LyricsPlacement::keepScreenOnKey), true);

    const LyricsDisplayChoice studio(false, {{"uuid:S", "Studio", true}});
    // Arms a new tracking on each call, because the previous one ends with the change it reports.
    auto watchDisplays = [&] {
        platform::withObservationTracking([&] { return placement.displays(); }, [&] { ++displayChanges; });
    };
    watchDisplays();
    placement.setDisplays(LyricsDisplayChoice::allDisplays());  // equal to the default: nothing stored
    EXPECT_EQ(counter.writes[LyricsPlacement::displaysKey], 0);
    // The first call with this choice stores it and fires the armed tracking. The tracking is then
    // armed again, so if the second, equal call announced anything, displayChanges would reach 2
    // instead of staying at 1.
    placement.setDisplays(studio);
    watchDisplays();
    placement.setDisplays(studio);
    EXPECT_EQ(counter.writes[LyricsPlacement::displaysKey], 1);
    EXPECT_EQ(displayChanges, 1);
    EXPECT_EQ(LyricsDisplayChoice(defaults->data(LyricsPlacement::displaysKey)), studio);

    // Read back by a new store on the same defaults.
    LyricsPlacement again(defaults);
    // All three values differ from absent keys by now, but keep awake was stored as true, which is
    // also its default. The desktop flag and the choice are the ones that prove the reading.
    EXPECT_EQ(again.displays(), studio);
    EXPECT_TRUE(again.desktop());
    EXPECT_TRUE(again.keepScreenOn());
}

// The start step decides when it is a known step name, and the older switch counts only when it is
// not. "cover" with the switch on therefore gives false, while "Lyrics" with a capital L matches
// no step, falls back to the switch and gives true.
TEST(LyricsPlacement, OpenOnLockFollowsTheLockScreensStartStepWithoutWritingLyricsKeys) {
    struct Case {
        const char* name;
        // An empty optional leaves the key unset, which is a different case from a key holding a
        // value of the wrong kind.
        std::optional<PlistValue> flowStart, legacy;
        bool openOnLock;
    };
    // The older switch is as strict as the other booleans: the string "true" does not turn it on.
    // A step stored as the number 2 with no switch beside it ends at false.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, false},
        {"lyrics step", PlistValue("lyrics"), std::nullopt, true},
        {"cover step", PlistValue("cover"), PlistValue(true), false},
        {"older switch on", std::nullopt, PlistValue(true), true},
        {"older switch as a string", std::nullopt, PlistValue("true"), false},
        {"a step of no case, older switch on", PlistValue("Lyrics"), PlistValue(true), true},
        {"a step of another kind", PlistValue(2), std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto defaults = platform::UserDefaults::ephemeral("test.placement.lock");
        if (c.flowStart) defaults->set(LyricsPlacement::flowStartKey, *c.flowStart);
        if (c.legacy) defaults->set(LyricsPlacement::legacyOpenOnLockKey, *c.legacy);
        // The placement is built after both keys are set, so this covers the reading at
        // construction. Following a later change is covered below.
        EXPECT_EQ(LyricsPlacement(defaults).openOnLock(), c.openOnLock);
    }

    auto defaults = platform::UserDefaults::ephemeral("test.placement.lockswitch");
    LyricsPlacement placement(defaults);
    WriteCounter counter(*defaults);
    int changes = 0;
    // Armed once and not again, so changes stays at 1 after the first switch. The way back to
    // false is checked through the getter instead.
    platform::withObservationTracking([&] { return placement.openOnLock(); }, [&] { ++changes; });
    defaults->set(LyricsPlacement::flowStartKey, PlistValue("lyrics"));
    // The new step reaches the placement through the main run loop, so the loop has to turn before
    // the getter follows. The wait ends as soon as the condition holds, and the limit of 5 seconds
    // turns a missing delivery into a failure instead of a hang.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return placement.openOnLock(); }, 5.0));
    EXPECT_EQ(changes, 1);
    defaults->set(LyricsPlacement::flowStartKey, PlistValue("card"));
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !placement.openOnLock(); }, 5.0));
    // The test itself writes the start step twice. Any other key in the map would mean that the
    // placement had stored something while following along.
    for (const auto& [key, count] : counter.writes) EXPECT_EQ(key, LyricsPlacement::flowStartKey) << count;
}

// The order matters: the write queues a delivery, the placement is destroyed before the loop
// turns, and the marker is posted last. Once the marker has run, the earlier delivery has had its
// turn. There is no value to compare; the test passes if that delivery does not touch the
// destroyed placement.
TEST(LyricsPlacement, ADeliveryQueuedWhenThePlacementGoesFindsItGone) {
    auto defaults = platform::UserDefaults::ephemeral("test.placement.gone");
    auto placement = std::make_unique<LyricsPlacement>(defaults);
    defaults->set(LyricsPlacement::flowStartKey, PlistValue("lyrics"));
    placement.reset();
    bool ran = false;
    platform::RunLoop::main().post([&] { ran = true; });
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return ran; }, 5.0));
}

// ---- Lyrics screens -----------------------------------------------------------------------------

class LyricsScreensTest : public ::testing::Test {
protected:
    // Screen y grows upwards, so the third screen at y 982 begins where the first one ends. Two
    // screens share the name "Studio" on purpose, so a lookup by name could not tell them apart.
    void SetUp() override {
        server = std::make_shared<HeadlessWindowServer>();
        // The first screen holds the menu bar; a second to its right, a third above the first.
        server->replaceScreens({HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in"),
                                HeadlessWindowServer::makeScreen({1512, 0, 2560, 1440}, 2, "Studio"),
                                HeadlessWindowServer::makeScreen({0, 982, 1920, 1080}, 3, "Studio")});
    }
    std::shared_ptr<HeadlessWindowServer> server;
};

// The size is asserted before the loop because the loop and the id comparison after it index into
// both lists.
TEST_F(LyricsScreensTest, EachDisplayIsPairedWithItsScreenInOrder) {
    const auto entries = LyricsScreens::connected(*server);
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].screen, server->screens()[i]);
        EXPECT_EQ(entries[i].info.frame, server->screens()[i].frame);
        EXPECT_EQ(entries[i].info.name, server->screens()[i].localizedName);
        EXPECT_EQ(entries[i].info.isMain, i == 0);
        EXPECT_FALSE(entries[i].info.isFake);
    }
    EXPECT_NE(entries[1].info.id, entries[2].info.id) << "two displays of one name keep their own ids";

    // The shorter list sets the length.
    const auto infos = std::vector<DisplayInfo>{entries[0].info, entries[1].info};
    // Two infos against three screens give two pairs, and three infos against one screen give one.
    // The surplus on either side is dropped, so no pair is left half filled.
    EXPECT_EQ(LyricsScreens::paired(infos, server->screens()).size(), 2u);
    EXPECT_EQ(LyricsScreens::paired({entries[0].info, entries[1].info, entries[2].info}, {server->screens()[0]}).size(), 1u);
    // With no screen connected there is nothing to fall back on, so the stage screen is an empty
    // optional rather than a first screen.
    server->replaceScreens({});
    EXPECT_TRUE(LyricsScreens::connected(*server).empty());
    EXPECT_EQ(LyricsScreens::stageScreen(LyricsDisplayChoice::allDisplays(), *server), std::nullopt);
}

TEST_F(LyricsScreensTest, TheStageOpensOnTheTargetUnderThePointerElseTheFirstTarget) {
    const auto entries = LyricsScreens::connected(*server);
    // A reference into entries, which stays alive and unchanged for the whole test. Picking by
    // this id selects the second screen alone, although the third carries the same name.
    const auto& studioID = entries[1].info.id;
    const LyricsDisplayChoice onlyStudio(false, {{studioID, "Studio", true}});
    EXPECT_EQ(LyricsScreens::targets(entries, onlyStudio).ids, std::vector<std::string>{studioID});
    EXPECT_EQ(LyricsScreens::targets(entries, LyricsDisplayChoice::allDisplays()).ids.size(), 3u);

    struct Case {
        const char* name;
        platform::Point pointer;
        LyricsDisplayChoice choice;
        // The index of the expected screen in the server's list, not its display number: index 2
        // is the screen made with number 3.
        std::size_t screen;
    };
    // The third screen covers y 982 to 2062, so (100, 1500) lies on it, and the second covers x
    // 1512 to 4072, so (2000, 100) lies there. The point (100, 982) is on the border of the first
    // and third and goes to the first. With the pointer on an unpicked screen or on none, the
    // first target wins.
    const std::vector<Case> cases = {
        {"every display, pointer on the upper one", {100, 1500}, LyricsDisplayChoice::allDisplays(), 2},
        {"every display, pointer on the right one", {2000, 100}, LyricsDisplayChoice::allDisplays(), 1},
        {"pointer on the top edge of the first", {100, 982}, LyricsDisplayChoice::allDisplays(), 0},
        {"pointer on a display that is not picked", {100, 100}, onlyStudio, 1},
        {"pointer on no display", {-500, -500}, LyricsDisplayChoice::allDisplays(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->movePointer(c.pointer);
        // Checks that the server kept the point as given. If (-500, -500) were moved onto a
        // screen, the last row would pass without testing the fallback.
        ASSERT_EQ(server->mouseLocation(), c.pointer);
        EXPECT_EQ(LyricsScreens::stageScreen(c.choice, *server), server->screens()[c.screen]);
    }
}

}  // namespace lyricsplacement_test
