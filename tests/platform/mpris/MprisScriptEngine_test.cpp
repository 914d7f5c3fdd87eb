// The engine against a real bus and the test player: what the status and extras scripts read,
// every command reaching the player, players that are not there, and players that vanish or
// stall in the middle of a read.
#include <atomic>
#include <thread>

#include "MprisFixture.h"
#include "support/doubles/MprisTestPlayer.h"

namespace mprisscriptengine_test {

using namespace mpristest;
using platform::MprisScriptEngine;
using platform::MprisTestPlayer;
using tolvin::PlayerApp;
using tolvin::PlayerCommand;
using tolvin::PlayerScripts::StatusReply;
namespace scripts = tolvin::PlayerScripts;

namespace {

// The first track plays at 42.5 of 215 seconds; times are in microseconds, as MPRIS gives them.
// The second track gives Next somewhere to go.
MprisTestPlayer::State playingState() {
    MprisTestPlayer::State s;
    MprisTestPlayer::Track t;
    t.path = "/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC";
    t.title = "Blue Monday";
    t.artists = {"New Order", "Guest"};
    t.album = "Power, Corruption & Lies";
    t.lengthMicroseconds = 215'000'000;
    t.artURL = "https://i.scdn.co/image/ab67616d0000b273";
    MprisTestPlayer::Track second;
    second.path = "/com/spotify/track/2";
    second.title = "Second";
    s.tracks = {t, second};
    s.positionMicroseconds = 42'500'000;
    return s;
}

}  // namespace

TEST_F(MprisTest, StatusReplyHasSpotifysShapeAndParses) {
    auto player = startPlayer(playingState());
    ASSERT_TRUE(player);

    auto raw = runScript(engine, scripts::statusScript(PlayerApp::spotify));
    ASSERT_TRUE(raw.reply);
    // Item order and units as Spotify answers: duration an integer in milliseconds, position seconds.
    ASSERT_EQ(raw.reply->items.size(), 8u);
    // 215,000,000 microseconds become 215000 milliseconds here, while the position of 42,500,000
    // microseconds becomes 42.5 seconds in the item after it.
    EXPECT_EQ(raw.reply->items[5].kind, platform::ScriptDescriptor::Kind::integer);
    EXPECT_EQ(raw.reply->items[5].integer, 215000);
    EXPECT_DOUBLE_EQ(raw.reply->items[6].real, 42.5);

    auto reply = scripts::parseStatus(toCore(*raw.reply), PlayerApp::spotify, platform::Date{1000});
    ASSERT_TRUE(reply && reply->value);
    const auto& s = *reply->value;
    EXPECT_EQ(s.state, tolvin::PlaybackState::playing);
    ASSERT_TRUE(s.track);
    // The id is built from the last part of the object path, put behind the spotify:track: prefix.
    EXPECT_EQ(s.track->id, "spotify:track:4uLU6hMCjMI75M1A2tKUQC");
    EXPECT_EQ(s.track->title, "Blue Monday");
    // Several artists are joined into one text with a comma and a space.
    EXPECT_EQ(s.track->artist, "New Order, Guest");
    EXPECT_EQ(s.track->album, "Power, Corruption & Lies");
    // The parser turns the 215000 milliseconds of the reply back into seconds.
    EXPECT_DOUBLE_EQ(s.track->duration, 215);
    EXPECT_DOUBLE_EQ(s.position, 42.5);
    ASSERT_TRUE(s.track->artworkURL);
    EXPECT_EQ(s.track->artworkURL->absoluteString(), "https://i.scdn.co/image/ab67616d0000b273");
}

TEST_F(MprisTest, StatusFollowsPlaybackStatus) {
    struct Case {
        const char* playbackStatus;
        tolvin::PlaybackState state;
        bool hasTrack;
    };
    const Case cases[] = {
        {"Playing", tolvin::PlaybackState::playing, true},
        {"Paused", tolvin::PlaybackState::paused, true},
        {"Stopped", tolvin::PlaybackState::stopped, false},  // the stopped marker: no track
    };
    auto player = startPlayer(playingState());
    ASSERT_TRUE(player);
    for (const auto& c : cases) {
        // The second argument names the properties the player announces as changed. One player
        // serves all rows, so each status has to be read afresh and not remembered from the row
        // before.
        player->update([&](MprisTestPlayer::State& s) { s.playbackStatus = c.playbackStatus; }, {"PlaybackStatus"});
        auto reply = status();
        ASSERT_TRUE(reply && reply->value) << c.playbackStatus;
        EXPECT_EQ(reply->value->state, c.state) << c.playbackStatus;
        EXPECT_EQ(reply->value->track.has_value(), c.hasTrack) << c.playbackStatus;
    }
}

TEST_F(MprisTest, OddMetadataStillReadsAsATrack) {
    MprisTestPlayer::State state;
    MprisTestPlayer::Track t;
    t.path = "/org/example/track/7";
    t.title = "";
    t.artists = {};
    t.album = "";
    t.lengthMicroseconds = -5;  // a broken length is an unknown duration
    state.tracks = {t};
    // A position before the start reads as 0, like the broken length above.
    state.positionMicroseconds = -3'000'000;
    auto player = startPlayer(state);
    ASSERT_TRUE(player);
    auto reply = status();
    ASSERT_TRUE(reply && reply->value && reply->value->track);
    // A path that is not Spotify's is kept whole as the id.
    EXPECT_EQ(reply->value->track->id, "/org/example/track/7");
    EXPECT_EQ(reply->value->track->artist, "");
    EXPECT_DOUBLE_EQ(reply->value->track->duration, 0);
    EXPECT_DOUBLE_EQ(reply->value->position, 0);
    EXPECT_FALSE(reply->value->track->artworkURL);
}

TEST_F(MprisTest, ExtrasReadShuffleAndRepeat) {
    struct Case {
        bool shuffle;
        const char* loop;
        tolvin::RepeatMode mode;
    };
    // The reply only carries whether repeating is on, so None gives off and both Playlist and
    // Track give all.
    const Case cases[] = {
        {true, "Playlist", tolvin::RepeatMode::all},
        {false, "None", tolvin::RepeatMode::off},
        {false, "Track", tolvin::RepeatMode::all},  // Spotify only knows repeating or not
    };
    auto player = startPlayer(playingState());
    ASSERT_TRUE(player);
    for (const auto& c : cases) {
        player->update(
            [&](MprisTestPlayer::State& s) {
                s.shuffle = c.shuffle;
                s.loopStatus = c.loop;
            },
            {"Shuffle", "LoopStatus"});
        auto o = runScript(engine, scripts::extrasScript(PlayerApp::spotify));
        ASSERT_TRUE(o.reply) << c.loop;
        auto extras = scripts::parseExtras(toCore(*o.reply));
        ASSERT_TRUE(extras) << c.loop;
        EXPECT_EQ(extras->shuffle, c.shuffle);
        EXPECT_EQ(extras->repeatMode, c.mode) << c.loop;
        // The MPRIS player interface has no property for liking a track, so the reply must not
        // claim one.
        EXPECT_FALSE(extras->liked);
    }
}

TEST_F(MprisTest, EveryCommandReachesThePlayer) {
    auto player = startPlayer(playingState());
    ASSERT_TRUE(player);
    const std::string path = "/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC";
    struct Case {
        PlayerCommand command;
        std::string call;
    };
    // Seconds become microseconds: 75.25 is sent as 75250000, together with the path of the
    // current track. The order of the rows matters for the state checked at the end: the seeks
    // need the first track to be current, and Previous has to follow Next.
    const std::vector<Case> cases = {
        {PlayerCommand::playPause(), "PlayPause"},
        {PlayerCommand::seek(90), "SetPosition " + path + " 90000000"},
        {PlayerCommand::seek(75.25), "SetPosition " + path + " 75250000"},
        {PlayerCommand::setShuffle(true), "Set Shuffle true"},
        {PlayerCommand::setShuffle(false), "Set Shuffle false"},
        {PlayerCommand::setRepeat(tolvin::RepeatMode::all), "Set LoopStatus Playlist"},
        {PlayerCommand::setRepeat(tolvin::RepeatMode::off), "Set LoopStatus None"},
        {PlayerCommand::nextTrack(), "Next"},
        {PlayerCommand::previousTrack(), "Previous"},
    };
    // The player's list of calls grows over the whole test, so each round waits for one call more
    // than the last before looking at the newest entry.
    std::size_t expected = 0;
    for (const auto& c : cases) {
        auto o = runScript(engine, scripts::commandScript(c.command, PlayerApp::spotify));
        EXPECT_TRUE(o.reply) << c.call << ": " << o.error.value_or(platform::ScriptErrorInfo{}).message.value_or("");
        ++expected;
        ASSERT_TRUE(player->waitForCalls(expected, 5)) << c.call;
        EXPECT_EQ(player->calls().back(), c.call);
    }
    // The commands acted: paused by the first, position set, back on the first track.
    const auto s = player->state();
    EXPECT_EQ(s.playbackStatus, "Paused");
    // Next moved to index 1 and Previous back to 0.
    EXPECT_EQ(s.current, 0u);
    EXPECT_FALSE(s.shuffle);
    EXPECT_EQ(s.loopStatus, "None");

    // What Spotify cannot do is never sent.
    const auto before = player->calls().size();
    auto liked = runScript(engine, scripts::commandScript(PlayerCommand::setLiked(true), PlayerApp::spotify));
    // The refusal is an ordinary reply with a marker text, not an error.
    EXPECT_EQ(replyText(liked), "TOLVIN_UNSUPPORTED");
    EXPECT_EQ(player->calls().size(), before);
}

// SetPosition needs the path of a real track, and NoTrack is the path MPRIS reserves for having
// none. The engine then has to send the distance instead: from 10 seconds to 25 is 15 seconds, or
// 15000000 microseconds.
TEST_F(MprisTest, SeekWithoutTrackPathMovesRelatively) {
    MprisTestPlayer::State state = playingState();
    state.tracks[0].path = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
    state.positionMicroseconds = 10'000'000;
    auto player = startPlayer(state);
    ASSERT_TRUE(player);
    auto o = runScript(engine, scripts::commandScript(PlayerCommand::seek(25), PlayerApp::spotify));
    EXPECT_TRUE(o.reply);
    ASSERT_TRUE(player->waitForCalls(1, 5));
    EXPECT_EQ(player->calls().back(), "Seek 15000000");
    EXPECT_EQ(player->state().positionMicroseconds, 25'000'000);
}

TEST_F(MprisTest, PlayersThatAreNotThereAnswerNotRunning) {
    // No player on the bus yet.
    auto reply = status();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, StatusReply::notRunning());
    // A command to an absent player is answered with a marker text too, so the caller gets a reply
    // and no error.
    EXPECT_EQ(replyText(runScript(engine, scripts::commandScript(PlayerCommand::playPause(), PlayerApp::spotify))),
              "TOLVIN_NOT_RUNNING");
    EXPECT_EQ(engine.permissionToAutomate("com.spotify.client", false), platform::applicationNotRunning);

