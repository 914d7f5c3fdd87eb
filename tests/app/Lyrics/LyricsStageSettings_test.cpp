/*
 * Checks the stage's stored settings and its global hot key. The settings tests fill an ephemeral
 * defaults store, build a settings object on it, and compare both what the getters return and what
 * the setters leave in the store, since later objects read the same keys. The hot key tests
 * register the key with a headless window server and simulate presses, where the order of
 * registration decides which handler hears a press first.
 */
#include <gtest/gtest.h>

#include "app/Lyrics/LyricsStageHotKey.h"
#include "app/Lyrics/LyricsStageSettings.h"
#include "platform/windows/HeadlessWindowServer.h"

namespace lyrics_stage_settings_test {

using namespace tolvin;
using platform::PlistValue;
using platform::Rect;
namespace Mod = platform::ModifierFlags;

// Accepts values of any property list kind, so a test can store the wrong kind under a key before
// the settings are built.
std::shared_ptr<platform::UserDefaults> defaultsWith(const std::map<std::string, PlistValue>& stored) {
    auto d = platform::UserDefaults::ephemeral("test.stage");
    for (const auto& [key, value] : stored) d->set(key, value);
    return d;
}

TEST(LyricsStageSettings, ReadsStoredValuesAndFallsBackOnAnythingElse) {
    struct Case {
        const char* name;
        std::map<std::string, PlistValue> stored;
        LyricsStagePresentation presentation;
        bool keepOnTop, keepAwake;
        std::optional<Rect> frame;
    };
    const auto fullScreen = LyricsStagePresentation::fullScreen;
    const auto window = LyricsStagePresentation::window;
    // A value counts only when its kind fits: the string "true" and the integer 1 both read as
    // false. Names are matched by case, so "Window" is unknown, and a frame of zero size or
    // without braces gives no frame. A key that fails falls back alone to its default.
    const Case cases[] = {
        {"nothing stored", {}, fullScreen, false, false, std::nullopt},
        {"all stored",
         {{"lyrics.stage.presentation", PlistValue(std::string("window"))},
          {"lyrics.stage.keepOnTop", PlistValue(true)},
          {"lyrics.stage.keepAwake", PlistValue(true)},
          {"lyrics.stage.frame", PlistValue(std::string("{{100, 50}, {960, 600}}"))}},
         window, true, true, Rect(100, 50, 960, 600)},
        {"other kinds",
         {{"lyrics.stage.presentation", PlistValue(std::int64_t(1))},
          {"lyrics.stage.keepOnTop", PlistValue(std::string("true"))},
          {"lyrics.stage.keepAwake", PlistValue(std::int64_t(1))},
          {"lyrics.stage.frame", PlistValue(true)}},
         fullScreen, false, false, std::nullopt},
        {"unknown presentation, empty frame",
         {{"lyrics.stage.presentation", PlistValue(std::string("Window"))},
          {"lyrics.stage.frame", PlistValue(std::string("{{0, 0}, {0, 0}}"))}},
         fullScreen, false, false, std::nullopt},
        {"frame in another form",
         {{"lyrics.stage.frame", PlistValue(std::string("100 50 960 600"))}}, fullScreen, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // All cases share the checks below, so the name is what tells a failing one apart.
        SCOPED_TRACE(c.name);
        LyricsStageSettings settings(defaultsWith(c.stored));
        EXPECT_EQ(settings.presentation(), c.presentation);
        EXPECT_EQ(settings.keepOnTop(), c.keepOnTop);
        EXPECT_EQ(settings.keepAwake(), c.keepAwake);
        EXPECT_EQ(settings.savedFrame(), c.frame);
    }
}

TEST(LyricsStageSettings, SettersWriteEveryTimeAndNotifyOnlyChanges) {
    // The string "yes" is not a Bool and reads as false, so setting false later is no change in
    // value but does replace what is stored.
    auto defaults = defaultsWith({{"lyrics.stage.keepOnTop", PlistValue(std::string("yes"))}});
    LyricsStageSettings settings(defaults);
    int topChanges = 0, presentationChanges = 0;
    // The first function reads the getter, which marks what is watched; the second runs when that
    // value changes.
    platform::withObservationTracking([&] { return settings.keepOnTop(); }, [&] { ++topChanges; });
    platform::withObservationTracking([&] { return settings.presentation(); }, [&] { ++presentationChanges; });
    settings.setKeepOnTop(false);  // unchanged: no notice, but the key now holds a Bool
    settings.setPresentation(LyricsStagePresentation::fullScreen);
    EXPECT_EQ(topChanges + presentationChanges, 0);
    EXPECT_EQ(defaults->boolValue("lyrics.stage.keepOnTop"), false);
    // The default is written out too, although the key was absent and the value did not change.
    EXPECT_EQ(defaults->string("lyrics.stage.presentation"), "full-screen");
    settings.setKeepOnTop(true);
    settings.setPresentation(LyricsStagePresentation::window);
    EXPECT_EQ(topChanges, 1);
    EXPECT_EQ(presentationChanges, 1);
    EXPECT_EQ(defaults->string("lyrics.stage.presentation"), "window");
    settings.setKeepAwake(true);
    EXPECT_EQ(defaults->boolValue("lyrics.stage.keepAwake"), true);

    // The frame is written in one form and read back from the defaults each time.
    EXPECT_FALSE(settings.savedFrame());
    // A negative origin and a fraction are both kept, while whole numbers are written without a
    // decimal point.
    settings.saveFrame(Rect(-200.5, 30, 960, 600));
    EXPECT_EQ(defaults->string("lyrics.stage.frame"), "{{-200.5, 30}, {960, 600}}");
    EXPECT_EQ(settings.savedFrame(), Rect(-200.5, 30, 960, 600));
    // Written directly to the store, past the settings object. A remembered frame would still be
    // returned here; reading afresh finds a negative height and gives none.
    defaults->set("lyrics.stage.frame", PlistValue(std::string("{{0, 0}, {960, -600}}")));
    EXPECT_FALSE(settings.savedFrame());

    // A second object on the same store shows that the values were saved and not just held by the
    // first.
    LyricsStageSettings again(defaults);
    EXPECT_EQ(again.presentation(), LyricsStagePresentation::window);
    EXPECT_TRUE(again.keepOnTop());
    EXPECT_TRUE(again.keepAwake());
}

class LyricsStageHotKeyTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    // The key gets its server through a function that reads the member above, so the server is
    // declared first and is destroyed after the key.
    LyricsStageHotKey key{[this] { return server; }};
    int toggles = 0;
    void press() { server->pressHotKey(platform::KeyCode::l, Mod::command | Mod::option | Mod::control); }
};

TEST_F(LyricsStageHotKeyTest, RegisteredOnceAndRunsItsAction) {
    key.registerKey([this] { ++toggles; });
    // Adding 100 makes a wrong action visible: two presses give 2, but would give 200 if the
    // action were replaced and 202 if both ran.
    key.registerKey([this] { toggles += 100; });  // already registered: neither key nor action changes
    EXPECT_EQ(server->hotKeyCount(), 1u);
    ASSERT_TRUE(key.hotKey());
    press();
    press();
    EXPECT_EQ(toggles, 2);
    // Ctrl+Alt+L alone (no Super) is not the stage's key.
    server->pressHotKey(platform::KeyCode::l, Mod::option | Mod::control);
    EXPECT_EQ(toggles, 2);
}

TEST_F(LyricsStageHotKeyTest, OtherSignaturesPassOn) {
    // Registered before the other handler is added, so the stage's handler is the first to hear
    // each press.
    key.registerKey([this] { ++toggles; });
    auto other = server->registerHotKey({platform::fourCharCode("TVLD"), 1}, platform::KeyCode::d, Mod::option);
    ASSERT_TRUE(other);
    std::vector<platform::HotKeyID> seen;
    auto later = server->addHotKeyHandler([&](const platform::HotKeyID& id) {
        seen.push_back(id);
        return true;
    });
    server->pressHotKey(platform::KeyCode::d, Mod::option);
    ASSERT_EQ(seen.size(), 1u);  // the stage's handler came first and left it alone
    EXPECT_EQ(seen[0].signature, platform::fourCharCode("TVLD"));
    EXPECT_EQ(toggles, 0);
    press();
    EXPECT_EQ(seen.size(), 1u);  // its own key stops with it
    EXPECT_EQ(toggles, 1);
}

TEST_F(LyricsStageHotKeyTest, ATakenCombinationLeavesItUnregisteredAndSilent) {
    // The combination is taken before the stage asks for it, so registration is refused. The
    // handler is installed all the same, but with no key of its own a press does not reach the
    // action.
    server->occupyHotKey(platform::KeyCode::l, Mod::command | Mod::option | Mod::control);
    key.registerKey([this] { ++toggles; });
    EXPECT_FALSE(key.hotKey());
    EXPECT_TRUE(key.hasHandler());
    EXPECT_EQ(server->hotKeyCount(), 0u);
    press();
    EXPECT_EQ(toggles, 0);
}

}  // namespace lyrics_stage_settings_test
