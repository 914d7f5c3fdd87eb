/*
 * Drives the hot keys that shift a track's lyrics, on a headless window server that counts
 * registrations and delivers simulated presses. A press goes from the server to the handler, which
 * asks the holder's function for a track and moves that track's offset in the nudge store. The
 * store saves to ephemeral defaults, so the saved bytes can be compared with the live value. The
 * keys are registered for the first holder and dropped with the last, so a test must acquire
 * before its presses have any effect.
 */
#include <gtest/gtest.h>

#include "app/Lyrics/LyricsNudgeHotKeys.h"
#include "platform/windows/Event.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/KeyCodes.h"

namespace lyricsnudgehotkeys_test {

using namespace tolvin;
using platform::KeyCode::leftArrow;
using platform::KeyCode::rightArrow;
namespace Mod = platform::ModifierFlags;

namespace {

class LyricsNudgeHotKeysTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("test.nudges");
    LyricsNudgeStore store{defaults};
    // Declared last because it points at the store and reads the server through the fixture, so it
    // is destroyed before both.
    LyricsNudgeHotKeys keys{[this] { return server; }, &store};
    std::optional<std::string> playing = "track-1";

    // Reads the member at each press, not at acquire, so a test can change or clear the track
    // while the keys are held.
    LyricsNudgeHotKeys::TrackID playingTrack() {
        return [this] { return playing; };
    }
    double offset(const std::string& key) { return store.nudges.get().offset(key); }
};

}  // namespace

TEST_F(LyricsNudgeHotKeysTest, RegisteredOnlyWhileHeld) {
    EXPECT_EQ(server->hotKeyCount(), 0u);
    keys.acquire(playingTrack());
    keys.acquire(playingTrack());
    EXPECT_EQ(keys.users(), 2);
    EXPECT_EQ(server->hotKeyCount(), 2u);  // once, for both holders
    EXPECT_TRUE(keys.hasHandler());
    keys.release();
    EXPECT_EQ(server->hotKeyCount(), 2u);
    keys.release();
    EXPECT_EQ(server->hotKeyCount(), 0u);
    EXPECT_FALSE(keys.hasHandler());
    keys.release();  // without a holder: nothing
    EXPECT_EQ(keys.users(), 0);

    // Gone from the screen: the keys do nothing here any more.
    server->pressHotKey(rightArrow, Mod::option);
    EXPECT_EQ(offset("track-1"), 0);
}

TEST_F(LyricsNudgeHotKeysTest, PressesMoveTheTrackInTenthsUpToTheLimit) {
    keys.acquire(playingTrack());
    for (int i = 0; i < 5; ++i) server->pressHotKey(rightArrow, Mod::option);
    EXPECT_NEAR(offset("track-1"), 0.5, 1e-12);
    // Sixty more tenths would reach 6.5, so the offset stops at 5. The step back then gives 4.9 at
    // once, which shows that presses past the limit are not stored up.
    for (int i = 0; i < 60; ++i) server->pressHotKey(rightArrow, Mod::option);
    EXPECT_NEAR(offset("track-1"), 5, 1e-12);
    server->pressHotKey(leftArrow, Mod::option);
    EXPECT_NEAR(offset("track-1"), 4.9, 1e-12);
    // Saved where the nudge store keeps them.
    EXPECT_EQ(LyricsNudges(defaults->data(LyricsNudgeStore::defaultsKey)), store.nudges.get());

    // Other combinations are not ours.
    server->pressHotKey(rightArrow, Mod::option | Mod::shift);
    server->pressHotKey(rightArrow, 0);
    EXPECT_NEAR(offset("track-1"), 4.9, 1e-12);

    // No current track: nothing changes.
    playing.reset();
    server->pressHotKey(leftArrow, Mod::option);
    EXPECT_NEAR(offset("track-1"), 4.9, 1e-12);
    // Still the one entry for track-1: a press without a track must not create another.
    EXPECT_EQ(store.nudges.get().order().size(), 1u);
}

TEST_F(LyricsNudgeHotKeysTest, LatestHolderNamesTheTrack) {
    keys.acquire([] { return std::optional<std::string>("first"); });
    keys.acquire([] { return std::optional<std::string>("second"); });
    server->pressHotKey(leftArrow, Mod::option);
    EXPECT_NEAR(offset("second"), -0.1, 1e-12);
    EXPECT_EQ(offset("first"), 0);
    // One of two holders is left, so the keys stay registered, and the newest function keeps
    // naming the track.
    keys.release();  // the track function stays
    server->pressHotKey(leftArrow, Mod::option);
    EXPECT_NEAR(offset("second"), -0.2, 1e-12);
}

TEST_F(LyricsNudgeHotKeysTest, AKeyHeldElsewhereIsSkippedAndOthersPassThrough) {
    // Occupied before the acquire, so registering the left arrow fails and the right one must
    // still work alone.
    server->occupyHotKey(leftArrow, Mod::option);
    keys.acquire(playingTrack());
    EXPECT_EQ(keys.registeredCount(), 1u);
    server->pressHotKey(rightArrow, Mod::option);
    EXPECT_NEAR(offset("track-1"), 0.1, 1e-12);

    // Someone else's hot key reaches its own handler; ours does not claim it.
    int theirs = 0;
    auto ref = server->registerHotKey({platform::fourCharCode("TVLS"), 1}, platform::KeyCode::l,
                                      Mod::control | Mod::option);
    ASSERT_TRUE(ref);
    auto token = server->addHotKeyHandler([&](const platform::HotKeyID& id) {
        theirs += id.signature == platform::fourCharCode("TVLS");
        return true;
    });
    server->pressHotKey(platform::KeyCode::l, Mod::control | Mod::option);
    EXPECT_EQ(theirs, 1);
    keys.release();
    // The right arrow is gone with its last holder, and the occupied left arrow is not in this
    // count either.
    EXPECT_EQ(server->hotKeyCount(), 1u);  // theirs stays
}

TEST(LyricsNudgeStore, ReadsStoredBytesAndIgnoresAnAbsentKey) {
    auto defaults = platform::UserDefaults::ephemeral("test.nudges2");
    const std::string json = R"J({"version":1,"entries":[{"id":"x","offset":1.5}]})J";
    defaults->set(LyricsNudgeStore::defaultsKey, platform::PlistValue(platform::Data(json.begin(), json.end())));
    LyricsNudgeStore store(defaults);
    EXPECT_NEAR(store.nudges.get().offset("x"), 1.5, 1e-12);
    EXPECT_EQ(store.nudge(std::nullopt, 3), 0);
    // The step count is in tenths and the new offset is returned: 1.5 less 2 times 0.1 is 1.3.
    EXPECT_NEAR(store.nudge("x", -2), 1.3, 1e-12);
    store.reset("x");
    EXPECT_EQ(store.nudges.get(), LyricsNudges());
    store.reset(std::nullopt);

    auto garbage = platform::UserDefaults::ephemeral("test.nudges3");
    // A string where bytes are expected must give an empty store, just like an absent key.
    garbage->set(LyricsNudgeStore::defaultsKey, platform::PlistValue(std::string("not bytes")));
    EXPECT_EQ(LyricsNudgeStore(garbage).nudges.get(), LyricsNudges());
}

}  // namespace lyricsnudgehotkeys_test