    auto player = startPlayer(playingState());
    ASSERT_TRUE(player);
    EXPECT_EQ(engine.permissionToAutomate("com.spotify.client", true), platform::automationAllowed);
    // Music has no counterpart here, whatever plays.
    auto music = status(PlayerApp::music);
    ASSERT_TRUE(music);
    EXPECT_EQ(*music, StatusReply::notRunning());
    EXPECT_EQ(replyText(runScript(engine, scripts::extrasScript(PlayerApp::music))), "TOLVIN_NOT_RUNNING");
    auto art = runScript(engine, scripts::musicArtworkScript());
    ASSERT_TRUE(art.reply);
    // The artwork script does reply, but with something the parser takes as no artwork.
    EXPECT_FALSE(scripts::parseArtwork(toCore(*art.reply)));
    EXPECT_EQ(engine.permissionToAutomate("com.apple.Music", false), platform::applicationNotRunning);
    // The browser's scripts only return their marker.
    auto browser = status(PlayerApp::browser);
    ASSERT_TRUE(browser);
    EXPECT_EQ(*browser, StatusReply::notRunning());
    // None of the requests for Music or the browser may end up as a command at the Spotify player
    // that is running.
    EXPECT_TRUE(player->calls().empty());
}

TEST_F(MprisTest, WithoutASessionBusEveryPlayerIsNotRunning) {
    testsupport::TempDir dir;
    // Points the session address at a socket that does not exist. The engine below is created and
    // used while this override is in force; the fixture's own bus keeps running but is not
    // reachable through the variable.
    testsupport::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "none").string());
    MprisScriptEngine lonely;
    auto o = runScript(lonely, scripts::statusScript(PlayerApp::spotify));
    EXPECT_EQ(replyText(o), "TOLVIN_NOT_RUNNING");
    EXPECT_EQ(replyText(runScript(lonely, scripts::commandScript(PlayerCommand::nextTrack(), PlayerApp::spotify))),
              "TOLVIN_NOT_RUNNING");
    // No target can be described without a bus.
    EXPECT_EQ(lonely.permissionToAutomate("com.spotify.client", false), std::nullopt);
}

