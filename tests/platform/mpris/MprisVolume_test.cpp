// The volume scripts against the test player on a private bus: MPRIS Volume read as a sound
// volume of 0 … 100 and written back, for Spotify and for the local player Music stands for.
#include <cmath>

#include "MprisFixture.h"
#include "core/Tools/PlayerVolume.h"
#include "support/doubles/MprisTestPlayer.h"

namespace mprisvolume_test {

using namespace mpristest;
using platform::MprisTestPlayer;
using tolvin::PlayerApp;
namespace volume = tolvin::PlayerVolumeScripts;

// A player without tracks is enough, since the volume scripts do not depend on one.
MprisTestPlayer::State at(double v) {
    MprisTestPlayer::State s;
    s.volume = v;
    return s;
}

TEST_F(MprisTest, VolumeReadsAsALevel) {
    struct Row {
        double volume;
        std::optional<std::int64_t> level;  // absent: no reading (a failure)
    };
    // The level is the volume times 100, rounded: 0.555 gives 55.5 and so 56. Reading does not cap
    // at 100, but a huge value stops at the largest 32-bit integer. Negative, infinite and NaN
    // volumes give no reply.
    const Row rows[] = {{0.8, 80},  {0.555, 56}, {0, 0}, {1, 100}, {1.5, 150}, {-0.2, std::nullopt},
                        {std::nan(""), std::nullopt}, {HUGE_VAL, std::nullopt}, {1e300, 2147483647}};
    auto player = startPlayer(at(1));
    ASSERT_TRUE(player);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.volume);
        // No property is announced, so the new value can only be seen by asking the player.
        player->update([&](MprisTestPlayer::State& s) { s.volume = r.volume; }, {});
        auto o = runScript(engine, volume::read(PlayerApp::spotify));
        ASSERT_EQ(o.reply.has_value(), r.level.has_value());
        if (!r.level) continue;
        EXPECT_EQ(o.reply->kind, platform::ScriptDescriptor::Kind::integer);
        EXPECT_EQ(o.reply->integer, *r.level);
    }
}

TEST_F(MprisTest, VolumeWritesTheLevelOverAHundred) {
    auto player = startPlayer(at(0.8));
    ASSERT_TRUE(player);
    // Levels are limited to 0 through 100 before the division: 130 is written as 1.0 and -4 as
    // 0.0.
    const std::pair<std::int64_t, double> rows[] = {{20, 0.2}, {130, 1.0}, {-4, 0.0}, {80, 0.8}};
    for (auto [level, want] : rows) {
        SCOPED_TRACE(level);
        auto o = runScript(engine, volume::write(PlayerApp::spotify, level));
        ASSERT_TRUE(o.reply);
        // The reply is the level after limiting, so 130 answers 100.
        EXPECT_EQ(o.reply->integer, std::clamp<std::int64_t>(level, 0, 100));
        EXPECT_DOUBLE_EQ(player->state().volume, want);
    }
}

TEST_F(MprisTest, PlayersThatAreNotThereAnswerMinusOne) {
    // No Spotify on the bus; the browser is never a running application.
    for (auto script : {volume::read(PlayerApp::spotify), volume::write(PlayerApp::spotify, 50),
                        volume::read(PlayerApp::browser), volume::read(PlayerApp::music)}) {
        SCOPED_TRACE(script.text);
        auto o = runScript(engine, script);
        ASSERT_TRUE(o.reply);
        // An absent player is a normal reply, and -1 cannot be mistaken for a level because levels
        // start at 0.
        EXPECT_EQ(o.reply->integer, -1);
    }
}

TEST_F(MprisTest, MusicIsTheLocalPlayer) {
    MprisTestPlayer::Options options;
    // The bus name alone makes this player the one that Music stands for.
    options.busName = "org.mpris.MediaPlayer2.mpv";
    auto player = MprisTestPlayer::start(at(0.4), options);
    ASSERT_TRUE(player);
    auto o = runScript(engine, volume::read(PlayerApp::music));
    ASSERT_TRUE(o.reply);
    EXPECT_EQ(o.reply->integer, 40);
    ASSERT_TRUE(runScript(engine, volume::write(PlayerApp::music, 10)).reply);
    EXPECT_DOUBLE_EQ(player->state().volume, 0.1);
}

}  // namespace mprisvolume_test