TEST_F(MprisTest, TextsWithoutAMeaningDoNotCompile) {
    auto outcome = engine.compile({"set volume output volume 10", "", "", {}});
    EXPECT_FALSE(outcome.script);
    ASSERT_TRUE(outcome.error);
    // A text the engine does not know gives a message without a number, unlike the failures of a
    // running script checked below, which carry one.
    EXPECT_FALSE(outcome.error->number);
    EXPECT_EQ(outcome.error->message, MprisScriptEngine::cannotRunMessage);
}

TEST_F(MprisTest, PlayerVanishingMidReadIsAFailureThenNotRunning) {
    auto player = startPlayer(playingState());
    ASSERT_TRUE(player);
    // Arms the player before the script runs, so the name still has an owner when the engine
    // starts and is lost during the read.
    player->vanishOnNextRead();
    auto o = runScript(engine, scripts::statusScript(PlayerApp::spotify));
    // A half-read status must not be passed off as a reply, nor as the not-running marker: the
    // player was there when the read began.
    EXPECT_FALSE(o.reply);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->number, MprisScriptEngine::errorPlayerGone);
    // The next reading finds it gone.
    auto reply = status();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, StatusReply::notRunning());
}

TEST_F(MprisTest, PlayerThatStallsTimesOutAndTheNextReadWorks) {
    MprisScriptEngine::Options options;
    // Short, so that the stalled read ends soon. A second engine is used because the fixture's one
    // was built with its default options.
    options.callTimeout = 0.3;
    MprisScriptEngine quick(options);
    auto player = startPlayer(playingState());
    ASSERT_TRUE(player);
    player->hangOnNextRead();
    auto o = runScript(quick, scripts::statusScript(PlayerApp::spotify));
    EXPECT_FALSE(o.reply);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->number, MprisScriptEngine::errorTimedOut);
    // The player stalls on one read only. The same engine must get a full status now, which shows
    // that the timed-out call leaves nothing behind that spoils the next one.
    auto again = runScript(quick, scripts::statusScript(PlayerApp::spotify));
    ASSERT_TRUE(again.reply);
    EXPECT_EQ(again.reply->items.size(), 8u);
}

TEST_F(MprisTest, BusGoingAwayMakesPlayersNotRunning) {
    auto player = startPlayer(playingState());
    ASSERT_TRUE(player);
    // A successful read first, so the engine has already used the bus when it stops.
    ASSERT_TRUE(status() && status()->value);
    bus.stop();
    auto o = runScript(engine, scripts::statusScript(PlayerApp::spotify));
    // Either the call fails on the broken connection or, reconnecting, finds no bus at all.
    if (o.reply) {
        EXPECT_EQ(replyText(o), "TOLVIN_NOT_RUNNING");
    }
    // By the second read the outcome is no longer open: the broken connection must have been given
    // up, and the marker is the only accepted answer.
    auto next = runScript(engine, scripts::statusScript(PlayerApp::spotify));
    EXPECT_EQ(replyText(next), "TOLVIN_NOT_RUNNING");
}

TEST_F(MprisTest, SeveralQueuesShareOneEngine) {
    auto player = startPlayer(playingState());
    ASSERT_TRUE(player);
    // Atomic because both reader threads count into it.
    std::atomic<int> good{0};
    auto reader = [&] {
        for (int i = 0; i < 40; ++i) {
            auto o = runScript(engine, scripts::statusScript(PlayerApp::spotify));
            if (o.reply && o.reply->items.size() == 8u) ++good;
        }
    };
    std::thread a(reader), b(reader);
    // Commands go out from the main thread while both readers are busy, so reads and calls overlap
    // in the one engine.
    for (int i = 0; i < 10; ++i) runScript(engine, scripts::commandScript(PlayerCommand::nextTrack(), PlayerApp::spotify));
    // Both threads hold references to local variables, so they are joined before the count is read
    // and before the test returns.
    a.join();
    b.join();
    // Two readers with 40 rounds each: every single read has to be complete, with no item lost to
    // a command or to the other thread.
    EXPECT_EQ(good.load(), 80);
    EXPECT_TRUE(player->waitForCalls(10, 5));
}

}  // namespace mprisscriptengine_test
